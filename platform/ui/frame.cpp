#include "platform/ui/frame.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/textentry.h>

#include "platform/ui/focus_keeper.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"

namespace platform::ui {

bool OfferCommand(wxWindow* target, wxEvent& event) {
  if (!target || target->IsBeingDeleted()) return false;
  return target->GetEventHandler()->ProcessEventLocally(event);
}

}  // namespace platform::ui

namespace {

bool IsRoutedCommand(const wxEvent& event) {
  return event.GetEventType() == wxEVT_MENU || event.GetEventType() == wxEVT_UPDATE_UI;
}

// The frame a top-level toolkit window belongs to.
constexpr char kFrameData[] = "quillary-frame";

// A key pressed in a frame while none of its controls has the keyboard (the
// one that had it went, or was hidden or disabled meanwhile) would reach no
// handler of the program: the frame's table could not turn it into its
// command, and the view would not see it. Before the key is dispatched, the
// frame gives the keyboard to its command child, as a frame whose focus is
// set gives it to its view, and the key goes there.
gboolean BeforeKeyPress(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1) return TRUE;
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!object || !GTK_IS_WINDOW(object)) return TRUE;
  auto* frame = static_cast<CFrameWnd*>(g_object_get_data(object, kFrameData));
  if (!frame || frame->IsBeingDeleted() || gtk_window_get_focus(GTK_WINDOW(object))) return TRUE;
  wxWindow* child = frame->GetCommandChild();
  if (child && !child->IsBeingDeleted() && child->IsShownOnScreen() && child->IsEnabled())
    child->SetFocus();
  return TRUE;
}

void WatchKeysWithoutFocus(CFrameWnd* frame) {
  static const bool hooked = [] {
    g_signal_add_emission_hook(g_signal_lookup("key-press-event", GTK_TYPE_WIDGET), 0,
                               &BeforeKeyPress, nullptr, nullptr);
    return true;
  }();
  (void)hooked;
  if (GtkWidget* widget = frame->GetHandle())
    g_object_set_data(G_OBJECT(widget), kFrameData, frame);
}

bool IsWithin(const wxObject* object, const wxWindow* ancestor) {
  for (auto* w = dynamic_cast<const wxWindow*>(object); w; w = w->GetParent()) {
    if (w == ancestor) return true;
  }
  return false;
}

}  // namespace

CFrameWnd::CFrameWnd() {
  Bind(wxEVT_IDLE, &CFrameWnd::OnIdle, this);
  Bind(wxEVT_CHAR_HOOK, &CFrameWnd::OnCharHook, this);
}

CFrameWnd::~CFrameWnd() {
  if (GtkWidget* widget = GetHandle()) g_object_set_data(G_OBJECT(widget), kFrameData, nullptr);
}

BOOL CFrameWnd::LoadFrame(UINT id, long style, wxWindow* parent) {
  using platform::ui::HasResource;
  using platform::ui::ResourceType;
  wxString title;
  if (HasResource(ResourceType::String, id)) {
    std::string text = platform::ui::LoadResourceString(id);
    title = platform::ui::ToWx(text.substr(0, text.find('\n')));
  }
  if (!Create(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, style)) return FALSE;
  WatchKeysWithoutFocus(this);
  if (HasResource(ResourceType::Menu, id)) LoadMenu(id);
  if (HasResource(ResourceType::Accelerators, id)) LoadAccelTable(id);
  if (HasResource(ResourceType::Icon, id)) SetIcon(platform::ui::LoadIconResource(id));
  if (OnCreate() == -1) {
    Destroy();
    return FALSE;
  }
  return TRUE;
}

int CFrameWnd::OnCreate() { return 0; }

// Until a window is realized the toolkit keeps it at a 1x1 allocation, and
// the held-back first show (which waits for the border sizes to keep the
// outer size exact) realizes it at about that size; showing it later lays
// the menu bar out in that height, a negative share. Giving the window the
// allocation of the size it will be shown at (the one its last resize
// asked for) realizes it at that size instead, and the held-back show stays
// as it is.
bool CFrameWnd::Show(bool show) {
  auto* widget = static_cast<GtkWidget*>(GetHandle());
  if (show && widget && GTK_IS_WINDOW(widget) && !gtk_widget_get_realized(widget)) {
    GtkAllocation allocation{};
    gtk_widget_get_allocation(widget, &allocation);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    if (allocation.width <= 1 && allocation.height <= 1 && width > 1 && height > 1) {
      allocation = GtkAllocation{0, 0, width, height};
      gtk_widget_set_allocation(widget, &allocation);
    }
  }
  return wxFrame::Show(show);
}

void CFrameWnd::SetMenuBar(wxMenuBar* menuBar) {
  wxFrame::SetMenuBar(menuBar);
  DetachLabelAccelerators();
}

namespace {

// The toolkit's menu bar inside a frame's menu bar window.
GtkMenuShell* MenuShellOf(wxMenuBar* bar) {
  auto* widget = bar ? static_cast<GtkWidget*>(bar->GetHandle()) : nullptr;
  if (!widget) return nullptr;
  if (GTK_IS_MENU_SHELL(widget)) return GTK_MENU_SHELL(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkMenuShell* shell = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !shell; c = c->next)
    if (GTK_IS_MENU_SHELL(c->data)) shell = GTK_MENU_SHELL(c->data);
  g_list_free(children);
  return shell;
}

}  // namespace

BOOL CFrameWnd::LoadMenu(UINT id) {
  if (!platform::ui::HasResource(platform::ui::ResourceType::Menu, id)) return FALSE;
  wxMenuBar* old = GetMenuBar();
  // A command that changes the bar can come while one of its menus is
  // open (posted before the menu opened). The open menu is closed first,
  // while the bar is still in the window: its grab goes back to the
  // window's group. A bar taken out of the window with its menu open keeps
  // the window's input for itself when it lets go.
  if (GtkMenuShell* shell = MenuShellOf(old)) gtk_menu_shell_deactivate(shell);
  SetMenuBar(platform::ui::LoadMenuBar(id));
  // The bar that goes may still be in the toolkit's hands: the command that
  // changes the bar may come from one of its own menus, or from work that
  // runs the event loop meanwhile (an import's progress, which changes the
  // bar as its recognition starts and ends). A bar deleted at once was once
  // sent a size event of the window after it was gone. It is hidden now and
  // deleted when the program is next idle.
  if (old && !wxTheApp->IsScheduledForDestruction(old)) {
    old->Hide();
    wxTheApp->ScheduleForDestruction(old);
  }
  return TRUE;
}

BOOL CFrameWnd::LoadAccelTable(UINT id) {
  wxAcceleratorTable table;
  const bool found = platform::ui::LoadAcceleratorTable(id, table);
  SetAcceleratorTable(found ? table : wxNullAcceleratorTable);
  return found ? TRUE : FALSE;
}

void CFrameWnd::ClearAccelTable() { SetAcceleratorTable(wxNullAcceleratorTable); }

BOOL CFrameWnd::LoadEditingAccelTable(UINT id) {
  wxAcceleratorTable table;
  const bool found = platform::ui::LoadAcceleratorTable(id, table);
  m_editKeys = found ? table : wxNullAcceleratorTable;
  return found ? TRUE : FALSE;
}

// The toolkit's own table stays empty, so that keys are translated once,
// here.
void CFrameWnd::SetAcceleratorTable(const wxAcceleratorTable& table) { m_keys = table; }

namespace {

// Keys typed into a text field are the field's: its own editing keys
// (characters, Enter, Delete, the arrows, Ctrl+A, Ctrl+C, Ctrl+V ...) never
// reach the frame's table, where they would select or delete documents
// while a title is being edited. Function keys and Alt keep their commands.
bool KeyBelongsToTextField(const wxKeyEvent& event) {
  auto* field = dynamic_cast<wxTextEntry*>(wxWindow::FindFocus());
  if (!field || !field->IsEditable()) return false;
  const int key = event.GetKeyCode();
  if (key >= WXK_F1 && key <= WXK_F24) return false;
  const int modifiers = event.GetModifiers();
  if (modifiers & (wxMOD_ALT | wxMOD_META)) return false;
  if (!(modifiers & wxMOD_CONTROL)) return true;
  switch (key) {
    case 'A':
    case 'C':
    case 'V':
    case 'X':
    case 'Z':
    case 'Y':
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_HOME:
    case WXK_END:
    case WXK_DELETE:
    case WXK_BACK:
    case WXK_INSERT:
      return true;
    default:
      return false;
  }
}

// The text field with the focus copies or pastes for the system's edit
// commands; false when the focus is in no editable field.
bool RunTextFieldCommand(int command) {
  auto* field = dynamic_cast<wxTextEntry*>(wxWindow::FindFocus());
  if (!field) return false;
  if (command == platform::ui::kTextFieldCopy) {
    if (field->CanCopy()) field->Copy();
    return true;
  }
  if (command == platform::ui::kTextFieldPaste) {
    if (field->CanPaste()) field->Paste();
    return true;
  }
  return false;
}

}  // namespace

void CFrameWnd::OnCharHook(wxKeyEvent& event) {
  if (KeyBelongsToTextField(event)) {
    event.Skip();
    return;
  }
  // While a title or a name is typed in place, only the edit's keys act.
  const wxAcceleratorTable& keys = platform::ui::IsInPlaceEditOpen(this) ? m_editKeys : m_keys;
  const int command = keys.IsOk() ? keys.GetCommand(event) : -1;
  if (command == -1) {
    event.Skip();
    return;
  }
  if (RunTextFieldCommand(command)) return;
  // The update handlers decide first, as they do for the menu.
  wxUpdateUIEvent update(command);
  update.SetEventObject(this);
  ProcessWindowEvent(update);
  if (update.GetSetEnabled() && !update.GetEnabled()) return;
  wxCommandEvent run(wxEVT_MENU, command);
  run.SetEventObject(this);
  ProcessWindowEvent(run);
}

bool CFrameWnd::OnCmdMsg(wxEvent& event) {
  return platform::ui::OfferCommand(m_commandChild, event);
}

HWND CFrameWnd::GetSafeHwnd() const { return platform::ui::GetHwnd(this); }

bool CFrameWnd::TryBefore(wxEvent& event) {
  // A command that comes up from inside the command child has been offered
  // to it on its way already.
  if (!m_routing && IsRoutedCommand(event) &&
      !(m_commandChild && IsWithin(event.GetEventObject(), m_commandChild))) {
    m_routing = true;
    const bool handled = OnCmdMsg(event);
    m_routing = false;
    if (handled) return true;
  }
  return wxFrame::TryBefore(event);
}

// The toolkit binds a menu item's shortcut text as a key of its own, in key
// groups attached to the window. Removing the groups from the window keeps
// the text on display and leaves the keys to the accelerator table alone.
void CFrameWnd::DetachLabelAccelerators() {
  GtkWidget* widget = static_cast<GtkWidget*>(GetHandle());
  if (!widget || !GTK_IS_WINDOW(widget)) return;
  GSList* groups = g_slist_copy(gtk_accel_groups_from_object(G_OBJECT(widget)));
  for (GSList* g = groups; g; g = g->next) {
    gtk_window_remove_accel_group(GTK_WINDOW(widget), GTK_ACCEL_GROUP(g->data));
  }
  g_slist_free(groups);
}

// Menus added to the bar later attach their key groups again.
void CFrameWnd::OnIdle(wxIdleEvent& event) {
  DetachLabelAccelerators();
  event.Skip();
}
