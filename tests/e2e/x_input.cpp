/*
 * Plays a user's pointer and keyboard on an X display and reads back which windows it shows. One
 * connection, opened by the constructor, serves both halves: sending input also needs the XTest
 * extension, while the window queries need only the connection. Searches by title walk the window
 * tree three levels deep and keep to viewable windows whose title matches exactly; the window
 * lists come from the window manager's stacking property or, for pop-ups, from the root's own
 * children. Events that are sent are followed by a round trip to the server, so a query made next
 * sees a server that has already taken them.
 */
#include "x_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <functional>

namespace e2e {

namespace {
Display* Dpy(void* display) { return static_cast<Display*>(display); }

// The window's title: its UTF-8 name, else its old-style name.
std::string Title(Display* display, Window window) {
  std::string title;
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so up to 4096 bytes of title are read. A property of another
  // type yields no bytes, and an empty title goes on to the old-style name.
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!title.empty()) return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// Calls `visit` for every window below `parent`, to the given depth (a
// window manager puts each top-level window in a frame of its own).
void EachWindow(Display* display, Window parent, int depth,
                const std::function<bool(Window)>& visit) {
  // Depth 1 visits the direct children alone. From the root, depth 3 reaches a window manager's
  // frame, the client window in it and one level more.
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  // The server lists children from the bottom of the stack to the top, so lower windows are
  // visited first.
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    if (!visit(children[i])) break;
    if (depth > 1) EachWindow(display, children[i], depth - 1, visit);
  }
  if (children) XFree(children);
}

// The items of a window's property of 32-bit items of `type` (at most
// `length`), none when it has no such property.
std::vector<unsigned long> Items32(Display* display, Window window, Atom property, Atom type,
                                   long length) {
  std::vector<unsigned long> items;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Xlib hands over 32-bit items as an array of C longs, 8 bytes each on 64-bit Linux, hence the
  // cast to unsigned long and not to a 32-bit type.
  if (XGetWindowProperty(display, window, property, 0, length, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<unsigned long*>(data);
    items.assign(values, values + count);
  }
  // Freed here and not in the branch above, as data of another format is allocated too.
  if (data) XFree(data);
  return items;
}
}  // namespace

CXInput::CXInput() : m_display(XOpenDisplay(nullptr)) {
  int event = 0, error = 0, major = 0, minor = 0;
  // With no display to open, the extension is not asked for and the object stays unusable: input
  // calls do nothing and queries report nothing found.
  m_usable = m_display && XTestQueryExtension(Dpy(m_display), &event, &error, &major, &minor);
}

CXInput::~CXInput() {
  if (m_display) XCloseDisplay(Dpy(m_display));
}

void CXInput::Flush() {
  XFlush(Dpy(m_display));
  // Waits until the server has processed the requests; False keeps events already queued. The
  // program under test may still have to read its input, so callers wait for its reaction
  // themselves.
  XSync(Dpy(m_display), False);
}

void CXInput::MoveTo(int x, int y) {
  if (!m_usable) return;
  // Screen -1 is the one the pointer is on, and the position is absolute there. The last argument
  // of the XTest calls is a delay in milliseconds; CurrentTime is 0, so they act at once.
  XTestFakeMotionEvent(Dpy(m_display), -1, x, y, CurrentTime);
  Flush();
}

void CXInput::Button(int button, bool down) {
  if (!m_usable) return;
  // X counts the buttons 1 left, 2 middle, 3 right. A click takes two calls, down and then up.
  XTestFakeButtonEvent(Dpy(m_display), static_cast<unsigned>(button), down ? True : False,
                       CurrentTime);
  Flush();
}

void CXInput::Key(const std::string& name, bool control) {
  if (!m_usable) return;
  Display* display = Dpy(m_display);
  const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
  // A key code names the physical key, not the character: "A" and "a" give the same code, so Shift
  // must be held separately. An unknown name gives code 0, and nothing is sent.
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
  if (!code) return;
  // Control goes down before the key and up after it, so the program sees it held for both the
  // press and the release.
  if (control) XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (control) XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
  Flush();
}

void CXInput::Hold(const std::string& name, bool down) {
  if (!m_usable) return;
  const KeyCode code = XKeysymToKeycode(Dpy(m_display), XStringToKeysym(name.c_str()));
  if (!code) return;
  // The key stays down until a second call with `down` false, so each press needs its release.
  XTestFakeKeyEvent(Dpy(m_display), code, down ? True : False, CurrentTime);
  Flush();
}

void CXInput::Type(const std::string& text) {
  if (!m_usable) return;
  // Signs whose X key name differs from the character, with the Shift a US keyboard needs for
  // them. Letters and digits are their own names.
  static const struct {
    char c;
    const char* name;
    bool shift;
  } kSigns[] = {{'/', "slash", false},     {'.', "period", false},    {'-', "minus", false},
                {'_', "underscore", true}, {' ', "space", false},     {'~', "asciitilde", true},
                {':', "colon", true},      {'\\', "backslash", false}};
  for (char c : text) {
    std::string name(1, c);
    // For "A_1", A is sent with Shift held, _ becomes "underscore" with Shift from the table, and
    // 1 goes alone.
    bool shift = std::isupper(static_cast<unsigned char>(c)) != 0;
    for (const auto& sign : kSigns) {
      if (sign.c == c) {
        name = sign.name;
        shift = sign.shift;
      }
    }
    if (shift) Hold("Shift_L", true);
    Key(name);
    if (shift) Hold("Shift_L", false);
  }
}

namespace {

// Whether `window` is viewable and titled `title`; its attributes in
// `attributes`.
bool ShownTitled(Display* display, Window window, const std::string& title,
                 XWindowAttributes* attributes) {
  // IsViewable means that the window and all its ancestors are mapped, so a window inside a hidden
  // frame does not count.
  return XGetWindowAttributes(display, window, attributes) &&
         attributes->map_state == IsViewable && Title(display, window) == title;
}

// The window `at` and the windows above it, up to a child of the root.
std::vector<Window> ChainToTop(Display* display, Window at) {
  std::vector<Window> chain;
  // For a focus window inside a framed client the chain is focus, client, frame. The size limit
  // bounds the climb.
  while (at && chain.size() < 64) {
    chain.push_back(at);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, at, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    at = parent;
  }
  return chain;
}

}  // namespace

bool CXInput::ClientOrigin(const std::string& title, int* x, int* y, int* width, int* height) {
  if (!m_display) return false;
  Display* display = Dpy(m_display);
  const Window root = DefaultRootWindow(display);
  bool found = false;
  EachWindow(display, root, 3, [&](Window window) {
    XWindowAttributes attributes;
    if (!ShownTitled(display, window, title, &attributes)) return true;
    Window child = 0;
    // The window's own 0,0 is translated to the root, because under a window manager the
    // attributes' x and y are relative to the frame.
    found = XTranslateCoordinates(display, window, root, 0, 0, x, y, &child) != 0;
    if (width) *width = attributes.width;
    if (height) *height = attributes.height;
    return !found;
  });
  return found;
}

bool CXInput::HasKeyboard(const std::string& title) {
  if (!m_display) return false;
  Display* display = Dpy(m_display);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // Neither value names a real window, so there is no chain to climb.
  if (focus == None || focus == PointerRoot) return false;
  const std::vector<Window> chain = ChainToTop(display, focus);
  bool found = false;
  EachWindow(display, DefaultRootWindow(display), 3, [&](Window window) {
    XWindowAttributes attributes;
    if (!ShownTitled(display, window, title, &attributes)) return true;
    // The titled window has the keyboard when it is the focus window or one of its ancestors.
    found = std::find(chain.begin(), chain.end(), window) != chain.end();
    return !found;
  });
  return found;
}

bool CXInput::KeysReach(const std::string& title) {
  if (!m_display) return false;
  Display* display = Dpy(m_display);
  const Window root = DefaultRootWindow(display);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None) return false;
  // The top-level window that gets the keys: the one under the pointer
  // when the keyboard follows it (the focus is the pointer's or the
  // screen's own window, which hands keys to the window under the pointer),
  // else the one holding the focus window (in the frame a window manager
  // may give it).
  Window at = focus;
  if (focus == PointerRoot || focus == root) {
    Window rootReturn = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    // `at` becomes the root's child under the pointer, or 0 when the pointer is over the bare
    // root, where no top-level window gets the keys.
    if (!XQueryPointer(display, root, &rootReturn, &at, &rootX, &rootY, &x, &y, &mask) || !at)
      return false;
  }
  const std::vector<Window> chain = ChainToTop(display, at);
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
  const auto inChain = [&](Window w) {
    return std::find(chain.begin(), chain.end(), w) != chain.end();
  };
  bool found = false;
  EachWindow(display, root, 3, [&](Window window) {
    XWindowAttributes attributes;
    if (!ShownTitled(display, window, title, &attributes)) return true;
    found = inChain(window);
    // A modal window gets the keys of the window it stands over.
    Window owner = 0;
    // Being transient for the window with the keys is not enough: a tool window over its owner
    // leaves the owner its keys, so the modal state is required as well.
    if (!found && XGetTransientForHint(display, window, &owner) && owner && inChain(owner)) {
      const auto states = Items32(display, window, state, XA_ATOM, 32);
      found = std::find(states.begin(), states.end(), modal) != states.end();
    }
    return !found;
  });
  return found;
}

bool CXInput::WidthAndTitleBar(const std::string& title, int* width, int* titleBar) {
  if (!m_display) return false;
  Display* display = Dpy(m_display);
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  bool found = false;
  EachWindow(display, DefaultRootWindow(display), 3, [&](Window window) {
    XWindowAttributes attributes;
    if (!ShownTitled(display, window, title, &attributes)) return true;
    // left, right, top, bottom
    const auto sides = Items32(display, window, extents, XA_CARDINAL, 4);
    // A window without frame extents is passed over, and the outputs stay as they were. Extents of
    // 1, 1, 24, 1 give a title bar of 24.
    if (sides.size() < 4) return true;
    *titleBar = static_cast<int>(sides[2]);
    *width = attributes.width;
    found = true;
    return false;
  });
  return found;
}

bool CXInput::AskToClose(const std::string& title) {
  if (!m_display) return false;
  Display* display = Dpy(m_display);
  const Window root = DefaultRootWindow(display);
  // The search uses the window manager's own list, as the request below is for it to carry out. Of
  // several windows with this title, the lowest in the stack is asked.
  for (const ShownWindow& shown : ShownWindows()) {
    if (shown.title != title) continue;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = shown.id;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // asked for by a pager or taskbar, as a user's own request
    // Sent to the root with the substructure masks, which is how a window manager receives such
    // requests. The true returned below means the request went out, not that the window has
    // closed.
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    Flush();
    return true;
  }
  return false;
}

int CXInput::ShownPopups() { return static_cast<int>(ShownPopupWindows().size()); }

std::vector<CXInput::ShownWindow> CXInput::ShownWindows() {
  std::vector<ShownWindow> shown;
  if (!m_display) return shown;
  Display* display = Dpy(m_display);
  const Window root = DefaultRootWindow(display);
  const Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  // The window manager keeps this list on the root window; without one that does, the result is
  // empty.
  for (Window window : Items32(display, root, stacking, XA_WINDOW, 4096)) {
    XWindowAttributes attributes;
    // Minimised windows remain in the list but are not viewable.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
      continue;
    ShownWindow entry;
    entry.id = window;
    entry.title = Title(display, window);
    entry.width = attributes.width;
    entry.height = attributes.height;
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &entry.x, &entry.y, &child);
    const auto pid = Items32(display, window, pidAtom, XA_CARDINAL, 1);
    if (pid.size() == 1) entry.pid = pid[0];
    shown.push_back(entry);
  }
  return shown;
}

std::vector<CXInput::ShownWindow> CXInput::ShownPopupWindows() {
  std::vector<ShownWindow> shown;
  if (!m_display) return shown;
  Display* display = Dpy(m_display);
  // Window managers leave override-redirect windows unframed, as direct children of the root. So
  // depth 1 is enough, and the attributes' x and y are already screen positions.
  EachWindow(display, DefaultRootWindow(display), 1, [&](Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        attributes.override_redirect) {
      ShownWindow entry;
      entry.id = window;
      entry.x = attributes.x;
      entry.y = attributes.y;
      entry.width = attributes.width;
      entry.height = attributes.height;
      shown.push_back(entry);
    }
    return true;
  });
  return shown;
}

int CXInput::TallestPopup() {
  int tallest = 0;
  for (const ShownWindow& popup : ShownPopupWindows()) tallest = std::max(tallest, popup.height);
  return tallest;
}

unsigned long CXInput::ShownOwnerProcess(const std::string& title) {
  if (!m_display) return 0;
  Display* display = Dpy(m_display);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const auto shown = [&](Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
  };
  unsigned long pid = 0;
  EachWindow(display, DefaultRootWindow(display), 3, [&](Window window) {
    if (!shown(window) || Title(display, window) != title) return true;
    Window owner = 0;
    // The search ends at the titled window even when it has no owner or a hidden one, leaving the
    // result 0.
    if (!XGetTransientForHint(display, window, &owner) || !owner || !shown(owner)) return false;
    // The process is read from the owner, not from the titled window, which may belong to another
    // program.
    const auto owners = Items32(display, owner, pidAtom, XA_CARDINAL, 1);
    if (owners.size() == 1) pid = owners[0];
    return false;
  });
  return pid;
}

}  // namespace e2e
