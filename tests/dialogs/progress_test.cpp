// The progress dialogs: owner disabling, pumping, cancel while work runs,
// their texts; the refresh dialog driven by a real folder refresh; the
// encryption progress cancelled in the middle of a file.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "dialogs/dlg_bar_progress.h"
#include "dialogs/dlg_fileop_progress.h"
#include "dialogs/dlg_import_progress.h"
#include "dialogs/dlg_message_progress.h"
#include "dialogs/dlg_progress.h"
#include "dialogs/dlg_work_progress.h"
#include "dialogs/progress_sink_dialog.h"
#include "dialogs/refresh_dialog.h"
#include "docfiles/encrypted_file.h"
#include "platform/media/media.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "tests/dialogs/dialogs_testing.h"
#include "tests/support/temp_folder.h"

using namespace dlgtest;
using namespace resources::dlg;
using quillary::testing::RunUntil;
using quillary::testing::SaveScreenshot;

namespace {

class ProgressTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    m_frame = new wxFrame(nullptr, wxID_ANY, "owner", wxDefaultPosition, wxSize(400, 300));
    m_frame->Show();
  }
  wxFrame* m_frame = nullptr;
  quillary::testing::CTempFolder m_folder{"qprogress"};
};

std::string Text(CDialog& dialog, int id) { return U8(dialog.GetDlgItemText(id)); }

// What a press of the dialog's Cancel button sends.
void PostCancel(CDialog& dialog) {
  PostMessage(platform::ui::GetHwnd(&dialog), WM_COMMAND, IDCANCEL, 0);
}

TEST(ProgressPercent, FollowsTheRangeAndWrapsBeyondIt) {
  struct Case {
    int pos, low, high;
    const char* text;
  } cases[] = {{0, 0, 100, "0%"},    {100, 0, 100, "100%"}, {45, 0, 100, "45%"},
               {150, 0, 100, "50%"}, {10, 10, 20, "0%"},    {15, 10, 20, "50%"},
               {20, 10, 20, "100%"}, {5, 5, 5, "0%"},       {-50, -100, 0, "50%"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, FormatProgressPercent(c.pos, c.low, c.high)) << c.pos << " " << c.low;
  }
}

TEST_F(ProgressTest, DisablesItsOwnerShowsPercentAndReportsCancelOnce) {
  CDlgProgress progress;
  ASSERT_TRUE(progress.Create(m_frame));
  EXPECT_TRUE(progress.IsShown());
  EXPECT_FALSE(m_frame->IsEnabled());
  EXPECT_EQ("作業中です。", U8(platform::ui::FromWx(progress.GetTitle())));
  progress.SetRange(0, 100);
  progress.SetPos(0);
  EXPECT_EQ("0%", Text(progress, IDC_PROGRESS_PERCENT));
  progress.SetPos(100);
  EXPECT_EQ("100%", Text(progress, IDC_PROGRESS_PERCENT));
  progress.SetPos(45);
  EXPECT_EQ("45%", Text(progress, IDC_PROGRESS_PERCENT));
  progress.SetWindowText("更新中です。");
  Screenshot(&progress, "progress_603");

  // Escape, Enter and the button as the user gives them.
  progress.PressButton(IDCANCEL);
  EXPECT_TRUE(progress.IsShown());
  EXPECT_TRUE(progress.IsCancelled());
  EXPECT_FALSE(progress.IsCancelled());
  progress.PressButton(IDOK);
  EXPECT_TRUE(progress.IsShown());
  EXPECT_FALSE(progress.IsCancelled());
  PostCancel(progress);
  EXPECT_TRUE(progress.IsCancelled());

  progress.DestroyWindow();
  EXPECT_TRUE(m_frame->IsEnabled());
}

// Work that reports progress far more often than the screen changes: the
// event loop (with its idle pass over every window) runs at most 20 times a
// second, however often the position moves, yet it keeps running.
TEST_F(ProgressTest, ProgressPumpsAtMostTwentyTimesASecond) {
  CDlgImportProgress progress;
  progress.m_fileTotal = 1;
  ASSERT_TRUE(progress.Create(m_frame));
  int passes = 0;
  progress.Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
    ++passes;
    event.Skip();
  });
  quillary::testing::RunFor(60);
  passes = 0;
  const DWORD start = GetTickCount();
  DWORD elapsed = 0;
  for (int i = 0; elapsed < 300; ++i) {
    progress.SetPos(i % 101);
    progress.IsCancelled();
    elapsed = GetTickCount() - start;
  }
  // A pass gives a window up to two idle events (the loop's own and the
  // toolkit's idle source).
  EXPECT_LE(passes, 2 * (static_cast<int>(elapsed / 50) + 1)) << elapsed << " ms";
  EXPECT_GE(passes, 2) << elapsed << " ms";
  progress.DestroyWindow();
}

// A web page's shot runs the browser for seconds; while a progress dialog is
// up, the wait keeps its windows painting and its Cancel answered.
TEST_F(ProgressTest, WaitsForOutsideProgramsKeepTheProgressPainting) {
  const std::string browser = m_folder.Posix("browser");
  {
    std::ofstream script(browser);
    script << "#!/bin/sh\nsleep 0.6\n";
  }
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  const std::string page = m_folder.Posix("page.html");
  std::ofstream(page) << "<p>x</p>";
  setenv("QUILLARY_BROWSER", browser.c_str(), 1);

  CDlgImportProgress progress;
  progress.m_fileTotal = 1;
  ASSERT_TRUE(progress.Create(m_frame));
  int passes = 0;
  progress.Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
    ++passes;
    event.Skip();
  });
  quillary::testing::RunFor(60);
  passes = 0;
  platform::media::RgbImage shot;
  platform::media::ShootWebPage({page, 200, 200, 2000, {}}, shot);
  EXPECT_GE(passes, 4);
  progress.DestroyWindow();

  // Without a progress dialog the wait pumps nothing.
  passes = 0;
  auto* idle = new wxFrame(nullptr, wxID_ANY, "idle");
  idle->Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
    ++passes;
    event.Skip();
  });
  platform::media::ShootWebPage({page, 200, 200, 2000, {}}, shot);
  EXPECT_EQ(0, passes);
  idle->Destroy();
  unsetenv("QUILLARY_BROWSER");
}

// The owner takes input again when the last long command that took it goes,
// in whatever order they end; a command that holds it keeps it off.
TEST_F(ProgressTest, TheOwnerTakesInputAgainWhenTheLastHolderGoes) {
  {
    platform::ui::CInputOff command(m_frame);
    {
      CDlgWorkProgress work;
      ASSERT_TRUE(work.Create(m_frame));
      EXPECT_TRUE(work.HoldsOwnerInput());
    }  // the destructor ends the window
    EXPECT_FALSE(m_frame->IsEnabled());
  }
  EXPECT_TRUE(m_frame->IsEnabled());

  auto first = std::make_unique<CDlgWorkProgress>();
  auto second = std::make_unique<CDlgWorkProgress>();
  ASSERT_TRUE(first->Create(m_frame));
  ASSERT_TRUE(second->Create(m_frame));
  first.reset();
  EXPECT_FALSE(m_frame->IsEnabled());
  second.reset();
  EXPECT_TRUE(m_frame->IsEnabled());

  // A window a modal dialog or another program had disabled meanwhile is
  // given back all the same.
  {
    CDlgWorkProgress work;
    ASSERT_TRUE(work.Create(m_frame));
    m_frame->Enable();
    m_frame->Disable();
  }
  EXPECT_TRUE(m_frame->IsEnabled());

  {
    CDlgWorkProgress work;
    ASSERT_TRUE(work.Create(m_frame));
    work.SetMessage("検索中です。");
    work.SetRange32(0, 200000);
    work.SetPos(100000);
    EXPECT_EQ(100000, work.OffsetPos(50000));
    EXPECT_EQ("検索中です。", Text(work, IDC_WORK_MESSAGE));
    Screenshot(&work, "progress_607");
    work.PressButton(IDCANCEL);
    EXPECT_TRUE(work.IsCancelled());
  }
  EXPECT_TRUE(m_frame->IsEnabled());
}

TEST_F(ProgressTest, FileOperationLinesAndUnknownOperation) {
  CDlgFileOpProgress fileOp;
  ASSERT_TRUE(fileOp.Create(m_frame));
  const char* captions[] = {
      "複製", "回転", "コピー", "移動", "エクスポート", "追加", "ショートカット作成"};
  const char* lines[] = {"データの複製中...",         "画像の回転中...",
                         "データのコピー中...",       "データの移動中...",
                         "データのエクスポート中...", "検索履歴に追加中...",
                         "ショートカットを作成中..."};
  for (int op = 1; op <= 7; ++op) {
    fileOp.SetOperation(op);
    EXPECT_EQ(captions[op - 1], U8(platform::ui::FromWx(fileOp.GetTitle())));
    EXPECT_EQ(lines[op - 1], Text(fileOp, IDC_FILEOP_OPERATION));
  }
  fileOp.SetOperation(8);
  fileOp.SetOperation(0);
  EXPECT_EQ("ショートカット作成", U8(platform::ui::FromWx(fileOp.GetTitle())));
  fileOp.SetFileText("請求書ファイル.pdf", "3 ファイル中 1 ファイル目");
  EXPECT_EQ("請求書ファイル.pdf", Text(fileOp, IDC_FILEOP_FILE));
  Screenshot(&fileOp, "progress_3200");
  fileOp.SetFileText("", "");
  EXPECT_EQ("", Text(fileOp, IDC_FILEOP_COUNTER));
}

TEST_F(ProgressTest, ImportLinesByFileTotal) {
  CDlgImportProgress import;
  ASSERT_TRUE(import.Create(m_frame));
  import.SetFileName("見積書.pdf");  // total never set: 0
  EXPECT_EQ("0ファイル中の0ファイル目\n見積書.pdf をインポート中です。",
            Text(import, IDC_IMPORT_TEXT));
  import.m_fileTotal = 1;
  import.m_fileIndex = 1;
  import.SetFileName("見積書.pdf");
  EXPECT_EQ("見積書.pdf をインポート中です。", Text(import, IDC_IMPORT_TEXT));
  import.m_fileTotal = 3;
  import.m_fileIndex = 2;
  import.SetFileName2("の2頁目");
  EXPECT_EQ("3ファイル中の2ファイル目\n見積書.pdfの2頁目 をインポート中です。",
            Text(import, IDC_IMPORT_TEXT));
  import.SetText2(" の変換中です。");
  EXPECT_EQ("3ファイル中の2ファイル目\n見積書.pdf の変換中です。", Text(import, IDC_IMPORT_TEXT));
  import.SetPos(30);
  EXPECT_EQ("30%", Text(import, IDC_IMPORT_PERCENT));
  Screenshot(&import, "progress_3390");
  import.PressButton(IDCANCEL);
  EXPECT_TRUE(import.IsCancelled());
}

// The import's work starts as soon as its progress dialog is made, and the
// first file may keep the window from painting for a while: the dialog is
// on the screen, its text, bar and Cancel painted, when it is made.
TEST_F(ProgressTest, TheImportProgressIsPaintedWhenItIsMade) {
  CDlgImportProgress progress;
  progress.m_fileTotal = 2;
  int paints = 0;
  progress.Bind(wxEVT_PAINT, [&paints](wxPaintEvent& event) {
    ++paints;
    event.Skip();
  });
  ASSERT_TRUE(progress.Create(m_frame));
  // Nothing is pumped from here on, as while a file is read.
  EXPECT_GT(paints, 0);
  EXPECT_TRUE(progress.Painted());
  for (const int id : {IDC_IMPORT_TEXT, IDC_IMPORT_BAR, IDC_IMPORT_PERCENT, IDCANCEL}) {
    ASSERT_NE(nullptr, progress.GetDlgItem(id)) << id;
    EXPECT_TRUE(progress.GetDlgItem(id)->IsShownOnScreen()) << id;
  }
  // The Cancel button on the screen: its face and its drawn label, not one
  // blank colour.
  const wxImage button = quillary::testing::CaptureWindow(progress.GetDlgItem(IDCANCEL));
  ASSERT_TRUE(button.IsOk());
  std::set<unsigned> colours;
  for (int y = 0; y < button.GetHeight(); ++y)
    for (int x = 0; x < button.GetWidth(); ++x)
      colours.insert((button.GetRed(x, y) << 16) | (button.GetGreen(x, y) << 8) |
                     button.GetBlue(x, y));
  EXPECT_GE(colours.size(), 3u);
  progress.DestroyWindow();
}

// The first file's name reaches the screen with the text that names it,
// before the work on the file starts: a file that keeps the window from the
// event loop for a while leaves the name shown, not an empty line over the
// bar.
TEST_F(ProgressTest, TheImportLineIsOnTheScreenBeforeTheWorkGoesOn) {
  CDlgImportProgress progress;
  progress.m_fileTotal = 2;
  progress.m_fileIndex = 1;
  ASSERT_TRUE(progress.Create(m_frame));
  wxWindow* line = progress.GetDlgItem(IDC_IMPORT_TEXT);
  ASSERT_NE(nullptr, line);
  // Ink on the screen, read from the display without running the loop.
  const auto inkOnScreen = [line] {
    const wxImage shown = quillary::testing::CaptureScreen(line->GetScreenRect());
    int dark = 0;
    for (int y = 0; y < shown.GetHeight(); ++y)
      for (int x = 0; x < shown.GetWidth(); ++x) dark += shown.GetRed(x, y) < 128 ? 1 : 0;
    return dark;
  };
  EXPECT_EQ(0, inkOnScreen()) << "the line is empty before the first name";
  // Nothing is pumped from here on, as while a file is read.
  progress.SetFileName("見積書.pdf");
  EXPECT_GT(inkOnScreen(), 50);
  progress.DestroyWindow();
}

TEST_F(ProgressTest, MessageAndBarDialogsCannotBeCancelled) {
  CDlgMessageProgress message;
  ASSERT_TRUE(message.Create(m_frame));
  message.SetWindowText("バックアップ");
  message.SetMessage(0, "管理ファイルをバックアップしています。\nしばらくお待ちください。");
  message.SetMessage(1, "qx7.mdb");
  EXPECT_EQ("qx7.mdb", Text(message, IDC_MESSAGE_SUB));
  message.PressButton(IDCANCEL);  // hidden: nothing happens
  EXPECT_TRUE(message.IsShown());
  Screenshot(&message, "progress_10578");
  message.DestroyWindow();

  CDlgBarProgress bar;
  ASSERT_TRUE(bar.Create(m_frame));
  bar.SetWindowText("OCR準備中です。");
  bar.SetRange(0, 4);
  bar.SetPos(1);
  EXPECT_EQ("25%", Text(bar, IDC_PROGRESS_PERCENT));
  bar.PressButton(IDCANCEL);
  EXPECT_TRUE(bar.IsShown());
  EXPECT_FALSE(bar.IsCancelled());
  Screenshot(&bar, "progress_605");
}

// Encryption of a file of several chunks, cancelled at its first progress
// report: the result is the cancel code and no encrypted file is left.
TEST_F(ProgressTest, CancelDuringEncryptionLeavesNothingHalfDone) {
  const std::string dir = (std::filesystem::temp_directory_path() / "qdlgcrypt").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir + "/plain.bin", std::ios::binary);
    for (int i = 0; i < 1200000; ++i) out.put(static_cast<char>(i * 7));
  }
  const std::string source = "Z:" + dir + "\\plain.bin";
  std::string src = source, dst = "Z:" + dir + "\\locked.bin";
  for (char& c : src) c = c == '/' ? '\\' : c;
  for (char& c : dst) c = c == '/' ? '\\' : c;
  wxWindow* shown = nullptr;
  ProgressSinkFactory factory = [&](const char* caption) {
    auto sink = OpenProgressDialogSink(caption);
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* dialog = dynamic_cast<CDlgProgress*>(w); dialog && dialog->IsShown()) {
        shown = dialog;
        PostCancel(*dialog);
      }
    }
    return sink;
  };
  const int result = CryptDocumentFile(src.c_str(), dst.c_str(), "ひみつ", false, factory);
  EXPECT_EQ(CRYPT_CANCELLED, result);
  EXPECT_NE(nullptr, shown);
  EXPECT_FALSE(std::filesystem::exists(dir + "/locked.bin"));
  EXPECT_EQ(1200000u, std::filesystem::file_size(dir + "/plain.bin"));
  // Without a cancel the same run completes.
  EXPECT_EQ(0, CryptDocumentFile(src.c_str(), dst.c_str(), "ひみつ", false,
                                 [](const char* c) { return OpenProgressDialogSink(c); }));
  EXPECT_TRUE(std::filesystem::exists(dir + "/locked.bin"));
  std::filesystem::remove_all(dir);
}

}  // namespace

// A folder refresh through the filing store with the refresh dialog: the
// dialog shows itself when enough files are new, shows what it does, and a
// Cancel press stops the refresh.
class RefreshTest : public DesktopTest {};

TEST_F(RefreshTest, FolderRefreshShowsTheDialogAndStopsOnCancel) {
  TheFilingStore().SetHooks([] {
    FilingStoreHooks hooks;
    hooks.importFileToFolder = [](CDesktopDb* db, FolderRecord& folder, const std::string&,
                                  const std::string& name, LONG& count, int limit, int) {
      if (count >= limit) return true;
      ItemRecord item;
      const size_t dot = name.rfind('.');
      item.Title = name.substr(0, dot);
      item.Ext = name.substr(dot + 1);
      item.FolderNo = folder.FolderNo;
      (db ? *db : TheFilingStore().Db()).AddItem(item);
      ++count;
      return false;
    };
    return hooks;
  }());
  for (int i = 0; i < 6; ++i) MakeFile("書類" + std::to_string(i) + ".txt");
  auto* frame = new wxFrame(nullptr, wxID_ANY, "frame");
  frame->Show();
  const HWND frameHwnd = platform::ui::GetHwnd(frame);
  {
    EnableWindow(frameHwnd, FALSE);
    CDlgRefresh refresh;
    ASSERT_TRUE(refresh.Create(IDD_REFRESH, frame));
    refresh.SetTitle(platform::ui::ToWx("最新の情報に更新"));
    EXPECT_FALSE(refresh.IsVisible());
    FolderRecord folder = m_root;
    EXPECT_FALSE(TheFilingStore().SyncFolderWithDisk(&refresh, folder, 2));
    EXPECT_TRUE(refresh.IsVisible());
    EXPECT_NE("", U8(refresh.GetDlgItemText(IDC_REFRESH_TEXT)));
    Screenshot(&refresh, "refresh_3340");
    LONG count = 0;
    TheFilingStore().Db().CountFolderDocuments(m_root.FolderNo, &count);
    EXPECT_EQ(6, count);

    // Cancel pressed before the next refresh: it stops at its first question.
    for (int i = 0; i < 6; ++i) MakeFile("追加" + std::to_string(i) + ".txt");
    PostMessage(platform::ui::GetHwnd(&refresh), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(TheFilingStore().SyncFolderWithDisk(&refresh, folder, 2));
    TheFilingStore().Db().CountFolderDocuments(m_root.FolderNo, &count);
    EXPECT_LT(count, 12);
    EnableWindow(frameHwnd, TRUE);
    refresh.DestroyWindow();
  }
  EXPECT_TRUE(frame->IsEnabled());
  TheFilingStore().SetHooks({});
}

namespace {

// A click on Cancel through the X server while the work runs on the
// user-interface thread: the dialog's pumping delivers it, the work stops
// at its next question, and the pages done so far are all it did.
TEST_F(ProgressTest, MouseClickOnCancelStopsTheWork) {
  CDlgProgress progress;
  ASSERT_TRUE(progress.Create(m_frame));
  ASSERT_TRUE(quillary::testing::ShowAndActivate(&progress));
  wxWindow* cancel = progress.GetDlgItem(IDCANCEL);
  const wxPoint centre =
      cancel->ClientToScreen(wxPoint(cancel->GetSize().x / 2, cancel->GetSize().y / 2));
  progress.SetRange(0, 1000);
  int done = 0;
  wxUIActionSimulator user;
  for (int i = 0; i < 1000; ++i) {
    if (i == 10) {
      user.MouseMove(centre);
      user.MouseClick();
    }
    progress.SetPos(i);
    if (progress.IsCancelled()) break;
    ++done;
    wxMilliSleep(5);
  }
  EXPECT_GE(done, 10);
  EXPECT_LT(done, 1000);
  progress.DestroyWindow();
  EXPECT_TRUE(m_frame->IsEnabled());
}

}  // namespace

// The refresh dialog's Cancel acts on the press of the button.
TEST_F(RefreshTest, MousePressOnCancelIsSeenByTheNextQuestion) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "frame");
  frame->Show();
  CDlgRefresh refresh;
  ASSERT_TRUE(refresh.Create(IDD_REFRESH, frame));
  refresh.Show();
  ASSERT_TRUE(quillary::testing::ShowAndActivate(&refresh));
  wxWindow* cancel = refresh.GetDlgItem(IDCANCEL);
  wxUIActionSimulator user;
  user.MouseMove(cancel->ClientToScreen(wxPoint(cancel->GetSize().x / 2, cancel->GetSize().y / 2)));
  user.MouseDown();
  bool cancelled = false;
  for (int i = 0; i < 200 && !cancelled; ++i) {
    cancelled = refresh.IsCancelled();
    wxMilliSleep(5);
  }
  user.MouseUp();
  EXPECT_TRUE(cancelled);
  quillary::testing::RunFor(50);
  EXPECT_FALSE(refresh.IsCancelled());  // reported once
  refresh.DestroyWindow();
}
