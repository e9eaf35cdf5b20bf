// The scan sheet tests' fixture: SANE's test device behind a private
// configuration folder, a scanner settings file in a temporary folder, a
// target window that counts the pages and end codes it receives, and the
// user's actions on controls.
#pragma once

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/imaging/global_memory.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/ini.h"
#include "platform/scan/dib.h"
#include "platform/scan/partwain.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "scanner/area_list.h"
#include "scanner/dlg_noudo.h"
#include "scanner/regist_page.h"
#include "scanner/scan_panel_page.h"
#include "scanner/scan_preview_wnd.h"
#include "scanner/scan_sheet_wnd.h"
#include "scanner/scan_state.h"
#include "scanner/scriptwain.h"
#include "scanner/toolbar_host.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace scansheet_test {

using platform::ui::FromWx;
using platform::ui::ScriptToolkitDialog;
using platform::ui::ToWx;
using quillary::testing::CTempFolder;
using namespace scanner;

// The number is known only at run time. SetUp registers the name and fills this in before it
// creates the target window; until then it is 0.
inline UINT g_message = 0;

struct Received {
  int width = 0, height = 0, bits = 0;
};

// Stands in for the window that asked for the scan. It takes over the memory block of each page
// message, keeps only the page's size and depth, and frees the block, so tests can look at m_pages
// and m_codes after the run.
class CTarget : public wxFrame {
 public:
  CTarget() : wxFrame(nullptr, wxID_ANY, "target") {}
  std::vector<Received> m_pages;
  std::vector<WPARAM> m_codes;
  // Runs after each page has been taken.
  std::function<void()> m_onPage;

 private:
  LRESULT OnScan(WPARAM code, LPARAM lParam) {
    m_codes.push_back(code);
    // Only these two codes carry a block in lParam. For other codes it must not be taken as a
    // handle, so they are just recorded.
    if (code != SCAN_PAGE && code != SCAN_FREE_BLOCK) return 0;
    auto block = reinterpret_cast<HGLOBAL>(lParam);
    if (code == SCAN_PAGE) {
      auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
      // A DIB stored top-down has a negative height, so the sign is dropped. If the block can't be
      // locked no page is counted, but the block is still freed below.
      if (h) m_pages.push_back({h->biWidth, std::abs(h->biHeight), h->biBitCount});
      GlobalUnlock(block);
    }
    GlobalFree(block);
    // Runs after the block is freed, so the callback has just the numbers in m_pages to go by. It
    // isn't called for SCAN_FREE_BLOCK.
    if (code == SCAN_PAGE && m_onPage) m_onPage();
    return 0;
  }
  wxDECLARE_EVENT_TABLE();
};

// clang-format off
wxBEGIN_EVENT_TABLE(CTarget, wxFrame)
  ON_REGISTERED_MESSAGE(g_message, CTarget::OnScan)
wxEND_EVENT_TABLE()
    // clang-format on

    // What a user does to a control, with the events it sends.
    void Pick(wxChoice* c, const char* text) {
  const int at = c->FindString(ToWx(text), true);
  // An unknown text gives wxNOT_FOUND, which is -1. The assertion then leaves this helper before
  // anything is selected, but the calling test goes on.
  ASSERT_GE(at, 0) << text;
  // Selecting from code sends no event in wxWidgets, so the choice event is built and sent by
  // hand.
  c->SetSelection(at);
  wxCommandEvent e(wxEVT_CHOICE, c->GetId());
  e.SetEventObject(c);
  e.SetInt(at);
  c->ProcessWindowEvent(e);
}
// The event goes straight to the handlers even if the button is disabled, so tests check IsEnabled
// separately. The id must exist on the page.
inline void Press(wxWindow* page, int id) {
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(page->FindWindow(id));
  page->FindWindow(id)->ProcessWindowEvent(e);
}
inline void Slide(wxSlider* s, int value) {
  s->SetValue(value);
  wxCommandEvent e(wxEVT_SLIDER, s->GetId());
  e.SetEventObject(s);
  e.SetInt(value);
  s->ProcessWindowEvent(e);
}
inline std::string Selected(const wxChoice* c) {
  const int i = c->GetSelection();
  return i < 0 ? "" : FromWx(c->GetString(static_cast<unsigned>(i)));
}
inline std::vector<std::string> Entries(const wxChoice* c) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < c->GetCount(); ++i) out.push_back(FromWx(c->GetString(i)));
  return out;
}

// Runs the real sheet against a simulated scanner. Settings live in a folder made for each test,
// while the SANE folder is shared by all tests of the process.
class ScanSheetTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    // Must come before the target window is created, which listens for this number.
    g_message = RegisterWindowMessage(kScanPageMessageName);
    std::string dir = SaneFolder();
    std::ofstream(dir + "/dll.conf") << "test\n";
    std::ofstream(dir + "/test.conf") << "number_of_devices 1\ntest-picture \"Grid\"\n";
    setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
    // SANE reads its configuration when it starts, so an earlier session is closed to make the
    // next use read the folder set above.
    platform::scan::ShutdownScanner();
    m_ini = m_folder.Win("scanner.ini");
    ASSERT_EQ(1, MakeTwainIniFileName(m_ini.c_str()));
    SetRegParamFilePath(m_folder.Win("RegParam.prm").c_str());
    // The library's state outlives a test, so the last test's scan settings and source are cleared
    // here.
    Library().scan = CDlgScan();
    Library().currentSource[0] = '\0';
    WritePrivateProfileString("SCANNER SET", "SCANNER TYPE", "1", m_ini.c_str());
    SetTwainDefSource("test:0");
    SetScanTypeOption(17, 3, 0, 0x302f);
    m_target = new CTarget;
    m_target->Show();
  }
  void TearDown() override {
    // The scanner is closed while the window that receives its pages still exists.
    platform::scan::ShutdownScanner();
    m_target->Destroy();
    CGuiTest::TearDown();
  }
  static std::string SaneFolder() {
    static CTempFolder folder{"sane"};
    return folder.Posix();
  }
  std::string IniValue(const char* section, const char* key) {
    char buffer[256] = {};
    GetPrivateProfileString(section, key, "", buffer, sizeof buffer, m_ini.c_str());
    return buffer;
  }
  void Store(const char* section, const std::map<std::string, std::string>& keys) {
    // A null key deletes the whole section, so afterwards it holds just the given keys. An empty
    // map therefore clears it.
    WritePrivateProfileString(section, nullptr, nullptr, m_ini.c_str());
    for (const auto& [k, v] : keys)
      WritePrivateProfileString(section, k.c_str(), v.c_str(), m_ini.c_str());
  }
  // One run of the sheet through ReadScannerAPI; `action` works the window
  // and ends it (or the run's own end does).
  // Boxes the window puts up are scripted by `boxes`, after the window.
  int Run(int mode, int colorMask, std::function<void(CScanSheetWnd&)> action,
          const std::vector<int>& boxes = {}) {
    ScriptToolkitDialog([action](wxDialog& d) {
      auto* sheet = dynamic_cast<CScanSheetWnd*>(&d);
      EXPECT_NE(nullptr, sheet);
      if (sheet) action(*sheet);
      // An action that returns without ending the sheet, as after a failed ASSERT, counts as a
      // cancel.
      return d.GetReturnCode() ? d.GetReturnCode() : wxID_CANCEL;
    });
    // All answers are queued before the call below, which doesn't return until the sheet is done.
    for (int answer : boxes) platform::ui::ScriptMessageBox(answer);
    return ReadScannerAPI(platform::ui::GetHwnd(m_target), nullptr, mode, colorMask);
  }

  CTempFolder m_folder{"scansheet"};
  std::string m_ini;
  CTarget* m_target = nullptr;
};

}  // namespace scansheet_test
