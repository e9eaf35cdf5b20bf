// Another program's window that files are dragged from, written straight on
// GTK 3 as such programs are:
//   uri_drag_source X Y FILE...
// Shows a window of 120 x 120 cyan pixels at (X, Y) of the screen; a press
// in it (the first or third button) and a move start a drag of the files as
// "text/uri-list", offering copy, move, link and ask, as a file manager
// offers them.
// When URI_SOURCE_MARK names a file, the steps are written to it a line
// each: "shown" once the window is drawn, "dragging" as a drag starts, and
// "ended" when the drop target has told the drag's end (or the drag
// failed), so that a test can wait for each instead of guessing how long a
// loaded machine takes. Stays until it is ended or ten minutes have passed.
// Exit code 2 for wrong arguments.
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;
bool g_drawn = false;

void Mark(const char* step) {
  if (const char* file = std::getenv("URI_SOURCE_MARK"))
    std::ofstream(file, std::ios::app) << step << '\n';
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 0.0, 1.0, 1.0);
  cairo_paint(cr);
  if (!g_drawn) Mark("shown");
  g_drawn = true;
  return TRUE;
}

void OnBegin(GtkWidget*, GdkDragContext*, gpointer) { Mark("dragging"); }

void OnDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  std::vector<gchar*> uris;
  for (std::string& uri : g_uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

void OnEnd(GtkWidget*, GdkDragContext*, gpointer) { Mark("ended"); }

gboolean OnQuit(gpointer) {
  gtk_main_quit();
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) return 2;
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  for (int i = 3; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (!uri) return 2;
    g_uris.emplace_back(uri);
    g_free(uri);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, 120, 120);
  // As a file manager's view: the drag begins once the pointer moved a
  // little with a button held.
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  gtk_drag_source_set(area, static_cast<GdkModifierType>(GDK_BUTTON1_MASK | GDK_BUTTON3_MASK),
                      nullptr, 0,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE |
                                                 GDK_ACTION_LINK | GDK_ACTION_ASK));
  gtk_drag_source_set_target_list(area, targets);
  gtk_target_list_unref(targets);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(area, "draw", G_CALLBACK(OnDraw), nullptr);
  g_signal_connect(area, "drag-begin", G_CALLBACK(OnBegin), nullptr);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(OnDataGet), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(OnEnd), nullptr);
  gtk_widget_show_all(window);
  g_timeout_add_seconds(600, &OnQuit, nullptr);
  gtk_main();
  return 0;
}
