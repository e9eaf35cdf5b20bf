// The scan program's window as the scanner library meets it: each page
// checked against the free space, counted against the folder's room,
// written as the next numbered file, and the scan stopped where a page
// cannot be kept. The settings come from the main program's profile.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/registry/profile.h"
#include "platform/scan/dib.h"
#include "platform/ui/modal_hook.h"
#include "scanner/scriptwain.h"
#include "scanprobe/scanprobe_frame.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using platform::ui::ModalRecords;
using platform::ui::ScriptMessageBox;

// Free space that must be left over on top of the block's own size. The table in the free-space
// test accepts size + kSpare exactly and refuses one byte less.
constexpr std::uint64_t kSpare = 2ull * 1024 * 1024;

// Makes a new block for each call. A test that sends the block does not free it afterwards,
// because the handler takes it over; a block that is never sent must be freed by the test.
HGLOBAL Page() { return platform::scan::NewDib(40, 30, 8, 3937); }

class ScanprobeFrameTest : public quillary::testing::CGuiTest {
 protected:
  // The null key removes the whole "Browser" section, so each test starts with nothing stored. The
  // title given to Create is the caption the message boxes are later checked for.
  void SetUp() override {
    CGuiTest::SetUp();
    Profile().WriteProfileString("Browser", nullptr, nullptr);
    m_frame = new CScanprobeFrame;
    ASSERT_TRUE(m_frame->Create(nullptr, wxID_ANY, "scanprobe"));
  }
  // The free-space query belongs to the class and outlives the frame, and the one set below
  // captures its test's locals by reference. Clearing it keeps a later test from calling into a
  // dead stack frame.
  void TearDown() override {
    CScanprobeFrame::SetFreeSpaceQuery(nullptr);
    m_frame->Destroy();
    CGuiTest::TearDown();
  }
  // One profile object serves all tests. Its application name and registry key must be those the
  // frame reads from, or the values written here would not reach ReadSettings.
  static CProfile& Profile() {
    static CProfile profile = [] {
      CProfile p("Quillfile7");
      p.SetRegistryKey("Veltrasoft");
      return p;
    }();
    return profile;
  }
  // Write the profile values before calling this, since the frame works from what ReadSettings
  // last took in. It also starts the page count and numbering again, and clearing the records lets
  // a test count only the messages of its own pages.
  void Prepare() {
    m_frame->ReadSettings();
    m_frame->PrepareScan();
    platform::ui::ClearModalRecords();
  }
  // Plays the scanner library's part by passing the block handle as the message parameter. A reply
  // of 1 lets the scan go on and -1 stops it.
  LRESULT Send(HGLOBAL block) {
    return m_frame->OnScanPage(SCAN_PAGE, reinterpret_cast<LPARAM>(block));
  }
  // A folder of that name does not count as a page, which matters where a test puts a folder in
  // the place of 3.bmp.
  bool IsFile(int n) const {
    const std::string path = m_frame->OutputFolder() + "\\" + std::to_string(n) + ".bmp";
    const DWORD a = GetFileAttributes(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& r : ModalRecords()) texts.push_back(r.text);
    return texts;
  }

  CScanprobeFrame* m_frame = nullptr;
};

TEST_F(ScanprobeFrameTest, SettingsAndAFreshOutputFolder) {
  // Nothing stored: every value reads 0. A value of another type counts as
  // missing too.
  Profile().WriteProfileString("Browser", "ScanprobeMaxCount", "5");
  m_frame->ReadSettings();
  EXPECT_EQ(0, m_frame->ScanMode());
  EXPECT_EQ(0, m_frame->PageLimit());
  EXPECT_EQ(0, m_frame->RowAlignment());
  Profile().WriteProfileInt("Browser", "ScanprobeMode", 1);
  Profile().WriteProfileInt("Browser", "ScanprobeMaxCount", 7);
  Profile().WriteProfileInt("Browser", "KankyoPrintTimeoutBmp", 2);
  m_frame->ReadSettings();
  EXPECT_EQ(1, m_frame->ScanMode());
  EXPECT_EQ(7, m_frame->PageLimit());
  EXPECT_EQ(2, m_frame->RowAlignment());

  // Files and folders of an earlier run go; a missing folder is made.
  std::string data;
  ASSERT_TRUE(GetUserDataFolder(data));
  const std::string output = data + "scanout";
  CreateDirectory(output.c_str(), nullptr);
  CreateDirectory((output + "\\sub").c_str(), nullptr);
  // The handle is closed at once, because a file still held open without sharing could not be
  // deleted by PrepareScan.
  CloseHandle(CreateFile((output + "\\1.bmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  m_frame->PrepareScan();
  EXPECT_EQ(output, m_frame->OutputFolder());
  EXPECT_FALSE(IsFile(1));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributes((output + "\\sub").c_str()));
  // RemoveDirectory only removes an empty folder, so this step relies on the cleaning just
  // checked.
  RemoveDirectory(output.c_str());
  m_frame->PrepareScan();
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributes(output.c_str()));
}

// Three pages are sent for each limit. With room for 1, pages 2 and 3 are warned about, so 3 - 1 =
// 2 messages; with 0 there is no room at all and each of the 3 pages gets one.
TEST_F(ScanprobeFrameTest, PagesBeyondTheFolderRoomAreWarnedAndStillSaved) {
  for (int limit : {1, 0}) {
    SCOPED_TRACE(limit);
    Profile().WriteProfileInt("Browser", "ScanprobeMaxCount", limit);
    Prepare();
    // One answer is queued for each message expected.
    for (int i = 0; i < 3 - limit; ++i) ScriptMessageBox(IDOK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(1, Send(Page()));
    // The second round also ends at 3, not 6, because Prepare begins a new scan on the same frame.
    EXPECT_EQ(3, m_frame->PageCount());
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(IsFile(n)) << n;
    ASSERT_EQ(static_cast<size_t>(3 - limit), ModalRecords().size());
    EXPECT_SJIS_EQ("フォルダの登録上限を超えています。\n他のフォルダに移動してください。",
                   ModalRecords()[0].text);
    EXPECT_EQ("scanprobe", ModalRecords()[0].caption);
    // The window that is never shown stays hidden behind its messages.
    EXPECT_FALSE(gtk_widget_get_visible(m_frame->GetHandle()));
  }
}

TEST_F(ScanprobeFrameTest, FreeSpaceDecidesWhetherThePageIsSaved) {
  Profile().WriteProfileInt("Browser", "ScanprobeMaxCount", 10);
  Prepare();
  // The limit depends on the block's real size, so a spare page is measured first. It is never
  // sent and is therefore freed here.
  HGLOBAL probe = Page();
  const std::uint64_t size = GlobalSize(probe);
  GlobalFree(probe);
  // A null message means that no box may appear; otherwise exactly one must, with this text.
  struct Case {
    const char* name;
    bool readable;
    std::uint64_t free;
    LRESULT reply;
    const char* message;
  };
  const Case cases[] = {
      {"exactly enough", true, size + kSpare, 1, nullptr},
      {"one byte short", true, size + kSpare - 1, -1,
       "tmpの空き容量が不足しています。\n画像を保存できません。"},
      {"drive unreadable", false, 0, -1, "ﾄﾞﾗｲﾌﾞ情報が取得できませんでした。"},
  };
  // Carried across the cases: the first page is saved as 1.bmp, and the two refusals after it must
  // leave the count at 1 and 2.bmp absent.
  int saved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScanprobeFrame::SetFreeSpaceQuery([&](const std::string&, std::uint64_t* bytes) {
      *bytes = c.free;
      return c.readable;
    });
    platform::ui::ClearModalRecords();
    if (c.message) ScriptMessageBox(IDOK);
    EXPECT_EQ(c.reply, Send(Page()));
    if (c.reply == 1) ++saved;
    EXPECT_EQ(saved, m_frame->PageCount());
    if (saved > 0) {
      EXPECT_TRUE(IsFile(saved)) << saved;
    }
    EXPECT_FALSE(IsFile(saved + 1)) << saved + 1;
    if (c.message) {
      ASSERT_EQ(1u, ModalRecords().size());
      EXPECT_SJIS_EQ(c.message, ModalRecords()[0].text);
    } else {
      EXPECT_TRUE(ModalRecords().empty());
    }
  }
}

TEST_F(ScanprobeFrameTest, APageThatCannotBeWrittenIsNotCountedAndStopsTheScan) {
  Profile().WriteProfileInt("Browser", "ScanprobeMaxCount", 10);
  Prepare();
  EXPECT_EQ(1, Send(Page()));
  EXPECT_EQ(1, Send(Page()));
  // The next page's name is taken by a folder: its file cannot be made.
  const std::string blocker = m_frame->OutputFolder() + "\\3.bmp";
  ASSERT_TRUE(CreateDirectory(blocker.c_str(), nullptr));
  // The free space is enough here, so the one message expected is about the write.
  ScriptMessageBox(IDOK);
  EXPECT_EQ(-1, Send(Page()));
  EXPECT_EQ(2, m_frame->PageCount());
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("画像を保存できません。", ModalRecords()[0].text);
  EXPECT_TRUE(IsFile(1));
  EXPECT_TRUE(IsFile(2));
  // Nor is a block with no rows.
  RemoveDirectory(blocker.c_str());
  // With the folder gone the name 3.bmp is free again, so only the zero height can make this page
  // fail. The number is still 3 because the failed page was not counted.
  HGLOBAL empty = Page();
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(empty));
  header->biHeight = 0;
  GlobalUnlock(empty);
  ScriptMessageBox(IDOK);
  EXPECT_EQ(-1, Send(empty));
  EXPECT_EQ(2, m_frame->PageCount());
  EXPECT_FALSE(IsFile(3));
}

TEST_F(ScanprobeFrameTest, OtherCodesOnlyFreeTheirBlock) {
  Prepare();
  EXPECT_EQ(1, m_frame->OnScanPage(SCAN_FREE_BLOCK, reinterpret_cast<LPARAM>(Page())));
  EXPECT_EQ(1, m_frame->OnScanPage(SCAN_FREE_BLOCK, 0));
  for (WPARAM code : {SCAN_DONE, SCAN_CANCELLED, SCAN_ERROR})
    EXPECT_EQ(1, m_frame->OnScanPage(code, 0)) << code;
  // A page code without a block is no error: the reply is 1, with nothing counted and no message.
  EXPECT_EQ(1, Send(nullptr));
  EXPECT_EQ(0, m_frame->PageCount());
  EXPECT_TRUE(ModalRecords().empty());
}

}  // namespace
