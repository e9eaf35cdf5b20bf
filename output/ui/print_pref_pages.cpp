/*
 * Builds the print preference panels and moves their values between the controls and AppSettings.
 * LoadFrom fills the controls; SaveTo first reads and checks the input into locals and writes to
 * the settings only after it has passed, so a false return leaves them as they were. One class
 * serves three pages: its kind, fixed at construction, decides which group of settings is used and
 * whether a printer field exists. LoadFrom has to run before SaveTo, as it also fills
 * m_storedList, which is written back when the list is switched off.
 */
#include "output/ui/print_pref_pages.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>

#include "app/settings.h"
#include "output/print_ext_list.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"

using platform::ui::FromWx;
using platform::ui::ToWx;

namespace {

wxTextCtrl* NumberEdit(wxWindow* parent) {
  return new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(60, -1));
}

// ChangeValue sends no text event, unlike SetValue, so loading does not look like typing.
void SetNumber(wxTextCtrl* edit, int value) { edit->ChangeValue(wxString::Format("%d", value)); }

}  // namespace

// The whole text has to be consumed by strtol: "12" passes, "12mm" stops at the m and is refused.
// Leading spaces are skipped, but a trailing one fails. On failure value is left untouched.
bool ReadRangedNumber(wxTextCtrl* edit, int low, int high, int& value) {
  const std::string text = FromWx(edit->GetValue());
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  // For an empty text strtol also leaves end on the terminator, so emptiness needs its own test.
  const bool whole = !text.empty() && end && *end == '\0';
  // An overflowing number comes back as the limit of long, which lies outside the ranges these
  // pages use.
  if (!whole || number < low || number > high) {
    const std::string message =
        std::to_string(low) + " から " + std::to_string(high) + " までの整数を入力してください。";
    AfxMessageBox(whole ? message.c_str() : "整数を入力してください。", MB_OK | MB_ICONEXCLAMATION);
    edit->SetFocus();
    return false;
  }
  value = static_cast<int>(number);
  return true;
}

// Any kind but 2 and 3 becomes 1, so the branches in LoadFrom and SaveTo need no further check.
CPrintPrefPage::CPrintPrefPage(wxWindow* parent, int kind)
    : wxPanel(parent, wxID_ANY), m_kind(kind == 2 || kind == 3 ? kind : 1) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* image = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("画像"));
  m_rotate = new wxCheckBox(image->GetStaticBox(), wxID_ANY, ToWx("縦横比を合わせて回転"));
  m_fit = new wxCheckBox(image->GetStaticBox(), wxID_ANY, ToWx("用紙サイズにあわせて印刷"));
  m_annotations = new wxCheckBox(image->GetStaticBox(), wxID_ANY, ToWx("アノテーションを印刷"));
  image->Add(m_rotate, 0, wxALL, 3);
  image->Add(m_fit, 0, wxALL, 3);
  image->Add(m_annotations, 0, wxALL, 3);
  image->Add(new wxStaticText(image->GetStaticBox(), wxID_ANY, ToWx("印刷時の余白")), 0, wxALL, 3);
  auto* margins = new wxBoxSizer(wxHORIZONTAL);
  m_left = NumberEdit(image->GetStaticBox());
  m_top = NumberEdit(image->GetStaticBox());
  margins->Add(new wxStaticText(image->GetStaticBox(), wxID_ANY, ToWx("左")), 0,
               wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
  margins->Add(m_left, 0, wxLEFT, 4);
  margins->Add(new wxStaticText(image->GetStaticBox(), wxID_ANY, "mm"), 0,
               wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
  margins->Add(new wxStaticText(image->GetStaticBox(), wxID_ANY, ToWx("上")), 0,
               wxALIGN_CENTER_VERTICAL | wxLEFT, 12);
  margins->Add(m_top, 0, wxLEFT, 4);
  margins->Add(new wxStaticText(image->GetStaticBox(), wxID_ANY, "mm"), 0,
               wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
  image->Add(margins, 0, wxALL, 3);
  top->Add(image, 0, wxEXPAND | wxALL, 5);

  auto* files = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("対象ファイル"));
  m_images = new wxCheckBox(files->GetStaticBox(), wxID_ANY, ToWx("画像ファイル"));
  m_listed = new wxCheckBox(files->GetStaticBox(), wxID_ANY, ToWx("指定ファイル"));
  m_list = new wxTextCtrl(files->GetStaticBox(), wxID_ANY);
  files->Add(m_images, 0, wxALL, 3);
  files->Add(m_listed, 0, wxALL, 3);
  files->Add(m_list, 0, wxEXPAND | wxALL, 3);
  top->Add(files, 0, wxEXPAND | wxALL, 5);
  m_listed->Bind(wxEVT_CHECKBOX, &CPrintPrefPage::OnListedClicked, this);

  // On the print page m_printer stays null; LoadFrom and SaveTo touch it only in the branches for
  // 2 and 3.
  if (m_kind != 1) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_printer = new wxTextCtrl(this, wxID_ANY);
    row->Add(new wxStaticText(this, wxID_ANY, ToWx("プリンタ")), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    row->Add(m_printer, 1, wxEXPAND);
    top->Add(row, 0, wxEXPAND | wxALL, 5);
  }
  SetSizerAndFit(top);
}

std::string CPrintPrefPage::CaptionOf(int kind) {
  return kind == 2 ? "pdfFactory" : (kind == 3 ? "FinePrint" : "印刷");
}

void CPrintPrefPage::LoadFrom(const AppSettings& s) {
  // The print page's values serve as the start and are replaced as a whole for the other kinds.
  int left = s.PrintSpaceX, top = s.PrintSpaceY, rotate = s.PrintRotate, fit = s.PrintFit,
      ann = s.PrintAnn, images = s.PrintImage, listed = s.PrintUserSelect;
  m_storedList = s.PrintFileExt;
  if (m_kind == 2) {
    left = s.PdfFactorySpaceX, top = s.PdfFactorySpaceY, rotate = s.PdfFactoryRotate;
    fit = s.PdfFactoryFit, ann = s.PdfFactoryAnn, images = s.PdfFactoryImage;
    listed = s.PdfFactoryUserSelect, m_storedList = s.PdfFactoryFileExt;
    m_printer->ChangeValue(ToWx(s.PdfFactoryPrinter));
  } else if (m_kind == 3) {
    left = s.FinePrintSpaceX, top = s.FinePrintSpaceY, rotate = s.FinePrintRotate;
    fit = s.FinePrintFit, ann = s.FinePrintAnn, images = s.FinePrintImage;
    listed = s.FinePrintUserSelect, m_storedList = s.FinePrintFileExt;
    m_printer->ChangeValue(ToWx(s.FinePrintPrinter));
  }
  // SaveTo writes back only 0 or 1, so a stored 2 shows rotate unchecked and becomes 0 on saving,
  // while for annotations it shows checked and becomes 1.
  m_rotate->SetValue(rotate == 1);
  m_fit->SetValue(fit == 1);
  m_annotations->SetValue(ann != 0);
  SetNumber(m_left, left);
  SetNumber(m_top, top);
  m_images->SetValue(images != 0);
  m_listed->SetValue(listed != 0);
  m_list->ChangeValue(ToWx(FormatExtensionListForEdit(m_storedList)));
  // SetValue on a check box sends no event, so OnListedClicked did not run and the edit's state
  // has to be set here.
  EnableList();
}

void CPrintPrefPage::OnListedClicked(wxCommandEvent&) { EnableList(); }

void CPrintPrefPage::EnableList() { m_list->Enable(m_listed->GetValue()); }

void CPrintPrefPage::Refuse(const char* text, wxWindow* focus) {
  AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
  // The focus is set after the message box has closed, so that it ends on the field to correct.
  focus->SetFocus();
}

bool CPrintPrefPage::SaveTo(AppSettings& s) {
  int left = 0, top = 0;
  if (!ReadRangedNumber(m_left, -100, 100, left) || !ReadRangedNumber(m_top, -100, 100, top)) {
    return false;
  }
  // With the box unchecked the edit is not parsed: the last accepted list is saved again, and
  // unfinished text in the disabled edit cannot block saving.
  std::string list = m_storedList;
  if (m_listed->GetValue()) {
    // The parser writes to the copy, so a refused text leaves m_storedList intact.
    switch (ParseExtensionListEdit(FromWx(m_list->GetValue()), list)) {
      case ExtensionListCheck::Empty:
        Refuse("対象ファイルの拡張子が入力されていません。", m_list);
        return false;
      case ExtensionListCheck::Invalid:
        Refuse("対象ファイルの拡張子が不正です。", m_list);
        return false;
      case ExtensionListCheck::Ok:
        break;
    }
  }
  m_storedList = list;
  const int rotate = m_rotate->GetValue() ? 1 : 0, fit = m_fit->GetValue() ? 1 : 0,
            ann = m_annotations->GetValue() ? 1 : 0, images = m_images->GetValue() ? 1 : 0,
            listed = m_listed->GetValue() ? 1 : 0;
  if (m_kind == 2) {
    s.PdfFactorySpaceX = left, s.PdfFactorySpaceY = top, s.PdfFactoryRotate = rotate;
    s.PdfFactoryFit = fit, s.PdfFactoryAnn = ann, s.PdfFactoryImage = images;
    s.PdfFactoryUserSelect = listed, s.PdfFactoryFileExt = list;
    s.PdfFactoryPrinter = FromWx(m_printer->GetValue());
  } else if (m_kind == 3) {
    s.FinePrintSpaceX = left, s.FinePrintSpaceY = top, s.FinePrintRotate = rotate;
    s.FinePrintFit = fit, s.FinePrintAnn = ann, s.FinePrintImage = images;
    s.FinePrintUserSelect = listed, s.FinePrintFileExt = list;
    s.FinePrintPrinter = FromWx(m_printer->GetValue());
  } else {
    s.PrintSpaceX = left, s.PrintSpaceY = top, s.PrintRotate = rotate, s.PrintFit = fit;
    s.PrintAnn = ann, s.PrintImage = images, s.PrintUserSelect = listed, s.PrintFileExt = list;
  }
  return true;
}

CPrintTimeoutPage::CPrintTimeoutPage(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  auto* top = new wxFlexGridSizer(3, 4, 6);
  // top is captured by reference, so a row goes into whichever grid top points to at the time of
  // the call; edit refers to the member pointer, which the call fills.
  const auto row = [&](const char* label, wxTextCtrl*& edit, const char* unit) {
    edit = NumberEdit(this);
    top->Add(new wxStaticText(this, wxID_ANY, ToWx(label)), 0, wxALIGN_CENTER_VERTICAL);
    top->Add(edit);
    top->Add(new wxStaticText(this, wxID_ANY, ToWx(unit)), 0, wxALIGN_CENTER_VERTICAL);
  };
  row("サムネイル作成時のタイムアウト時間", m_timeout, "秒");
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(top, 0, wxALL, 5);
  auto* bmp =
      new wxStaticBoxSizer(wxHORIZONTAL, this, ToWx("スキャナから送られてくるビットマップ"));
  const char* names[3] = {"自動判断", "DIB", "DDB"};
  for (int i = 0; i < 3; ++i) {
    // wxRB_GROUP on the first button alone makes the three one exclusive group.
    m_bmp[i] = new wxRadioButton(bmp->GetStaticBox(), wxID_ANY, ToWx(names[i]), wxDefaultPosition,
                                 wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    bmp->Add(m_bmp[i], 0, wxALL, 3);
  }
  outer->Add(bmp, 0, wxEXPAND | wxALL, 5);
  auto* waits = new wxFlexGridSizer(3, 4, 6);
  // From here row fills the second grid, placed below the radio buttons.
  top = waits;
  row("Scriptora起動待ち時間（0-10000）", m_ocrStart, "ミリ秒");
  row("サムネイル印刷初期化待ち時間(0-10000)", m_printInit, "ミリ秒");
  outer->Add(waits, 0, wxALL, 5);
  SetSizerAndFit(outer);
}

void CPrintTimeoutPage::LoadFrom(const AppSettings& s) {
  SetNumber(m_timeout, s.PrintTimeoutTime);
  // A value outside 0 to 2, such as 5, selects the first button instead of reading past the array.
  m_bmp[s.PrintTimeoutBmp >= 0 && s.PrintTimeoutBmp <= 2 ? s.PrintTimeoutBmp : 0]->SetValue(true);
  SetNumber(m_ocrStart, s.PrintTimeoutTime2);
  SetNumber(m_printInit, s.PrintTimeoutTime3);
}

bool CPrintTimeoutPage::SaveTo(AppSettings& s) {
  int timeout = 0, ocrStart = 0, printInit = 0;
  if (!ReadRangedNumber(m_timeout, 30, 600, timeout) ||
      !ReadRangedNumber(m_ocrStart, 0, 10000, ocrStart) ||
      !ReadRangedNumber(m_printInit, 0, 10000, printInit)) {
    return false;
  }
  s.PrintTimeoutTime = timeout;
  s.PrintTimeoutTime2 = ocrStart;
  s.PrintTimeoutTime3 = printInit;
  // Button 0 is what remains when neither of the others is set.
  s.PrintTimeoutBmp = m_bmp[1]->GetValue() ? 1 : (m_bmp[2]->GetValue() ? 2 : 0);
  return true;
}
