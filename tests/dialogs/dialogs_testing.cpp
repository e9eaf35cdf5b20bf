/*
 * Gives each dialog test a throwaway desktop on disk, opened in the program-wide filing store, and
 * helpers that fill it. Setup builds a temporary directory holding the desktop folder and a data
 * folder, registers and opens the desktop, then looks up its root folder into m_root. The row
 * helpers depend on that order, since they file everything under m_root.FolderNo. Paths are kept
 * in POSIX form in m_dir and turned into "Z:" paths for the store. Teardown closes the desktop
 * before deleting the directory.
 */
#include "tests/dialogs/dialogs_testing.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/file_utils.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/resource.h"
#include "resources/quillary/quillary.h"
#include "store/desktop_files.h"

namespace dlgtest {

std::string U8(const std::string& cp932) { return cp932; }

std::vector<std::string> ShownTexts() {
  std::vector<std::string> texts;
  // Records of other modal kinds are skipped, so indexes here can differ from those in
  // ModalRecords().
  for (const auto& record : platform::ui::ModalRecords()) {
    if (record.kind == platform::ui::ModalKind::MessageBox) texts.push_back(record.text);
  }
  return texts;
}

void Screenshot(wxWindow* window, const std::string& name) {
  quillary::testing::ShowAndActivate(window);
  window->Raise();
  window->Refresh();
  window->Update();
  quillary::testing::RunFor(300);
  quillary::testing::SaveScreenshot(window, name);
}

void DialogTest::SetUp() {
  CGuiTest::SetUp();
  platform::ui::SetResourceModule(&resources::QuillaryResources());
}

void DialogTest::TearDown() { CGuiTest::TearDown(); }

std::string DesktopTest::Px(const std::string& relative) const {
  return relative.empty() ? m_dir : m_dir + "/" + platform::text::ToUtf8(relative).value();
}

std::string DesktopTest::WinDir() const {
  std::string windows = "Z:" + m_dir;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return platform::text::ToCp932(windows).value();
}

void DesktopTest::MakeFile(const std::string& relative, const std::string& content) {
  std::ofstream out(Px(relative), std::ios::binary);
  out << content;
}

void DesktopTest::SetUp() {
  DialogTest::SetUp();
  // mkdtemp replaces the X's in place, so from here on pattern is the name of the real directory.
  std::string pattern = (std::filesystem::temp_directory_path() / "qdialogs.XXXXXX").string();
  ASSERT_NE(nullptr, mkdtemp(pattern.data()));
  m_dir = pattern + "/desk";
  std::filesystem::create_directories(m_dir);
  std::filesystem::create_directories(pattern + "/data/LocalDB");
  StandardFolderPaths& folders = StandardFolders();
  // Ends in a separator, unlike WinDir(), which callers extend with "\\" themselves.
  std::string data = "Z:" + pattern + "/data\\";
  for (char& c : data) {
    if (c == '/') c = '\\';
  }
  folders.data = data;
  const char* program = std::getenv("QUILLARY_PROGRAM_DIR");
  ASSERT_NE(nullptr, program);
  std::string programWin = std::string("Z:") + program + "\\";
  for (char& c : programWin) {
    if (c == '/') c = '\\';
  }
  folders.program = programWin;
  CFilingStore& store = TheFilingStore();
  store.FreeDesktopRegistrations();
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = WinDir() + "\\qx7.mdb";
  registration->LocalDBName = store.MakeLocalDbFileName();
  // The database must exist under its registered name before OpenDesktop, and the name is read
  // here because the next statement gives the registration away.
  std::filesystem::copy_file(std::string(program) + "/db/" + kLocalTemplateName,
                             pattern + "/data/LocalDB/" + registration->LocalDBName);
  const int index = store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration));
  ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, index + 1, 0));
  m_root.Path = "";
  m_root.Desktop = 1;
  m_root.NodeKind = KIND_LOCAL_DESKTOP;
  // Registration numbers count from one: index 0 is opened and looked up as 1.
  m_root.RegistrationNo = index + 1;
  ASSERT_EQ(0, store.FindFolderByPath(nullptr, m_root, false));
  store.SelectFolder(&m_root, nullptr);
}

void DesktopTest::TearDown() {
  TheFilingStore().CloseDesktop(0);
  TheFilingStore().FreeDesktopRegistrations();
  std::error_code ignored;
  // The parent of m_dir also holds the data folder, so both go; the error_code overload keeps a
  // failed removal from throwing.
  std::filesystem::remove_all(std::filesystem::path(m_dir).parent_path(), ignored);
  DialogTest::TearDown();
}

LONG DesktopTest::AddDocument(const std::string& title, const std::string& ext, bool withFile,
                              LONG mother, LONG page) {
  if (withFile) MakeFile(title + "." + ext);
  ItemRecord item;
  item.Title = title;
  item.Ext = ext;
  item.ItemType = 4;
  item.FolderNo = m_root.FolderNo;
  item.MotherItemNo = mother;
  item.PageNo = page;
  // EXPECT rather than ASSERT, which cannot be used in a function returning a value.
  EXPECT_TRUE(Db().AddItem(item)) << U8(Db().GetErrorText());
  return item.ItemNo;
}

LONG DesktopTest::AddStack(const std::string& title, const std::vector<std::string>& pages) {
  std::vector<LONG> items;
  for (const std::string& page : pages) {
    // Splits at the last dot: "a.b.txt" gives title "a.b" and extension "txt". A page name needs a
    // dot, as npos + 1 is 0 and the whole name would become both parts.
    const size_t dot = page.rfind('.');
    items.push_back(AddDocument(page.substr(0, dot), page.substr(dot + 1)));
  }
  ItemRecord stack;
  stack.Title = title;
  stack.FolderNo = m_root.FolderNo;
  EXPECT_TRUE(Db().StackItems(items.data(), static_cast<LONG>(items.size()), stack))
      << U8(Db().GetErrorText());
  return stack.ItemNo;
}

std::vector<std::string> DesktopTest::PageTitles(LONG stackNo) {
  std::vector<std::string> titles;
  EXPECT_TRUE(Db().OpenStackPages(stackNo));
  for (;;) {
    ItemRecord page;
    LONG end = 0;
    // A failed fetch ends the list just as the end flag does, so the cursor is closed either way.
    if (!Db().FetchItem(page, &end) || end) break;
    titles.push_back(U8(page.Title + "." + page.Ext));
  }
  Db().CloseItemCursor();
  return titles;
}

}  // namespace dlgtest
