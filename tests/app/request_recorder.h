// A stand-in for the running main frame: a shown top-level window with the
// single-instance window property that records every request handed to it
// (the message and the text of its shared-memory string).
#pragma once

#include <string>
#include <vector>

#include "app/app_globals.h"
#include "platform/ui/frame.h"
#include "platform/ui/window.h"

namespace app_test {

struct ReceivedRequest {
  UINT message;
  WPARAM block;      // the shared-memory block number (0 is a number too)
  std::string text;  // the block's text, empty when there is none
};

class CRequestRecorder : public CFrameWnd {
 public:
  // Creates and shows the window and tags it.
  CRequestRecorder();
  std::vector<ReceivedRequest> received;

 private:
  template <const UINT* Message>
  LRESULT OnRequest(WPARAM wParam, LPARAM lParam);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace app_test
