#include "platform/ui/window_system.h"

#include <locale.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wx/intl.h>
#include <wx/translation.h>
// After the toolkit's headers: it defines names they use.
#include <X11/Xlib.h>

#include <cstring>
#include <string>

#include "platform/ui/log.h"

namespace platform::ui {
namespace {

bool IsPlainC(const char* locale) {
  return !locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

// A Wayland compositor listening on the socket the environment names.
bool WaylandReachable() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return false;
  std::string path = name;
  if (path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime) return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool reached = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return reached;
}

// The connection that asked the X server, held until the toolkit has its
// own: an X server that resets when its last client leaves (Xvfb and Xorg
// without -noreset, as a service or a session without a desktop starts
// them) would otherwise reset between the two, and the toolkit, connecting
// in the middle of the reset, would find no display.
Display* g_probe = nullptr;

// An X server that accepts this program (the display and its cookie).
bool XReachable() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  g_probe = XOpenDisplay(nullptr);
  return g_probe != nullptr;
}

}  // namespace

void UseJapaneseMessages() {
  // The message catalogs are searched in this list's order.
  setenv("LANGUAGE", "ja", 1);
  // The user's locale (the toolkit then leaves it as it is), except that
  // the C library ignores the list above under the plain "C" message
  // locale: messages then take the UTF-8 form of it.
  setlocale(LC_ALL, "");
  if (IsPlainC(setlocale(LC_MESSAGES, nullptr))) setlocale(LC_MESSAGES, "C.UTF-8");
}

bool WindowSystemReachable() {
  static int state = 0;  // 1 connected, -1 cannot be reached
  if (state == 0) {
    UseJapaneseMessages();
    // Asked before the toolkit starts: without a window system it would
    // end the process with a trap instead of an answer.
    state = WaylandReachable() || XReachable() ? 1 : -1;
    if (state < 0) LogLine("the window system cannot be reached");
  }
  return state > 0;
}

void ReleaseWindowSystemProbe() {
  if (!g_probe) return;
  XCloseDisplay(g_probe);
  g_probe = nullptr;
}

void UseJapaneseToolkitTexts() {
  auto* translations = new wxTranslations;
  translations->SetLanguage(wxLANGUAGE_JAPANESE);
  translations->AddStdCatalog();
  wxTranslations::Set(translations);
}

}  // namespace platform::ui
