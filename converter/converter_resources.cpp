#include "converter/converter_resources.h"

#include "resources/embedded.h"

namespace {
using namespace platform::ui::res;

constexpr Control kDlg102[] = {
    {ControlKind::LText, -1,
     "Quillfile3～6/Quillstartのデスクトップを、Quillary v.7.0用のデスクトップにコンバートします。"
     "コンバート中は、Quillfileを起動しないでください。",
     14, 18, 272, 24, 0},
    {ControlKind::GroupBox, -1, "<<注意>>", 7, 7, 286, 40, 0},
    {ControlKind::GroupBox, -1, "コンバートするデスクトップを選択してください。", 7, 52, 286, 128,
     0},
    {ControlKind::LText, -1, "１．前バージョン選択", 14, 66, 120, 8, 0},
    {ControlKind::ComboBox, IDC_VERSION, "", 14, 76, 120, 80, kDropDownList},
    {ControlKind::LText, -1, "２．デスクトップの種別選択", 150, 66, 130, 8, 0},
    {ControlKind::ComboBox, IDC_KIND, "", 150, 76, 130, 80, kDropDownList},
    {ControlKind::LText, -1, "３．対象デスクトップの選択", 14, 96, 200, 8, 0},
    {ControlKind::ComboBox, IDC_DESKTOP, "", 14, 106, 266, 120, kDropDownList},
    {ControlKind::LText, -1, "選択したデスクトップ", 14, 126, 200, 8, 0},
    {ControlKind::EditText, IDC_SELECTED, "", 14, 136, 266, 38, kMultiline | kReadOnly | kBorder},
    {ControlKind::PushButton, IDC_ABOUT, "バージョン情報(&A)...", 7, 188, 90, 14, 0},
    {ControlKind::DefPushButton, IDC_CONVERT, "コンバート開始(&C)", 150, 188, 80, 14, 0},
    {ControlKind::PushButton, 2, "終了(&X)", 236, 188, 57, 14, 0},
};

// The status, a bar that moves with the documents (or folders) converted,
// or pulses while the old files are read, and Cancel.
constexpr Control kDlg103[] = {
    {ControlKind::CText, IDC_STATUS, "", 7, 7, 226, 34, 0},
    {ControlKind::ProgressBar, IDC_PROGRESS, "", 7, 45, 226, 9, 0},
    {ControlKind::PushButton, 2, "ｷｬﾝｾﾙ", 91, 59, 58, 14, 0},
};

constexpr Control kDlg100[] = {
    {ControlKind::LText, -1, "データベースコンバーター Version 7.0", 14, 10, 180, 8, 0},
    {ControlKind::LText, -1, "Copyright (C) Veltrasoft", 14, 24, 180, 8, 0},
    {ControlKind::DefPushButton, 1, "OK", 150, 40, 50, 14, 0},
};

constexpr Dialog kDialogs[] = {
    {IDD_CONVERT, kConverterTitle, 300, 209, kSysMenu, "ＭＳ Ｐゴシック", 9, kDlg102},
    {IDD_PROGRESS, "コンバート中です。", 240, 79, kSysMenu | kVisible, "ＭＳ Ｐゴシック", 9,
     kDlg103},
    {IDD_ABOUT, "バージョン情報 データベースコンバーター v.7.0", 210, 61, kSysMenu,
     "ＭＳ Ｐゴシック", 9, kDlg100},
};

constexpr String kStrings[] = {{57344, kConverterTitle},
                               {101, "バージョン情報 データベースコンバーター v.7.0(&A)..."}};
}  // namespace

const Module& ConverterResources() {
  static const Module module{
      "quillconv", {}, {}, kStrings, kDialogs, {}, &resources::FindEmbeddedFile};
  return module;
}
