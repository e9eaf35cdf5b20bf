// The demonstration program. Without arguments it shows the demo frame.
//   --quit-after-startup N   ends with exit code N once the frame's start-up
//                            message has run
//   --send-ping HWND N       sends the registered ping message with wParam N
//                            to a window of another process (hexadecimal
//                            handle) and exits with the answer
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/app.h"
#include "platform/ui/resource.h"
#include "resources/demo/demo.h"
#include "tests/platform/ui/demo/demo_windows.h"

CDemoApp theApp;

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--send-ping") == 0) {
    RegisterDemoMessages();
    HWND target = reinterpret_cast<HWND>(std::strtoull(argv[2], nullptr, 16));
    const LRESULT answer = SendMessage(target, g_demoPingMessage, std::atoi(argv[3]), 0);
    return static_cast<int>(answer);
  }
  if (argc == 3 && std::strcmp(argv[1], "--quit-after-startup") == 0) {
    theApp.m_quitAfterStartup = std::atoi(argv[2]);
    argc = 1;
  }
  platform::ui::SetResourceModule(&resources::DemoResources());
  return AfxWinMain(argc, argv);
}
