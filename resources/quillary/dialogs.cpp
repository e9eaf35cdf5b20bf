// The dialogs' part of the main program's resources: the templates of the
// progress, property, title, page-order, password, file and small dialogs,
// their strings, the edit context menu and the pictures they show. Ids are
// in dialog_ids.h.
#include "resources/embedded.h"
#include "resources/quillary/quillary.h"

namespace resources {
namespace {

using namespace platform::ui::res;
using K = ControlKind;

// Each row of kDialogs uses this face at size 9. Dialog units are derived from the font, so
// another face or size rescales every layout here. The full-width letters are part of the font's
// Japanese name.
constexpr const char* kFont = "ＭＳ Ｐゴシック";

// ---- progress dialogs ----

constexpr Control kDlg603[] = {
    {K::ProgressBar, 1019, "", 7, 7, 172, 12, 0},
    {K::LText, 1018, " 0 %", 7, 25, 60, 9, 0},
    {K::PushButton, 2, "ｷｬﾝｾﾙ", 68, 42, 50, 14, 0},
};

// The ? marks in 3203 hold the place of the file counts. kNoPrefix on 3202 shows an & in a file
// name as it is; without it the & would vanish and underline the next letter.
constexpr Control kDlg3200[] = {
    {K::LText, 3201, "複製中です...", 7, 5, 172, 9, 0},
    {K::CText, 3202, "ABCDEFG.bmp", 7, 16, 172, 18, kNoPrefix},
    {K::CText, 3203, "? ファイル中 ? ファイル目", 7, 35, 172, 9, 0},
    {K::PushButton, 2, "キャンセル", 68, 46, 50, 14, 0},
};

// The percent text is 3392 here, not 1018, so code written for dialog 603 does not find its
// controls. 3393 is 27 units high, three lines of 9.
constexpr Control kDlg3390[] = {
    {K::LText, 3393, "", 7, 4, 172, 27, kNoPrefix},
    {K::ProgressBar, 3391, "", 7, 34, 172, 12, 0},
    {K::CText, 3392, " 0 %", 7, 49, 172, 9, 0},
    {K::PushButton, 2, "キャンセル", 68, 61, 50, 14, 0},
};

// Shares bar 1019 with dialog 603 but has no percent text 1018; code that serves both must cope
// with its absence.
constexpr Control kDlg607[] = {
    {K::CText, 1005, "", 7, 5, 172, 9, kNoPrefix},
    {K::ProgressBar, 1019, "", 7, 18, 172, 12, 0},
    {K::PushButton, 2, "ｷｬﾝｾﾙ", 68, 40, 50, 14, 0},
};

// The hidden button starts at y 30, inside text 1205, which runs from 29 to 38. Code that makes
// the button visible has to move one of the two or they overlap.
constexpr Control kDlg10578[] = {
    {K::LText, 1204, "メインメッセージ\n2行目", 7, 5, 172, 18, kNoPrefix},
    {K::CText, 1205, "サブメッセージ", 7, 29, 172, 9, kNoPrefix},
    {K::PushButton, 2, "キャンセル（不可視）", 60, 30, 66, 14, kHidden},
};

// Has the bar and percent ids of 603 but no button 2, and its row in kDialogs has no kSysMenu, so
// the dialog itself offers nothing to click to cancel.
constexpr Control kDlg605[] = {
    {K::ProgressBar, 1019, "", 7, 7, 173, 12, 0},
    {K::LText, 1018, " 0 %", 7, 25, 60, 9, 0},
};

constexpr Control kDlg3340[] = {
    {K::CText, 3341, "最新の情報に更新...", 7, 6, 171, 42, 0},
    {K::PushButton, 2, "キャンセル", 67, 52, 50, 14, 0},
};

// ---- document properties ----

#define QX_PROPERTY_ROWS(y)                                                                      \
  {K::LText, -1, "作成者", 7, (y) + 2, 50, 9, 0}, {K::EditText, 10282, "", 62, (y), 226, 12, 0}, \
      {K::LText, -1, "コメント", 7, (y) + 18, 50, 9, 0},                                         \
      {K::EditText, 10284, "", 62, (y) + 16, 226, 40, kMultiline},                               \
      {K::LText, -1, "正式発行日", 7, (y) + 62, 50, 9, 0},                                       \
      {K::EditText, 10285, "", 62, (y) + 60, 30, 12, kNumber},                                   \
      {K::LText, -1, "年", 95, (y) + 62, 10, 9, 0},                                              \
      {K::EditText, 10286, "", 107, (y) + 60, 20, 12, kNumber},                                  \
      {K::LText, -1, "月", 130, (y) + 62, 10, 9, 0},                                             \
      {K::EditText, 10287, "", 142, (y) + 60, 20, 12, kNumber},                                  \
      {K::LText, -1, "日", 165, (y) + 62, 10, 9, 0},                                             \
      {K::LText, -1, "参照日", 7, (y) + 78, 50, 9, 0},                                           \
      {K::LText, 10303, "0000/00/00", 62, (y) + 78, 120, 9, 0},                                  \
      {K::LText, -1, "解像度", 7, (y) + 92, 50, 9, 0},                                           \
      {K::EditText, 10288, "", 62, (y) + 92, 30, 9, kReadOnly | kBorder},                        \
      {K::LText, -1, "DPI ×", 95, (y) + 92, 24, 9, 0},                                           \
      {K::EditText, 10289, "", 121, (y) + 92, 30, 9, kReadOnly | kBorder},                       \
      {K::LText, -1, "DPI", 154, (y) + 92, 20, 9, 0},                                            \
      {K::LText, -1, "画像サイズ", 7, (y) + 106, 50, 9, 0},                                      \
      {K::LText, 10292, "3000 x 2000", 62, (y) + 106, 226, 9, 0},                                \
      {K::LText, -1, "画像形式", 7, (y) + 120, 50, 9, 0},                                        \
      {K::LText, 10293, "BMP", 62, (y) + 120, 226, 9, 0},                                        \
      {K::LText, -1, "色数", 7, (y) + 134, 50, 9, 0},                                            \
      {K::LText, 10294, "白黒", 62, (y) + 134, 226, 9, 0},                                       \
      {K::LText, -1, "ファイルサイズ", 7, (y) + 148, 54, 9, 0},                                  \
      {K::LText, 10300, "12.3 KB", 62, (y) + 148, 226, 9, 0},                                    \
      {K::LText, -1, "作成日時", 7, (y) + 162, 50, 9, 0},                                        \
      {K::LText, 10301, "0000/00/00  00:00:00", 62, (y) + 162, 226, 9, 0},                       \
      {K::LText, -1, "更新日時", 7, (y) + 176, 50, 9, 0}, {                                      \
    K::LText, 10302, "0000/00/00  00:00:00", 62, (y) + 176, 226, 9, 0                            \
  }

// QX_PROPERTY_ROWS places its rows relative to y. With y = 25 the last row starts at 25 + 176 =
// 201 and ends at 210, clear of the buttons at 231. A row added to the macro lengthens both
// property dialogs, so check their buttons and their heights in kDialogs. The macro leaves the
// comma after its last entry to the user.
constexpr Control kDlg10280[] = {
    {K::LText, -1, "ファイル名", 7, 9, 50, 9, 0},
    {K::EditText, 10295, "", 62, 7, 226, 12, kReadOnly},
    QX_PROPERTY_ROWS(25),
    {K::DefPushButton, 1, "OK", 182, 231, 50, 14, 0},
    {K::PushButton, 2, "キャンセル", 238, 231, 50, 14, 0},
};

// The stack has ids of its own, 10296 to 10299, while the shared rows keep the ids they have in
// 10280. With y = 70 the last row ends at 70 + 176 + 9 = 255, before the buttons at 279. The group
// box is only 2 units high and so draws as a dividing line. The combo box's height of 100 includes
// the opened list.
constexpr Control kDlg10281[] = {
    {K::LText, -1, "タイトル", 7, 9, 50, 9, 0},
    {K::EditText, 10296, "", 62, 7, 226, 12, kReadOnly},
    {K::LText, -1, "正式発行日", 7, 27, 50, 9, 0},
    {K::EditText, 10297, "", 62, 25, 30, 12, kNumber},
    {K::LText, -1, "年", 95, 27, 10, 9, 0},
    {K::EditText, 10298, "", 107, 25, 20, 12, kNumber},
    {K::LText, -1, "月", 130, 27, 10, 9, 0},
    {K::EditText, 10299, "", 142, 25, 20, 12, kNumber},
    {K::LText, -1, "日", 165, 27, 10, 9, 0},
    {K::GroupBox, -1, "", 7, 42, 281, 2, 0},
    {K::LText, -1, "ファイル名", 7, 54, 50, 9, 0},
    {K::ComboBox, 10295, "", 62, 52, 226, 100, kDropDownList},
    QX_PROPERTY_ROWS(70),
    {K::DefPushButton, 1, "OK", 182, 279, 50, 14, 0},
    {K::PushButton, 2, "キャンセル", 238, 279, 50, 14, 0},
};

#undef QX_PROPERTY_ROWS

// ---- titles ----

constexpr Control kDlg10520[] = {
    {K::LText, -1, "文書タイトル", 7, 7, 60, 9, 0},
    {K::EditText, 1000, "", 7, 18, 168, 12, 0},
    {K::PushButton, 10083, "一括変更", 180, 17, 50, 14, 0},
    {K::LText, -1, "頁タイトル", 7, 36, 60, 9, 0},
    {K::ListView, 10082, "", 7, 47, 223, 102, 0},
    {K::Custom, 1050, "", 7, 150, 10, 5, kHidden},
    {K::DefPushButton, 1, "OK", 124, 157, 50, 14, 0},
    {K::PushButton, 2, "キャンセル", 180, 157, 50, 14, 0},
};

// kGroup on 1062 opens the radio group and kGroup on OK ends it, so choosing one of the three
// clears the other two. The captions show page 1 as plain 1, as 1 padded with blanks to three
// places, and as 001. The ids must stay consecutive from IDC_BATCH_RULE_FIRST.
constexpr Control kDlg10080[] = {
    {K::LText, -1, "ベースとなるタイトル名", 7, 7, 171, 9, 0},
    {K::EditText, 1000, "", 7, 18, 171, 12, 0},
    {K::GroupBox, -1, "10頁以上の文書のファイル名規則", 7, 38, 171, 78, 0},
    {K::RadioButton, 1062, "\"の1頁目\"", 16, 52, 150, 12, kGroup | kAutoCheck},
    {K::RadioButton, 1063, "\"の  1頁目\"", 16, 72, 150, 12, kAutoCheck},
    {K::RadioButton, 1064, "\"の001頁目\"", 16, 92, 150, 12, kAutoCheck},
    {K::DefPushButton, 1, "OK", 72, 128, 50, 14, kGroup},
    {K::PushButton, 2, "キャンセル", 128, 128, 50, 14, 0},
};

// No button here has id 1 and none is the default: 3 applies the title to the stack, 1023 to the
// page, and 2 cancels. In Win32, Enter in a dialog without a default button still sends id 1, so
// the handler has to expect it.
constexpr Control kDlg205[] = {
    {K::EditText, 1022, "", 7, 7, 169, 12, 0},
    {K::PushButton, 3, "ｽﾀｯｸに反映", 7, 26, 52, 14, 0},
    {K::PushButton, 1023, "頁に反映", 65, 26, 52, 14, 0},
    {K::PushButton, 2, "ｷｬﾝｾﾙ", 124, 26, 52, 14, 0},
};

// The message has room for two lines of 9 units; static text beyond that is cut off.
constexpr Control kDlg634[] = {
    {K::LText, -1, "想定されるタイトルが長すぎます。文書タイトルを設定してください。", 7, 7, 208,
     18, 0},
    {K::EditText, 1077, "", 7, 29, 208, 12, 0},
    {K::DefPushButton, 1, "OK", 109, 50, 50, 14, 0},
    {K::PushButton, 2, "ｷｬﾝｾﾙ", 165, 50, 50, 14, 0},
};

// ---- page order ----

constexpr Control kDlg10587[] = {
    {K::LText, -1, "タイトルをドラッグして並べ替えて下さい", 7, 7, 170, 9, 0},
    {K::ListView, 10371, "", 7, 19, 170, 152, 0},
    {K::Custom, 1050, "", 184, 19, 88, 114, kHidden},
    {K::DefPushButton, 1, "OK", 222, 139, 50, 14, 0},
    {K::PushButton, 2, "キャンセル", 222, 157, 50, 14, 0},
};

// ---- passwords ----

constexpr Control kDlg622[] = {
    {K::LText, -1, "ユーザー名", 7, 9, 50, 9, 0},
    {K::EditText, 1059, "", 60, 7, 120, 12, 0},
    {K::LText, -1, "パスワード", 7, 29, 50, 9, 0},
    {K::EditText, 1060, "", 60, 27, 120, 12, kPassword},
    {K::DefPushButton, 1, "OK", 74, 60, 50, 14, 0},
    {K::PushButton, 2, "ｷｬﾝｾﾙ", 130, 60, 50, 14, 0},
};

// The template only masks the input, so comparing the two boxes is up to the dialog's code. The
// limit of 24 characters is mere wording in the first label; a new limit has to be written here
// too.
constexpr Control kDlg188[] = {
    {K::LText, -1, "パスワードを入力してください（最大２４桁）", 7, 7, 199, 9, 0},
    {K::EditText, 1041, "", 7, 18, 199, 12, kPassword},
    {K::LText, -1, "確認のためパスワードを再入力してください", 7, 37, 199, 9, 0},
    {K::EditText, 1042, "", 7, 48, 199, 12, kPassword},
    {K::CheckBox, 1119, "サブフォルダも暗号化する", 7, 66, 140, 12, kAutoCheck},
    {K::DefPushButton, 1, "OK", 100, 83, 50, 14, 0},
    {K::PushButton, 2, "ｷｬﾝｾﾙ", 156, 83, 50, 14, 0},
};

// Reuses 1041 and 1119 from dialog 188 but has no 1042, so shared code must not read a
// confirmation here.
constexpr Control kDlg10585[] = {
    {K::LText, -1, "パスワードを入力してください", 7, 7, 214, 9, 0},
    {K::EditText, 1041, "", 7, 18, 214, 12, kPassword},
    {K::CheckBox, 1119, "サブフォルダも暗号化解除する", 7, 35, 150, 12, kAutoCheck},
    {K::DefPushButton, 1, "OK", 115, 48, 50, 14, 0},
    {K::PushButton, 2, "ｷｬﾝｾﾙ", 171, 48, 50, 14, 0},
};

// ---- the export file dialog's extra controls ----

constexpr Control kDlg10100[] = {
    {K::LText, 10105, "ファイル形式", 7, 7, 50, 9, 0},
    {K::ComboBox, 10101, "", 60, 5, 118, 120, kDropDownList | kSort},
    {K::LText, 10106, "色数", 7, 24, 50, 9, 0},
    {K::ComboBox, 10102, "", 60, 22, 118, 120, kDropDownList},
    {K::LText, 10107, "圧縮率", 7, 41, 50, 9, 0},
    {K::ComboBox, 10103, "", 60, 39, 118, 120, kDropDownList},
    {K::CheckBox, 10104, "マルチページファイルにして出力する", 7, 58, 120, 12, kAutoCheck},
    {K::PushButton, 10108, "スキップ", 128, 57, 50, 14, 0},
};

// ---- small dialogs ----

constexpr Control kDlg620[] = {
    {K::LText, -1, "文書をいくつに分類しますか？", 7, 9, 137, 9, 0},
    {K::EditText, 1053, "", 7, 24, 60, 12, 0},
    {K::DefPushButton, 1, "OK", 38, 57, 50, 14, 0},
    {K::PushButton, 2, "ｷｬﾝｾﾙ", 94, 57, 50, 14, 0},
};

// 6 and 7 are Win32's IDYES and IDNO; 10 and 11 are Yes to all and No to all, so the button id
// alone tells the four answers apart. The access keys Y, A, N and L must stay different. The text
// has room for four lines of 9 units.
constexpr Control kDlg3451[] = {
    {K::LText, 574, "Message\nMessage\nMessage\nMessage", 7, 5, 219, 36, kNoPrefix},
    {K::DefPushButton, 6, "はい(&Y)", 7, 45, 50, 14, 0},
    {K::PushButton, 10, "すべてはい(&A)", 63, 45, 50, 14, 0},
    {K::PushButton, 7, "いいえ(&N)", 120, 45, 50, 14, 0},
    {K::PushButton, 11, "すべていいえ(&L)", 176, 45, 50, 14, 0},
};

// The value ids run against the screen order: the serial number above is 3192, the volume label
// below it 3191.
constexpr Control kDlg3190[] = {
    {K::LText, -1, "メディアを入れてください。", 7, 7, 160, 9, 0},
    {K::LText, -1, "シリアル番号", 7, 24, 60, 9, 0},
    {K::LText, 3192, "", 70, 24, 97, 9, kNoPrefix},
    {K::LText, -1, "ボリュームラベル", 7, 38, 60, 9, 0},
    {K::LText, 3191, "", 70, 38, 97, 9, kNoPrefix},
    {K::DefPushButton, 1, "OK", 61, 56, 50, 14, 0},
    {K::PushButton, 2, "キャンセル", 117, 56, 50, 14, 0},
};

// kSort orders list 3151 by text, so the chosen format has to be found by its text or item data,
// not by the order of insertion. 3152 and 3153 keep the order in which they are filled.
constexpr Control kDlg3150[] = {
    {K::LText, -1, "拡張子は変更しません。\n手動で変更してください。", 7, 5, 131, 18, 0},
    {K::LText, -1, "ファイル形式", 7, 30, 40, 9, 0},
    {K::ComboBox, 3151, "", 50, 28, 88, 120, kDropDownList | kSort},
    {K::LText, -1, "色数", 7, 47, 40, 9, 0},
    {K::ComboBox, 3152, "", 50, 45, 88, 120, kDropDownList},
    {K::LText, -1, "圧縮率", 7, 64, 40, 9, 0},
    {K::ComboBox, 3153, "", 50, 62, 88, 120, kDropDownList},
    {K::DefPushButton, 1, "OK", 32, 81, 50, 14, 0},
    {K::PushButton, 2, "キャンセル", 88, 81, 50, 14, 0},
};

// A 3 by 3 grid with a step of 22 units: button 1060 + 3 * row + column stands at x = 4 + 22 *
// column, y = 4 + 22 * row. Row 2, column 1 gives 1067 at 26, 48. The nine buttons equal bitmaps
// 11001 to 11009 in number, but the template does not link the two; code has to.
constexpr Control kDlg198[] = {
    {K::PushButton, 1060, "", 4, 4, 20, 20, 0},   {K::PushButton, 1061, "", 26, 4, 20, 20, 0},
    {K::PushButton, 1062, "", 48, 4, 20, 20, 0},  {K::PushButton, 1063, "", 4, 26, 20, 20, 0},
    {K::PushButton, 1064, "", 26, 26, 20, 20, 0}, {K::PushButton, 1065, "", 48, 26, 20, 20, 0},
    {K::PushButton, 1066, "", 4, 48, 20, 20, 0},  {K::PushButton, 1067, "", 26, 48, 20, 20, 0},
    {K::PushButton, 1068, "", 48, 48, 20, 20, 0}, {K::PushButton, 2, "ｷｬﾝｾﾙ", 11, 73, 50, 14, 0},
};

constexpr Control kDlg621[] = {
    {K::ListView, 1058, "", 7, 7, 205, 158, 0},
    {K::DefPushButton, 1, "OK", 106, 171, 50, 14, 0},
    {K::PushButton, 2, "ｷｬﾝｾﾙ", 162, 171, 50, 14, 0},
};

// The prompt 1039 lacks kNoPrefix, so an & in a text put there marks an access key and must be
// doubled to be seen, unlike in dialog 3451.
constexpr Control kDlg629[] = {
    {K::LText, 1039, "メッセージ", 7, 7, 173, 18, 0},
    {K::EditText, 1077, "", 7, 29, 173, 12, 0},
    {K::DefPushButton, 1, "OK", 74, 52, 50, 14, 0},
    {K::PushButton, 2, "ｷｬﾝｾﾙ", 130, 52, 50, 14, 0},
};

constexpr Control kDlg407[] = {
    {K::LText, -1, "ITEMNO", 7, 9, 50, 9, 0},       {K::LText, 561, "", 60, 9, 70, 9, 0},
    {K::LText, -1, "ITEM_TYPE", 7, 23, 50, 9, 0},   {K::LText, 562, "", 60, 23, 70, 9, 0},
    {K::LText, -1, "FOLDERNO", 7, 37, 50, 9, 0},    {K::LText, 563, "", 60, 37, 70, 9, 0},
    {K::DefPushButton, 1, "OK", 44, 55, 50, 14, 0},
};

// The columns are id, caption, width and height in dialog units, style, font, font size and
// controls. A control array has no effect until it has a row here. Rows with kVisible appear as
// soon as they are created; the rest stay hidden until they are shown. A height includes the lower
// margin: in 603 the button ends at 42 + 14 = 56, and 7 more make 63.
constexpr Dialog kDialogs[] = {
    {603, "", 186, 63, kSysMenu | kVisible, kFont, 9, kDlg603},
    {3200, "", 186, 63, kSysMenu | kVisible, kFont, 9, kDlg3200},
    {3390, "インポート", 186, 79, kSysMenu | kVisible, kFont, 9, kDlg3390},
    {607, "", 186, 61, kSysMenu | kVisible, kFont, 9, kDlg607},
    {10578, "多用途", 186, 47, kVisible, kFont, 9, kDlg10578},
    {605, "", 187, 42, kVisible, kFont, 9, kDlg605},
    {3340, "最新の情報に更新", 185, 71, kSysMenu, kFont, 9, kDlg3340},
    {10280, "プロパティ", 295, 252, kSysMenu, kFont, 9, kDlg10280},
    {10281, "プロパティ", 295, 300, kSysMenu, kFont, 9, kDlg10281},
    {10520, "タイトル変更", 237, 178, kSysMenu, kFont, 9, kDlg10520},
    {10080, "一括変更", 185, 149, kSysMenu, kFont, 9, kDlg10080},
    {205, "タイトルの変更", 183, 47, kSysMenu, kFont, 9, kDlg205},
    {634, "タイトル", 222, 71, kSysMenu, kFont, 9, kDlg634},
    {10587, "表示頁の選択と並べ替え", 279, 178, kSysMenu, kFont, 9, kDlg10587},
    {622, "パスワード", 187, 81, kSysMenu, kFont, 9, kDlg622},
    {188, "暗号化", 213, 104, kSysMenu, kFont, 9, kDlg188},
    {10585, "暗号化解除", 228, 67, kSysMenu, kFont, 9, kDlg10585},
    {10100, "", 185, 79, kNoCaption, kFont, 9, kDlg10100},
    {620, "分類数の入力", 151, 78, kSysMenu, kFont, 9, kDlg620},
    {3451, "Tandemix", 233, 64, kSysMenu, kFont, 9, kDlg3451},
    {3190, "リムーバブルメディアの交換", 174, 77, kSysMenu, kFont, 9, kDlg3190},
    {3150, "ファイルコンバート", 145, 100, kSysMenu, kFont, 9, kDlg3150},
    {198, "色の変更", 72, 92, kSysMenu, kFont, 9, kDlg198},
    {621, "分類へ移動", 219, 192, kSysMenu, kFont, 9, kDlg621},
    {629, "タイトル", 187, 73, kSysMenu, kFont, 9, kDlg629},
    {407, "デバッグ用詳細表示", 137, 76, kSysMenu, kFont, 9, kDlg407},
};

// Ids have to be unique only within one kind of resource: 620, 621, 622 and 629 are both dialogs
// and icons in these tables.
constexpr String kStrings[] = {{602, "作業中です。"}};

// The edit context menu; popup 0 belongs to the viewer's picture.
constexpr MenuEntry kMenu140[] = {
    Popup("ImagePopUp"),
    End(),
    Popup("編集(&E)"),
    MenuItem(3038, "元に戻す(&U)"),
    MenuSeparator(),
    MenuItem(3041, "切り取り(&T)"),
    MenuItem(3042, "コピー(&C)"),
    MenuItem(3043, "貼り付け(&P)"),
    MenuItem(3044, "削除(&D)"),
    MenuSeparator(),
    MenuItem(3045, "すべてを選択(&A)"),
    MenuItem(3040, "Web検索(&W)"),
    End(),
};
// The entries form a flat list in which End closes the nearest open Popup. The edit menu is popup
// 1 by position, so the popup without items before it must stay.
constexpr Menu kMenus[] = {{140, kMenu140}};

// Has a row for each of the 32 icons named in kDocKindIcons and kDocKindHitIcons, then the page
// icon 189 and the nine colour bitmaps. The file names repeat the ids, so a renumbered picture
// needs its file renamed as well. Icon 636 is not in this run because frame.cpp has it.
constexpr Image kImages[] = {
    {217, ImageKind::Icon, "dlg_icon_217.png"},
    {218, ImageKind::Icon, "dlg_icon_218.png"},
    {219, ImageKind::Icon, "dlg_icon_219.png"},
    {220, ImageKind::Icon, "dlg_icon_220.png"},
    {221, ImageKind::Icon, "dlg_icon_221.png"},
    {222, ImageKind::Icon, "dlg_icon_222.png"},
    {223, ImageKind::Icon, "dlg_icon_223.png"},
    {224, ImageKind::Icon, "dlg_icon_224.png"},
    {225, ImageKind::Icon, "dlg_icon_225.png"},
    {226, ImageKind::Icon, "dlg_icon_226.png"},
    {227, ImageKind::Icon, "dlg_icon_227.png"},
    {617, ImageKind::Icon, "dlg_icon_617.png"},
    {618, ImageKind::Icon, "dlg_icon_618.png"},
    {619, ImageKind::Icon, "dlg_icon_619.png"},
    {620, ImageKind::Icon, "dlg_icon_620.png"},
    {621, ImageKind::Icon, "dlg_icon_621.png"},
    {622, ImageKind::Icon, "dlg_icon_622.png"},
    {623, ImageKind::Icon, "dlg_icon_623.png"},
    {624, ImageKind::Icon, "dlg_icon_624.png"},
    {625, ImageKind::Icon, "dlg_icon_625.png"},
    {626, ImageKind::Icon, "dlg_icon_626.png"},
    {627, ImageKind::Icon, "dlg_icon_627.png"},
    {628, ImageKind::Icon, "dlg_icon_628.png"},
    {629, ImageKind::Icon, "dlg_icon_629.png"},
    {630, ImageKind::Icon, "dlg_icon_630.png"},
    {631, ImageKind::Icon, "dlg_icon_631.png"},
    {633, ImageKind::Icon, "dlg_icon_633.png"},
    {635, ImageKind::Icon, "dlg_icon_635.png"},
    {637, ImageKind::Icon, "dlg_icon_637.png"},
    {638, ImageKind::Icon, "dlg_icon_638.png"},
    {639, ImageKind::Icon, "dlg_icon_639.png"},
    {640, ImageKind::Icon, "dlg_icon_640.png"},
    {189, ImageKind::Icon, "dlg_icon_189.png"},
    {11001, ImageKind::Bitmap, "dlg_color_11001.png"},
    {11002, ImageKind::Bitmap, "dlg_color_11002.png"},
    {11003, ImageKind::Bitmap, "dlg_color_11003.png"},
    {11004, ImageKind::Bitmap, "dlg_color_11004.png"},
    {11005, ImageKind::Bitmap, "dlg_color_11005.png"},
    {11006, ImageKind::Bitmap, "dlg_color_11006.png"},
    {11007, ImageKind::Bitmap, "dlg_color_11007.png"},
    {11008, ImageKind::Bitmap, "dlg_color_11008.png"},
    {11009, ImageKind::Bitmap, "dlg_color_11009.png"},
};

}  // namespace

// The module is built on the first call and kept until the program ends, so callers may hold on to
// the reference and must not free it. C++ runs that construction once even when several threads
// make the first call together.
const platform::ui::res::Module& DialogResources() {
  // The values go by position: name, menus, key tables, strings, dialogs, images, file finder. The
  // empty braces hold the place of the key tables, which the dialogs do not have; without them
  // each later table would slide into the wrong slot.
  static const platform::ui::res::Module module{
      "quillary-dialogs", kMenus, {}, kStrings, kDialogs, kImages, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
