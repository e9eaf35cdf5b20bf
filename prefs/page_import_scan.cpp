// The file import and scanner import pages.
#include <wx/checkbox.h>

#include <cstdio>
#include <cstdlib>

#include "dialogs/edit_limits.h"
#include "prefs/pages.h"
#include "prefs/pref_controls.h"

using namespace prefs;

namespace {

// The order here is the order of the choice's rows, and StoreValues uses the row as an index into
// this table. The number must come first and be followed by a blank, because LoadValues and
// StoreValues both read it from the text.
constexpr const char* kResolutions[] = {"100 DPI", "150 DPI", "200 DPI", "300 DPI", "400 DPI"};

// The title base takes at most this many bytes of Shift-JIS.
constexpr int kTitleBaseMaxBytes = 100;

}  // namespace

// ---- file import ----

CDlgKankyoImport::CDlgKankyoImport(wxWindow* parent)
    : CPrefPage(parent, "ファイルのインポート", "::/「ファイルのインポート」タブ.htm") {
  wxStaticBoxSizer* images = AddGroup(this, Column(), "画像ファイルのインポート");
  AddCheck(this, images, 1015, "インポート時に自動的にOCRする")
      ->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateStates(); });
  AddRadio(this, images, 1020, "日本語", true);
  AddRadio(this, images, 1021, "英語", false);
  AddCheck(this, images, 1048, "書類方向を判別して自動的に回転する");
  AddChoice(this, images, 1083, "BMPの解像度",
            {kResolutions[0], kResolutions[1], kResolutions[2], kResolutions[3], kResolutions[4]});
  wxStaticBoxSizer* formats = AddGroup(this, images, "画像形式の変換");
  AddChoice(this, formats, 1079, "白黒２値", {"無変換", "TIFF G3圧縮", "TIFF G4圧縮", "PNG"});
  AddChoice(this, formats, 1080, "グレースケール", {"無変換", "JPEG", "TIFF JPEG圧縮", "PNG"});
  AddChoice(this, formats, 1081, "カラー(256色以下)", {"無変換", "TIFF LZW圧縮", "PNG"});
  AddChoice(this, formats, 1082, "カラー(16ビット以上)",
            {"無変換", "JPEG", "TIFF JPEG圧縮", "PNG"});
  AddChoice(this, images, 1084, "JPEGの画像圧縮率", {"高", "中", "低"});
  wxStaticBoxSizer* multi = AddGroup(this, Column(), "最新の情報に更新");
  AddRadio(this, multi, 1085, "展開して元ファイルを隠し属性", true);
  AddRadio(this, multi, 1086, "展開して元ファイルを削除", false);
  AddRadio(this, multi, 1087, "無変換", false);
  wxStaticBoxSizer* others = AddGroup(this, Column(), "その他のファイルのインポート");
  // 1033 stands before 1032 here and in the id lists of LoadValues and StoreValues: the stored
  // value is the position in the list, so 0 means made during import and 1 means made later.
  AddRadio(this, others, 1033, "インポートと同時に作る", true);
  AddRadio(this, others, 1032, "後で指定して作る", false);
}

void CDlgKankyoImport::LoadValues(const AppSettings& s) {
  SetCheck(this, 1015, s.ImportAutoOcr);
  SetRadio(this, {1020, 1021}, s.ImportOcrLng);
  SetCheck(this, 1048, s.ImportAutoRotate);
  // The resolution travels as text: the entry that begins with the number.
  char number[16];
  std::snprintf(number, sizeof number, "%d", s.ImportBmpRes);
  // Stays -1 for a resolution that is not in the table, such as 250; no row is then chosen, and
  // StoreValues writes 0 unless the user picks one.
  int found = -1;
  for (int i = 0; i < 5; ++i) {
    const std::string entry = kResolutions[i];
    // The blank after the number makes the match exact: "10" also begins "100 DPI", but the
    // character behind it is "0", so it is refused.
    if (entry.rfind(number, 0) == 0 && entry[std::string(number).size()] == ' ') found = i;
  }
  SetChoice(this, 1083, found);
  SetChoice(this, 1079, s.ImportFormat1);
  SetChoice(this, 1080, s.ImportFormat2);
  SetChoice(this, 1081, s.ImportFormat3);
  SetChoice(this, 1082, s.ImportFormat4);
  SetChoice(this, 1084, s.ImportJpegComp);
  SetRadio(this, {1085, 1086, 1087}, s.ImportMultiPage);
  SetRadio(this, {1033, 1032}, s.ImportMakeDocThumb);
  // Comes last because it reads check 1015, which must already hold the loaded value.
  UpdateStates();
}

// The language matters only with automatic OCR. The radios are just disabled, so their choice is
// kept and still stored.
void CDlgKankyoImport::UpdateStates() { EnableIds(this, {1020, 1021}, GetCheck(this, 1015) != 0); }

void CDlgKankyoImport::StoreValues(AppSettings& s) {
  s.ImportAutoOcr = GetCheck(this, 1015);
  s.ImportOcrLng = GetRadio(this, {1020, 1021});
  s.ImportAutoRotate = GetCheck(this, 1048);
  // The leading digits of the entry's text, 0 when there is none.
  const int index = GetChoice(this, 1083);
  // The stored value is the resolution itself and not the row: "300 DPI" gives 300, as atoi stops
  // at the blank.
  s.ImportBmpRes = index >= 0 ? std::atoi(kResolutions[index]) : 0;
  s.ImportFormat1 = GetChoice(this, 1079);
  s.ImportFormat2 = GetChoice(this, 1080);
  s.ImportFormat3 = GetChoice(this, 1081);
  s.ImportFormat4 = GetChoice(this, 1082);
  s.ImportJpegComp = GetChoice(this, 1084);
  s.ImportMultiPage = GetRadio(this, {1085, 1086, 1087});
  s.ImportMakeDocThumb = GetRadio(this, {1033, 1032});
}

// ---- scanner import ----

CDlgKankyoScan::CDlgKankyoScan(wxWindow* parent)
    : CPrefPage(parent, "スキャナからのインポート", "::/「スキャナからのインポート」タブ.htm") {
  wxStaticBoxSizer* title = AddGroup(this, Column(), "画像のタイトル名");
  AddEdit(this, title, 10160, nullptr, kTitleBaseMaxBytes);
  AddChoice(this, title, 10161, nullptr, {"日付なし", "年月日", "月日"});
  AddChoice(this, title, 10162, nullptr, {"時刻なし", "２４時間制", "１２時間制"});
  AddCheck(this, title, 1014, "OCRしてタイトル名を取得")
      ->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateStates(); });
  wxStaticBoxSizer* formats = AddGroup(this, Column(), "保存形式");
  AddChoice(this, formats, 1088, "白黒２値", {"BMP 無圧縮", "TIFF G3圧縮", "TIFF G4圧縮", "PNG"});
  AddChoice(this, formats, 1089, "グレースケール", {"BMP 無圧縮", "JPEG", "TIFF JPEG圧縮", "PNG"});
  AddChoice(this, formats, 1090, "カラー(256色以下)", {"BMP 無圧縮", "TIFF LZW圧縮", "PNG"});
  AddChoice(this, formats, 1091, "カラー(16ビット以上)",
            {"BMP 無圧縮", "JPEG", "TIFF JPEG圧縮", "PNG"});
  AddChoice(this, formats, 1092, "JPEGの画像圧縮率", {"高", "中", "低"});
  AddCheck(this, Column(), 10163, "画像を回転する")->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    UpdateStates();
  });
  auto* spin = new wxBoxSizer(wxHORIZONTAL);
  Column()->Add(spin);
  AddRadio(this, spin, 10164, "左９０°", true);
  AddRadio(this, spin, 10165, "右９０°", false);
  AddRadio(this, spin, 10166, "１８０°", false);
  // The fourth radio of the rotation group although its id is far from the others: automatic
  // rotation is stored as 3 in ScanSpinR, after left, right and 180 degrees.
  AddRadio(this, spin, 1078, "書類方向を判別して自動的に回転する", false);
  AddCheck(this, Column(), 10169, "白黒２値画像の場合、反転する");
  AddCheck(this, Column(), 10167, "白黒２値画像のノイズを自動的に除去する");
  AddCheck(this, Column(), 10168, "用紙の傾きを自動的に補正する");
  auto* ocr = new wxBoxSizer(wxHORIZONTAL);
  Column()->Add(ocr);
  AddCheck(this, ocr, 1093, "自動的にOCRする")->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    UpdateStates();
  });
  AddRadio(this, ocr, 1099, "日本語", true);
  AddRadio(this, ocr, 1100, "英語", false);
  AddCheck(this, Column(), 10170, "PDFに変換する")->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    OnPdfClicked();
  });
  auto* pdf = new wxBoxSizer(wxHORIZONTAL);
  Column()->Add(pdf);
  AddRadio(this, pdf, 1101, "画像もインポート", true);
  AddRadio(this, pdf, 1102, "PDFファイルのみ", false);
  AddChoice(this, Column(), 1112, "PDFの画像のサイズ", {"100%", "50%", "25%"});
  AddChoice(this, Column(), 1113, "画像の圧縮率", {"低", "中", "高"});
}

void CDlgKankyoScan::LoadValues(const AppSettings& s) {
  SetText(this, 10160, s.ScanNameBase);
  SetChoice(this, 10161, s.ScanNameDate);
  SetChoice(this, 10162, s.ScanNameTime);
  SetCheck(this, 1014, s.ScanOcrName);
  SetChoice(this, 1088, s.ScanFormat1);
  SetChoice(this, 1089, s.ScanFormat2);
  SetChoice(this, 1090, s.ScanFormat3);
  SetChoice(this, 1091, s.ScanFormat4);
  SetChoice(this, 1092, s.ScanJpegComp);
  SetCheck(this, 10163, s.ScanSpin);
  SetRadio(this, {10164, 10165, 10166, 1078}, s.ScanSpinR);
  SetCheck(this, 10169, s.ScanInvert);
  SetCheck(this, 10167, s.ScanDespeckle);
  SetCheck(this, 10168, s.ScanDeskew);
  SetCheck(this, 1093, s.ScanAutoOcr);
  SetRadio(this, {1099, 1100}, s.ScanOcrLng);
  SetCheck(this, 10170, s.ScanTopdf);
  SetRadio(this, {1101, 1102}, s.ScanTopdfMode);
  SetChoice(this, 1112, s.ScanTopdfSize);
  SetChoice(this, 1113, s.ScanTopdfQuality);
  // Has to run before the PDF step below, because it enables the language radios by the OCR check
  // alone and would undo what that step disables.
  UpdateStates();
  // At opening PDF conversion decides both sides at once.
  const bool pdf = GetCheck(this, 10170) != 0;
  // Only disables: without PDF conversion the states just set by UpdateStates stand.
  if (pdf) EnableIds(this, {1093, 1099, 1100}, false);
  EnableIds(this, {1101, 1102, 1112, 1113}, pdf);
}

void CDlgKankyoScan::UpdateStates() {
  EnableIds(this, {10164, 10165, 10166, 1078}, GetCheck(this, 10163) != 0);
  // With the title taken by OCR, the base, date and time fields are locked; CheckValues then
  // accepts an empty base too.
  EnableIds(this, {10160, 10161, 10162}, GetCheck(this, 1014) == 0);
  EnableIds(this, {1099, 1100}, GetCheck(this, 1093) != 0);
}

// PDF conversion and automatic OCR are offered as alternatives, so one side is disabled as the
// other is enabled. Only the enabled state changes: a ticked OCR check keeps its tick and is
// stored with it.
void CDlgKankyoScan::OnPdfClicked() {
  const bool pdf = GetCheck(this, 10170) != 0;
  EnableIds(this, {1093, 1099, 1100}, !pdf);
  EnableIds(this, {1101, 1102, 1112, 1113}, pdf);
}

// Tests the title base alone, stopping at the first problem found, and puts the focus back on that
// edit after the message. StoreValues makes no checks of its own.
bool CDlgKankyoScan::CheckValues() {
  // Trimmed in the same way as in StoreValues, so the text tested is the text stored; a base of
  // blanks only counts as empty.
  const std::string base = TrimSjisBlanks(GetText(this, 10160));
  std::string message;
  // A title needs at least one source: a base text, a date, a time or OCR. Row 0 of the two
  // choices means no date and no time.
  if (base.empty() && GetChoice(this, 10161) == 0 && GetChoice(this, 10162) == 0 &&
      GetCheck(this, 1014) == 0) {
    message = "画像のタイトル名を入力してください。";
  } else if (SjisByteLength(base) > kTitleBaseMaxBytes) {
    // The limit is in bytes: 50 double-byte characters make 100 and pass, 51 make 102 and are
    // refused.
    message = "画像のタイトル名が長すぎます。\n半角１００文字以内にして下さい。";
  } else {
    // The characters a file name cannot hold; searched by characters, so a
    // trail byte 0x5C is not a backslash.
    static constexpr char kForbidden[] = "\"\\/:<>*?|";
    for (size_t i = 0; i < base.size(); ++i) {
      const auto c = static_cast<unsigned char>(base[i]);
      if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
        // Steps over the trail byte, which may equal a forbidden character: "ポ" is 0x83 0x7C, and
        // 0x7C alone is "|".
        ++i;
        continue;
      }
      if (std::string_view(kForbidden).find(static_cast<char>(c)) != std::string_view::npos) {
        message = std::string("画像のタイトル名に  ") + kForbidden + "  は使えません。";
        // One hit is enough, since the message lists the whole set of forbidden characters.
        break;
      }
    }
  }
  if (message.empty()) return true;
  Warn(message);
  FocusEdit(this, 10160);
  return false;
}

// Reads disabled controls as well, so settings that are out of use at the moment, such as the
// rotation direction with rotation off, are kept for later.
void CDlgKankyoScan::StoreValues(AppSettings& s) {
  s.ScanNameBase = TrimSjisBlanks(GetText(this, 10160));
  s.ScanNameDate = GetChoice(this, 10161);
  s.ScanNameTime = GetChoice(this, 10162);
  s.ScanOcrName = GetCheck(this, 1014);
  s.ScanFormat1 = GetChoice(this, 1088);
  s.ScanFormat2 = GetChoice(this, 1089);
  s.ScanFormat3 = GetChoice(this, 1090);
  s.ScanFormat4 = GetChoice(this, 1091);
  s.ScanJpegComp = GetChoice(this, 1092);
  s.ScanSpin = GetCheck(this, 10163);
  // The id list must keep the order used in LoadValues, because the position is what is stored.
  s.ScanSpinR = GetRadio(this, {10164, 10165, 10166, 1078});
  s.ScanInvert = GetCheck(this, 10169);
  s.ScanDespeckle = GetCheck(this, 10167);
  s.ScanDeskew = GetCheck(this, 10168);
  s.ScanAutoOcr = GetCheck(this, 1093);
  s.ScanOcrLng = GetRadio(this, {1099, 1100});
  s.ScanTopdf = GetCheck(this, 10170);
  s.ScanTopdfMode = GetRadio(this, {1101, 1102});
  s.ScanTopdfSize = GetChoice(this, 1112);
  s.ScanTopdfQuality = GetChoice(this, 1113);
}
