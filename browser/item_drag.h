// The start of a drag of the selected documents out of the data pane: the
// effects the current node allows, the drag data (the private block that
// names the documents, for the program's own drop targets, and beside it
// the documents' file list, which other programs accept) and the effect the
// drag ended with. The program's own drop targets report their effects
// (0x10 move to another folder, 0x20 move within the thumbnail view, 0x40
// stack onto a document) through SetDragDropEffect, which the toolkit's
// drag result cannot carry.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "docfiles/doc_clipboard.h"
#include "platform/win/wintypes.h"

class wxDataObject;
class wxWindow;

constexpr int DRAG_EFFECT_COPY = 1;
constexpr int DRAG_EFFECT_MOVE_FOLDER = 0x10;
constexpr int DRAG_EFFECT_MOVE_IN_VIEW = 0x20;
constexpr int DRAG_EFFECT_STACK = 0x40;

// The effects a drag offers. `nodeKind` is the kind of the node shown,
// `searchDesktop` the current desktop's opened-for-search-results flag:
// copy only for search results and nodes outside the real-folder tree,
// otherwise copy, the move within the view and the stacking; the move to
// another folder is added when the desktop is writable and the node is a
// real folder or search results are shown.
int DragEffectsFor(LONG nodeKind, bool searchDesktop, bool readOnly);

// Runs the drag of the documents from `source` with `allowed` effects;
// returns the effect it ended with (0 when nothing was dropped). Other
// programs are offered a copy of the documents' files alone, whatever
// `allowed` holds.
int RunDocumentDrag(wxWindow* source, const std::vector<DocumentClipboardEntry>& entries,
                    const std::vector<std::string>& paths, int allowed);

// While a drag of documents of this program runs: the effects it offers
// (0 when none runs), the window it started from, and the effect the
// program's drop target chose.
int CurrentDragAllowedEffects();
wxWindow* CurrentDragSource();
void SetDragDropEffect(int effect);

// Tests run the drag loop themselves: the runner gets the source, the data
// and the allowed effects while the drag state above is set, and answers
// the toolkit's result (wxDragResult). Null: the toolkit's loop.
using DocumentDragRunner = std::function<int(wxWindow* source, wxDataObject& data, int allowed)>;
void SetDocumentDragRunnerForTesting(DocumentDragRunner runner);
