/*
 * Finds the program's CMainFrame, through GetMainFrame or by casting a given window or its
 * top-level parent, and passes one request on to it. A failed lookup turns into null, false or no
 * action.
 */
#include "app/frame_access.h"

#include <wx/toplevel.h>

#include "app/main_frame.h"

wxWindow* MainFrameWindow() { return GetMainFrame(); }

AppSettings* MainFrameSettings() { return FrameSettingsOf(GetMainFrame()); }

AppSettings* FrameSettingsOf(wxWindow* window) {
  // dynamic_cast yields null for a null window too, so MainFrameSettings needs no check.
  auto* frame = dynamic_cast<CMainFrame*>(window);
  return frame ? &frame->Settings() : nullptr;
}

namespace {

bool ProcessImportQueueOf(CMainFrame* frame) {
  if (!frame) return false;
  frame->ProcessImportQueue();
  return true;
}

}  // namespace

bool ProcessFrameImportQueue(wxWindow* inside) {
  return ProcessImportQueueOf(dynamic_cast<CMainFrame*>(wxGetTopLevelParent(inside)));
}

bool ProcessMainFrameImportQueue() { return ProcessImportQueueOf(GetMainFrame()); }

void UpdateFrameQuickProperty(wxWindow* inside, LONG itemId) {
  if (auto* frame = dynamic_cast<CMainFrame*>(wxGetTopLevelParent(inside)))
    frame->UpdateQuickProperty(itemId);
}

void RaiseMainFrame() {
  if (CMainFrame* frame = GetMainFrame()) frame->Raise();
}
