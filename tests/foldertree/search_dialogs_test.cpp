// The search sheet with the program's extension list and folder-select
// dialogs: "参照 ..." composes the extension list, the folder button picks
// a registered folder of the chosen desktop, and Cancel leaves both as
// they were.
#include <gtest/gtest.h>
#include <wx/listbox.h>

#include <string>

#include "foldertree/dlg_folder_select.h"
#include "output/ui/search_resources.h"
#include "output/ui/search_sheet.h"
#include "platform/registry/profile.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "prefs/ext_list.h"
#include "quillary/search_dialogs.h"
#include "tests/foldertree/folder_desk.h"
#include "tests/support/cp932_testing.h"

namespace tree_test {
namespace {

namespace ui = platform::ui;
using namespace searchres;

class SearchDialogsTest : public FolderCommandsTest {
 protected:
  void SetUp() override {
    FolderCommandsTest::SetUp();
    InstallSearchSheetDialogs();
    m_frame = new wxFrame(nullptr, wxID_ANY, "owner");
  }
  void TearDown() override {
    SetSearchSheetDialogs({});
    FolderCommandsTest::TearDown();
  }
};

TEST_F(SearchDialogsTest, BrowseButtonsOpenTheProgramsDialogs) {
  CProfile profile("Quillfile7");
  profile.SetRegistryKey("Veltrasoft");
  SearchSheetHost host;
  host.desktops = {{KIND_LOCAL_DESKTOP, 1, "desk"}};
  host.currentDesktop = 0;
  host.today = {2024, 3, 31};
  CDlgSearchPropertySheet sheet(profile, host, m_frame);
  ui::ScriptDialog(IDD_SEARCH_SHEET, [](CDialog& dialog) {
    auto& s = dynamic_cast<CDlgSearchPropertySheet&>(dialog);
    EXPECT_TRUE(s.SelectPage(CDlgSearchPropertySheet::PAGE_FILE));
    EXPECT_FALSE(s.GetDlgItem(IDC_SEARCH_EXT_BROWSE)->IsEnabled()) << "all files";
    s.FillControl(IDC_SEARCH_LISTED, "1");
    EXPECT_TRUE(s.GetDlgItem(IDC_SEARCH_EXT_BROWSE)->IsEnabled());

    // The list opens with the typed extensions and gives the composed list back.
    s.SetDlgItemText(IDC_SEARCH_EXTENSIONS, "jpg");
    std::string composed;
    ui::ScriptToolkitDialog([&composed](wxDialog& d) {
      auto* list = dynamic_cast<CDlgExtensionList*>(&d);
      if (!list) return static_cast<int>(wxID_CANCEL);
      EXPECT_EQ(1u, list->Chosen()->GetCount());
      EXPECT_EQ("*.jpg", ui::FromWx(list->Chosen()->GetString(0)));
      list->Offered()->SetSelection(0);
      list->Add();
      list->PressOk();
      composed = list->ListText();
      return static_cast<int>(wxID_OK);
    });
    s.PressButton(IDC_SEARCH_EXT_BROWSE);
    EXPECT_EQ(0u, ui::PendingModalScripts());
    EXPECT_EQ(0u, composed.rfind("*.jpg, ", 0)) << composed;
    EXPECT_EQ(composed, s.GetDlgItemText(IDC_SEARCH_EXTENSIONS));
    ui::ScriptToolkitDialog([](wxDialog&) { return static_cast<int>(wxID_CANCEL); });
    s.PressButton(IDC_SEARCH_EXT_BROWSE);
    EXPECT_EQ(composed, s.GetDlgItemText(IDC_SEARCH_EXTENSIONS)) << "cancelled";

    // The folder-select dialog of the chosen desktop: its "\a\x" is the Path "a\x",
    // which the sheet shows as the user's paths are.
    ui::ScriptToolkitDialog([](wxDialog& d) {
      auto* select = dynamic_cast<CDlgFolderSelect*>(&d);
      if (!select) return static_cast<int>(wxID_CANCEL);
      wxTreeCtrl* tree = select->Tree();
      wxTreeItemIdValue cookie;
      const wxTreeItemId a = tree->GetFirstChild(tree->GetRootItem(), cookie);
      tree->SelectItem(tree->GetFirstChild(a, cookie));
      select->Accept();
      return static_cast<int>(wxID_OK);
    });
    s.PressButton(IDC_SEARCH_FOLDER_BUTTON);
    EXPECT_EQ(0u, ui::PendingModalScripts());
    EXPECT_EQ("a/x", s.GetDlgItemText(IDC_SEARCH_FOLDER));
    ui::ScriptToolkitDialog([](wxDialog&) { return static_cast<int>(wxID_CANCEL); });
    s.PressButton(IDC_SEARCH_FOLDER_BUTTON);
    EXPECT_EQ("a/x", s.GetDlgItemText(IDC_SEARCH_FOLDER)) << "cancelled";
    SearchRequest request;
    SearchFolderChoice folders;
    LONG kind = 0, number = 0;
    s.FillRequest(request, folders, &kind, &number);
    EXPECT_EQ("a\\x", folders.path);
    return IDCANCEL;
  });
  EXPECT_EQ(IDCANCEL, sheet.DoModal());
}

}  // namespace
}  // namespace tree_test
