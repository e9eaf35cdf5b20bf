// What the whole-program tests that look at the screen and drive the real
// program with X input share: the screen as a picture, searched for the
// colours of shown pages, and the pointer and keys.
#pragma once

#include <gdk/gdk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/win/wintypes.h"
#include "tests/platform/ui/gui_testing.h"
#include "x_input.h"

namespace e2e {

struct Rgb {
  int r, g, b;
};

// The whole screen at the moment it is made, kept as a PNG file in a
// folder of the test's working folder.
class CScreen {
 public:
  explicit CScreen(std::string folder) : m_folder(std::move(folder)) {
    GdkWindow* root = gdk_get_default_root_window();
    if (root)
      m_shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                          gdk_window_get_height(root));
  }
  ~CScreen() {
    if (m_shot) g_object_unref(m_shot);
  }
  CScreen(const CScreen&) = delete;
  CScreen& operator=(const CScreen&) = delete;

  std::string Save(const std::string& name) const {
    if (!m_shot) return {};
    std::filesystem::create_directories(m_folder);
    const std::string path = m_folder + "/" + name + ".png";
    return gdk_pixbuf_save(m_shot, path.c_str(), "png", nullptr, nullptr) ? path : std::string();
  }

  // The middle of the pixels of one colour inside the area, when there are
  // enough of them to be a shown picture.
  std::optional<POINT> Find(Rgb colour, RECT area, int minimum = 400) const {
    long long n = 0;
    const POINT middle = Scan(colour, area, 28, &n);
    if (n < minimum) return std::nullopt;
    return middle;
  }
  // The same for a solid patch of the colour: only pixels whose neighbours
  // a few pixels away on all four sides have it too count, so that a thin
  // line of a like colour (the frame of a selected thumbnail) is not taken
  // for a picture.
  std::optional<POINT> FindSolid(Rgb colour, RECT area, int minimum = 400) const {
    long long n = 0;
    const POINT middle = Scan(colour, area, 28, &n, 3);
    if (n < minimum) return std::nullopt;
    return middle;
  }
  // The pixels of exactly that colour (give or take a little) in the area.
  long long Count(Rgb colour, RECT area) const {
    long long n = 0;
    Scan(colour, area, 4, &n);
    return n;
  }

 private:
  POINT Scan(Rgb colour, RECT area, int tolerance, long long* count, int solid = 0) const {
    *count = 0;
    if (!m_shot) return POINT{};
    const int width = gdk_pixbuf_get_width(m_shot);
    const int height = gdk_pixbuf_get_height(m_shot);
    const int stride = gdk_pixbuf_get_rowstride(m_shot);
    const int channels = gdk_pixbuf_get_n_channels(m_shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(m_shot);
    const auto near = [&](int px, int py) {
      if (px < 0 || py < 0 || px >= width || py >= height) return false;
      const guchar* p =
          pixels + static_cast<size_t>(py) * stride + static_cast<size_t>(px) * channels;
      return std::abs(p[0] - colour.r) < tolerance && std::abs(p[1] - colour.g) < tolerance &&
             std::abs(p[2] - colour.b) < tolerance;
    };
    long long sx = 0, sy = 0, n = 0;
    for (int y = std::max(0, static_cast<int>(area.top)); y < std::min<int>(height, area.bottom);
         ++y) {
      for (int x = std::max(0, static_cast<int>(area.left)); x < std::min<int>(width, area.right);
           ++x) {
        if (near(x, y) && (solid == 0 || (near(x - solid, y) && near(x + solid, y) &&
                                          near(x, y - solid) && near(x, y + solid)))) {
          sx += x;
          sy += y;
          ++n;
        }
      }
    }
    *count = n;
    if (n == 0) return POINT{};
    return POINT{static_cast<LONG>(sx / n), static_cast<LONG>(sy / n)};
  }

  std::string m_folder;
  GdkPixbuf* m_shot = nullptr;
};

// Real input through the XTest extension, with the test's loop run after
// each step so that the program under test can answer.
class CInput {
 public:
  bool Usable() const { return m_x.Usable(); }
  void MoveTo(int x, int y, int settleMs = 30) {
    m_x.MoveTo(x, y);
    quillary::testing::RunFor(settleMs);
  }
  void Button(int button, bool down, int settleMs = 150) {
    m_x.Button(button, down);
    quillary::testing::RunFor(settleMs);
  }
  void Click(POINT at, int button = 1) {
    MoveTo(at.x, at.y, 150);
    Button(button, true, 100);
    Button(button, false, 600);
  }
  // Two clicks close enough together to count as a double click.
  void DoubleClick(POINT at) {
    MoveTo(at.x, at.y, 150);
    for (int i = 0; i < 2; ++i) {
      Button(1, true, 40);
      Button(1, false, 60);
    }
    quillary::testing::RunFor(1200);
  }
  // A drag as a hand makes it: pressed, moved in small steps, let go. With
  // `pickedUp`, the move waits (at most 15 s) until it says the source has
  // taken the press: a source that starts its drag after the pointer has
  // moved on misses the release and stays in its drag.
  void Drag(POINT from, POINT to, int button = 1, const std::function<bool()>& pickedUp = {}) {
    MoveTo(from.x, from.y, 200);
    Button(button, true, 200);
    if (pickedUp) quillary::testing::RunUntil(pickedUp, 15000);
    const int steps = 30;
    for (int i = 1; i <= steps; ++i)
      MoveTo(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps, 40);
    // Hovering a moment lets the target answer the last position.
    MoveTo(to.x + 1, to.y + 1, 300);
    MoveTo(to.x, to.y, 300);
    Button(button, false, 1000);
  }
  // A click with Control held, adding to the selection.
  void ControlClick(POINT at) {
    m_x.Hold("Control_L", true);
    quillary::testing::RunFor(100);
    Click(at);
    m_x.Hold("Control_L", false);
    quillary::testing::RunFor(300);
  }
  void Key(const std::string& name, bool control = false, int settleMs = 500) {
    m_x.Key(name, control);
    quillary::testing::RunFor(settleMs);
  }
  // A menu of the menu bar opened by its mnemonic, as Alt and the letter.
  void AltKey(const std::string& name, int settleMs = 800) {
    m_x.Hold("Alt_L", true);
    quillary::testing::RunFor(100);
    m_x.Key(name);
    m_x.Hold("Alt_L", false);
    quillary::testing::RunFor(settleMs);
  }
  // The screen position of the client area of the shown window titled
  // `title` (UTF-8); false when none is shown.
  bool ClientOrigin(const std::string& title, POINT* at) {
    int x = 0, y = 0;
    if (!m_x.ClientOrigin(title, &x, &y)) return false;
    *at = POINT{x, y};
    return true;
  }
  void Type(const std::string& text) {
    for (char c : text) {
      m_x.Key(std::string(1, c));
      quillary::testing::RunFor(60);
    }
    quillary::testing::RunFor(200);
  }

 private:
  e2e::CXInput m_x;
};

}  // namespace e2e
