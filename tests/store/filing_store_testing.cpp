#include "tests/store/filing_store_testing.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "store/desktop_files.h"

namespace fstest {

std::string WinPath(const std::string& posix) {
  std::string windows = "Z:" + posix;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return platform::text::ToCp932(windows).value();
}

void MakeFile(const std::string& posix, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(posix).parent_path());
  std::ofstream out(posix, std::ios::binary);
  out << content;
  ASSERT_TRUE(out.good()) << posix;
}

void MakeDir(const std::string& posix) { std::filesystem::create_directories(posix); }

bool PosixExists(const std::string& posix) { return std::filesystem::exists(posix); }

void SetAttributes(const std::string& posix, DWORD attributes) {
  const std::string path = WinPath(posix);
  const DWORD now = GetFileAttributes(path.c_str());
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, now) << posix;
  ASSERT_TRUE(SetFileAttributes(path.c_str(), (now & FILE_ATTRIBUTE_DIRECTORY) | attributes));
}

std::string StoreTest::Px(const std::string& relative) const {
  return m_root + "/" + platform::text::ToUtf8(relative).value();
}

void StoreTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qfstore.XXXXXX").string();
  ASSERT_NE(nullptr, mkdtemp(pattern.data()));
  m_root = pattern;
  MakeDir(Px("data"));
  StandardFolderPaths& folders = StandardFolders();
  folders.data = Win("data") + "\\";
  folders.memo = folders.data + "memo\\";
  const char* program = std::getenv("QUILLARY_PROGRAM_DIR");
  ASSERT_NE(nullptr, program) << "QUILLARY_PROGRAM_DIR names the folder of the templates";
  folders.program = WinPath(program) + "\\";

  m_store = std::make_unique<CFilingStore>();
  m_store->InstallAsSessionHost();
  FilingStoreHooks hooks;
  hooks.importFileToFolder = [this](CDesktopDb* db, FolderRecord& folder, const std::string&,
                                    const std::string& name, LONG& count, int limit, int) {
    if (count >= limit) return true;
    CDesktopDb& database = db ? *db : Db();
    ItemRecord item;
    const size_t dot = name.rfind('.');
    item.Title = name.substr(0, dot);
    item.Ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    item.FolderNo = folder.FolderNo;
    if (!database.AddItem(item)) return true;
    ++count;
    ++m_imported;
    return false;
  };
  m_store->SetHooks(hooks);
  platform::ui::EnableModalScripting(
      [](const platform::ui::ModalRecord& record, const std::string& why) {
        ADD_FAILURE() << "unexpected message box: " << platform::text::ToUtf8Lossy(record.text)
                      << " (" << why << ")";
      });
}

void StoreTest::TearDown() {
  EXPECT_EQ(0u, platform::ui::PendingModalScripts()) << "scripted answers left unused";
  platform::ui::DisableModalScripting();
  m_store.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_root, ignored);
}

LONG StoreTest::AddLocalDesktop(const std::string& relative) {
  MakeDir(Px(relative));
  return AddDesktop(KIND_LOCAL_DESKTOP, Win(relative) + "\\qx7.mdb");
}

LONG StoreTest::AddDesktop(LONG kind, const std::string& mainPath, LONG mediaId,
                           const std::string& volume) {
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = mainPath;
  registration->LocalDBName = m_store->MakeLocalDbFileName();
  registration->MediaID = mediaId;
  registration->Volume = volume;
  // The local file is made at once, as registering a desktop makes it, so
  // that the next desktop gets another number.
  std::filesystem::copy_file(
      std::string(std::getenv("QUILLARY_PROGRAM_DIR")) + "/db/" + kLocalTemplateName,
      Px("data/LocalDB/") + registration->LocalDBName);
  const int index = m_store->AddDesktopRegistration(kind, std::move(registration));
  EXPECT_GE(index, 0);
  return index + 1;
}

FolderRecord StoreTest::OpenWithRoot(LONG kind, LONG number) {
  EXPECT_TRUE(m_store->OpenDesktop(kind, number, 0));
  FolderRecord root;
  root.Path = "";
  root.Desktop = 1;
  root.MediaID = m_store->GetDesktopRegistration(kind, number)->MediaID;
  root.NodeKind = kind;
  root.RegistrationNo = number;
  EXPECT_EQ(0, m_store->FindFolderByPath(nullptr, root, false));
  return root;
}

FolderRecord StoreTest::FolderOf(const std::string& path) const {
  LONG kind = 0, number = 0;
  m_store->GetCurrentDesktop(&kind, &number, nullptr);
  FolderRecord folder;
  folder.Path = path;
  folder.NodeKind = (kind & NODE_PLACE_MASK) | NODE_GROUP_FOLDERS | NODE_LEVEL_FOLDER;
  folder.RegistrationNo = number;
  return folder;
}

std::vector<std::string> StoreTest::ItemNames(LONG folderNo) {
  std::vector<std::string> names;
  EXPECT_TRUE(Db().OpenFolderDocuments(folderNo));
  for (;;) {
    ItemRecord item;
    LONG end = 0;
    if (!Db().FetchItem(item, &end) || end) break;
    names.push_back(item.Title + "." + item.Ext);
  }
  Db().CloseItemCursor();
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> StoreTest::FolderPaths() {
  std::vector<std::string> paths;
  EXPECT_TRUE(Db().OpenFolderCursor());
  for (;;) {
    FolderRecord row;
    LONG end = 0;
    if (!Db().FetchFolder(row, &end) || end) break;
    paths.push_back(row.Path);
  }
  Db().CloseFolderCursor();
  std::sort(paths.begin(), paths.end());
  return paths;
}

LONG StoreTest::AddItemRow(LONG folderNo, const std::string& name, LONG mother, LONG page) {
  ItemRecord item;
  const size_t dot = name.rfind('.');
  item.Title = name.substr(0, dot);
  item.Ext = name.substr(dot + 1);
  item.FolderNo = folderNo;
  item.MotherItemNo = mother;
  item.PageNo = page;
  EXPECT_TRUE(Db().AddItem(item)) << Db().GetErrorText();
  return item.ItemNo;
}

std::vector<std::string> StoreTest::Shown() {
  std::vector<std::string> texts;
  for (const auto& record : platform::ui::ModalRecords()) texts.push_back(record.text);
  platform::ui::ClearModalRecords();
  return texts;
}

}  // namespace fstest
