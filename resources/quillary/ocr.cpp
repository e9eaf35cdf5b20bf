// The OCR windows' part of the main program's resources. Ids are in ocr_ids.h.
#include "resources/embedded.h"
#include "resources/quillary/quillary.h"

namespace resources {
namespace {

using namespace platform::ui::res;
using K = ControlKind;

// Describes the OCR windows as constant tables and hands them out as one resource module. The kDlg
// arrays list a window's controls as kind, id, text, x, y, width, height and style; kDialogs joins
// them to a template id, title, size and font, and OcrResources() wraps kDialogs. The parameter
// controls are written once, as a macro expanded into both 10220 and 10470, so an edit there
// changes both windows. Row order matters as well as position, because a kGroup row starts a new
// group that runs to the next kGroup row.
constexpr const char* kFont = "ＭＳ Ｐゴシック";

// The heights of 120 and 100 on the combo boxes include the dropped-down list, so they do not
// collide with the view at y 24 while closed. Labels share the id -1 and cannot be looked up
// singly; a text that must change at run time needs an id of its own.
constexpr Control kDlg10200[] = {
    {K::ComboBox, 10207, "", 7, 7, 190, 120, kDropDownList},
    {K::LText, -1, "サイズ", 205, 9, 24, 9, 0},
    {K::ComboBox, 10208, "", 230, 7, 40, 100, kDropDownList},
    {K::Custom, 1001, "", 7, 24, 263, 268, kBorder},
    {K::LText, -1, "認識結果", 278, 9, 60, 9, 0},
    {K::PushButton, 10202, "結果の削除", 355, 6, 58, 14, 0},
    {K::EditText, 10206, "", 278, 24, 135, 196, kMultiline},
    {K::PushButton, 10201, "認識", 278, 228, 66, 14, 0},
    {K::PushButton, 10203, "全頁認識", 347, 228, 66, 14, 0},
    {K::PushButton, 10204, "OCR設定", 278, 248, 66, 14, 0},
    {K::DefPushButton, 1, "終了", 278, 278, 66, 14, 0},
    {K::PushButton, 2, "キャンセル", 347, 278, 66, 14, 0},
};

// The parameter controls of 10220 and 10470, from the top at y.
#define OCR_PARAMETER_CONTROLS(y)                                                    \
  {K::GroupBox, -1, "原稿レイアウト", 7, (y), 240, 44, 0},                           \
      {K::LText, -1, "領域種別", 14, (y) + 12, 40, 9, 0},                            \
      {K::RadioButton, 10222, "自動", 60, (y) + 11, 40, 10, kGroup | kAutoCheck},    \
      {K::RadioButton, 10223, "表", 104, (y) + 11, 40, 10, kAutoCheck},              \
      {K::RadioButton, 10224, "文章", 148, (y) + 11, 40, 10, kAutoCheck},            \
      {K::LText, -1, "段組", 14, (y) + 28, 40, 9, 0},                                \
      {K::ComboBox, 10221, "", 60, (y) + 26, 120, 100, kDropDownList | kGroup},      \
      {K::GroupBox, -1, "認識文字", 7, (y) + 50, 240, 58, 0},                        \
      {K::LText, -1, "認識字種", 14, (y) + 62, 40, 9, 0},                            \
      {K::CheckBox, 10229, "ひらがな", 60, (y) + 61, 56, 10, kAutoCheck | kGroup},   \
      {K::CheckBox, 10230, "カタカナ", 120, (y) + 61, 56, 10, kAutoCheck},           \
      {K::CheckBox, 10231, "漢字", 180, (y) + 61, 56, 10, kAutoCheck},               \
      {K::CheckBox, 10232, "数字", 60, (y) + 75, 56, 10, kAutoCheck},                \
      {K::CheckBox, 10233, "英字", 120, (y) + 75, 56, 10, kAutoCheck},               \
      {K::CheckBox, 10234, "記号", 180, (y) + 75, 56, 10, kAutoCheck},               \
      {K::LText, -1, "認識言語", 14, (y) + 91, 40, 9, 0},                            \
      {K::RadioButton, 10235, "日本語", 60, (y) + 90, 50, 10, kGroup | kAutoCheck},  \
      {K::RadioButton, 10236, "英語", 120, (y) + 90, 50, 10, kAutoCheck},            \
      {K::GroupBox, -1, "認識結果の出力", 7, (y) + 114, 240, 58, 0},                 \
      {K::LText, -1, "改行挿入", 14, (y) + 126, 40, 9, 0},                           \
      {K::RadioButton, 10225, "毎行", 60, (y) + 125, 50, 10, kGroup | kAutoCheck},   \
      {K::RadioButton, 10226, "ブロック", 120, (y) + 125, 50, 10, kAutoCheck},       \
      {K::LText, -1, "空白", 14, (y) + 140, 40, 9, 0},                               \
      {K::RadioButton, 10227, "なし", 60, (y) + 139, 50, 10, kGroup | kAutoCheck},   \
      {K::RadioButton, 10228, "あり", 120, (y) + 139, 50, 10, kAutoCheck},           \
      {K::LText, -1, "出力文字", 14, (y) + 154, 40, 9, 0},                           \
      {K::RadioButton, 10237, "全角", 60, (y) + 153, 50, 10, kGroup | kAutoCheck}, { \
    K::RadioButton, 10238, "半角", 120, (y) + 153, 50, 10, kAutoCheck                \
  }

// With y = 7 the macro's last box starts at 121 and ends at 179, which leaves 7 units above the
// buttons at 186. The macro ends without a comma, so the one after the call is needed. kGroup on
// OK closes the radio group of 10237 and 10238.
constexpr Control kDlg10220[] = {
    OCR_PARAMETER_CONTROLS(7),
    {K::DefPushButton, 1, "OK", 136, 186, 50, 14, kGroup},
    {K::PushButton, 2, "キャンセル", 197, 186, 50, 14, 0},
};

// The output row sits at 181, just under the shared controls' end at 179, and its kGroup keeps
// these three radio buttons apart from 10237 and 10238. ocr_ids.h names only 10472, so 10473 and
// 10474 have to keep following it in this order.
constexpr Control kDlg10470[] = {
    OCR_PARAMETER_CONTROLS(7),
    {K::LText, -1, "出力先", 14, 182, 40, 9, 0},
    {K::RadioButton, 10472, "付属テキスト", 60, 181, 60, 10, kGroup | kAutoCheck},
    {K::RadioButton, 10473, "コメント欄", 122, 181, 56, 10, kAutoCheck},
    {K::RadioButton, 10474, "文書タイトル", 180, 181, 60, 10, kAutoCheck},
    {K::Custom, 1001, "", 7, 200, 10, 5, kHidden},
    {K::DefPushButton, 1, "実行", 136, 200, 50, 14, kGroup},
    {K::PushButton, 2, "キャンセル", 197, 200, 50, 14, 0},
};

#undef OCR_PARAMETER_CONTROLS

// The field has no kNumber style, so its reader gets free text, possibly empty, and must check it.
constexpr Control kDlg10500[] = {
    {K::LText, -1, "変更する解像度を入力してください。", 7, 7, 160, 9, 0},
    {K::EditText, 10501, "", 7, 20, 60, 12, 0},
    {K::LText, -1, "DPI", 71, 22, 20, 9, 0},
    {K::DefPushButton, 1, "OK", 56, 40, 50, 14, kGroup},
    {K::PushButton, 2, "キャンセル", 112, 40, 50, 14, 0},
};

// The radio buttons form one group by row order, although their ids run 10514, 10512, 10513,
// 10515, 10516. The angle field stands beside 10515 on screen but comes after 10516 here: its
// kGroup ends the group, and placed earlier it would cut 10516 off from the others.
constexpr Control kDlg10510[] = {
    {K::LText, -1, "回転角度を指定してください。", 7, 7, 160, 9, 0},
    {K::RadioButton, 10514, "左90度", 14, 20, 60, 10, kGroup | kAutoCheck},
    {K::RadioButton, 10512, "右90度", 14, 32, 60, 10, kAutoCheck},
    {K::RadioButton, 10513, "180度", 14, 44, 60, 10, kAutoCheck},
    {K::RadioButton, 10515, "任意", 14, 56, 40, 10, kAutoCheck},
    {K::RadioButton, 10516, "傾き自動補正", 14, 68, 80, 10, kAutoCheck},
    {K::EditText, 10511, "", 58, 55, 40, 12, kGroup},
    {K::LText, -1, "度", 102, 57, 12, 9, 0},
    {K::DefPushButton, 1, "OK", 56, 86, 50, 14, kGroup},
    {K::PushButton, 2, "キャンセル", 112, 86, 50, 14, 0},
};

// The 1001 control overlaps the text, so it has to stay hidden for the message to be seen.
constexpr Control kDlg201[] = {
    {K::LText, 1039, "OCR中です...", 7, 8, 60, 9, 0},
    {K::Custom, 1001, "", 0, 0, 60, 25, kHidden},
};

// Sizes follow from the control tables: the furthest right and bottom edges plus a margin, 7 units
// in most cases. For 10500 that is 112 + 50 + 7 = 169 by 40 + 14 + 7 = 61, so moving an outer
// control means changing the size here too.
constexpr Dialog kDialogs[] = {
    {201, "", 74, 25, kNoCaption, kFont, 9, kDlg201},
    {10200, "OCRダイアログ", 420, 299, kSysMenu, kFont, 9, kDlg10200},
    {10220, "OCRパラメータセット", 254, 207, kSysMenu, kFont, 9, kDlg10220},
    {10470, "OCRパラメータ設定", 254, 221, kSysMenu, kFont, 9, kDlg10470},
    {10500, "解像度変更ダイアログ", 169, 61, kSysMenu, kFont, 9, kDlg10500},
    {10510, "回転ダイアログ", 169, 107, kSysMenu, kFont, 9, kDlg10510},
};

}  // namespace

const platform::ui::res::Module& OcrResources() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference. Only the dialog slot is filled; file lookups go through FindEmbeddedFile.
  static const platform::ui::res::Module module{"quillary-ocr",   {}, {}, {}, kDialogs, {},
                                                &FindEmbeddedFile};
  return module;
}

}  // namespace resources
