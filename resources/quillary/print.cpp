// The print part of the main program's resources: the searchable PDF
// options and progress and the printing dialogs. Ids are in print_ids.h.
#include "resources/embedded.h"
#include "resources/quillary/print_ids.h"
#include "resources/quillary/quillary.h"

namespace resources {
namespace {

using namespace platform::ui::res;
using K = ControlKind;

// Describes the windows of PDF conversion, printing and page image extraction as constant control
// tables, which kDialogs joins to their ids, titles and sizes and PrintResources() returns as one
// module. Control ids need to be distinct only within a window: 202 and 203 are templates here and
// also text fields inside 739.
constexpr const char* kFont = "ＭＳ Ｐゴシック";

// Radio groups follow row order and kGroup, not ids. The size ids 1065, 1066 and 1070 enclose 1067
// to 1069 of the two upper groups, so checking by an id range would touch those as well. The last
// group is captioned as compression, so 1133 means low compression despite its QUALITY name.
constexpr Control kDlg627[] = {
    {K::GroupBox, -1, "透明テキスト", 7, 4, 90, 38, 0},
    {K::RadioButton, 1069, "付加する", 14, 15, 70, 10, kGroup | kAutoCheck},
    {K::RadioButton, 1067, "付加しない", 14, 27, 70, 10, kAutoCheck},
    {K::GroupBox, -1, "アノテーション", 104, 4, 90, 38, 0},
    {K::RadioButton, 1068, "付加する", 111, 15, 70, 10, kGroup | kAutoCheck},
    {K::RadioButton, 1076, "付加しない", 111, 27, 70, 10, kAutoCheck},
    {K::GroupBox, -1, "画像サイズ", 7, 46, 90, 50, 0},
    {K::RadioButton, 1070, "100%", 14, 57, 70, 10, kGroup | kAutoCheck},
    {K::RadioButton, 1065, "50%", 14, 69, 70, 10, kAutoCheck},
    {K::RadioButton, 1066, "25%", 14, 81, 70, 10, kAutoCheck},
    {K::GroupBox, -1, "圧縮率", 104, 46, 90, 50, 0},
    {K::RadioButton, 1133, "低", 111, 57, 70, 10, kGroup | kAutoCheck},
    {K::RadioButton, 1134, "中", 111, 69, 70, 10, kAutoCheck},
    {K::RadioButton, 1132, "高", 111, 81, 70, 10, kAutoCheck},
    {K::CheckBox, 1055, "次回からこのダイアログを表示しない", 7, 102, 187, 10, kGroup | kAutoCheck},
    {K::DefPushButton, 1, "OK", 90, 118, 50, 14, kGroup},
    {K::PushButton, 2, "ｷｬﾝｾﾙ", 144, 118, 50, 14, 0},
};

constexpr Control kDlg203[] = {
    {K::LText, -1, "PDFへ変換中です。", 7, 7, 172, 9, 0},
    {K::LText, 1002, "", 7, 20, 172, 9, kNoPrefix},
    {K::Custom, 1001, "", 7, 32, 10, 10, kHidden},
};

// The texts of 202 to 204 are placeholders to be replaced; kNoPrefix shows an & in a printer name
// as it is instead of underlining the next letter.
constexpr Control kDlg739[] = {
    {K::CText, -1, "印刷中", 7, 6, 160, 9, 0},
    {K::CText, -1, "Quillary v.7.0 出力", 7, 18, 160, 9, 0},
    {K::CText, -1, "を", 7, 30, 160, 9, 0},
    {K::CText, 202, "プリンタ名", 7, 42, 160, 9, kNoPrefix},
    {K::CText, 203, "ポート名", 7, 54, 160, 9, kNoPrefix},
    {K::CText, 204, "ページ", 7, 66, 160, 9, kNoPrefix},
    {K::PushButton, 2, "キャンセル", 62, 80, 50, 14, 0},
};

// An access key on a label moves to the next control that takes input, so each such label must
// stay directly before its field. kNumber restricts typing to digits but checks neither an empty
// field nor whether the first page exceeds the last.
constexpr Control kDlg7390[] = {
    {K::LText, -1, "プリンタ(&N):", 7, 9, 50, 9, 0},
    {K::ComboBox, 7391, "", 60, 7, 130, 80, kDropDownList},
    {K::GroupBox, -1, "印刷範囲", 7, 26, 183, 30, 0},
    {K::LText, -1, "ページ(&F):", 14, 39, 40, 9, 0},
    {K::EditText, 7392, "", 56, 37, 30, 12, kNumber | kBorder},
    {K::LText, -1, "から(&T):", 92, 39, 30, 9, 0},
    {K::EditText, 7393, "", 124, 37, 30, 12, kNumber | kBorder},
    {K::DefPushButton, 1, "OK", 86, 62, 50, 14, kGroup},
    {K::PushButton, 2, "キャンセル", 140, 62, 50, 14, 0},
};

constexpr Control kDlg202[] = {
    {K::LText, 1039, "", 7, 7, 200, 27, kNoPrefix},
    {K::PushButton, 2, "キャンセル", 50, 40, 50, 14, 0},
    {K::PushButton, 3, "スキップ", 110, 40, 50, 14, 0},
};

constexpr Dialog kDialogs[] = {
    {202, "画像抽出中", 214, 61, 0, kFont, 9, kDlg202},
    {627, "PDF作成オプション", 201, 139, kSysMenu, kFont, 9, kDlg627},
    {203, "", 186, 48, kNoCaption, kFont, 9, kDlg203},
    {739, "", 174, 101, kSysMenu, kFont, 9, kDlg739},
    {7390, "印刷", 197, 83, kSysMenu, kFont, 9, kDlg7390},
};

}  // namespace

const platform::ui::res::Module& PrintResources() {
  // Created once, on the first call; later calls return the same object.
  static const platform::ui::res::Module module{"quillary-print", {}, {}, {}, kDialogs, {},
                                                &FindEmbeddedFile};
  return module;
}

}  // namespace resources
