#include "browser/item_drag.h"

#include <wx/dataobj.h>
#include <wx/dnd.h>

#include "platform/fs/path_map.h"
#include "platform/ui/wx_text.h"
#include "store/filing_store.h"

namespace {

int g_allowed = 0;
int g_dropEffect = 0;

}  // namespace

int DragEffectsFor(LONG desktopKind, bool searchResults, bool readOnly) {
  const bool realFolders = (desktopKind & NODE_GROUP_FOLDERS) != 0;
  int effects = DRAG_EFFECT_COPY;
  if (!searchResults && realFolders) effects |= DRAG_EFFECT_MOVE_IN_VIEW | DRAG_EFFECT_STACK;
  if (!readOnly && (searchResults || realFolders)) effects |= DRAG_EFFECT_MOVE_FOLDER;
  return effects;
}

int CurrentDragAllowedEffects() { return g_allowed; }
void SetDragDropEffect(int effect) { g_dropEffect = effect; }

int RunDocumentDrag(wxWindow* source, const std::vector<std::string>& paths, int allowed) {
  wxFileDataObject files;
  for (const std::string& path : paths) {
    std::string posix;
    if (platform::fs::ToPosixPath(path, posix)) files.AddFile(wxString::FromUTF8(posix.c_str()));
  }
  wxDropSource drag(files, source);
  g_allowed = allowed;
  g_dropEffect = 0;
  const int flags = (allowed & ~DRAG_EFFECT_COPY) ? wxDrag_AllowMove : wxDrag_CopyOnly;
  const wxDragResult result = drag.DoDragDrop(flags);
  int effect = g_dropEffect;
  if (effect == 0) {
    if (result == wxDragCopy)
      effect = DRAG_EFFECT_COPY;
    else if (result == wxDragMove)
      effect = 2;
  }
  g_allowed = 0;
  g_dropEffect = 0;
  return effect;
}
