// The start of a drag of the selected documents out of the data pane: the
// effects the current desktop allows, the drag data (the documents' file
// list, which other programs accept) and the effect the drag ended with.
// The program's own drop targets report their effects (0x10 move to
// another folder, 0x20 move within the thumbnail view, 0x40 stack onto a
// document) through SetDragDropEffect, which the toolkit's drag result
// cannot carry.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class wxWindow;

constexpr int DRAG_EFFECT_COPY = 1;
constexpr int DRAG_EFFECT_MOVE_FOLDER = 0x10;
constexpr int DRAG_EFFECT_MOVE_IN_VIEW = 0x20;
constexpr int DRAG_EFFECT_STACK = 0x40;

// The effects a drag offers: copy always; the moves and the stacking only
// on a desktop of real folders, and the move to another folder only where
// the desktop is writable (search results offer copy and that move).
int DragEffectsFor(LONG desktopKind, bool searchResults, bool readOnly);

// Runs the drag of `paths` from `source` with `allowed` effects; returns
// the effect it ended with (0 when nothing was dropped).
int RunDocumentDrag(wxWindow* source, const std::vector<std::string>& paths, int allowed);

// While a drag of documents runs: the effects it offers (0 when none runs)
// and the effect the program's drop target chose.
int CurrentDragAllowedEffects();
void SetDragDropEffect(int effect);
