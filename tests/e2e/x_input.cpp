#include "x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace e2e {

namespace {
Display* Dpy(void* display) { return static_cast<Display*>(display); }
}  // namespace

CXInput::CXInput() : m_display(XOpenDisplay(nullptr)) {
  int event = 0, error = 0, major = 0, minor = 0;
  m_usable = m_display && XTestQueryExtension(Dpy(m_display), &event, &error, &major, &minor);
}

CXInput::~CXInput() {
  if (m_display) XCloseDisplay(Dpy(m_display));
}

void CXInput::Flush() {
  XFlush(Dpy(m_display));
  XSync(Dpy(m_display), False);
}

void CXInput::MoveTo(int x, int y) {
  if (!m_usable) return;
  XTestFakeMotionEvent(Dpy(m_display), -1, x, y, CurrentTime);
  Flush();
}

void CXInput::Button(int button, bool down) {
  if (!m_usable) return;
  XTestFakeButtonEvent(Dpy(m_display), static_cast<unsigned>(button), down ? True : False,
                       CurrentTime);
  Flush();
}

void CXInput::Key(const std::string& name, bool control) {
  if (!m_usable) return;
  Display* display = Dpy(m_display);
  const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
  if (!code) return;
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
  XTestFakeKeyEvent(Dpy(m_display), code, down ? True : False, CurrentTime);
  Flush();
}

}  // namespace e2e
