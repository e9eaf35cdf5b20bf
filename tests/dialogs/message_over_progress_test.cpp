// Messages shown while a progress window is up, under a window manager as
// users run the program: the message stands on top of the program's
// windows in the window system's stacking order, above the progress
// window, takes a real click on its button, and carries its caption. A
// refused copy shows its progress window and its message as the program
// does; each other progress window meets a message asked for in one of
// the ways the program asks for one.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/time.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "dialogs/dlg_bar_progress.h"
#include "dialogs/dlg_fileop_progress.h"
#include "dialogs/dlg_import_progress.h"
#include "dialogs/dlg_message_progress.h"
#include "dialogs/dlg_progress.h"
#include "dialogs/dlg_work_progress.h"
#include "dialogs/progress_sink_dialog.h"
#include "dialogs/refresh_dialog.h"
#include "docfiles/doc_clipboard.h"
#include "docfiles/doc_transfer.h"
#include "docfiles/progress_sink.h"
#include "platform/ui/app.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/window_owner.h"
#include "platform/ui/wx_text.h"
#include "tests/dialogs/dialogs_testing.h"
#include "tests/e2e/x_input.h"

using namespace dlgtest;

namespace {

// The window system's id of a top-level window.
unsigned long WindowId(wxWindow* window) {
  const std::string name = platform::ui::WindowNameForOtherPrograms(platform::ui::GetHwnd(window));
  return name.empty() ? 0 : std::stoul(name);
}

// What a user meets when a message comes up: where it stands among the
// shown windows once the window manager has placed it, and whether a click
// on its button answers it. Works from a timer, which runs in the
// message's own loop.
class CUserAtMessage {
 public:
  // `shot`: the name of the screenshot taken when the message is placed.
  explicit CUserAtMessage(std::string shot) : m_shot(std::move(shot)) {
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
    m_timer.Start(100);
  }

  bool seen = false;
  wxString caption;
  wxString text;
  bool onTop = false;          // the message is the top shown window
  bool progressBelow = false;  // and the progress window is shown below it
  std::string stacking;        // the shown windows' titles, lowest first
  // Once the message is over: it went at the click on its button.
  bool AnsweredByClick() const { return m_clickedAt && !m_ended; }

 private:
  static wxDialog* ShownMessage() {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<wxDialog*>(window);
      if (dialog && dialog->IsModal() && dialog->IsShownOnScreen()) return dialog;
    }
    return nullptr;
  }
  static long long Now() { return wxGetLocalTimeMillis().GetValue(); }

  void Look() {
    wxDialog* box = ShownMessage();
    if (!box) return;
    if (!m_seenAt) {
      seen = true;
      caption = box->GetTitle();
      for (wxWindow* child : box->GetChildren())
        if (auto* label = dynamic_cast<wxStaticText*>(child)) text += label->GetLabel();
      m_seenAt = Now();
      return;
    }
    // The window manager places and stacks a new window within moments.
    if (!m_clickedAt && Now() - m_seenAt >= 800) {
      ReadStacking(WindowId(box));
      SaveScreen();
      auto* ok = dynamic_cast<wxButton*>(box->FindWindow(IDOK));
      if (!ok) {
        End(box);
        return;
      }
      const wxRect button = ok->GetScreenRect();
      m_x.MoveTo(button.x + button.width / 2, button.y + button.height / 2);
      wxMilliSleep(100);
      m_x.Button(1, true);
      wxMilliSleep(50);
      m_x.Button(1, false);
      m_clickedAt = Now();
      return;
    }
    // The click went elsewhere (to a window over the message): ended here
    // so that the test goes on.
    if (m_clickedAt && Now() - m_clickedAt >= 3000) End(box);
  }

  void ReadStacking(unsigned long box) {
    const auto windows = m_x.ShownWindows();
    int boxPlace = -1, progressPlace = -1;
    for (int i = 0; i < static_cast<int>(windows.size()); ++i) {
      stacking += (i ? " | " : "") + windows[i].title;
      if (windows[i].id == box) {
        boxPlace = i;
      } else if (windows[i].title != "owner") {
        progressPlace = i;
      }
    }
    onTop = boxPlace >= 0 && boxPlace == static_cast<int>(windows.size()) - 1;
    progressBelow = progressPlace >= 0 && progressPlace < boxPlace;
  }

  // The whole screen, for a person to look at.
  void SaveScreen() const {
    const wxImage screen =
        quillary::testing::CaptureScreen(wxRect(wxPoint(0, 0), wxGetDisplaySize()));
    std::filesystem::create_directories("screenshots/message_over_progress");
    if (screen.IsOk())
      screen.SaveFile("screenshots/message_over_progress/" + m_shot + ".png", wxBITMAP_TYPE_PNG);
  }

  void End(wxDialog* box) {
    m_ended = true;
    box->EndModal(IDOK);
  }

  std::string m_shot;
  e2e::CXInput m_x;
  wxTimer m_timer;
  long long m_seenAt = 0;
  long long m_clickedAt = 0;
  bool m_ended = false;
};

class MessageOverProgressTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_TRUE(e2e::CXInput().Usable()) << "the display has no XTest extension";
    // The owner of the progress windows, as the program's main window.
    m_frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(100, 100), wxSize(700, 500));
    m_app.m_pMainWnd = m_frame;
    ASSERT_TRUE(quillary::testing::ShowAndActivate(m_frame));
    quillary::testing::RunFor(500);
    // As users run the program: the windows are shown, nothing scripted.
    platform::ui::DisableModalScripting();
  }
  void TearDown() override {
    m_app.m_pMainWnd = nullptr;
    DesktopTest::TearDown();
  }

  // Expects what a user needs of the message `user` met.
  static void ExpectAnswerable(const CUserAtMessage& user, const char* caption,
                               const std::string& what) {
    ASSERT_TRUE(user.seen) << what;
    EXPECT_EQ(platform::ui::ToWx(caption), user.caption) << what;
    EXPECT_TRUE(user.onTop) << what << ": the message is not the top window: " << user.stacking;
    EXPECT_TRUE(user.progressBelow) << what << ": no progress window below it: " << user.stacking;
    EXPECT_TRUE(user.AnsweredByClick()) << what << ": the message did not take the click";
  }

  CWinApp m_app{"Quillary"};
  wxFrame* m_frame = nullptr;
};

// A copy refused for its name (a document of a folder copied into the
// desktop's root under the name of the database engine's file beside the
// desktop's database): the message comes while the copy's progress window
// is up, above it, and takes the click; then the main window takes input
// again, and nothing was copied.
TEST_F(MessageOverProgressTest, ARefusedCopyIsAnsweredAboveItsProgressWindow) {
  std::filesystem::create_directories(Px("sub"));
  std::ofstream(Px("sub") + "/qx7.mdb-wal", std::ios::binary) << "the user's";
  FolderRecord sub;
  sub.Path = "sub";
  sub.NodeKind = (KIND_LOCAL_DESKTOP & NODE_PLACE_MASK) | NODE_GROUP_FOLDERS | NODE_LEVEL_FOLDER;
  sub.RegistrationNo = m_root.RegistrationNo;
  ASSERT_EQ(0, TheFilingStore().FindFolderByPath(nullptr, sub, false));
  ItemRecord item;
  item.Title = "qx7";
  item.Ext = "mdb-wal";
  item.ItemType = 4;
  item.FolderNo = sub.FolderNo;
  ASSERT_TRUE(Db().AddItem(item));
  DocumentClipboardEntry entry;
  entry.NodeKind = KIND_LOCAL_DESKTOP;
  entry.DesktopFolder = WinDir();
  entry.Path = "sub";
  entry.Title = "qx7";
  entry.Ext = "mdb-wal";

  InstallProgressDialogSinks();
  {
    CUserAtMessage user("refused_copy");
    TransferDroppedDocuments(TheFilingStore(), DOC_OP_COPY, m_root, {entry});
    ExpectAnswerable(user, "コピー", "the refused copy");
    EXPECT_EQ(platform::ui::ToWx("ファイル名「 qx7.mdb-wal 」はこのフォルダでは使えません。\n"
                                 "処理を中止します。"),
              user.text);
  }
  SetFileOpProgressFactory(nullptr);
  SetProgressSinkFactory(nullptr);
  EXPECT_FALSE(std::filesystem::exists(Px("qx7.mdb-wal")));
  EXPECT_TRUE(std::filesystem::exists(Px("sub") + "/qx7.mdb-wal"));
  EXPECT_TRUE(m_frame->IsEnabled());
}

// Every other progress window, as its commands make it, with a message
// asked for with no owner (also after the main window was brought to the
// front), with the main window as owner, or as the application's message.
TEST_F(MessageOverProgressTest, EveryProgressWindowHasItsMessagesAboveIt) {
  enum class Ask { NoOwner, MainWindowInFront, MainWindow, Application };
  // A progress window as its commands make it: with no parent (over the
  // main window) or over the main window named.
  const auto create = [](CProgressDialogBase* dialog, wxWindow* parent) {
    EXPECT_TRUE(dialog->Create(parent));
    return std::unique_ptr<CDialog>(dialog);
  };
  const struct {
    const char* what;
    const char* shot;
    std::function<std::unique_ptr<CDialog>(wxWindow* frame)> show;
    Ask ask;
  } cases[] = {
      {"an encryption's progress", "encryption",
       [&](wxWindow*) { return create(new CDlgProgress, nullptr); }, Ask::NoOwner},
      {"a duplicate's progress", "duplicate",
       [&](wxWindow*) { return create(new CDlgFileOpProgress, nullptr); }, Ask::MainWindowInFront},
      {"an import's progress", "import",
       [&](wxWindow* frame) { return create(new CDlgImportProgress, frame); }, Ask::Application},
      {"a search's progress", "search",
       [&](wxWindow*) { return create(new CDlgWorkProgress, nullptr); }, Ask::MainWindow},
      {"the backup's progress", "backup",
       [&](wxWindow*) { return create(new CDlgMessageProgress, nullptr); }, Ask::NoOwner},
      {"the recognition's preparation", "recognition",
       [&](wxWindow* frame) { return create(new CDlgBarProgress, frame); }, Ask::MainWindow},
      {"the folder tree's reading", "tree",
       [](wxWindow* frame) {
         auto dialog = std::make_unique<CDlgRefresh>();
         ShowTreeReadingProgress(*dialog, frame);
         return std::unique_ptr<CDialog>(std::move(dialog));
       },
       Ask::NoOwner},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CDialog> progress = c.show(m_frame);
    quillary::testing::RunFor(500);
    CUserAtMessage user(c.shot);
    switch (c.ask) {
      case Ask::NoOwner:
        MessageBox(nullptr, "処理を中止します。", "確認", MB_OK);
        break;
      case Ask::MainWindowInFront:
        SetForegroundWindow(platform::ui::GetHwnd(m_frame));
        MessageBox(nullptr, "処理を中止します。", "確認", MB_OK);
        break;
      case Ask::MainWindow:
        MessageBox(platform::ui::GetHwnd(m_frame), "処理を中止します。", "確認", MB_OK);
        break;
      case Ask::Application:
        AfxMessageBox("処理を中止します。");
        break;
    }
    ExpectAnswerable(user, c.ask == Ask::Application ? "Quillary" : "確認", c.what);
    progress.reset();
    quillary::testing::RunFor(300);
  }
}

}  // namespace
