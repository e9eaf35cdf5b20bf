// Loading resources by id from a resource module (resource_data.h). A
// program selects its module once at start; a library that brings its own
// resources passes its module explicitly. A missing resource is reported as
// a program error (it is a fault of the program, found by its tests) and the
// loader returns an empty result.
#pragma once

#include <wx/accel.h>
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/menu.h>

#include <string>

#include "platform/ui/resource_data.h"

namespace platform::ui {

// The module used when a loader gets none (not owned; the tables are static).
void SetResourceModule(const res::Module* module);
const res::Module* GetResourceModule();

// A menu bar whose top-level popups are the menu's popups. A top-level item
// without a popup becomes an empty menu with that title. Shortcut texts
// after a tab are shown only; keys come from accelerator tables.
wxMenuBar* LoadMenuBar(UINT id, const res::Module* module = nullptr);

// The popup at `position` of a menu (context menus: menu 136, popup 2).
// The caller owns it.
wxMenu* LoadPopupMenu(UINT id, int position, const res::Module* module = nullptr);

// An accelerator table; false when the module has none with that id.
bool LoadAcceleratorTable(UINT id, wxAcceleratorTable& table, const res::Module* module = nullptr);

// A string resource (CP932); empty when there is none. Missing strings are
// not reported: callers test for them.
std::string LoadResourceString(UINT id, const res::Module* module = nullptr);

// Pictures; an invalid bitmap or icon when missing. `size` > 0 scales the
// icon to size x size pixels.
wxBitmap LoadBitmapResource(UINT id, const res::Module* module = nullptr);
wxIcon LoadIconResource(UINT id, int size = 0, const res::Module* module = nullptr);

enum class ResourceType { Menu, Accelerators, String, Dialog, Bitmap, Icon };

// Whether the module has the resource (nothing is reported).
bool HasResource(ResourceType type, UINT id, const res::Module* module = nullptr);

// The dialog template; null when missing (reported).
const res::Dialog* FindDialogTemplate(UINT id, const res::Module* module = nullptr);

}  // namespace platform::ui
