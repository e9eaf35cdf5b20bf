// Message boxes, template dialogs with data exchange, toolkit dialogs and
// modeless dialogs, all through the modal hook.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/ipc/ipc.h"
#include "platform/ui/app.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/paint_hold.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "platform/win/winerror.h"
#include "resources/demo/demo.h"
#include "tests/platform/ui/demo/demo_windows.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using namespace resources::demo;
using platform::ui::ModalKind;
using platform::ui::ModalRecords;
using platform::ui::ScriptDialog;
using platform::ui::ScriptMessageBox;
using platform::ui::ToWx;
using quillary::testing::RunUntil;

class Dialogs : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    platform::ui::SetResourceModule(&resources::DemoResources());
    m_frame = new CDemoFrame;
    ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME));
    ASSERT_TRUE(RunUntil([&] { return m_frame->m_startupDone; }));
    m_frame->m_log.clear();
  }

  CDemoFrame* m_frame = nullptr;
};

TEST_F(Dialogs, AScriptedMessageBoxReturnsTheScriptedAnswerAndIsRecorded) {
  CWinApp app;  // its name is the caption of the application's boxes
  const HWND frame = m_frame->GetSafeHwnd();
  const struct {
    HWND owner;
    const char* caption;  // null: the application's box
    UINT type;
    int answer;
    const char* shownCaption;
  } cases[] = {
      {frame, "確認", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO, "確認"},
      {nullptr, nullptr, MB_OK | MB_ICONSTOP, IDOK, "エラー"},
      {frame, "再試行", MB_RETRYCANCEL | MB_ICONEXCLAMATION, IDRETRY, "再試行"},
      {nullptr, "", MB_YESNOCANCEL, IDCANCEL, ""},
  };
  for (const auto& c : cases) {
    platform::ui::ClearModalRecords();
    ScriptMessageBox(c.answer);
    EXPECT_EQ(c.answer,
              MessageBox(c.owner, "ファイル「見積書.xls」を削除しますか？", c.caption, c.type));
    ASSERT_EQ(1u, ModalRecords().size());
    const auto& r = ModalRecords()[0];
    EXPECT_EQ(ModalKind::MessageBox, r.kind);
    EXPECT_SJIS_EQ(c.shownCaption, r.caption);
    EXPECT_SJIS_EQ("ファイル「見積書.xls」を削除しますか？", r.text);
    EXPECT_EQ(c.type & MB_ICONMASK, r.icon);
    EXPECT_EQ(c.type, r.type);
    EXPECT_EQ(c.owner, r.owner);
    EXPECT_TRUE(r.scripted);
  }

  // The application's box: the application's name, its active window.
  platform::ui::ClearModalRecords();
  ScriptMessageBox(IDNO);
  m_frame->ProcessCommand(ID_SHOW_MESSAGE);
  EXPECT_EQ(std::vector<std::string>{"answer:7"}, m_frame->m_log);
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("QuillaryDemo", ModalRecords()[0].caption);
  EXPECT_EQ(MB_ICONQUESTION, ModalRecords()[0].icon);
}

int g_answer;

TEST_F(Dialogs, AnUnscriptedModalWindowFailsTheTestAtOnce) {
  // No script: the test fails and the box gets its least harmful answer.
  EXPECT_NONFATAL_FAILURE(
      g_answer = MessageBox(nullptr, "上書きしますか？", "確認", MB_YESNOCANCEL),
      "unscripted modal window (no script for this message box)");
  EXPECT_EQ(IDCANCEL, g_answer);
  EXPECT_NONFATAL_FAILURE(g_answer = MessageBox(nullptr, "続けますか？", "確認", MB_YESNO),
                          "unscripted modal window");
  EXPECT_EQ(IDNO, g_answer);

  // A script of another kind stays for the window it was meant for.
  ScriptDialog(IDD_SETTINGS, {}, IDCANCEL);
  EXPECT_NONFATAL_FAILURE(g_answer = MessageBox(nullptr, "テキスト", "確認", MB_OK),
                          "the next script is for a dialog");
  EXPECT_EQ(1u, platform::ui::PendingModalScripts());
  m_frame->ProcessCommand(ID_SETTINGS);

  // An answer the box does not offer is a fault of the script.
  ScriptMessageBox(IDYES);
  EXPECT_NONFATAL_FAILURE(g_answer = MessageBox(nullptr, "完了しました。", "情報", MB_OK),
                          "is not a button of the message box");
  EXPECT_EQ(IDOK, g_answer);

  // Toolkit dialogs meet the same hook.
  EXPECT_NONFATAL_FAILURE(
      {
        wxMessageDialog box(nullptr, "text");
        g_answer = box.ShowModal();
      },
      "unscripted modal window (no script for this toolkit dialog)");
  EXPECT_EQ(wxID_CANCEL, g_answer);
}

// A shown box is wide enough for its whole caption, even for a short text.
TEST_F(Dialogs, AMessageBoxShowsItsWholeCaption) {
  platform::ui::DisableModalScripting();
  const wxString caption = ToWx("アプリケーションの起動");
  int boxWidth = 0, captionWidth = 0;
  wxTimer closer;
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* box = dynamic_cast<wxDialog*>(window);
      if (!box || !box->IsModal() || box->GetTitle() != caption) continue;
      boxWidth = box->GetSize().x;
      wxFont bold = box->GetFont().Bold();
      int height = 0;
      box->GetTextExtent(caption, &captionWidth, &height, nullptr, nullptr, &bold);
      quillary::testing::SaveScreenshot(box, "message_box_caption");
      box->EndModal(IDOK);
      closer.Stop();
    }
  });
  closer.Start(100);
  EXPECT_EQ(IDOK, MessageBox(nullptr, "起動できません", "アプリケーションの起動",
                             MB_OK | MB_ICONEXCLAMATION));
  EXPECT_GT(captionWidth, 0);
  // The caption and the title bar's picture and buttons fit.
  EXPECT_GE(boxWidth, captionWidth + 100);
}

// A box is centred over the window it belongs to, never in a corner of the
// screen: over its owner while the owner is shown, over the main window
// when the owner is hidden (a program whose only window is never shown, as
// the scan program's) or when it has none, and over the screen when no
// window of the program is shown.
TEST_F(Dialogs, AMessageBoxIsCentredOverAShownWindowOrTheScreen) {
  platform::ui::DisableModalScripting();
  CWinApp app;
  const wxRect usable = wxDisplay(0u).GetClientArea();
  m_frame->SetSize(700, 500, 420, 300);
  auto* hidden = new wxFrame(nullptr, wxID_ANY, "hidden", wxPoint(0, 0), wxSize(300, 200));
  struct Case {
    const char* name;
    wxWindow* owner;
    wxWindow* main;
    bool frameShown;
  } cases[] = {
      {"a shown owner", m_frame, nullptr, true},
      {"a hidden owner, the main window shown", hidden, m_frame, true},
      {"no owner, the main window shown", nullptr, m_frame, true},
      {"a hidden owner, no window shown", hidden, nullptr, false},
      {"a hidden owner, the main window hidden", hidden, hidden, false},
  };
  for (const Case& c : cases) {
    app.m_pMainWnd = c.main;
    m_frame->Show(c.frameShown);
    wxRect placed;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxWindow* window : wxTopLevelWindows) {
        auto* box = dynamic_cast<wxDialog*>(window);
        if (!box || !box->IsModal()) continue;
        placed = box->GetScreenRect();
        box->EndModal(IDOK);
        closer.Stop();
      }
    });
    closer.Start(100);
    EXPECT_EQ(IDOK, MessageBox(platform::ui::GetHwnd(c.owner), "スキャナドライバが見つかりませんでした。",
                               "スキャン", MB_OK | MB_ICONERROR));
    const wxRect over = c.frameShown ? m_frame->GetScreenRect() : usable;
    const wxPoint centre(placed.x + placed.width / 2, placed.y + placed.height / 2);
    const wxPoint wanted(over.x + over.width / 2, over.y + over.height / 2);
    EXPECT_NEAR(wanted.x, centre.x, 2) << c.name;
    EXPECT_NEAR(wanted.y, centre.y, 2) << c.name;
  }
  app.m_pMainWnd = nullptr;
  hidden->Destroy();
}

wxStaticText* TextOf(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) return text;
    if (wxStaticText* text = TextOf(child)) return text;
  }
  return nullptr;
}

// `window`'s rectangle in the area its parent shows or scrolls to, up to
// the top-level window: no part of it is cut off.
bool WholeInItsParents(wxWindow* window, std::string* why) {
  for (wxWindow* w = window; !w->IsTopLevel(); w = w->GetParent()) {
    wxWindow* parent = w->GetParent();
    wxRect rect = w->GetRect();
    wxSize area = parent->GetClientSize();
    if (auto* scrolled = dynamic_cast<wxScrollHelper*>(parent)) {
      rect.SetPosition(scrolled->CalcUnscrolledPosition(rect.GetPosition()));
      if (parent->GetVirtualSize().y > area.y && !parent->HasScrollbar(wxVERTICAL)) {
        *why = "a text taller than its area without a scroll bar";
        return false;
      }
      area.y = std::max(area.y, parent->GetVirtualSize().y);
    }
    if (!wxRect(area).Contains(rect)) {
      *why = "cut off by its parent";
      return false;
    }
  }
  return true;
}

wxString WithoutSpaces(const wxString& text) {
  wxString out;
  for (wxUniChar c : text) {
    if (c != ' ' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Every line of a shown box's text is drawn whole, however long: the box
// wraps long lines (Japanese text and paths without spaces too) so that it
// fits the screen's usable area, its text's label gets the whole height it
// needs at the width it was given (a box taller than the screen scrolls its
// text), nothing of the text is dropped, and the buttons are inside the box.
TEST_F(Dialogs, AMessageBoxShowsEveryLineOfItsTextWhole) {
  platform::ui::DisableModalScripting();
  std::string japanesePath = "/home/taro/";
  while (japanesePath.size() < 600) japanesePath += "とても長い名前のフォルダ/";
  japanesePath += "取り込み.eps";
  std::string asciiPath = "/home/taro/";
  while (asciiPath.size() < 296) asciiPath += "scans_of_2024/";
  asciiPath.resize(296);
  asciiPath += ".eps";
  std::string longJapanese;
  for (int i = 0; i < 12; ++i) longJapanese += "読み込みに時間がかかりすぎるため";
  longJapanese += "。";
  std::string english;
  for (int i = 0; i < 30; ++i) english += "The file could not be read in time. ";
  std::string manyLines;
  for (int i = 1; i <= 150; ++i) manyLines += "行 " + std::to_string(i) + "\n";
  manyLines += "最後の行";
  const struct {
    const char* name;
    std::string text;
    UINT type;
  } cases[] = {
      {"short", "起動できません", MB_OK | MB_ICONEXCLAMATION},
      {"long_japanese", longJapanese, MB_OK},
      {"ascii_path", asciiPath, MB_YESNOCANCEL | MB_ICONQUESTION},
      {"long_then_short",
       "ファイル「" + japanesePath +
           "」は読み込みに時間がかかりすぎるため、読み込みを中止しました。\n"
           "処理を中断します。\nもう一度お試しください。",
       MB_OK | MB_ICONSTOP},
      {"english", english + "\nTry again.", MB_OKCANCEL | MB_ICONASTERISK},
      {"many_lines", manyLines, MB_OK | MB_ICONEXCLAMATION},
  };
  const wxString caption = ToWx("読み込み");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool measured = false;
    wxRect box, screen;
    std::string why;
    wxString shownText;
    std::vector<wxRect> buttons;
    wxSize client, labelAllocated, labelMinimum;
    int labelNeeds = 0;
    bool labelWhole = false;
    int ticks = 0;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (!dialog || !dialog->IsModal() || dialog->GetTitle() != caption) continue;
        wxStaticText* label = TextOf(dialog);
        if (!label) {
          why = "no text";
        } else if (!gtk_widget_get_mapped(label->GetHandle())) {
          why = "the text was not shown";
          if (++ticks < 300) return;  // not laid out yet
        } else {
          measured = true;
          why.clear();
          GtkWidget* widget = label->GetHandle();
          GtkAllocation allocation;
          gtk_widget_get_allocation(widget, &allocation);
          labelAllocated = wxSize(allocation.width, allocation.height);
          int minimum = 0, natural = 0;
          gtk_widget_get_preferred_width(widget, &minimum, &natural);
          labelMinimum.x = minimum;
          gtk_widget_get_preferred_height_for_width(widget, allocation.width, &minimum, &natural);
          labelNeeds = minimum;
          labelWhole = WholeInItsParents(label, &why);
          shownText = label->GetLabel();
        }
        box = dialog->GetScreenRect();
        client = dialog->GetClientSize();
        screen = wxDisplay(dialog).GetClientArea();
        for (wxWindow* child : dialog->GetChildren()) {
          if (dynamic_cast<wxButton*>(child)) buttons.push_back(child->GetRect());
        }
        quillary::testing::SaveScreenshot(dialog, std::string("message_box_") + c.name);
        dialog->EndModal(IDOK);
        closer.Stop();
      }
    });
    closer.Start(100);
    MessageBox(nullptr, c.text.c_str(), "読み込み", c.type);
    ASSERT_TRUE(measured) << why;
    EXPECT_TRUE(screen.Contains(box))
        << "box " << box.x << "," << box.y << " " << box.width << "x" << box.height << " on "
        << screen.width << "x" << screen.height;
    // Every character of the text, in its order.
    EXPECT_EQ(WithoutSpaces(ToWx(c.text)), WithoutSpaces(shownText));
    // No part too wide for the label, and all its lines in its height.
    EXPECT_LE(labelMinimum.x, labelAllocated.x);
    EXPECT_LE(labelNeeds, labelAllocated.y)
        << "width " << labelAllocated.x << ": the last lines are cut off";
    EXPECT_TRUE(labelWhole) << why;
    EXPECT_FALSE(buttons.empty());
    for (const wxRect& button : buttons) EXPECT_TRUE(wxRect(client).Contains(button));
  }
}

// A window whose painting is held while its layout changes paints again as
// soon as a message box comes over it (a window held from painting stays
// black or shows what was over it), for good: the holds that end later end
// nothing more, and a hold of another top-level window stays.
TEST_F(Dialogs, AMessageBoxEndsThePaintHoldsOfItsWindowForGood) {
  platform::ui::DisableModalScripting();
  wxFrame* other = new wxFrame(nullptr, wxID_ANY, "other");
  {
    platform::ui::CPaintHold frameHold(m_frame);
    auto child = std::make_unique<platform::ui::CPaintHold>(
        m_frame->GetChildren().empty() ? m_frame : m_frame->GetChildren()[0]);
    platform::ui::CPaintHold otherHold(other);
    ASSERT_TRUE(m_frame->IsFrozen());
    bool frozenWhileShown = true;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxWindow* window : wxTopLevelWindows) {
        auto* box = dynamic_cast<wxDialog*>(window);
        if (!box || !box->IsModal()) continue;
        frozenWhileShown = m_frame->IsFrozen();
        box->EndModal(IDOK);
        closer.Stop();
      }
    });
    closer.Start(100);
    EXPECT_EQ(IDOK, MessageBox(platform::ui::GetHwnd(m_frame), "x", "y", MB_OK));
    EXPECT_FALSE(frozenWhileShown);
    EXPECT_FALSE(m_frame->IsFrozen());
    EXPECT_FALSE(frameHold.Holds());
    EXPECT_FALSE(platform::ui::PaintHeld(m_frame));
    EXPECT_TRUE(otherHold.Holds());
    EXPECT_TRUE(other->IsFrozen());
    child.reset();
  }
  // Ending them changed nothing; the other window's hold ended with it.
  EXPECT_FALSE(m_frame->IsFrozen());
  EXPECT_FALSE(other->IsFrozen());
  other->Destroy();
}

TEST_F(Dialogs, AScriptFillsADialogByControlIdAndClosesIt) {
  const struct {
    int closeWith;
    const char* name;
    int count;
  } cases[] = {
      {IDOK, "山田　太郎", 12}, {IDCANCEL, "山田　太郎", 12},  // unchanged by the cancelled run
  };
  for (const auto& c : cases) {
    platform::ui::ClearModalRecords();
    ScriptDialog(IDD_SETTINGS,
                 {{IDC_NAME, "山田　太郎"},
                  {IDC_COUNT, c.closeWith == IDOK ? "12" : "99"},
                  {IDC_GRADIENT, "0"},
                  {IDC_VIEW_LIST, "1"},
                  {IDC_SORT, "参照日順"}},
                 c.closeWith);
    m_frame->ProcessCommand(ID_SETTINGS);
    EXPECT_SJIS_EQ(c.name, m_frame->m_name);
    EXPECT_EQ(c.count, m_frame->m_count);
    EXPECT_EQ(0, m_frame->m_showGradient);
    EXPECT_EQ(1, m_frame->m_viewKind);
    EXPECT_EQ(2, m_frame->m_sort);
    ASSERT_EQ(1u, ModalRecords().size());
    const auto& r = ModalRecords()[0];
    EXPECT_EQ(ModalKind::TemplateDialog, r.kind);
    EXPECT_EQ(IDD_SETTINGS, r.templateId);
    EXPECT_SJIS_EQ("環境設定", r.caption);
    EXPECT_EQ(m_frame->GetSafeHwnd(), r.owner);
    EXPECT_EQ(c.closeWith, r.result);
  }
}

TEST_F(Dialogs, DataExchangeShowsTheMembersAndRefusesANonNumber) {
  ScriptDialog(IDD_SETTINGS, [](CDialog& dlg) {
    // What the members put into the controls.
    EXPECT_SJIS_EQ("サンプル", dlg.GetDlgItemText(IDC_NAME));
    EXPECT_SJIS_EQ("10", dlg.GetDlgItemText(IDC_COUNT));
    EXPECT_TRUE(dynamic_cast<wxCheckBox*>(dlg.GetDlgItem(IDC_GRADIENT))->GetValue());
    EXPECT_TRUE(dynamic_cast<wxRadioButton*>(dlg.GetDlgItem(IDC_VIEW_THUMBS))->GetValue());
    EXPECT_SJIS_EQ("タイトル順", dlg.GetDlgItemText(IDC_SORT));
    // Not a number: a box, and the dialog stays open.
    dlg.FillControl(IDC_COUNT, "１２");
    ScriptMessageBox(IDOK);
    dlg.PressButton(IDOK);
    EXPECT_FALSE(dlg.IsDialogEnded());
    dlg.FillControl(IDC_COUNT, " 7 ");
    return IDOK;
  });
  m_frame->ProcessCommand(ID_SETTINGS);
  EXPECT_EQ(7, m_frame->m_count);
  ASSERT_EQ(2u, ModalRecords().size());
  EXPECT_EQ(ModalKind::TemplateDialog, ModalRecords()[0].kind);
  EXPECT_EQ(IDOK, ModalRecords()[0].result);
  EXPECT_SJIS_EQ("整数を入力してください。", ModalRecords()[1].text);
  EXPECT_EQ(MB_ICONEXCLAMATION, ModalRecords()[1].icon);
}

// Binds controls its template does not have, or has of another class.
class CDlgWrongBinding : public CDialog {
 public:
  explicit CDlgWrongBinding(int variant) : CDialog(IDD_SETTINGS), m_variant(variant) {}

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    if (m_variant == 0) DDX_Text(pDX, 1234, m_text);
    if (m_variant == 1) DDX_Control(pDX, IDC_NAME, m_check);
  }

 private:
  int m_variant;
  std::string m_text;
  wxCheckBox* m_check = nullptr;
};

TEST_F(Dialogs, ABindingTheTemplateCannotSatisfyFailsAtFirstUse) {
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptDialog(IDD_SETTINGS, {}, IDCANCEL);
        CDlgWrongBinding dlg(0);
        dlg.DoModal();
      },
      "the template has no control 1234");
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptDialog(IDD_SETTINGS, {}, IDCANCEL);
        CDlgWrongBinding dlg(1);
        dlg.DoModal();
      },
      "control 1001 is a wxTextCtrl");
  EXPECT_NONFATAL_FAILURE(
      {
        CDialog missing(4040);
        g_answer = static_cast<int>(missing.DoModal());
      },
      "dialog template 4040 is not in resource module demo");
  EXPECT_EQ(-1, g_answer);
}

TEST_F(Dialogs, TemplatesBuildControlsByIdInDialogUnits) {
  ScriptDialog(IDD_SETTINGS, [](CDialog& dlg) {
    EXPECT_EQ(dlg.ConvertDialogToPixels(wxSize(177, 133)), dlg.GetClientSize());
    EXPECT_NE(nullptr, dynamic_cast<wxTextCtrl*>(dlg.GetDlgItem(IDC_NAME)));
    EXPECT_NE(nullptr, dynamic_cast<wxChoice*>(dlg.GetDlgItem(IDC_SORT)));
    auto* ok = dynamic_cast<wxButton*>(dlg.GetDlgItem(IDOK));
    EXPECT_NE(nullptr, ok);
    EXPECT_EQ(ok, dlg.GetDefaultItem());
    EXPECT_EQ(ToWx("キャンセル"), dlg.GetDlgItem(IDCANCEL)->GetLabel());
    // Mnemonics stay in the label and leave the shown text.
    auto* label = dynamic_cast<wxStaticText*>(dlg.GetDlgItem(1000));
    EXPECT_EQ(ToWx("名前(&N):"), label->GetLabel());
    EXPECT_EQ(ToWx("名前(N):"), label->GetLabelText());
    // Positions in dialog units of the template's font.
    const wxRect place = dlg.GetDlgItem(IDC_NAME)->GetRect();
    EXPECT_EQ(dlg.ConvertDialogToPixels(wxPoint(50, 7)), place.GetPosition());
    // A control of a class of the dialog's own takes the template's place
    // and id; data exchange then reaches it.
    auto* own = new wxTextCtrl(&dlg, wxID_ANY, ToWx("独自"));
    EXPECT_EQ(own, dlg.ReplaceDlgItem(IDC_NAME, own));
    EXPECT_EQ(own, dlg.GetDlgItem(IDC_NAME));
    EXPECT_EQ(place, own->GetRect());
    EXPECT_SJIS_EQ("独自", dlg.GetDlgItemText(IDC_NAME));
    return IDCANCEL;
  });
  CDlgDemoSettings dlg(m_frame);
  EXPECT_EQ(IDCANCEL, dlg.DoModal());
}

TEST_F(Dialogs, ToolkitDialogsFollowTheirScripts) {
  platform::ui::ScriptToolkitDialog([](wxDialog& dialog) {
    EXPECT_NE(nullptr, dynamic_cast<wxFileDialog*>(&dialog));
    return wxID_OK;
  });
  wxFileDialog files(m_frame, ToWx("ファイルのインポート"));
  EXPECT_EQ(wxID_OK, files.ShowModal());
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_EQ(ModalKind::ToolkitDialog, ModalRecords()[0].kind);
  EXPECT_SJIS_EQ("ファイルのインポート", ModalRecords()[0].caption);
}

TEST_F(Dialogs, AModelessDialogDisablesItsOwnerUntilItsWindowEnds) {
  const HWND owner = m_frame->GetSafeHwnd();
  CDlgDemoProgress progress;
  ASSERT_TRUE(progress.Create(m_frame));
  EXPECT_TRUE(progress.IsShown());
  EXPECT_FALSE(IsWindowEnabled(owner));
  EXPECT_SJIS_EQ("作業中です。", platform::ui::FromWx(progress.GetTitle()));

  progress.SetPos(45);
  EXPECT_EQ(45, dynamic_cast<wxGauge*>(progress.GetDlgItem(IDC_PROGRESS_BAR))->GetValue());
  EXPECT_SJIS_EQ("45%", progress.GetDlgItemText(IDC_PROGRESS_TEXT));

  // Cancel is remembered once; OK does nothing.
  progress.PressButton(IDOK);
  EXPECT_TRUE(progress.IsShown());
  EXPECT_FALSE(progress.IsCancelled());
  progress.PressButton(IDCANCEL);
  EXPECT_TRUE(progress.IsShown());
  EXPECT_TRUE(progress.IsCancelled());
  EXPECT_FALSE(progress.IsCancelled());

  const HWND dialog = progress.GetSafeHwnd();
  ASSERT_TRUE(progress.DestroyWindow());
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(progress.IsShown());
  SetLastError(0);
  EXPECT_FALSE(PostMessage(dialog, WM_USER, 0, 0));
  EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());
}

TEST_F(Dialogs, ACommandMessageToADialogActsAsItsButton) {
  // A cancel button that acts on the press posts IDCANCEL to its dialog; a
  // sent one works alike.
  CDlgDemoProgress progress;
  ASSERT_TRUE(progress.Create(m_frame));
  const HWND dialog = progress.GetSafeHwnd();
  ASSERT_TRUE(PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0));
  EXPECT_TRUE(RunUntil([&] { return progress.IsCancelled(); }));
  SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(progress.IsCancelled());

  // A modal dialog closes through OnOK, with its data exchange.
  ScriptDialog(IDD_SETTINGS, [](CDialog& dlg) {
    dlg.FillControl(IDC_COUNT, "31");
    SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(dlg.IsDialogEnded());
    return IDCANCEL;
  });
  m_frame->ProcessCommand(ID_SETTINGS);
  EXPECT_EQ(31, m_frame->m_count);
  EXPECT_EQ(IDOK, ModalRecords().back().result);
  progress.DestroyWindow();
}

TEST_F(Dialogs, ADialogObjectOutlivesItsParentWindow) {
  // A progress dialog on the stack whose frame is closed meanwhile (by a
  // message from another process, say): the frame goes, the object stays.
  CDlgDemoProgress progress;
  ASSERT_TRUE(progress.Create(m_frame));
  const HWND dialog = progress.GetSafeHwnd();
  m_frame->Destroy();
  m_frame = nullptr;
  quillary::testing::RunFor(100);
  EXPECT_FALSE(progress.IsShown());
  EXPECT_EQ(nullptr, progress.GetSafeHwnd());
  EXPECT_FALSE(IsWindow(dialog));
  progress.SetPos(10);
  EXPECT_FALSE(progress.DestroyWindow());
}

}  // namespace
