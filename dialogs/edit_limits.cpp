#include "dialogs/edit_limits.h"

#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "common/sjis_scan.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"

namespace {

// Keeps the last text that fitted, per edit.
class CByteLimiter : public wxEvtHandler {
 public:
  CByteLimiter(wxTextCtrl* edit, int maxBytes) : m_edit(edit), m_maxBytes(maxBytes) {
    m_accepted = edit->GetValue();
    Cut();
    edit->Bind(wxEVT_TEXT, &CByteLimiter::OnText, this);
  }
  void SetLimit(int maxBytes) {
    m_maxBytes = maxBytes;
    Cut();
  }

 private:
  void Cut() {
    const std::string text = platform::ui::FromWx(m_edit->GetValue());
    if (m_maxBytes > 0 && SjisByteLength(text) > m_maxBytes) {
      m_edit->ChangeValue(platform::ui::ToWx(CutSjisToBytes(text, m_maxBytes)));
    }
    m_accepted = m_edit->GetValue();
  }

  void OnText(wxCommandEvent& event) {
    // A multi-line edit tells of a change while its buffer is still being
    // changed; setting its text then would pull the buffer from under the
    // toolkit. Its text is corrected once the change is complete.
    if (m_edit->IsMultiLine()) {
      event.Skip();
      if (!m_pending) {
        m_pending = true;
        m_edit->CallAfter([this] {
          m_pending = false;
          Check();
        });
      }
      return;
    }
    if (Check()) event.Skip();
  }

  // True when the text is within the limit; otherwise it is cut back.
  bool Check() {
    const wxString now = m_edit->GetValue();
    const std::string text = platform::ui::FromWx(now);
    if (m_maxBytes <= 0 || SjisByteLength(text) <= m_maxBytes) {
      m_accepted = now;
      return true;
    }
    // What was typed beyond the limit is refused; a longer insertion keeps
    // what fits of it.
    const long point = m_edit->GetInsertionPoint();
    const size_t before = m_accepted.length();
    const size_t inserted = now.length() > before ? now.length() - before : 0;
    wxString result;
    if (inserted > 0 && point >= static_cast<long>(inserted) &&
        static_cast<size_t>(point) <= now.length()) {
      const wxString head = now.Left(point - inserted);
      const wxString piece = now.Mid(point - inserted, inserted);
      const wxString tail = now.Mid(point);
      if (head + tail == m_accepted) {
        const int room = m_maxBytes - SjisByteLength(platform::ui::FromWx(m_accepted));
        const wxString fitted =
            platform::ui::ToWx(CutSjisToBytes(platform::ui::FromWx(piece), room > 0 ? room : 0));
        result = head + fitted + tail;
        m_edit->ChangeValue(result);
        m_edit->SetInsertionPoint(static_cast<long>(head.length() + fitted.length()));
        m_accepted = result;
        wxBell();
        return false;
      }
    }
    // A replaced text (a paste over a selection, a set value) keeps what
    // fits of it.
    result = platform::ui::ToWx(CutSjisToBytes(text, m_maxBytes));
    m_edit->ChangeValue(result);
    m_edit->SetInsertionPoint(std::min<long>(point, static_cast<long>(result.length())));
    m_accepted = result;
    wxBell();
    return false;
  }

  wxTextCtrl* m_edit;
  int m_maxBytes;
  bool m_pending = false;
  wxString m_accepted;
};

}  // namespace

int SjisByteLength(std::string_view text) { return static_cast<int>(text.size()); }

std::string CutSjisToBytes(std::string_view text, int maxBytes) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t width = common::CharLengthAt(text, end);
    if (static_cast<int>(end + width) > maxBytes) break;
    end += width;
  }
  return std::string(text.substr(0, end));
}

void LimitTextBytes(wxTextCtrl* edit, int maxBytes) {
  if (!edit) return;
  // One limiter per edit; it goes with the edit.
  static std::map<wxTextCtrl*, std::unique_ptr<CByteLimiter>> limiters;
  auto found = limiters.find(edit);
  if (found != limiters.end()) {
    found->second->SetLimit(maxBytes);
    return;
  }
  limiters.emplace(edit, std::make_unique<CByteLimiter>(edit, maxBytes));
  edit->Bind(wxEVT_DESTROY, [edit](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == edit) limiters.erase(edit);
    event.Skip();
  });
}

void LimitTextBytes(CDialog* dialog, int id, int maxBytes) {
  LimitTextBytes(dynamic_cast<wxTextCtrl*>(dialog->GetDlgItem(id)), maxBytes);
}

void DDV_MaxBytes(CDataExchange* pDX, int id, const std::string& value, int maxBytes) {
  if (!pDX->m_bSaveAndValidate || SjisByteLength(value) <= maxBytes) return;
  char text[64];
  std::snprintf(text, sizeof text, "%d 文字以内で入力してください。", maxBytes);
  AfxMessageBox(text, MB_ICONEXCLAMATION);
  if (wxWindow* control = pDX->PrepareCtrl(id)) {
    control->SetFocus();
    if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) edit->SelectAll();
  }
  pDX->Fail();
}
