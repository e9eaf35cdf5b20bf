// quillconvcmd: converts the older desktop whose folder is its command line
// in place and ends with the result of the conversion as its exit code.
#include "convertercmd/run_convert.h"
#include "platform/ui/app.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/winuser.h"

namespace {

// Messages as message boxes; the conversion goes on between the rows while
// pending window messages are handled.
class CCommandProgress : public CConvertProgress {
 public:
  explicit CCommandProgress(const char* caption) : m_caption(caption) {}
  bool Update(const std::string&) override {
    platform::ui::PumpWaitingMessages();
    return true;
  }
  void Error(const std::string& text) override { MessageBox(nullptr, text.c_str(), m_caption, MB_OK | MB_ICONERROR); }

 private:
  const char* m_caption;
};

class CConvertCmdApp : public CWinApp {
 public:
  CConvertCmdApp() : CWinApp("quillconvcmd") {}
  BOOL InitInstance() override {
    CCommandProgress progress("quillconvcmd");
    m_result = RunDoConvert(m_lpCmdLine, progress);
    return FALSE;
  }
  int ExitInstance() override { return m_result; }

 private:
  int m_result = 0;
};

CConvertCmdApp theApp;

}  // namespace

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
