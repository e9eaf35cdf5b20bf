/*
 * Asks for a number from 2 up to m_max, typed in digits of either width. m_entered is the working
 * copy exchanged with the control, m_count the accepted value: OnInitDialog copies m_count into
 * m_entered, and OnOK copies it back only after both limits hold, so a refused entry leaves
 * m_count as it was.
 */
#include "dialogs/dlg_classify_count.h"

#include <wx/textctrl.h>

#include <cstdio>

#include "platform/ui/app.h"
#include "platform/ui/message_box.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

namespace {

// Full-width digits "０" to "９" (0x82 0x4F to 0x82 0x58) become ASCII
// digits; false, with `text` unchanged, at the first character that is no
// digit of either width.
bool NarrowDigits(std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= '0' && c <= '9') {
      out += static_cast<char>(c);
    } else if (c == 0x82 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x4F &&
               static_cast<unsigned char>(text[i + 1]) <= 0x58) {
      // The bytes 0x82 0x53 give '0' + 4, so a full-width four becomes "4".
      out += static_cast<char>('0' + (static_cast<unsigned char>(text[i + 1]) - 0x4F));
      ++i;
    } else {
      return false;
    }
  }
  text = out;
  return true;
}

}  // namespace

CDlgClassifyCount::CDlgClassifyCount(wxWindow* parent) : CDialog(IDD_CLASSIFY_COUNT, parent) {}

void CDlgClassifyCount::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_CLASSIFY_COUNT, m_entered);
}

BOOL CDlgClassifyCount::OnInitDialog() {
  // Must precede the base call, which fills the control from m_entered.
  m_entered = m_count;
  CDialog::OnInitDialog();
  if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(IDC_CLASSIFY_COUNT))) {
    edit->SetFocus();
    edit->SelectAll();
  }
  return FALSE;
}

void CDlgClassifyCount::OnOK() {
  std::string text = GetDlgItemText(IDC_CLASSIFY_COUNT);
  // Must come before UpdateData, which reads the number from the control. Text with any other
  // character stays as typed and is left to DDX_Text.
  if (NarrowDigits(text)) SetDlgItemText(IDC_CLASSIFY_COUNT, text.c_str());
  if (!UpdateData(TRUE)) return;
  const char* refusal = nullptr;
  char message[160];
  // Compared as unsigned, a negative entry turns into a huge number: -1 becomes 4294967295 and,
  // with a positive m_max, gets the upper-limit message.
  if (static_cast<unsigned>(m_entered) > static_cast<unsigned>(m_max)) {
    std::snprintf(message, sizeof message,
                  "文書数に対して分類数が多すぎます。\n%d以下の整数を入力してください。", m_max);
    refusal = message;
  } else if (static_cast<unsigned>(m_entered) < 2) {
    refusal = "2以上の整数を入力してください。";
  }
  if (refusal) {
    AfxMessageBox(refusal, MB_ICONEXCLAMATION);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(IDC_CLASSIFY_COUNT))) {
      edit->SetFocus();
      edit->SelectAll();
    }
    return;
  }
  m_count = m_entered;
  EndDialog(IDOK);
}
