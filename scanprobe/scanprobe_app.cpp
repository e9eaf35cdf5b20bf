#include "scanprobe/scanprobe_app.h"

#include <cstring>
#include <string>

#include "platform/ui/app.h"
#include "platform/ui/window_owner.h"
#include "scanprobe/scanprobe_frame.h"

namespace {

// The starting program's window, as its argument names it; empty when none
// was given.
std::string g_owner;

class CScanprobeApp : public CWinApp {
 public:
  CScanprobeApp() : CWinApp("scanprobe") {}
  BOOL InitInstance() override {
    platform::ui::OwnTopLevelWindowsBy(g_owner);
    auto* frame = new CScanprobeFrame;
    m_pMainWnd = frame;
    // The whole scan runs inside LoadFrame; the window is never shown.
    if (frame->LoadFrame(128, wxDEFAULT_FRAME_STYLE)) frame->Destroy();
    m_pMainWnd = nullptr;
    return FALSE;
  }
};

}  // namespace

int RunScanprobe(int argc, char** argv) {
  static CScanprobeApp app;
  const std::size_t prefix = std::strlen(kScanprobeOwnerArgument);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kScanprobeOwnerArgument, prefix) == 0) g_owner = argv[i] + prefix;
  }
  return AfxWinMain(argc, argv);
}
