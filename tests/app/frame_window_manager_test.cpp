// The main frame as users see it, under a window manager on a display of
// its own: the first show of a run, which is the one that learns the size
// of the window manager's borders.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "tests/app/frame_testing.h"

namespace frame_test {
namespace {

using quillary::testing::RunFor;
using quillary::testing::RunUntil;

// What GTK and GDK log while the frame is made and shown.
class CToolkitLog {
 public:
  CToolkitLog() {
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
    for (const char* domain : {"Gtk", "Gdk"})
      m_handlers.emplace_back(domain,
                              g_log_set_handler(domain, levels, &CToolkitLog::Record, this));
  }
  ~CToolkitLog() {
    for (const auto& [domain, id] : m_handlers) g_log_remove_handler(domain, id);
  }
  std::string Text() const {
    std::string text;
    for (const std::string& line : m_lines) text += line + "\n";
    return text;
  }
  bool Empty() const { return m_lines.empty(); }

 private:
  static void Record(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
    static_cast<CToolkitLog*>(self)->m_lines.push_back(std::string(domain ? domain : "") + ": " +
                                                       (message ? message : ""));
  }
  std::vector<std::pair<const char*, guint>> m_handlers;
  std::vector<std::string> m_lines;
};

TEST_F(FrameTest, TheFirstShowLogsNoToolkitFaultAndTakesTheStoredPlace) {
  CProfile& profile = World().Profile();
  profile.WriteProfileInt("Browser", "MainFrameWidth", 900);
  profile.WriteProfileInt("Browser", "MainFrameHeight", 700);
  profile.WriteProfileInt("Browser", "MainFrameLeft", 120);
  profile.WriteProfileInt("Browser", "MainFrameTop", 90);
  CToolkitLog log;
  MakeFrame();
  // The toolkit holds the first show back until the window manager has told
  // the size of its borders; the window is on the screen once it is mapped.
  auto* widget = static_cast<GtkWidget*>(m_frame->GetHandle());
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(widget); }));
  // Once the window manager has framed the window, it stands where it was
  // left, at the size it had: its borders are not added to it, now or a
  // moment later.
  const wxRect stored(120, 90, 900, 700);
  const auto shown = [&] {
    const wxRect r = m_frame->GetRect();
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
  };
  EXPECT_TRUE(RunUntil([&] { return m_frame->GetRect() == stored; })) << shown();
  RunFor(1000);
  EXPECT_EQ(stored, m_frame->GetRect()) << shown();
  // Toolkit faults of the first show (a menu bar given a negative height).
  EXPECT_TRUE(log.Empty()) << log.Text();
}

}  // namespace
}  // namespace frame_test
