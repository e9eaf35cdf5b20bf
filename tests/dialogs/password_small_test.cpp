// Password dialogs, small dialogs and the edit controls: tables of inputs
// through the modal hook, byte limits on Japanese text.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

#include "dialogs/context_menu_edit.h"
#include "dialogs/dlg_classify_count.h"
#include "dialogs/dlg_debug_detail.h"
#include "dialogs/dlg_decrypt.h"
#include "dialogs/dlg_encrypt.h"
#include "dialogs/dlg_folder_color.h"
#include "dialogs/dlg_format_convert.h"
#include "dialogs/dlg_login.h"
#include "dialogs/dlg_media_change.h"
#include "dialogs/dlg_message.h"
#include "dialogs/dlg_move_class.h"
#include "dialogs/dlg_yes_all_no.h"
#include "dialogs/edit_limits.h"
#include "dialogs/numeric_edit.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "tests/dialogs/dialogs_testing.h"

using namespace dlgtest;
using namespace resources::dlg;
using platform::ui::ModalRecords;
using platform::ui::ScriptDialog;
using platform::ui::ScriptMessageBox;
using quillary::testing::SaveScreenshot;

namespace {

// Runs small dialogs and edit controls with scripted input and checks the answers they give. A
// script queued with ScriptDialog fills controls and presses buttons while DoModal, or a helper
// such as AskYesAllNo, has the dialog open; members or the return value are compared afterwards.
// The script has to be queued before the dialog opens, and the answer to a message box before the
// press that raises it. The encryption and count tables clear the modal records for a new case, so
// that ShownTexts holds that case's messages alone. The last two tests drive controls on a plain
// frame, without a dialog.
class SmallDialogTest : public DialogTest {};

// Shows the dialog as the user sees it for the screenshot, then closes it.
int Shot(CDialog& dialog, const char* name, int close = IDCANCEL) {
  Screenshot(&dialog, name);
  return close;
}

TEST_F(SmallDialogTest, EncryptRefusesDifferentOrEmptyPasswords) {
  struct Case {
    const char* p1;
    const char* p2;
    const char* message;  // null: accepted
  } cases[] = {{"", "", "パスワードが入力されていません。"},
               {"abc", "abd", "パスワードが異なっています。"},
               {"", "x", "パスワードが異なっています。"},
               {"秘密の鍵", "秘密の鍵", nullptr}};
  // One empty field counts as different, not as missing: an empty first field with x in the second
  // gets the mismatch message, and the message for no password needs both fields empty.
  for (const Case& c : cases) {
    platform::ui::ClearModalRecords();
    CDlgEncrypt dialog;
    dialog.m_showSubfolderOption = 1;
    std::string password;
    ScriptDialog(IDD_ENCRYPT, [&](CDialog& d) {
      d.FillControl(IDC_PASSWORD, c.p1);
      d.FillControl(IDC_PASSWORD_CONFIRM, c.p2);
      if (c.message) ScriptMessageBox(IDOK);
      d.PressButton(IDOK);
      if (c.message) {
        // The edits were cleared and the dialog stays.
        EXPECT_EQ("", d.GetDlgItemText(IDC_PASSWORD));
        EXPECT_EQ("", d.GetDlgItemText(IDC_PASSWORD_CONFIRM));
        EXPECT_FALSE(d.IsDialogEnded());
        // The refused press left the dialog open, so the script itself closes it with IDCANCEL,
        // the result expected below.
        return Shot(d, "encrypt_188");
      }
      return IDOK;
    });
    const INT_PTR result = dialog.DoModal();
    if (c.message) {
      EXPECT_EQ(IDCANCEL, result);
      ASSERT_EQ(1u, ShownTexts().size());
      EXPECT_EQ(c.message, ShownTexts()[0]);
    } else {
      EXPECT_EQ(IDOK, result);
      EXPECT_EQ(c.p1, dialog.m_password);
      // The option is shown here and comes back checked; with it hidden the result is 0, as the
      // next test shows.
      EXPECT_EQ(1, dialog.m_subfolders);
    }
  }
}

TEST_F(SmallDialogTest, PasswordEditsTakeTwentyFourBytes) {
  // 13 double-byte characters are 26 bytes: the 13th does not fit.
  const std::string japanese = "あいうえおかきくけこさしす";
  CDlgDecrypt decrypt;
  ScriptDialog(IDD_DECRYPT, {{IDC_PASSWORD, japanese}});
  ASSERT_EQ(IDOK, decrypt.DoModal());
  // The limit counts Shift_JIS bytes, 2 for a kana, though the string here is UTF-8 with 3: 12
  // kana make 24 bytes and stay whole.
  EXPECT_EQ("あいうえおかきくけこさし", decrypt.m_password);
  EXPECT_EQ(0, decrypt.m_subfolders);  // option hidden: unchecked

  CDlgEncrypt encrypt;
  ScriptDialog(IDD_ENCRYPT, {{IDC_PASSWORD, "abcdefghijklmnopqrstuvwxyz"},
                             {IDC_PASSWORD_CONFIRM, "abcdefghijklmnopqrstuvwxyz"}});
  ASSERT_EQ(IDOK, encrypt.DoModal());
  // Single-byte letters fill the limit exactly, 24 of 26. Both fields are cut alike, so they still
  // match and OK goes through.
  EXPECT_EQ("abcdefghijklmnopqrstuvwx", encrypt.m_password);
  EXPECT_EQ(0, encrypt.m_subfolders);

  // One byte left and a double-byte character typed: refused whole.
  EXPECT_EQ("aあ", CutSjisToBytes("aあい", 4));
  // The letter a takes 1 byte and あ 2: a limit of 4 leaves 1 byte, too little for い, and a limit
  // of 2 leaves 1, too little for あ.
  EXPECT_EQ("a", CutSjisToBytes("aあい", 2));

  // An empty decryption password is returned as it is; the caption
  // replaces the template's.
  CDlgDecrypt empty;
  empty.m_caption = "見積書.pdf";
  empty.m_showSubfolderOption = 1;
  ScriptDialog(IDD_DECRYPT, [](CDialog& d) {
    EXPECT_EQ("見積書.pdf", U8(platform::ui::FromWx(d.GetTitle())));
    return Shot(d, "decrypt_10585", IDOK);
  });
  ASSERT_EQ(IDOK, empty.DoModal());
  EXPECT_EQ("", empty.m_password);
  EXPECT_EQ(1, empty.m_subfolders);
}

TEST_F(SmallDialogTest, LoginTakesBothFieldsUnchecked) {
  CDlgLogin login;
  login.m_caption = "\\\\fs\\書類 へのログイン";
  ScriptDialog(IDD_LOGIN, [](CDialog& d) {
    EXPECT_EQ("\\\\fs\\書類 へのログイン", platform::ui::FromWx(d.GetTitle()));
    d.FillControl(IDC_LOGIN_USER, "山田");
    d.FillControl(IDC_LOGIN_PASSWORD, "pw");
    return Shot(d, "login_622", IDOK);
  });
  ASSERT_EQ(IDOK, login.DoModal());
  EXPECT_EQ("山田", login.m_userName);
  EXPECT_EQ("pw", login.m_password);

  // As the store asks: both may be empty; Cancel gives nothing.
  std::string user = "x", password = "y";
  // An empty fill list touches no control and ends with OK, so the fields keep what the dialog
  // gave them.
  ScriptDialog(IDD_LOGIN, std::vector<platform::ui::ControlFill>{});
  EXPECT_TRUE(AskLogin("\\\\fs\\a へのログイン", user, password));
  // The old x was overwritten and not offered as a default.
  EXPECT_EQ("", user);
  EXPECT_EQ("", password);
  ScriptDialog(IDD_LOGIN, std::vector<platform::ui::ControlFill>{}, IDCANCEL);
  EXPECT_FALSE(AskLogin("t", user, password));
}

TEST_F(SmallDialogTest, ClassifyCountConvertsDigitsAndChecksRange) {
  struct Case {
    const char* typed;
    const char* message;  // null: accepted
    int count;
  } cases[] = {{"６", "文書数に対して分類数が多すぎます。\n5以下の整数を入力してください。", 0},
               {"1", "2以上の整数を入力してください。", 0},
               {"２", nullptr, 2},
               {"1４", "文書数に対して分類数が多すぎます。\n5以下の整数を入力してください。", 0},
               {"3", nullptr, 3},
               {"abc", "整数を入力してください。", 0}};
  for (const Case& c : cases) {
    platform::ui::ClearModalRecords();
    CDlgClassifyCount dialog;
    // The upper bound also appears in the message text; the lower one is 2, so 2 to 5 pass.
    dialog.m_max = 5;
    ScriptDialog(IDD_CLASSIFY_COUNT, [&](CDialog& d) {
      // Full-width digits count as their values, also mixed: ６ is read as 6 and 1４ as 14, both
      // above 5, while ２ is accepted as 2.
      d.FillControl(IDC_CLASSIFY_COUNT, c.typed);
      if (c.message) ScriptMessageBox(IDOK);
      d.PressButton(IDOK);
      if (!c.message) return IDOK;
      return Shot(d, "classify_620");
    });
    const INT_PTR result = dialog.DoModal();
    if (c.message) {
      EXPECT_EQ(IDCANCEL, result) << c.typed;
      ASSERT_EQ(1u, ShownTexts().size()) << c.typed;
      EXPECT_EQ(c.message, ShownTexts()[0]);
    } else {
      EXPECT_EQ(IDOK, result);
      EXPECT_EQ(c.count, dialog.m_count);
    }
  }
}

TEST_F(SmallDialogTest, YesAllNoAnswersItsButton) {
  for (int answer : {IDYES, IDC_YES_ALL, IDNO, IDC_NO_ALL, IDCANCEL}) {
    ScriptDialog(IDD_YES_ALL_NO, [answer](CDialog& d) {
      if (answer == IDYES) Shot(d, "yes_all_no_3451");
      // The press ends the dialog with the button's own id, so the 0 returned next does not become
      // the answer.
      d.PressButton(answer);
      return 0;
    });
    EXPECT_EQ(answer, AskYesAllNo("Quillfile7",
                                  "登録されているフォルダ\n'Z:\\書類'"
                                  "\nのドライブが見つかりません。\n登録を削除しますか？"));
  }
  EXPECT_EQ("Quillfile7", U8(ModalRecords().back().caption));
}

TEST_F(SmallDialogTest, MediaChangeShowsTheMediumAndAnswersItsButton) {
  for (int answer : {IDOK, IDCANCEL}) {
    ScriptDialog(IDD_MEDIA_CHANGE, [answer](CDialog& d) {
      EXPECT_EQ("リムーバブルメディアの交換", platform::ui::FromWx(d.GetTitle()));
      EXPECT_EQ("1A2B-3C4D", d.GetDlgItemText(IDC_MEDIA_SERIAL));
      EXPECT_EQ("書類ディスク", d.GetDlgItemText(IDC_MEDIA_LABEL));
      if (answer == IDOK) Shot(d, "media_change_3190");
      d.PressButton(answer);
      return 0;
    });
    EXPECT_EQ(answer, RequestMedium("1A2B-3C4D", "書類ディスク"));
  }
}

TEST_F(SmallDialogTest, FolderColourAnswersItsIndex) {
  for (int button : {0, 2, 8}) {
    CDlgFolderColor colour;
    ScriptDialog(IDD_FOLDER_COLOR, [button](CDialog& d) {
      if (button == 0) Shot(d, "folder_color_198");
      // The button ids run on from IDC_COLOR_FIRST, and the dialog answers the distance from it:
      // IDC_COLOR_FIRST + 8 gives 8.
      d.PressButton(IDC_COLOR_FIRST + button);
      return 0;
    });
    EXPECT_EQ(button, colour.DoModal());
  }
  CDlgFolderColor cancelled;
  ScriptDialog(IDD_FOLDER_COLOR, {}, IDCANCEL);
  // Cancel needs a value outside the indexes: 0 is the first colour, and the usual IDCANCEL, 2, is
  // a colour too.
  EXPECT_EQ(-1, cancelled.DoModal());
  CDlgFolderColor entered;
  ScriptDialog(IDD_FOLDER_COLOR, [](CDialog& d) {
    d.PressButton(IDOK);  // Enter does nothing
    EXPECT_FALSE(d.IsDialogEnded());
    return IDCANCEL;
  });
  EXPECT_EQ(-1, entered.DoModal());
}

TEST_F(SmallDialogTest, MoveClassListsOnlyCategoriesWithDocuments) {
  CDlgMoveClass dialog;
  dialog.m_names = {"請求書", "空の分類", "見積書", "契約書"};
  // Counts go with the names by position. 空の分類 has 0 and is left out, so the rows show entries 0,
  // 2 and 3.
  dialog.m_counts = {3, 0, 12, 1};
  ScriptDialog(IDD_MOVE_CLASS, [](CDialog& d) {
    auto* list = dynamic_cast<wxListCtrl*>(d.GetDlgItem(IDC_CLASS_LIST));
    EXPECT_EQ(3, list->GetItemCount());
    EXPECT_EQ("見積書", U8(platform::ui::FromWx(list->GetItemText(1))));
    EXPECT_EQ("12", std::string(list->GetItemText(1, 1).utf8_str()));
    // Item data keeps the position in m_names: row 1 is entry 2, because entry 1 was skipped.
    EXPECT_EQ(2, list->GetItemData(1));
    list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    return Shot(d, "move_class_621", IDOK);
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  // The answer is the entry, not the row: row 2 was selected and gives 3.
  EXPECT_EQ(3, dialog.m_chosen);
}

TEST_F(SmallDialogTest, MessageDebugAndFormatConvert) {
  CDlgMessage message("タイトル", "新しいスタックのタイトルを入力してください。");
  ScriptDialog(IDD_MESSAGE, [](CDialog& d) {
    EXPECT_EQ("新しいスタックのタイトルを入力してください。",
              U8(d.GetDlgItemText(IDC_MESSAGE_PROMPT)));
    d.FillControl(IDC_MESSAGE_TEXT, "二〇二六年度 請求書");
    return Shot(d, "message_629", IDOK);
  });
  ASSERT_EQ(IDOK, message.DoModal());
  EXPECT_EQ("二〇二六年度 請求書", U8(message.m_text));

  CDlgDebugDetail debug;
  debug.m_itemNo = "12";
  debug.m_itemType = "5";
  debug.m_folderNo = "3";
  ScriptDialog(IDD_DEBUG_DETAIL, [](CDialog& d) {
    EXPECT_EQ("5", d.GetDlgItemText(IDC_DEBUG_ITEMTYPE));
    return Shot(d, "debug_407", IDOK);
  });
  EXPECT_EQ(IDOK, debug.DoModal());

  // The stored format comes back selected; OK answers the lists' item data.
  CDlgFormatConvert convert;
  convert.m_format = 10;
  convert.m_depth = -1;
  convert.m_quality = -1;
  ScriptDialog(IDD_FORMAT_CONVERT, [](CDialog& d) { return Shot(d, "format_convert_3150", IDOK); });
  ASSERT_EQ(IDOK, convert.DoModal());
  EXPECT_EQ(10, convert.m_format);
  // Shows that a row was selected for format 10; the unchanged m_format alone would not prove it.
  EXPECT_NE(-1, convert.m_formatSel);
}

TEST_F(SmallDialogTest, NumericEditKeepsLastAcceptedText) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "edit");
  auto* month = new CNumericEdit(frame, wxID_ANY);
  // Value 3, maximum 12, minimum 1, in that order.
  month->SetValue(3, 12, 1);
  struct Step {
    const char* typed;
    const char* shown;
  } steps[] = {{"7", "7"}, {"13", "7"}, {"-1", "7"}, {"１", "7"}, {"12", "12"}, {"", ""}};
  for (const Step& s : steps) {
    // The base class call puts text in as typing would, past the control's own SetValue with its
    // limits. The steps share one control, so a refused 13 falls back to the 7 before it.
    month->wxTextCtrl::SetValue(platform::ui::ToWx(s.typed));
    EXPECT_EQ(s.shown, platform::ui::FromWx(month->wxTextCtrl::GetValue())) << s.typed;
  }
  // The field is empty after the last step, yet the value is still 12, the last number accepted.
  EXPECT_EQ(12, month->GetIntValue());
  auto* year = new CNumericEdit(frame, wxID_ANY);
  year->SetValue(2026, 9999, 0);  // minimum 0: any digits
  year->wxTextCtrl::SetValue("123456");
  EXPECT_EQ(123456, year->GetIntValue());
}

TEST_F(SmallDialogTest, ContextMenuGreysWhatCannotBeDone) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "edit");
  auto* edit = new CContextMenuEdit(frame, wxID_ANY);
  std::unique_ptr<wxMenu> empty(edit->BuildContextMenu());
  ASSERT_TRUE(empty);
  for (int id : {ID_EDIT_CUT_TEXT, ID_EDIT_COPY_TEXT, ID_EDIT_DELETE_TEXT, ID_EDIT_WEB_SEARCH,
                 ID_EDIT_SELECT_ALL_TEXT, ID_EDIT_UNDO_TEXT}) {
    EXPECT_FALSE(empty->IsEnabled(id)) << id;
  }
  edit->ChangeValue("請求書");
  edit->SetSelection(0, 1);
  std::unique_ptr<wxMenu> selected(edit->BuildContextMenu());
  for (int id : {ID_EDIT_CUT_TEXT, ID_EDIT_COPY_TEXT, ID_EDIT_DELETE_TEXT, ID_EDIT_WEB_SEARCH,
                 ID_EDIT_SELECT_ALL_TEXT}) {
    EXPECT_TRUE(selected->IsEnabled(id)) << id;
  }
  // The commands reach the parent.
  int received = 0;
  frame->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { received = e.GetId(); });
  wxCommandEvent command(wxEVT_MENU, ID_EDIT_COPY_TEXT);
  // The event is handed to the edit and reaches the frame because command events pass upward; if
  // the edit consumed it, received would stay 0.
  edit->GetEventHandler()->ProcessEvent(command);
  EXPECT_EQ(ID_EDIT_COPY_TEXT, received);
}

}  // namespace
