// quillconvcmd: converts the older desktop whose folder is its command line
// in place and ends with the result of the conversion as its exit code.
#include "converter/converter_resources.h"
#include "converter/progress_dlg.h"
#include "convertercmd/run_convert.h"
#include "platform/ui/app.h"
#include "platform/ui/resource.h"
#include "platform/ui/winuser.h"

namespace {

// The missing-file messages, as message boxes.
class CMessages : public CConvertProgress {
 public:
  explicit CMessages(const char* caption) : m_caption(caption) {}
  void Error(const std::string& text) override {
    MessageBox(nullptr, text.c_str(), m_caption, MB_OK);
  }

 private:
  const char* m_caption;
};

class CConvertCmdApp : public CWinApp {
 public:
  CConvertCmdApp() : CWinApp("quillconvcmd") {}
  BOOL InitInstance() override {
    CMessages fileMessages(kProductTitle);
    CDialogProgress progress(nullptr, "quillconvcmd");
    m_result = RunDoConvert(m_lpCmdLine, progress, fileMessages);
    return FALSE;
  }
  int ExitInstance() override { return m_result; }

 private:
  int m_result = 0;
};

CConvertCmdApp theApp;

}  // namespace

int main(int argc, char** argv) {
  platform::ui::SetResourceModule(&ConverterResources());
  return AfxWinMain(argc, argv);
}
