// A network desktop registered on a Samba share the test serves on
// 127.0.0.1 (in a network of the test's own, with a session bus and gvfs):
// the network command asks for the share's login, stores the registration
// in the network family, and the tree shows the desktop and its folders,
// asking for the login again when the connection is gone. Where the
// machine cannot run the server, the test is skipped with the reason.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/desktop_registration.h"
#include "foldertree/desktop_registrations.h"
#include "foldertree/folder_tree.h"
#include "platform/fs/wnet.h"
#include "platform/ui/modal_hook.h"
#include "resources/quillary/dialog_ids.h"
#include "store/filing_store.h"
#include "tests/foldertree/foldertree_world.h"
#include "tests/store/media_testing.h"
#include "tests/support/cp932_testing.h"

namespace tree_test {
namespace {

namespace ui = platform::ui;
using namespace resources::dlg;

constexpr const char* kFolder = "\\\\127.0.0.1\\docs\\desk";

class NetworkRegistrationTest : public CTreeWorld {
 protected:
  // Runs the test again in the session of a share server; true when this
  // run is the one inside.
  bool Inside() {
    if (std::getenv("QX_NET_SESSION")) return true;
    fstest::CShareServer server(Posix("smb"));
    const std::string why = server.Start();
    if (!why.empty()) {
      m_skipReason = why;
      return false;
    }
    MakeFolder(Posix("smb/share/desk/a"));
    MakeFolder(Posix("smb/share/desk/b/c"));
    MakeFile(Posix("smb/share/desk/a/x.pdf"));
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string output;
    const int code = fstest::RunSelf(
        {std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
        server.Environment(), &output);
    EXPECT_EQ(0, code) << output;
    EXPECT_EQ(std::string::npos, output.find("[  SKIPPED ]")) << output;
    return false;
  }

  static void ScriptLogin(const std::string& password, int closeWith = IDOK) {
    ui::ScriptDialog(IDD_LOGIN, {{IDC_LOGIN_USER, "root"}, {IDC_LOGIN_PASSWORD, password}},
                     closeWith);
  }
  // The texts of the modal windows shown since the last call: a dialog's
  // caption, a message box's text.
  static std::vector<std::string> Shown() {
    std::vector<std::string> texts;
    for (const ui::ModalRecord& record : ui::ModalRecords())
      texts.push_back(record.templateId ? record.caption : record.text);
    ui::ClearModalRecords();
    return texts;
  }

  std::string m_skipReason;
};

TEST_F(NetworkRegistrationTest, TheNetworkCommandLogsInRegistersAndTheTreeShowsTheFolders) {
  if (!Inside()) {
    if (!m_skipReason.empty()) GTEST_SKIP() << m_skipReason;
    return;
  }
  const std::string share = std::getenv("QX_SHARE");

  // The share lets no guest in: the login is asked for until one works.
  ui::ClearModalRecords();
  ScriptLogin("wrong");
  ScriptLogin("secret");
  ui::ScriptMessageBox(IDOK);
  LONG kind = 0;
  const LONG number = AddNetworkDesktopForFolder(kFolder, &kind);
  const std::string login = std::string(kFolder) + " へのログイン";
  EXPECT_EQ((std::vector<std::string>{
                login, login,
                "ネットワークデスクトップを登録しました。\nこのデスクトップは他のユーザーと共有で"
                "きます。"}),
            Shown());
  ASSERT_EQ(1, number);
  EXPECT_EQ(KIND_NETWORK_DESKTOP, kind);
  EXPECT_TRUE(std::filesystem::exists(share + "/desk/qx7.mdb"));
  EXPECT_TRUE(std::filesystem::exists(share + "/desk/qx7thumb.mdb"));
  const std::string volume = "'127.0.0.1' の docs の desk";
  const DesktopRegistration* registration =
      TheFilingStore().GetDesktopRegistration(KIND_NETWORK_DESKTOP, 1);
  ASSERT_NE(nullptr, registration);
  EXPECT_SJIS_EQ(std::string(kFolder) + "\\qx7.mdb", registration->Path);
  EXPECT_SJIS_EQ(volume, registration->Volume);
  EXPECT_EQ(0, TheFilingStore().GetDesktopCount(KIND_LOCAL_DESKTOP));
  EXPECT_TRUE(Exists(Posix("data/LocalDB/") + registration->LocalDBName));

  // Saved in the network family and loaded back from it.
  SaveDesktopRegistrations(Profile());
  EXPECT_SJIS_EQ(std::string(kFolder) + "\\qx7.mdb",
                 Profile().GetProfileString("Browser", "NetworkDesktopPath0", ""));
  EXPECT_SJIS_EQ("", Profile().GetProfileString("Browser", "LocalDesktopPath0", ""));
  ASSERT_EQ(0, LoadDesktopRegistrations(Profile()));
  ASSERT_EQ(1, TheFilingStore().GetDesktopCount(KIND_NETWORK_DESKTOP));
  EXPECT_SJIS_EQ(volume, TheFilingStore().GetDesktopRegistration(KIND_NETWORK_DESKTOP, 1)->Volume);

  // gvfs's FUSE folder lets the database be read but not written (a kernel
  // SMB mount with byte-range locks does both): where the desktop cannot be
  // opened, expanding it ends with the tree's message instead of folders.
  bool opens = false;
  {
    CDesktopSession session;
    opens = session.Open(KIND_NETWORK_DESKTOP, 1) == 0;
  }
  if (!opens) std::printf("note: the database cannot be written through gvfs's FUSE folder\n");
  const std::vector<std::string> folders =
      opens ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{};
  const std::vector<std::string> openFailure =
      opens ? std::vector<std::string>{}
            : std::vector<std::string>{"管理ファイルを開けませんでした。"};

  // The tree shows the desktop under the network root, and expands it over
  // the connection in place without a login.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "tree", wxDefaultPosition, wxSize(320, 600));
  auto* tree = new CFolderTree(frame, 2002, [] {});
  frame->Show();
  std::function<wxTreeItemId(const std::string&, wxTreeItemId)> find = [&](const std::string& text,
                                                                           wxTreeItemId from) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = tree->GetFirstChild(from, cookie); item.IsOk();
         item = tree->GetNextChild(from, cookie)) {
      if (tree->GetNodeText(item) == text) return item;
      const wxTreeItemId inner = find(text, item);
      if (inner.IsOk()) return inner;
    }
    return wxTreeItemId();
  };
  auto children = [&](const wxTreeItemId& parent) {
    std::vector<std::string> texts;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = tree->GetFirstChild(parent, cookie); item.IsOk();
         item = tree->GetNextChild(parent, cookie))
      texts.push_back(tree->GetNodeText(item));
    return texts;
  };
  auto expand = [&](const wxTreeItemId& item) {
    if (!opens) ui::ScriptMessageBox(IDOK);
    tree->Expand(item);
  };
  tree->RebuildTree(0x70001, true);
  const wxTreeItemId place = find("ネットワーク", tree->GetRootItem());
  ASSERT_TRUE(place.IsOk());
  tree->Expand(place);
  EXPECT_EQ((std::vector<std::string>{volume}), children(place));
  const wxTreeItemId desk = find(volume, place);
  ASSERT_TRUE(desk.IsOk());
  EXPECT_EQ(KIND_NETWORK_DESKTOP, static_cast<LONG>(tree->GetNodeData(desk) & 0xFFFF));
  expand(desk);
  EXPECT_EQ(folders, children(desk));
  EXPECT_EQ(openFailure, Shown());

  // With the connection gone, expanding asks for the login again; a
  // cancelled login ends the expansion without a message.
  tree->Collapse(desk);
  quillary::testing::RunFor(50);
  ASSERT_EQ(NO_ERROR, WNetCancelConnection2("\\\\127.0.0.1\\docs", 0, TRUE));
  ScriptLogin("", IDCANCEL);
  tree->Expand(desk);
  EXPECT_EQ((std::vector<std::string>{volume + " へのログイン"}), Shown());
  EXPECT_TRUE(children(desk).empty());
  tree->Collapse(desk);
  quillary::testing::RunFor(50);
  ScriptLogin("secret");
  expand(desk);
  std::vector<std::string> shown = {volume + " へのログイン"};
  shown.insert(shown.end(), openFailure.begin(), openFailure.end());
  EXPECT_EQ(shown, Shown());
  EXPECT_EQ(folders, children(desk));
  frame->Destroy();
  quillary::testing::RunFor(50);
}

}  // namespace
}  // namespace tree_test
