// Opening a document from the main frame: images go to viewer mode, other
// documents to the application the desktop registers for their type (here a
// stand-in script registered in the test's private XDG folders, which
// writes down how it was started), encrypted ones only after their password
// and only as a private decrypted copy; the history keeps each document
// once, newest first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app_globals.h"
#include "app/main_frame.h"
#include "docfiles/encrypted_file.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "resources/quillary/dialog_ids.h"
#include "store/filing_store.h"
#include "tests/app/frame_testing.h"
#include "tests/support/cp932_testing.h"

namespace frame_test {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using quillary::testing::RunUntil;

class OpenDocumentTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The stand-in applications, registered before anything asks the
    // desktop for one.
    const std::string data = std::getenv("XDG_DATA_HOME");
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    fs::create_directories(data + "/applications");
    m_report = World().Posix("started");
    m_folderReport = World().Posix("shown-folder");
    for (const auto& [name, report, type] :
         {std::tuple{"standin-text", m_report, "text/plain"},
          std::tuple{"standin-folders", m_folderReport, "inode/directory"}}) {
      const std::string script = World().Posix(std::string(name) + ".sh");
      // Its process, where its own output goes, then its working folder
      // and arguments.
      std::ofstream(script) << "#!/bin/sh\necho $$ > " << report << ".pid\n"
                            << "out=$(readlink /proc/$$/fd/1)\n"
                            << "err=$(readlink /proc/$$/fd/2)\n"
                            << "printf '%s\\n' \"$out\" \"$err\" > " << report << ".output\n"
                            << "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > " << report
                            << ".part && mv " << report << ".part " << report << "\n";
      fs::permissions(script, fs::perms::owner_all);
      std::ofstream(data + "/applications/" + name + ".desktop")
          << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << script
          << " %f\nMimeType=" << type << ";\n";
    }
    std::ofstream(config + "/mimeapps.list")
        << "[Default Applications]\ntext/plain=standin-text.desktop\n"
        << "inode/directory=standin-folders.desktop\n";
    m_desktop = AddLocalDesktop("desk");
    m_root = OpenFolder(m_desktop);
    MakeFrame(true);
  }

  // A stand-in that was started has ended before the test does: the test
  // leaves no process behind. (It is no child of the test: the launcher
  // leaves it to the system, which reaps it.)
  void TearDown() override {
    for (const std::string& report : {m_report, m_folderReport}) {
      std::ifstream in(report + ".pid");
      long pid = 0;
      if (!(in >> pid) || pid <= 1) continue;
      const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
      const auto ended = [&] {
        std::ifstream state(stat);
        std::string line;
        if (!std::getline(state, line)) return true;
        const size_t close = line.rfind(')');
        return close == std::string::npos || line.compare(close, 3, ") Z") == 0;
      };
      EXPECT_TRUE(RunUntil(ended, 10000)) << report << " still runs";
    }
    FrameTest::TearDown();
  }

  LONG AddDoc(const std::string& title, const std::string& ext, LONG type,
              const std::string& content, LONG extFlag = 0) {
    std::ofstream(World().Posix("desk/" + title + "." + ext), std::ios::binary) << content;
    ItemRecord item;
    item.FolderNo = m_root.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ExtFlag = extFlag;
    SYSTEMTIME old{};
    old.wYear = 2001;
    old.wMonth = 1;
    old.wDay = 1;
    item.ItemDateTime = item.AccessDateTime = COleDateTime(old);
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, nullptr, nullptr));
    return item.ItemNo;
  }

  // The stand-in's working folder and arguments, one a line.
  std::vector<std::string> Started(const std::string& report) {
    if (!RunUntil([&] { return fs::exists(report); }, 10000)) return {};
    std::ifstream in(report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Where the stand-in's output and error output went: nowhere. An
  // application outlives the request; one that wrote into this program's
  // output would hold it open (a terminal, or the pipe of whoever runs the
  // program and waits for its output to end).
  void ExpectOutputGoesNowhere(const std::string& report) {
    std::ifstream in(report + ".output");
    std::vector<std::string> targets;
    for (std::string line; std::getline(in, line);) targets.push_back(line);
    EXPECT_EQ((std::vector<std::string>{"/dev/null", "/dev/null"}), targets) << report;
  }

  std::string m_report, m_folderReport;
  LONG m_desktop = 0;
  FolderRecord m_root;
};

TEST_F(OpenDocumentTest, ATextDocumentStartsItsApplicationWithTheFileInItsFolder) {
  const LONG memo = AddDoc("memo", "txt", 2, "minutes\r\n");
  m_frame->OpenDocument(memo);
  const std::vector<std::string> started = Started(m_report);
  ASSERT_EQ(2u, started.size());
  EXPECT_EQ(World().Posix("desk"), started[0]);
  EXPECT_EQ(World().Posix("desk/memo.txt"), started[1]);
  ExpectOutputGoesNowhere(m_report);
  EXPECT_EQ(0, AppBusy);  // the queue ran
  ItemRecord row;
  row.ItemNo = memo;
  ASSERT_TRUE(TheFilingStore().Db().GetItem(row));
  EXPECT_GT(row.AccessDateTime.m_dt, 40000.0);  // stamped today
  ASSERT_FALSE(m_frame->SearchState().history.empty());
  EXPECT_EQ(memo, m_frame->SearchState().history.front().itemNo);
  EXPECT_SJIS_EQ("memo.txt", m_frame->SearchState().history.front().text);
}

TEST_F(OpenDocumentTest, ImagesGoToViewerModeAndTheHistoryKeepsEachDocumentOnce) {
  std::vector<LONG> images;
  for (int i = 0; i < 9; ++i) images.push_back(AddDoc("p" + std::to_string(i), "jpg", 5, "x"));
  m_frame->OpenDocument(images[0]);
  EXPECT_TRUE(m_frame->IsViewerMode());
  EXPECT_EQ("viewer " + std::to_string(images[0]), m_browser->m_log.back());
  EXPECT_EQ(1, AppBusy);  // held for the whole mode
  m_browser->m_viewer = false;
  AppBusy = 0;
  // Again, and eight others: the first one opened again is not repeated,
  // the ninth different one pushes the oldest out.
  for (const LONG id : {images[1], images[0]}) m_frame->OpenDocument(id);
  EXPECT_EQ(2u, m_frame->SearchState().history.size());
  EXPECT_EQ(images[0], m_frame->SearchState().history[0].itemNo);
  for (int i = 1; i < 9; ++i) m_frame->OpenDocument(images[static_cast<size_t>(i)]);
  const auto& history = m_frame->SearchState().history;
  ASSERT_EQ(8u, history.size());
  EXPECT_EQ(images[8], history.front().itemNo);
  EXPECT_EQ(images[1], history.back().itemNo);
}

TEST_F(OpenDocumentTest, AnEncryptedDocumentOpensAsAPrivateCopyAfterItsPassword) {
  const std::string plain = World().Posix("secret-plain.txt");
  std::ofstream(plain) << "top secret";
  const std::string target = World().Win("desk\\secret.txt");
  ASSERT_EQ(CRYPT_DONE, CryptDocumentFile(World().Win("secret-plain.txt").c_str(), target.c_str(),
                                          "pass word", false));
  ItemRecord item;
  item.FolderNo = m_root.FolderNo;
  item.Title = "secret";
  item.Ext = "txt";
  item.ItemType = 2;
  item.ExtFlag = 1;
  ASSERT_TRUE(TheFilingStore().Db().AddDocumentRows(item, nullptr, nullptr));

  // A wrong password opens nothing.
  ui::ScriptDialog(resources::dlg::IDD_DECRYPT, {{resources::dlg::IDC_PASSWORD, "nope"}});
  ui::ScriptMessageBox(IDOK);
  m_frame->OpenDocument(item.ItemNo);
  EXPECT_FALSE(fs::exists(m_report));
  EXPECT_SJIS_EQ("パスワードが間違っています。", ui::ModalRecords().back().text);

  ui::ScriptDialog(resources::dlg::IDD_DECRYPT, {{resources::dlg::IDC_PASSWORD, "pass word"}});
  m_frame->OpenDocument(item.ItemNo);
  const std::vector<std::string> started = Started(m_report);
  ASSERT_EQ(2u, started.size());
  const std::string copy = World().Posix("data/tmp/private/secret.txt");
  EXPECT_EQ(copy, started[1]);
  std::ifstream in(copy);
  EXPECT_EQ("top secret", std::string(std::istreambuf_iterator<char>(in), {}));
  struct stat st;
  ASSERT_EQ(0, stat(World().Posix("data/tmp/private").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // Opened again at once: the copy just written stands, nothing is asked.
  fs::remove(m_report);
  m_frame->OpenDocument(item.ItemNo);
  EXPECT_FALSE(fs::exists(m_report));
}

TEST_F(OpenDocumentTest, AProgramIsShownInItsFolderInsteadOfRunning) {
  const LONG script = AddDoc("install", "sh", 2, "#!/bin/sh\ntouch ran\n");
  fs::permissions(World().Posix("desk/install.sh"), fs::perms::owner_all);
  m_frame->OpenDocument(script);
  const std::vector<std::string> shown = Started(m_folderReport);
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ(World().Posix("desk"), shown[1]);
  ExpectOutputGoesNowhere(m_folderReport);
  EXPECT_FALSE(fs::exists(m_report));
  EXPECT_FALSE(fs::exists(World().Posix("desk/ran")));
}

TEST_F(OpenDocumentTest, ATypeWithoutApplicationAndAMissingFileAreTold) {
  const LONG odd = AddDoc("data", "qzz", 2, std::string("\x01\x02\xff\xfe", 4));
  const LONG gone = AddDoc("gone", "txt", 2, "x");
  fs::remove(World().Posix("desk/gone.txt"));
  ui::ScriptMessageBox(IDOK);
  ui::ScriptMessageBox(IDOK);
  m_frame->OpenDocument(odd);
  m_frame->OpenDocument(gone);
  const auto& records = ui::ModalRecords();
  ASSERT_EQ(2u, records.size());
  EXPECT_SJIS_EQ("このファイルは単独起動できません", records[0].text);
  EXPECT_SJIS_EQ("アプリケーションの起動", records[0].caption);
  EXPECT_SJIS_EQ("ファイルを発見できません", records[1].text);
}

}  // namespace
}  // namespace frame_test
