#include "dialogs/pump.h"

#include "platform/imaging/io.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_queue.h"

namespace {

// A pass over the whole event loop (input, paint, timers and an idle pass
// over every window) costs milliseconds, and long work reports progress
// hundreds of times a second: at most 20 passes a second keep the windows
// painted and a click on Cancel answered within 50 ms without the work
// spending its time in the loop. Posted messages (a Cancel sent by another
// window) are dispatched at every call.
constexpr DWORD kPumpIntervalMs = 50;

}  // namespace

// Keyboard navigation, Escape and Enter of the dialog are handled by the
// dialog's own key hook as the events are dispatched, so the dialog needs no
// separate pre-translation here.
int PumpWaitingMessages(CDialog*) {
  static bool pumped = false;
  static DWORD last = 0;
  const DWORD now = GetTickCount();
  if (pumped && now - last < kPumpIntervalMs) {
    platform::ui::DispatchPostedMessages();
    return 0;
  }
  pumped = true;
  last = now;
  platform::ui::PumpWaitingMessages();
  return 0;
}

void InstallPictureReadWait(bool progressUp) {
  if (progressUp) {
    platform::imaging::SetReaderWait([] {
      PumpWaitingMessages(nullptr);
      return true;
    });
  } else {
    platform::imaging::SetReaderWait([] {
      platform::ui::PumpPaintMessages();
      return true;
    });
  }
}
