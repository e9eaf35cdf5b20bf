#include "scanprobe/scanprobe_app.h"

#include "platform/ui/app.h"
#include "scanprobe/scanprobe_frame.h"

namespace {

class CScanprobeApp : public CWinApp {
 public:
  CScanprobeApp() : CWinApp("scanprobe") {}
  BOOL InitInstance() override {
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
  return AfxWinMain(argc, argv);
}
