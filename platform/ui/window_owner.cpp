#include "platform/ui/window_owner.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

#include <charconv>

#include "platform/ui/window.h"

namespace platform::ui {
namespace {

GdkWindow* g_owner = nullptr;

bool IsX11() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

// A top-level window being realized: one without a shown owner of its own
// gets the other program's window as its owner before it is mapped.
gboolean OnRealize(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1 || !g_owner) return TRUE;
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!object || !GTK_IS_WINDOW(object)) return TRUE;
  GtkWindow* window = GTK_WINDOW(object);
  if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) return TRUE;
  if (GtkWindow* parent = gtk_window_get_transient_for(window)) {
    if (gtk_widget_get_mapped(GTK_WIDGET(parent))) return TRUE;
  }
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
    gdk_window_set_transient_for(gdk, g_owner);
  return TRUE;
}

}  // namespace

std::string WindowNameForOtherPrograms(HWND hwnd) {
  if (!IsX11()) return {};
  wxWindow* window = FromHwnd(hwnd);
  if (!window) return {};
  wxWindow* top = wxGetTopLevelParent(window);
  GtkWidget* widget = top ? top->GetHandle() : nullptr;
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return {};
  return std::to_string(static_cast<unsigned long>(GDK_WINDOW_XID(gdk)));
}

void OwnTopLevelWindowsBy(const std::string& name) {
  if (g_owner || name.empty() || !IsX11()) return;
  unsigned long id = 0;
  const char* end = name.data() + name.size();
  const auto [stop, error] = std::from_chars(name.data(), end, id);
  if (error != std::errc() || stop != end || id == 0) return;
  // Null when no such window exists on the display.
  g_owner = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), id);
  if (!g_owner) return;
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, &OnRealize, nullptr,
                             nullptr);
}

bool OtherProgramOwnerRect(RECT* rect) {
  if (!g_owner || !rect) return false;
  // A foreign window is asked of the window system each time: it may have
  // moved, been hidden or gone since it was named.
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes{};
  const bool known = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display),
                                          GDK_WINDOW_XID(g_owner), &attributes) != 0;
  GdkRectangle frame{};
  const bool viewable = known && attributes.map_state == IsViewable;
  if (viewable) gdk_window_get_frame_extents(g_owner, &frame);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
  if (!viewable || failed || frame.width <= 0 || frame.height <= 0) return false;
  rect->left = frame.x;
  rect->top = frame.y;
  rect->right = frame.x + frame.width;
  rect->bottom = frame.y + frame.height;
  return true;
}

}  // namespace platform::ui
