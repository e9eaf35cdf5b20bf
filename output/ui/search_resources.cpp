// The templates of the search windows: the search sheet (its three pages
// share one template; the tab strip shows one page's controls at a time),
// the folder choice of its file page and the keyword dialog.
#include "output/ui/search_resources.h"

#include "resources/embedded.h"

namespace searchres {
namespace {

using namespace platform::ui::res;
using K = ControlKind;

// The three entries of kDialogs share this face, so a change here alters how the text fits in
// every control of the search windows.
constexpr const char* kFont = "ＭＳ Ｐゴシック";

// Each entry gives the position and then the size: the cancel button starts at 226 and is 50 wide,
// so it ends at 276 in a sheet 280 wide. File and date page controls carry kHidden because they
// lie over the words page. A new control also needs its id in that page's table in
// search_sheet.cpp, or ShowPage will not switch it. The Custom entries only reserve room; the
// sheet puts its tab strip, slider and colour picture there. kGroup marks the first radio button
// of a set, so the ones listed after it must stay behind it.
constexpr Control kSheet[] = {
    {K::Custom, IDC_SEARCH_TABS, "", 4, 4, 272, 16, 0},
    // Words page
    {K::LText, IDC_SEARCH_LABEL_WORDS, "検索語：", 12, 30, 44, 9, 0},
    {K::ComboBox, IDC_SEARCH_WORDS, "", 60, 28, 206, 80, 0},
    {K::ComboBox, IDC_SEARCH_MATCH, "", 60, 46, 90, 80, kDropDownList},
    {K::CheckBox, IDC_SEARCH_EXCLUDE, "を除く", 160, 48, 60, 10, kAutoCheck},
    {K::LText, IDC_SEARCH_NOTE, "※検索文字列はカンマ（,）で区切って複数指定できます。", 12, 63, 254,
     9, 0},
    {K::RadioButton, IDC_SEARCH_OR, "OR検索", 12, 74, 60, 10, kGroup | kAutoCheck},
    {K::RadioButton, IDC_SEARCH_AND, "AND検索", 80, 74, 60, 10, kAutoCheck},
    {K::GroupBox, IDC_SEARCH_LABEL_TARGETS, "検索対象", 8, 88, 262, 28, 0},
    {K::CheckBox, IDC_SEARCH_IN_TEXT, "テキスト本文", 14, 100, 60, 10, kAutoCheck},
    {K::CheckBox, IDC_SEARCH_IN_TITLE, "タイトル", 80, 100, 50, 10, kAutoCheck},
    {K::CheckBox, IDC_SEARCH_IN_CREATOR, "作成者", 136, 100, 50, 10, kAutoCheck},
    {K::CheckBox, IDC_SEARCH_IN_COMMENT, "コメント", 192, 100, 50, 10, kAutoCheck},
    {K::GroupBox, IDC_SEARCH_COMPARE, "テキスト比較条件", 8, 120, 262, 56, 0},
    {K::CheckBox, IDC_SEARCH_CASE, "大文字と小文字を区別", 14, 134, 110, 10, kAutoCheck},
    {K::CheckBox, IDC_SEARCH_WIDTH, "全角と半角を区別", 14, 150, 110, 10, kAutoCheck},
    {K::LText, IDC_SEARCH_LABEL_SIMILAR, "類似度：", 136, 134, 36, 9, 0},
    {K::EditText, IDC_SEARCH_SIMILARITY, "", 174, 132, 30, 12, kNumber},
    {K::LText, IDC_SEARCH_LABEL_PERCENT, "％", 208, 134, 12, 9, 0},
    {K::Custom, IDC_SEARCH_SLIDER, "", 136, 150, 128, 18, 0},
    // File page
    {K::LText, IDC_SEARCH_LABEL_DESKTOP, "対象デスクトップ：", 12, 30, 70, 9, kHidden},
    {K::ComboBox, IDC_SEARCH_DESKTOP, "", 86, 28, 180, 80, kDropDownList | kHidden},
    {K::PushButton, IDC_SEARCH_FOLDER_BUTTON, "フォルダ指定：", 12, 46, 70, 14, kHidden},
    {K::EditText, IDC_SEARCH_FOLDER, "", 86, 47, 180, 12, kReadOnly | kHidden},
    {K::CheckBox, IDC_SEARCH_SUBFOLDERS, "サブフォルダも検索", 86, 63, 100, 10,
     kAutoCheck | kHidden},
    {K::CheckBox, IDC_SEARCH_BY_COLOUR, "対象フォルダの色を指定", 12, 79, 110, 10,
     kAutoCheck | kHidden},
    {K::Custom, IDC_SEARCH_SWATCH, "", 126, 78, 20, 12, kBorder | kHidden},
    {K::PushButton, IDC_SEARCH_COLOUR_BUTTON, "色の選択", 152, 77, 50, 14, kHidden},
    {K::GroupBox, IDC_SEARCH_LABEL_FILES, "対象ファイル", 8, 96, 262, 80, kHidden},
    {K::RadioButton, IDC_SEARCH_ALL_FILES, "登録ファイルすべて", 14, 108, 100, 10,
     kGroup | kAutoCheck | kHidden},
    {K::RadioButton, IDC_SEARCH_IMAGES, "画像ファイルのみ", 14, 122, 100, 10, kAutoCheck | kHidden},
    {K::RadioButton, IDC_SEARCH_NOT_IMAGES, "画像ファイル以外", 14, 136, 100, 10,
     kAutoCheck | kHidden},
    {K::RadioButton, IDC_SEARCH_LISTED, "指定ファイルのみ", 14, 150, 80, 10, kAutoCheck | kHidden},
    {K::ComboBox, IDC_SEARCH_EXTENSIONS, "", 96, 149, 110, 80, kHidden},
    {K::PushButton, IDC_SEARCH_EXT_BROWSE, "参照 ...", 212, 148, 50, 14, kHidden},
    // Date page
    {K::CheckBox, IDC_SEARCH_DATE_ON, "日付の範囲指定", 12, 30, 80, 10, kAutoCheck | kHidden},
    {K::RadioButton, IDC_SEARCH_ISSUE_DATE, "発行日", 24, 46, 50, 10,
     kGroup | kAutoCheck | kHidden},
    {K::RadioButton, IDC_SEARCH_REFERENCE_DATE, "参照日", 80, 46, 50, 10, kAutoCheck | kHidden},
    {K::LText, IDC_SEARCH_LABEL_PERIOD, "対象期間：", 24, 64, 44, 9, kHidden},
    {K::ComboBox, IDC_SEARCH_PERIOD, "", 70, 62, 80, 80, kDropDownList | kHidden},
    {K::ComboBox, IDC_SEARCH_RELATION, "", 156, 62, 100, 80, kDropDownList | kHidden},
    {K::LText, IDC_SEARCH_LABEL_START, "開始日：", 24, 84, 40, 9, kHidden},
    {K::EditText, IDC_SEARCH_START_Y, "", 70, 82, 30, 12, kNumber | kHidden},
    {K::EditText, IDC_SEARCH_START_M, "", 106, 82, 20, 12, kNumber | kHidden},
    {K::EditText, IDC_SEARCH_START_D, "", 132, 82, 20, 12, kNumber | kHidden},
    {K::LText, IDC_SEARCH_LABEL_END, "終了日：", 24, 102, 40, 9, kHidden},
    {K::EditText, IDC_SEARCH_END_Y, "", 70, 100, 30, 12, kNumber | kHidden},
    {K::EditText, IDC_SEARCH_END_M, "", 106, 100, 20, 12, kNumber | kHidden},
    {K::EditText, IDC_SEARCH_END_D, "", 132, 100, 20, 12, kNumber | kHidden},
    // The sheet's buttons
    {K::DefPushButton, IDC_SEARCH_NEW, "検索", 114, 184, 50, 14, 0},
    {K::PushButton, IDC_SEARCH_WITHIN, "再検索", 170, 184, 50, 14, 0},
    {K::PushButton, 2, "キャンセル", 226, 184, 50, 14, 0},
};

// The list has no content of its own: the sheet's OnChooseFolder fills it when the dialog starts.
// Button 1 is the Win32 IDOK, the one result on which the sheet takes over the selected folder; 2
// is IDCANCEL and leaves the folder as it was.
constexpr Control kFolderChoice[] = {
    {K::ListBox, IDC_SEARCH_FOLDER_LIST, "", 7, 7, 186, 110, 0},
    {K::DefPushButton, 1, "OK", 86, 124, 50, 14, 0},
    {K::PushButton, 2, "キャンセル", 143, 124, 50, 14, 0},
};

// One line of text takes 9 units, so the notes with 36 and 27 have room for four and three lines.
// The first note ends at 148 + 36 = 184 and the second starts at 186, so a longer text needs a
// taller control and everything below it moved down. An & in a label marks the access key, and the
// letters K, S, W, A, C and U are taken. The close button carries id 1, the Win32 IDOK.
constexpr Control kKeywordDialog[] = {
    {K::LText, IDC_KEYWORD_LABEL_LIST, "認識結果から抽出したキーワード(&K):", 7, 7, 150, 9, 0},
    {K::ListBox, IDC_KEYWORD_LIST, "", 7, 18, 150, 96, 0},
    {K::PushButton, IDC_KEYWORD_SEARCH, "検索(&S)", 166, 18, 60, 14, 0},
    {K::PushButton, IDC_KEYWORD_WEB, "Web検索(&W)", 166, 36, 60, 14, 0},
    {K::PushButton, IDC_KEYWORD_ALL, "全選択(&A)", 166, 62, 60, 14, 0},
    {K::PushButton, IDC_KEYWORD_NONE, "全選択解除(&C)", 166, 80, 60, 14, 0},
    {K::LText, IDC_KEYWORD_LABEL_EXTRA, "追加キーワード(&U):", 7, 120, 150, 9, 0},
    {K::EditText, IDC_KEYWORD_EXTRA, "", 7, 131, 219, 12, 0},
    {K::LText, IDC_KEYWORD_NOTE1,
     "認識結果から上記のキーワードが抽出されました。検索に使用したい文字列をチェックして検索また"
     "はWeb検索ボタンを押すと、登録された文書またはインターネット上で関連した文書を検索します。",
     7, 148, 219, 36, 0},
    {K::LText, IDC_KEYWORD_NOTE2,
     "追加キーワードには、検索に使用したい任意の文字列が入力できます。複数の文字列を入力する場合"
     "は、スペース（空白文字）で区切ってください。",
     7, 186, 219, 27, 0},
    {K::PushButton, 1, "閉じる", 176, 216, 50, 14, 0},
};

// Joins each template id with its caption, size and control table. A table that is not entered
// here cannot be opened by its id. The size must cover the lowest control: the sheet's buttons end
// at 184 + 14 = 198 of 204.
constexpr Dialog kDialogs[] = {
    {IDD_SEARCH_SHEET, "検索", 280, 204, kSysMenu, kFont, 9, kSheet},
    {IDD_SEARCH_FOLDER, "フォルダ指定", 200, 145, kSysMenu, kFont, 9, kFolderChoice},
    {IDD_KEYWORD_SEARCH, "キーワード検索", 233, 237, kSysMenu, kFont, 9, kKeywordDialog},
};

}  // namespace

// The module is built on the first call and lives until the program ends, so the dialogs may be
// given its address.
const platform::ui::res::Module& SearchResources() {
  // The parts are told apart by position alone, so the empty braces must stay for kDialogs and the
  // file lookup to land in their places.
  static const platform::ui::res::Module module{
      "quillary-search", {}, {}, {}, kDialogs, {}, &resources::FindEmbeddedFile};
  return module;
}

}  // namespace searchres
