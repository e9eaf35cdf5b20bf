#include "platform/ui/menu_mnemonics.h"

#include <gtk/gtk.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>

#include <vector>

namespace platform::ui {
namespace {

constexpr const char* kConnectedKey = "quillary-menu-mnemonics";

// The items of the menu whose underlined key is the typed character, in
// menu order: visible and enabled ones only.
std::vector<GtkWidget*> ItemsWithMnemonic(GtkWidget* menu, gunichar typed) {
  std::vector<GtkWidget*> matches;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c; c = c->next) {
    GtkWidget* item = GTK_WIDGET(c->data);
    if (!GTK_IS_MENU_ITEM(item) || !gtk_widget_get_visible(item) || !gtk_widget_is_sensitive(item))
      continue;
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (!label || !GTK_IS_LABEL(label)) continue;
    const guint keyval = gtk_label_get_mnemonic_keyval(GTK_LABEL(label));
    if (keyval == GDK_KEY_VoidSymbol) continue;
    if (g_unichar_tolower(gdk_keyval_to_unicode(keyval)) == typed) matches.push_back(item);
  }
  g_list_free(children);
  return matches;
}

gboolean OnMenuKeyPress(GtkWidget* menu, GdkEventKey* event, gpointer) {
  // With an item highlighted the toolkit looks the key up in this menu
  // itself; keys with Control or Alt are no mnemonics inside a menu.
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) return FALSE;
  if (gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu))) return FALSE;
  const gunichar typed = g_unichar_tolower(gdk_keyval_to_unicode(event->keyval));
  if (typed == 0 || g_unichar_iscntrl(typed)) return FALSE;
  const std::vector<GtkWidget*> matches = ItemsWithMnemonic(menu, typed);
  if (matches.empty()) return FALSE;
  if (matches.size() == 1) {
    // As the toolkit's own mnemonic does: a plain item runs and the menus
    // close, a submenu item opens its submenu.
    gtk_widget_mnemonic_activate(matches.front(), FALSE);
  } else {
    // Several items share the key: the first is highlighted, and the next
    // press of the key (now handled by the toolkit) goes on to the next.
    gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), matches.front());
  }
  return TRUE;
}

class CMenuOpenFilter : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_MENU_OPEN)
      LetMenuTakeItsMnemonics(static_cast<wxMenuEvent&>(event).GetMenu());
    return Event_Skip;
  }
};

}  // namespace

void LetMenuTakeItsMnemonics(wxMenu* menu) {
  if (!menu || !menu->m_menu || !GTK_IS_MENU_SHELL(menu->m_menu)) return;
  GObject* object = G_OBJECT(menu->m_menu);
  if (g_object_get_data(object, kConnectedKey)) return;
  g_object_set_data(object, kConnectedKey, GINT_TO_POINTER(1));
  g_signal_connect(object, "key-press-event", G_CALLBACK(OnMenuKeyPress), nullptr);
}

void InstallMenuMnemonics() {
  static CMenuOpenFilter* filter = nullptr;
  if (filter) return;
  filter = new CMenuOpenFilter;
  wxEvtHandler::AddFilter(filter);
}

}  // namespace platform::ui
