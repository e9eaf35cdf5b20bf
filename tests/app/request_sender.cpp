// A second process that hands a request to the running main frame through
// the shared-memory hand-over, as another program does:
//   request_sender MESSAGENAME "text"
// Exit code 0 when the frame accepted it, 1 when it refused or could not be
// reached, 2 for wrong arguments.
#include <string>
#include <vector>

#include "app/quillary_app.h"
#include "common/shared_string.h"
#include "platform/ipc/ipc.h"
#include "platform/process/process.h"

int main() {
  const std::vector<std::string> args = platform::process::SplitCommandLine(GetCommandLine());
  if (args.size() != 3) return 2;
  HWND frame = FindRunningMainFrame();
  if (!frame) return 1;
  return SendStringToInstance(frame, RegisterWindowMessage(args[1].c_str()), args[2]) == 0 ? 0 : 1;
}
