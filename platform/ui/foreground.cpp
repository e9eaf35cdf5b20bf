// The foreground window and the keyboard state.
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "platform/ipc/ipc.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/winuser.h"
#include "platform/win/winerror.h"

BOOL SetForegroundWindow(HWND hWnd) {
  if (platform::ui::IsRemoteHwnd(hWnd)) {
    return platform::ipc::RequestBringToFront(hWnd, platform::ipc::kFrontForeground);
  }
  wxWindow* window = platform::ui::FromHwnd(hWnd);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  wxGetTopLevelParent(window)->Raise();
  return TRUE;
}

BOOL RaiseWindowWithoutActivating(HWND hWnd) {
  if (platform::ui::IsRemoteHwnd(hWnd)) {
    return platform::ipc::RequestBringToFront(hWnd, platform::ipc::kFrontRaiseNoActivate);
  }
  wxWindow* window = platform::ui::FromHwnd(hWnd);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  wxWindow* top = wxGetTopLevelParent(window);
  if (!top || !top->IsShown()) return TRUE;
  // The toolkit's own raise also gives the focus; the window system's
  // restacking alone does not.
  if (GtkWidget* widget = top->GetHandle()) {
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_raise(gdk);
  }
  return TRUE;
}

short GetKeyState(int nVirtKey) {
  if (wxTheApp == nullptr) return 0;
  // A modifier held for the input that led to this message counts, even
  // when it has been let go since; one held now counts as well.
  if (platform::ui::MessageKeyHeld(nVirtKey)) return static_cast<short>(0x8000);
  const int key = platform::ui::ToolkitKeyFromVirtual(static_cast<UINT>(nVirtKey));
  if (key == 0) return 0;
  return wxGetKeyState(static_cast<wxKeyCode>(key)) ? static_cast<short>(0x8000) : 0;
}
