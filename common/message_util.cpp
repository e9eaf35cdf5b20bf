/*
 * Wraps the main window and message box calls; without a main window, bringing it to the front
 * does nothing.
 */
#include "common/message_util.h"

#include "platform/ui/app.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"

namespace common::detail {

void BringMainWindowToFront() {
  if (wxWindow* main = AfxGetMainWnd()) SetForegroundWindow(platform::ui::GetHwnd(main));
}

void ShowOkMessage(const std::string& text) { AfxMessageBox(text.c_str(), MB_OK); }

}  // namespace common::detail
