// The bits of a folder-tree node kind and the kinds the program stores. A
// kind is made of a level (root, desktop, folder), a place (local, network,
// removable, extended) and a grouping (real folders, or documents grouped by
// kind, extension, creator or date); search nodes carry 0x8000 instead.
#pragma once

#include "platform/win/wintypes.h"

// ---- levels ----
constexpr LONG NODE_LEVEL_ROOT = 0x0001;
constexpr LONG NODE_LEVEL_DESKTOP = 0x0002;
constexpr LONG NODE_LEVEL_FOLDER = 0x0004;
constexpr LONG NODE_LEVEL_MASK = 0x0007;

// ---- places ----
constexpr LONG NODE_PLACE_LOCAL = 0x0010;
constexpr LONG NODE_PLACE_NETWORK = 0x0020;
constexpr LONG NODE_PLACE_REMOVABLE = 0x0040;
constexpr LONG NODE_PLACE_EXTENDED = 0x0080;
constexpr LONG NODE_PLACE_MASK = 0x00F0;

// ---- groupings ----
constexpr LONG NODE_GROUP_FOLDERS = 0x0100;  // real folders on disk
constexpr LONG NODE_GROUP_KINDS = 0x0200;
constexpr LONG NODE_GROUP_EXTENSIONS = 0x0400;
constexpr LONG NODE_GROUP_CREATORS = 0x0800;
constexpr LONG NODE_GROUP_ISSUE_DATES = 0x1000;
constexpr LONG NODE_GROUP_REFERENCE_DATES = 0x2000;
constexpr LONG NODE_GROUP_MASK = 0x3F00;
// Every grouping by what the documents hold, that is all but real folders.
constexpr LONG NODE_GROUP_BY_DOCUMENTS = NODE_GROUP_MASK & ~NODE_GROUP_FOLDERS;
// The groupings whose nodes below a desktop keep the folder they were
// reached from (the date groupings do not).
constexpr LONG NODE_GROUP_KEEPING_FOLDER =
    NODE_GROUP_KINDS | NODE_GROUP_EXTENSIONS | NODE_GROUP_CREATORS;

// ---- search nodes ----
constexpr LONG NODE_SEARCH = 0x8000;
constexpr LONG NODE_SEARCH_RESULTS = 0x8001;
// The one other search kind the matching accepts; the tree never makes it,
// the browser shows it empty.
constexpr LONG NODE_SEARCH_OTHER = 0x800F;

// ---- stored kinds ----
// The kinds of registered desktops and of their folders.
constexpr LONG KIND_LOCAL_DESKTOP = NODE_GROUP_FOLDERS | NODE_PLACE_LOCAL | NODE_LEVEL_DESKTOP;
constexpr LONG KIND_LOCAL_FOLDER = NODE_GROUP_FOLDERS | NODE_PLACE_LOCAL | NODE_LEVEL_FOLDER;
constexpr LONG KIND_NETWORK_DESKTOP = NODE_GROUP_FOLDERS | NODE_PLACE_NETWORK | NODE_LEVEL_DESKTOP;
constexpr LONG KIND_NETWORK_FOLDER = NODE_GROUP_FOLDERS | NODE_PLACE_NETWORK | NODE_LEVEL_FOLDER;
constexpr LONG KIND_REMOVABLE_DESKTOP =
    NODE_GROUP_FOLDERS | NODE_PLACE_REMOVABLE | NODE_LEVEL_DESKTOP;
constexpr LONG KIND_REMOVABLE_FOLDER =
    NODE_GROUP_FOLDERS | NODE_PLACE_REMOVABLE | NODE_LEVEL_FOLDER;
constexpr LONG KIND_EXTENDED_DESKTOP =
    NODE_GROUP_FOLDERS | NODE_PLACE_EXTENDED | NODE_LEVEL_DESKTOP;
constexpr LONG KIND_EXTENDED_FOLDER = NODE_GROUP_FOLDERS | NODE_PLACE_EXTENDED | NODE_LEVEL_FOLDER;
// The roots of the places in the grouping by real folders.
constexpr LONG KIND_LOCAL_ROOT = NODE_GROUP_FOLDERS | NODE_PLACE_LOCAL | NODE_LEVEL_ROOT;
constexpr LONG KIND_NETWORK_ROOT = NODE_GROUP_FOLDERS | NODE_PLACE_NETWORK | NODE_LEVEL_ROOT;
constexpr LONG KIND_REMOVABLE_ROOT = NODE_GROUP_FOLDERS | NODE_PLACE_REMOVABLE | NODE_LEVEL_ROOT;

static_assert(KIND_LOCAL_DESKTOP == 0x112 && KIND_NETWORK_FOLDER == 0x124 &&
                  KIND_REMOVABLE_DESKTOP == 0x142 && KIND_EXTENDED_FOLDER == 0x184,
              "stored kinds are written to the profile and the databases");
static_assert(NODE_GROUP_BY_DOCUMENTS == 0x3E00 && NODE_GROUP_KEEPING_FOLDER == 0x0E00);
