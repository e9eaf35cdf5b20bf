// The scan program as the tests run it: its message boxes are answered at
// once and written, one per line ("text" with line breaks as "|"), to the
// file QTEST_SCANPROBE_BOXES names, so that a test of the whole program
// never waits on a window and can tell what the user was shown. With
// QTEST_SCANPROBE_SHEET=feeder the scanner's sheet is worked as a user
// would: feeder scanning, the scan button, then the end button; without it
// the sheet is closed at once. Linked with the test device's cancellation
// guard (deferred_cancel.cpp).
#include <wx/choice.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "scanner/scan_panel_page.h"
#include "scanner/scan_sheet_wnd.h"
#include "scanprobe/scanprobe_app.h"

int main(int argc, char** argv) {
  // A file-size limit set by a test then fails the write (EFBIG) as a full
  // disk would, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  platform::ui::EnableModalScripting(
      [](const platform::ui::ModalRecord& record, const std::string&) {
        const char* file = std::getenv("QTEST_SCANPROBE_BOXES");
        if (!file) return;
        std::string line =
            record.kind == platform::ui::ModalKind::MessageBox ? record.text : "(dialog)";
        for (char& c : line)
          if (c == '\n') c = '|';
        if (FILE* out = std::fopen(file, "ab")) {
          std::fprintf(out, "%s\n", line.c_str());
          std::fclose(out);
        }
      });
  const char* sheet = std::getenv("QTEST_SCANPROBE_SHEET");
  if (sheet && std::string(sheet) == "feeder") {
    platform::ui::ScriptToolkitDialog([](wxDialog& d) -> int {
      auto* window = dynamic_cast<scanner::CScanSheetWnd*>(&d);
      if (!window) return wxID_CANCEL;
      scanner::CScanPanelPage* panel = window->Panel();
      wxChoice* method = panel->Method();
      const int at = method->FindString(platform::ui::ToWx("ADFスキャン"), true);
      if (at >= 0) {
        method->SetSelection(at);
        wxCommandEvent picked(wxEVT_CHOICE, method->GetId());
        picked.SetEventObject(method);
        picked.SetInt(at);
        method->ProcessWindowEvent(picked);
      }
      for (int id : {scanner::IDC_PANEL_SCAN, scanner::IDC_PANEL_END}) {
        if (d.GetReturnCode() != 0) break;
        wxWindow* button = panel->FindWindow(id);
        if (!button) break;
        wxCommandEvent pressed(wxEVT_BUTTON, id);
        pressed.SetEventObject(button);
        button->ProcessWindowEvent(pressed);
      }
      return d.GetReturnCode() ? d.GetReturnCode() : wxID_CANCEL;
    });
  }
  return RunScanprobe(argc, argv);
}
