#include "dialogs/pump.h"

#include "platform/ui/message_queue.h"

// Keyboard navigation, Escape and Enter of the dialog are handled by the
// dialog's own key hook as the events are dispatched, so the dialog needs no
// separate pre-translation here.
int PumpWaitingMessages(CDialog*) {
  platform::ui::PumpWaitingMessages();
  return 0;
}
