// Real pointer and key input for end-to-end tests: events sent through the
// X server's XTest extension reach the program under test as a user's
// would. Kept apart from the toolkit headers, as Xlib's macros clash with
// them.
#pragma once

#include <string>
#include <vector>

namespace e2e {

class CXInput {
 public:
  CXInput();
  ~CXInput();
  CXInput(const CXInput&) = delete;
  CXInput& operator=(const CXInput&) = delete;

  bool Usable() const { return m_usable; }
  void MoveTo(int x, int y);
  void Button(int button, bool down);
  // A key by its X name ("Delete", "Return", "a"), with Control held when
  // asked.
  void Key(const std::string& name, bool control = false);
  // A key held down or let go ("Control_L" while clicking).
  void Hold(const std::string& name, bool down);
  // Text typed key by key as a user types it (ASCII; Shift for capitals
  // and the shifted signs).
  void Type(const std::string& text);

  // The screen position of the client area of the shown top-level window
  // whose title (UTF-8) is `title`, under a window manager's frame or not,
  // and its size when asked; false when no such window is shown.
  bool ClientOrigin(const std::string& title, int* x, int* y, int* width = nullptr,
                    int* height = nullptr);
  // Whether the keyboard's input goes to the shown top-level window titled
  // `title` (UTF-8) or a window inside it: a key sent now reaches it.
  bool HasKeyboard(const std::string& title);
  // Whether a key sent now reaches the shown top-level window titled
  // `title` (UTF-8): the keyboard goes to it or into it (to the window
  // under the pointer when it follows the pointer, the X server's way
  // without a window manager), or to the window it stands over as a modal
  // window (_NET_WM_STATE_MODAL, WM_TRANSIENT_FOR), whose program passes
  // such keys on to it.
  bool KeysReach(const std::string& title);
  // The width of the shown top-level window titled `title` (UTF-8) and the
  // height of the title bar its window manager gives it (the top of its
  // frame); false when no such window is shown.
  bool WidthAndTitleBar(const std::string& title, int* width, int* titleBar);
  // How many pop-up windows (menus, their tool tips and completion lists:
  // the override-redirect windows) are shown on the screen.
  int ShownPopups();
  // The height of the tallest of them (a list of many entries fills the
  // screen's height); 0 when none is shown.
  int TallestPopup();
  // The process (_NET_WM_PID) of the window the shown top-level window
  // titled `title` (UTF-8) is kept above by the window system: the owner
  // its WM_TRANSIENT_FOR names, when that window is shown. 0 when there is
  // no such window or owner.
  unsigned long ShownOwnerProcess(const std::string& title);

  // A top-level window the window manager shows: its window system's id,
  // its title (UTF-8), its process (_NET_WM_PID, 0 when it names none) and
  // its place on the screen.
  struct ShownWindow {
    unsigned long id = 0;
    std::string title;
    unsigned long pid = 0;
    int x = 0, y = 0, width = 0, height = 0;
  };
  // The shown top-level windows in the window manager's stacking order,
  // the lowest first: the last one is on top.
  std::vector<ShownWindow> ShownWindows();
  // The shown pop-up windows (as ShownPopups counts them), with their
  // places on the screen; no title or process.
  std::vector<ShownWindow> ShownPopupWindows();
  // Asks the window manager to close the shown top-level window titled
  // `title` (UTF-8), as its close box, a logout or `wmctrl -c` ask it;
  // false when no such window is shown.
  bool AskToClose(const std::string& title);

 private:
  void Flush();
  void* m_display = nullptr;
  bool m_usable = false;
};

}  // namespace e2e
