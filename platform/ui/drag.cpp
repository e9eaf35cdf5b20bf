#include "platform/ui/drag.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/toplevel.h>

#include "platform/ui/app.h"
#include "platform/ui/window.h"

namespace platform::ui {

// The drag running (one at a time: there is one pointer) and what the layer
// watches for it.
class CDragWatch {
 public:
  static CDragWatch& The() {
    static CDragWatch watch;
    return watch;
  }

  bool Begin(CDrag* drag, wxWindow* window, bool takeMouse, int button) {
    if (m_owner) return false;
    WatchNativeInput();
    m_pressSeen = m_model.GetState() == CDragModel::State::Pressed;
    if (m_model.Feed({DragInput::Begin, button}) != DragOutcome::Begun) return false;
    m_owner = drag;
    m_window = window;
    // The mouse goes to the drag's window alone (or to the toolkit's
    // control that takes it): a window that held it before is told it lost
    // it and never gets it back when the drag ends.
    GiveBackMouse(takeMouse ? window : nullptr);
    if (takeMouse && !window->HasCapture()) window->CaptureMouse();
    return true;
  }

  bool End(CDrag* drag) {
    if (m_owner != drag || m_toolkit) return false;
    // A drop the layer let through, or the window's own end of its drag
    // (an abandon, or a release the layer did not see): never a cancel,
    // which would have ended the drag already.
    if (m_model.IsDragging()) m_model.Feed({DragInput::Ended, 0, ButtonStillHeld()});
    Finish();
    return true;
  }

  // The window is going: its drag is cancelled without a word to it.
  void Forget(CDrag* drag) {
    if (m_owner != drag) return;
    if (m_toolkit) {
      CancelToolkitLoop();
    } else if (m_model.IsDragging()) {
      m_model.Feed({DragInput::Hidden});
    }
    m_owner = nullptr;
    m_window = nullptr;
  }

  bool IsRunning(const CDrag* drag) const { return drag && m_owner == drag; }

  wxDragResult RunToolkitDrag(CDrag* drag, wxWindow* window, wxDropSource& source, int flags);

  bool Filter(wxEvent& event);
  void CancelForQuit() { Apply(Feed({DragInput::CloseAsked}), DragInput::CloseAsked); }
  const CDragModel& Model() const { return m_model; }

 private:
  bool ButtonStillHeld() const {
    const int button = m_model.Button();
    return button > 0 && wxGetMouseState().ButtonIsDown(static_cast<wxMouseButton>(button));
  }

  DragOutcome Feed(const DragEvent& event) {
    const DragOutcome outcome = m_model.Feed(event);
    if (m_model.GetState() != CDragModel::State::Spent) m_dragCancelled = false;
    return outcome;
  }

  // What an outcome of the model asks of the window that drags.
  void Apply(DragOutcome outcome, DragInput cause) {
    if (!m_owner || (outcome != DragOutcome::Dropped && outcome != DragOutcome::Cancelled)) return;
    if (outcome == DragOutcome::Cancelled) {
      m_dragCancelled = true;
      // Cancelled with its button already up (a drag the program began
      // itself, with no button held): nothing waits for a release.
      if (!ButtonStillHeld()) Feed({DragInput::Move, 0, false});
    }
    if (m_toolkit) {
      // The toolkit's loop ends the drag; a cancel ends the loop, which ends
      // by itself on Escape and on a lost grab.
      if (outcome == DragOutcome::Cancelled) {
        m_cancelled = true;
        if (cause != DragInput::Escape && cause != DragInput::MouseLost) CancelToolkitLoop();
      }
      return;
    }
    if (outcome == DragOutcome::Dropped) {
      // The window drops at its own handler of the release, which comes
      // next and ends the drag; should it not, the drag still ends.
      CDrag* owner = m_owner;
      CallSoon([this, owner] {
        if (m_owner == owner && !m_model.IsDragging()) Finish();
      });
      return;
    }
    CDrag* owner = m_owner;
    m_owner = nullptr;
    m_window = nullptr;
    if (owner->m_cancel) owner->m_cancel();
    GiveBackMouse(nullptr);
  }

  void Finish() {
    wxWindow* window = m_window;
    m_owner = nullptr;
    m_window = nullptr;
    if (window && window->HasCapture()) window->ReleaseMouse();
    GiveBackMouse(nullptr);
  }

  // Every capture is let go; the windows that held one besides `keep` are
  // told they lost it. The toolkit gives a released capture back to the
  // window that held it before: that one is let go as well.
  static void GiveBackMouse(wxWindow* keep) {
    bool keptHad = false;
    for (int i = 0; i < 16; ++i) {
      wxWindow* holder = wxWindow::GetCapture();
      if (!holder) break;
      holder->ReleaseMouse();
      if (holder == keep) {
        keptHad = true;
        continue;
      }
      wxMouseCaptureLostEvent lost(holder->GetId());
      lost.SetEventObject(holder);
      holder->GetEventHandler()->ProcessEvent(lost);
    }
    if (keptHad && keep && !keep->HasCapture()) keep->CaptureMouse();
  }

  static void CallSoon(std::function<void()> what) {
    if (wxTheApp) wxTheApp->CallAfter(std::move(what));
  }

  // Whether the pointer is over a window of the top-level window the drag
  // runs in (not over another program's window, nor another window of
  // this program lying above it). An event made by the program itself,
  // outside the toolkit's dispatch of real input, is taken where it says.
  bool PointerOverDragWindow() const;
  bool Concerns(wxObject* object) const;
  // The window system's input, read before the toolkit reads it (see
  // WatchNativeInput in the source).
  static void WatchNativeInput();
  static GdkFilterReturn FilterNativeInput(GdkXEvent* native, GdkEvent*, gpointer);
  bool TakeNativeButton(bool press, int button);
  void CancelToolkitLoop();
  static void CancelToolkitDrag(GdkDragContext* context);

  CDragModel m_model;
  CDrag* m_owner = nullptr;
  wxWindow* m_window = nullptr;
  // The toolkit's drag-and-drop loop runs.
  bool m_toolkit = false;
  bool m_cancelled = false;
  bool m_loopCancelAsked = false;
  wxDropSource* m_source = nullptr;
  HWND m_closeAfter = nullptr;
  // The press of the drag running was seen here.
  bool m_pressSeen = false;
  // The buttons (a bit each) whose press a drag took, until they are let
  // go.
  int m_swallowed = 0;
  // A drag was cancelled and its button is still held.
  bool m_dragCancelled = false;
};

namespace {

// The button a press (or double-click) or a release of the mouse is of, 0
// for any other event.
int PressedButton(const wxEvent& event) {
  const auto* mouse = dynamic_cast<const wxMouseEvent*>(&event);
  return mouse && (mouse->ButtonDown() || mouse->ButtonDClick()) ? mouse->GetButton() : 0;
}

int ReleasedButton(const wxEvent& event) {
  const auto* mouse = dynamic_cast<const wxMouseEvent*>(&event);
  return mouse && mouse->ButtonUp() ? mouse->GetButton() : 0;
}

bool ButtonHeld(const wxMouseEvent& event, int button) {
  return button > 0 && event.ButtonIsDown(static_cast<wxMouseButton>(button));
}

}  // namespace

bool CDragWatch::PointerOverDragWindow() const {
  if (!m_window) return false;
  GdkEvent* current = gtk_get_current_event();
  const bool real = current && current->type == GDK_BUTTON_RELEASE;
  if (current) gdk_event_free(current);
  if (!real) return true;
  wxWindow* top = wxGetTopLevelParent(m_window);
  GtkWidget* widget = top ? top->GetHandle() : nullptr;
  GdkWindow* topWindow = widget ? gtk_widget_get_window(widget) : nullptr;
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!topWindow || !pointer) return false;
  int x = 0, y = 0;
  // The window under the pointer, asked of the window system (whatever
  // holds the mouse): null when it is another program's.
  GdkWindow* under = gdk_device_get_window_at_position(pointer, &x, &y);
  return under && gdk_window_get_toplevel(under) == topWindow;
}

// An event about the drag's window or one that holds it.
bool CDragWatch::Concerns(wxObject* object) const {
  auto* window = dynamic_cast<wxWindow*>(object);
  return window && m_window && window->IsDescendant(m_window);
}

void CDragWatch::CancelToolkitLoop() {
  if (!m_toolkit || m_loopCancelAsked) return;
  m_loopCancelAsked = true;
  // Out of the handler of the event that cancels: the loop ends before the
  // next input is read.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        CDragWatch& watch = CDragWatch::The();
        if (watch.m_toolkit && watch.m_source && watch.m_source->m_waiting &&
            watch.m_source->m_dragContext)
          CancelToolkitDrag(watch.m_source->m_dragContext);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

// The toolkit's drag ends as it ends on Escape: its window system part
// holds the pointer and reads the input itself, and lets go only when it
// ends the drag on its own input (the toolkit's cancel of a drag leaves it
// holding the pointer, and the program would take no click again). The
// Escape is given to the window that holds the pointer for it.
void CDragWatch::CancelToolkitDrag(GdkDragContext* context) {
  GdkDevice* pointer = gdk_drag_context_get_device(context);
  GdkDevice* keyboard = pointer ? gdk_device_get_associated_device(pointer) : nullptr;
  GdkWindow* holder = nullptr;
  gboolean ownerEvents = FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const bool held = pointer && gdk_device_grab_info_libgtk_only(gdk_device_get_display(pointer),
                                                                pointer, &holder, &ownerEvents);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!held || !holder || !keyboard) {
    gtk_drag_cancel(context);
    return;
  }
  GdkEvent* escape = gdk_event_new(GDK_KEY_PRESS);
  escape->key.window = GDK_WINDOW(g_object_ref(holder));
  escape->key.send_event = TRUE;
  escape->key.time = GDK_CURRENT_TIME;
  escape->key.keyval = GDK_KEY_Escape;
  gdk_event_set_device(escape, keyboard);
  gdk_event_put(escape);
  gdk_event_free(escape);
}

bool CDragWatch::Filter(wxEvent& event) {
  const wxEventType type = event.GetEventType();
  if (const int button = PressedButton(event)) {
    const int bit = 1 << button;
    if (m_swallowed & bit) return true;  // its double-click
    // Another button while a drag runs cancels it, and while the button of
    // a cancelled drag is held it does nothing: the hand that slipped
    // opens no menu and selects nothing, up to its release.
    const bool other = m_model.GetState() != CDragModel::State::Idle && button != m_model.Button();
    const bool swallow = other && ((m_owner && m_model.IsDragging()) || m_dragCancelled);
    Apply(Feed({DragInput::Press, button}), DragInput::Press);
    if (swallow) m_swallowed |= bit;
    return swallow;
  }
  if (const int button = ReleasedButton(event)) {
    const int bit = 1 << button;
    if (m_swallowed & bit) {
      m_swallowed &= ~bit;
      return true;
    }
    const bool own = m_model.IsDragging() && button == m_model.Button();
    const bool over = !own || !m_owner || m_toolkit || PointerOverDragWindow();
    Apply(Feed({DragInput::Release, button, over}), DragInput::Release);
    return false;
  }
  if (type == wxEVT_MOTION) {
    const auto& mouse = static_cast<wxMouseEvent&>(event);
    // Let go where the program did not see it.
    for (int button = wxMOUSE_BTN_LEFT; button <= wxMOUSE_BTN_AUX2; ++button)
      if ((m_swallowed & (1 << button)) && !ButtonHeld(mouse, button))
        m_swallowed &= ~(1 << button);
    if (m_model.GetState() == CDragModel::State::Idle) return false;
    // A drag begun on a press the layer did not see (a program's own
    // events, as tests make them) is not ended by the pointer's buttons.
    if (m_model.IsDragging() && !m_pressSeen) return false;
    const bool held = ButtonHeld(mouse, m_model.Button());
    Apply(Feed({DragInput::Move, 0, held}), DragInput::Move);
    return false;
  }
  if (type == wxEVT_CHAR_HOOK || type == wxEVT_KEY_DOWN) {
    if (static_cast<wxKeyEvent&>(event).GetKeyCode() != WXK_ESCAPE) return false;
    const bool dragging = m_owner && m_model.IsDragging();
    Apply(Feed({DragInput::Escape}), DragInput::Escape);
    // The Escape that ends a drag does nothing else (it closes no dialog).
    return dragging;
  }
  if (type == wxEVT_MENU_OPEN) {
    Apply(Feed({DragInput::MenuOpened}), DragInput::MenuOpened);
    return false;
  }
  if (!m_owner) {
    if (type == wxEVT_DESTROY) {
      // A window that goes while it holds the mouse lets it go first.
      if (auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
          window && window->HasCapture())
        window->ReleaseMouse();
    }
    return false;
  }
  if (type == wxEVT_MOUSE_CAPTURE_LOST) {
    if (event.GetEventObject() == m_window)
      Apply(Feed({DragInput::MouseLost}), DragInput::MouseLost);
    return false;
  }
  if (type == wxEVT_ACTIVATE) {
    if (!m_toolkit && !static_cast<wxActivateEvent&>(event).GetActive() &&
        event.GetEventObject() == wxGetTopLevelParent(m_window))
      Apply(Feed({DragInput::FocusLost}), DragInput::FocusLost);
    return false;
  }
  if (type == wxEVT_SHOW || type == wxEVT_ICONIZE) {
    const bool gone = type == wxEVT_SHOW ? !static_cast<wxShowEvent&>(event).IsShown()
                                         : static_cast<wxIconizeEvent&>(event).IsIconized();
    if (gone && Concerns(event.GetEventObject()))
      Apply(Feed({DragInput::Hidden}), DragInput::Hidden);
    return false;
  }
  if (type == wxEVT_DESTROY) {
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (window && window->HasCapture()) window->ReleaseMouse();
    if (window == m_window && !m_toolkit) {
      // Its own part is gone already: nothing of it may be called.
      Forget(m_owner);
    } else if (Concerns(window)) {
      Apply(Feed({DragInput::Hidden}), DragInput::Hidden);
    }
    return false;
  }
  if (type == wxEVT_CLOSE_WINDOW) {
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!Concerns(window) && window != AfxGetMainWnd()) return false;
    const bool toolkit = m_toolkit;
    Apply(Feed({DragInput::CloseAsked}), DragInput::CloseAsked);
    if (!toolkit) return false;
    // The close waits until the toolkit's loop has ended: the windows of
    // the drag must outlive it.
    m_closeAfter = GetHwnd(window);
    return true;
  }
  return false;
}

// The layer reads the window system's input before the toolkit does, for
// what no window of the program would see:
// - The toolkit's drag and drop holds the pointer and the keyboard itself
//   and reads the input before any window does: a release of any button
//   ends its drag as a drop there, as a release of the button that began it
//   does, and so do Return, space and Enter. While it runs, the buttons of
//   the window system come here first (those of another button cancel the
//   drag and go no further), and of the keys only Escape (and the keys that
//   only change others) reaches it.
// - A drag cancelled while its button is held: the release of that button,
//   and the presses and releases of other buttons meanwhile, reach nothing,
//   not even a menu opened during the drag, which holds the pointer itself.
void CDragWatch::WatchNativeInput() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  gdk_window_add_filter(nullptr, &CDragWatch::FilterNativeInput, nullptr);
}

GdkFilterReturn CDragWatch::FilterNativeInput(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* xevent = static_cast<XEvent*>(native);
  bool press = false, key = false;
  int code = 0;
  Display* display = nullptr;
  if (xevent->type == ButtonPress || xevent->type == ButtonRelease) {
    press = xevent->type == ButtonPress;
    code = static_cast<int>(xevent->xbutton.button);
  } else if (xevent->type == KeyPress || xevent->type == KeyRelease) {
    key = true;
    code = static_cast<int>(xevent->xkey.keycode);
    display = xevent->xkey.display;
  } else if (xevent->type == GenericEvent && xevent->xcookie.data) {
    const int type = xevent->xcookie.evtype;
    if (type != XI_ButtonPress && type != XI_ButtonRelease && type != XI_KeyPress &&
        type != XI_KeyRelease)
      return GDK_FILTER_CONTINUE;
    const auto* device = static_cast<const XIDeviceEvent*>(xevent->xcookie.data);
    press = type == XI_ButtonPress;
    key = type == XI_KeyPress || type == XI_KeyRelease;
    code = device->detail;
    display = device->display;
  }
  CDragWatch& watch = CDragWatch::The();
  if (key) {
    if (!watch.m_toolkit || !display || code <= 0 || code > 255) return GDK_FILTER_CONTINUE;
    const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0);
    return symbol == XK_Escape || IsModifierKey(symbol) ? GDK_FILTER_CONTINUE : GDK_FILTER_REMOVE;
  }
  // Buttons 4 to 7 turn the wheel.
  if (code <= 0 || code > 16 || (code >= 4 && code <= 7)) return GDK_FILTER_CONTINUE;
  if (!watch.m_toolkit)
    return watch.TakeNativeButton(press, code) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
  // The release of the drag's own button drops, unless the drag was
  // cancelled meanwhile.
  if (code == watch.m_model.Button())
    return watch.m_cancelled ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
  if (press) {
    wxMouseEvent event(code == 3   ? wxEVT_RIGHT_DOWN
                       : code == 2 ? wxEVT_MIDDLE_DOWN
                       : code == 1 ? wxEVT_LEFT_DOWN
                                   : wxEVT_AUX1_DOWN);
    watch.Filter(event);
  }
  return GDK_FILTER_REMOVE;
}

// A button of the window system outside the toolkit's drag: true when it
// goes no further.
bool CDragWatch::TakeNativeButton(bool press, int button) {
  const int bit = 1 << button;
  if (!press && (m_swallowed & bit)) {
    m_swallowed &= ~bit;
    return true;
  }
  if (!m_dragCancelled) return false;
  if (button == m_model.Button()) {
    // A press means its release went by unseen: a new press, which the
    // layer's filter of the program's events takes as such.
    if (press) return false;
    Feed({DragInput::Release, button, true});
    return true;
  }
  if (!press) return false;
  m_swallowed |= bit;
  return true;
}

// The window that showed the drag's image under the pointer: the toolkit's
// drag source makes a new top-level window for it at each drag and leaves
// it behind, hidden, in the toolkit's list of windows, where it would stay
// for the life of the process. Gone once the drag is over (the toolkit's
// own drag has let go of it by then).
static void ReleaseDragImage(wxDropSource& source) {
  GtkWidget* image = std::exchange(source.m_iconWindow, nullptr);
  if (image) gtk_widget_destroy(image);
}

wxDragResult CDragWatch::RunToolkitDrag(CDrag* drag, wxWindow* window, wxDropSource& source,
                                        int flags) {
  // The toolkit takes the pointer itself: no capture of a window waits
  // under its grab to come back after it.
  if (!Begin(drag, window, false, wxMOUSE_BTN_LEFT)) return wxDragCancel;
  m_toolkit = true;
  m_cancelled = false;
  m_loopCancelAsked = false;
  m_source = &source;
  m_closeAfter = nullptr;
  wxDragResult result = source.DoDragDrop(flags);
  ReleaseDragImage(source);
  // The toolkit ended the drag on its own (a drop, Escape, a lost grab):
  // with the button still held it was not dropped, and nothing begins, nor
  // reaches anything, until it is let go.
  if (m_model.IsDragging()) {
    const bool held = ButtonStillHeld();
    m_model.Feed({DragInput::Ended, 0, held});
    if (held) m_dragCancelled = true;
  }
  const bool cancelled = m_cancelled;
  m_toolkit = false;
  m_source = nullptr;
  m_cancelled = false;
  m_loopCancelAsked = false;
  if (m_owner == drag) {
    m_owner = nullptr;
    m_window = nullptr;
  }
  GiveBackMouse(nullptr);
  if (const HWND close = std::exchange(m_closeAfter, nullptr)) {
    CallSoon([close] {
      if (wxWindow* w = FromHwnd(close)) w->Close();
    });
  }
  return cancelled ? wxDragCancel : result;
}

CDrag::CDrag(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}

CDrag::~CDrag() { CDragWatch::The().Forget(this); }

bool CDrag::Begin(wxWindow* window, bool takeMouse, int button) {
  return window && CDragWatch::The().Begin(this, window, takeMouse, button);
}

bool CDrag::End() { return CDragWatch::The().End(this); }

void CDrag::Abandon() { CDragWatch::The().End(this); }

bool CDrag::IsRunning() const { return CDragWatch::The().IsRunning(this); }

wxDragResult CDrag::RunToolkitDrag(wxWindow* window, wxDropSource& source, int flags) {
  return CDragWatch::The().RunToolkitDrag(this, window, source, flags);
}

void CSplitterBar::Show(wxWindow* parent, const wxRect& rect) {
  if (!m_bar) {
    m_bar = new wxWindow(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE);
    m_bar->SetBackgroundColour(wxColour(128, 128, 128));
  } else {
    m_bar->SetSize(rect);
  }
  m_bar->Raise();
  m_bar->Update();
}

void CSplitterBar::Hide() {
  if (wxWindow* bar = m_bar.get()) bar->Destroy();
  m_bar = nullptr;
}

void LetPointerThrough(wxWindow* window) {
  GtkWidget* widget = window ? window->GetHandle() : nullptr;
  if (!widget) return;
  // An empty input region: the window system passes the pointer on to the
  // window below (kept by the toolkit should the window be made later).
  cairo_region_t* none = cairo_region_create();
  gtk_widget_input_shape_combine_region(widget, none);
  cairo_region_destroy(none);
}

bool FilterDragEvent(wxEvent& event) { return CDragWatch::The().Filter(event); }

void CancelDragForQuit() { CDragWatch::The().CancelForQuit(); }

const CDragModel& CurrentDragModel() { return CDragWatch::The().Model(); }

}  // namespace platform::ui
