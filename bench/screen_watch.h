// Watching the screen as a user sees it, for benchmarks of whole programs:
// the X damage of the root window tells when something was drawn, and the
// screen is read again after each drawing (at most every 15 ms) and its
// look kept as a hash of its colours.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace bench {

inline long long ScreenNowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

class CScreenWatch {
 public:
  CScreenWatch() {
    m_display = XOpenDisplay(nullptr);
    int error = 0;
    if (!m_display || !XDamageQueryExtension(m_display, &m_damageEvent, &error)) {
      std::fprintf(stderr, "no display with the damage extension\n");
      std::exit(2);
    }
    m_root = DefaultRootWindow(m_display);
    XWindowAttributes attributes;
    XGetWindowAttributes(m_display, m_root, &attributes);
    m_width = attributes.width;
    m_height = attributes.height;
    m_damage = XDamageCreate(m_display, m_root, XDamageReportNonEmpty);
    XSync(m_display, False);
  }
  ~CScreenWatch() {
    XDamageDestroy(m_display, m_damage);
    XCloseDisplay(m_display);
  }

  // Watches from `start` until the screen has kept one look for `quietNs`
  // (or `capNs` passed, or the child ended); the moment (monotonic ns) of
  // the drawing that gave it that look, 0 when it never changed. With
  // `ready`, the watch goes on at least until it answers true. The moment of
  // the drawing that first changed the screen's look is kept (FirstChange).
  long long Settle(pid_t child, long long start, long long quietNs, long long capNs,
                   const std::function<bool()>& ready = nullptr) {
    Drain();
    unsigned long long look = Grab();
    long long lookSince = 0;
    m_firstChange = 0;
    long long lastDamage = 0, lastGrab = 0;
    bool dirty = false;
    pollfd x{ConnectionNumber(m_display), POLLIN, 0};
    for (;;) {
      if (!XPending(m_display)) poll(&x, 1, 5);
      if (Drain()) {
        lastDamage = ScreenNowNs();
        dirty = true;
      }
      const long long now = ScreenNowNs();
      if (dirty && now - lastGrab >= 15'000'000LL) {
        dirty = false;
        lastGrab = now;
        const unsigned long long grabbed = Grab();
        if (grabbed != look) {
          look = grabbed;
          lookSince = lastDamage;
          if (!m_firstChange) m_firstChange = lastDamage;
          if (std::getenv("QUILLARY_BENCH_TRACE"))
            std::fprintf(stderr, "screen: new look at %.1f ms\n", (lookSince - start) / 1e6);
        }
      }
      if (lookSince && !dirty && now - lookSince >= quietNs && now - lastGrab >= quietNs / 4 &&
          (!ready || ready()))
        return lookSince;
      if (now - start > capNs) return lookSince;
      if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) return lookSince;
    }
  }

  // The moment (monotonic ns) of the first drawing that changed the
  // screen's look in the last Settle, 0 when none did.
  long long FirstChange() const { return m_firstChange; }

 private:
  // True when something was drawn since the last call.
  bool Drain() {
    bool drawn = false;
    while (XPending(m_display)) {
      XEvent event;
      XNextEvent(m_display, &event);
      if (event.type == m_damageEvent + XDamageNotify) drawn = true;
    }
    if (drawn) XDamageSubtract(m_display, m_damage, None, None);
    return drawn;
  }
  unsigned long long Grab() {
    XImage* image = XGetImage(m_display, m_root, 0, 0, static_cast<unsigned>(m_width),
                              static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
    if (!image) return 0;
    unsigned long long hash = 1469598103934665603ULL;
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * image->height;
    const char* data = image->data;
    // Only the colour bits: the server leaves what it likes in the spare
    // byte of a 32-bit pixel.
    unsigned long long mask = ~0ULL;
    if (image->bits_per_pixel == 32) {
      const unsigned long long pixel = image->red_mask | image->green_mask | image->blue_mask;
      mask = pixel | pixel << 32;
    }
    for (size_t i = 0; i + 8 <= bytes; i += 8) {
      unsigned long long word;
      std::memcpy(&word, data + i, 8);
      hash = (hash ^ (word & mask)) * 1099511628211ULL;
    }
    XDestroyImage(image);
    return hash;
  }

  Display* m_display = nullptr;
  Window m_root = 0;
  Damage m_damage = 0;
  int m_damageEvent = 0;
  int m_width = 0, m_height = 0;
  long long m_firstChange = 0;
};

}  // namespace bench
