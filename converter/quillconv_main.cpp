// quillconv: converts the desktops of the older versions into desktops of
// this version and registers them for the main program.
#include "converter/convert_dlg.h"
#include "converter/converter_resources.h"
#include "common/file_utils.h"
#include "platform/ipc/sync.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/app.h"
#include "platform/ui/resource.h"
#include "platform/ui/winuser.h"
#include "platform/win/winerror.h"

namespace {

// The main program's single-instance name: while either program runs, the
// other does not.
constexpr const char* kInstanceMutex = "VLTQuillfile4Inst";

class CConvertApp : public CWinApp {
 public:
  CConvertApp() : CWinApp(kConverterTitle) {}
  BOOL InitInstance() override {
    SetLastError(NO_ERROR);
    HANDLE mutex = CreateMutex(nullptr, FALSE, kInstanceMutex);
    const DWORD error = GetLastError();
    const std::string converter = "データベースコンバーター";
    const std::string product = "Quillary";
    if (mutex && error == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      MessageBox(nullptr, (converter + " または\n" + product + " が既に起動しています。").c_str(),
                 kConverterTitle, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
      return FALSE;
    }
    if (!mutex && error == ERROR_ACCESS_DENIED) {
      MessageBox(nullptr,
                 (converter + " は別のユーザーが使用しているか\n" + product +
                  " が既に起動しているため実行できません。")
                     .c_str(),
                 kConverterTitle, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
      return FALSE;
    }
    m_mutex = mutex;
    // The new desktops are made from the templates beside the program.
    InitStandardFolders();
    CConvertDlg dialog;
    m_pMainWnd = nullptr;
    dialog.DoModal();
    return FALSE;
  }
  int ExitInstance() override {
    if (m_mutex) CloseHandle(m_mutex);
    return 0;
  }

 private:
  HANDLE m_mutex = nullptr;
};

CConvertApp theApp;

}  // namespace

int main(int argc, char** argv) {
  platform::ui::SetResourceModule(&ConverterResources());
  return AfxWinMain(argc, argv);
}
