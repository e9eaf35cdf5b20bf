#include "browser/item_drag.h"

#include <wx/dataobj.h>
#include <wx/dnd.h>

#include "platform/ui/drag.h"
#include "store/filing_store.h"

namespace {

int g_allowed = 0;
int g_dropEffect = 0;
wxWindow* g_source = nullptr;

DocumentDragRunner& Runner() {
  static DocumentDragRunner runner;
  return runner;
}

}  // namespace

int DragEffectsFor(LONG nodeKind, bool searchDesktop, bool readOnly) {
  const bool realFolders = (nodeKind & NODE_GROUP_FOLDERS) != 0 && (nodeKind & NODE_SEARCH) == 0;
  int effects = DRAG_EFFECT_COPY;
  if (!searchDesktop && realFolders) effects |= DRAG_EFFECT_MOVE_IN_VIEW | DRAG_EFFECT_STACK;
  if (!readOnly && (searchDesktop || realFolders)) effects |= DRAG_EFFECT_MOVE_FOLDER;
  return effects;
}

int CurrentDragAllowedEffects() { return g_allowed; }
wxWindow* CurrentDragSource() { return g_allowed ? g_source : nullptr; }
void SetDragDropEffect(int effect) { g_dropEffect = effect; }

void SetDocumentDragRunnerForTesting(DocumentDragRunner runner) { Runner() = std::move(runner); }

int RunDocumentDrag(wxWindow* source, const std::vector<DocumentClipboardEntry>& entries,
                    const std::vector<std::string>& paths, int allowed) {
  std::unique_ptr<wxDataObject> data(MakeDocumentDataObject(entries, paths));
  if (data->GetFormatCount() == 0) return 0;
  g_allowed = allowed;
  g_source = source;
  g_dropEffect = 0;
  int result = wxDragNone;
  if (Runner()) {
    result = Runner()(source, *data, allowed);
  } else {
    // Under the program's one rule of drags: dropped only where the first
    // button is let go, cancelled by anything else (another button, Escape,
    // a close of the program, ...). Other programs are offered a copy
    // alone (a file manager would move a file out of the desktop); the
    // program's own drop targets read the effects above instead.
    wxDropSource drag(*data, source);
    platform::ui::CDrag documents;
    result = documents.RunToolkitDrag(source, drag, wxDrag_CopyOnly);
  }
  int effect = result == wxDragCancel ? 0 : g_dropEffect;
  if (effect == 0) {
    if (result == wxDragCopy)
      effect = DRAG_EFFECT_COPY;
    else if (result == wxDragMove)
      effect = 2;
  }
  g_allowed = 0;
  g_source = nullptr;
  g_dropEffect = 0;
  return effect;
}
