/*
 * Builds labelled controls into a page's sizer and later moves values in and out of them by
 * numeric id. The Add functions make each control a child of the page, which is what lets the
 * setters and getters find it again through FindWindow. A lookup that finds no fitting control is
 * passed over: setters do nothing and getters return a neutral value. Nothing is kept here between
 * calls; the window tree holds the state.
 */
#include "prefs/pref_controls.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include "dialogs/edit_limits.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"

using platform::ui::FromWx;
using platform::ui::ToWx;

namespace prefs {

namespace {

// The cast gives null both for an id the page lacks and for an id that belongs to another kind of
// control, so callers need a single null test.
template <typename T>
T* Find(wxWindow* page, int id) {
  return dynamic_cast<T*>(page->FindWindow(id));
}

}  // namespace

// The returned sizer is itself a column, so it can be passed as `sizer` to the other Add functions
// to place controls inside the box.
wxStaticBoxSizer* AddGroup(wxWindow* page, wxSizer* sizer, const char* caption) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, page, ToWx(caption));
  sizer->Add(group, 0, wxEXPAND | wxALL, 4);
  return group;
}

wxCheckBox* AddCheck(wxWindow* page, wxSizer* sizer, int id, const char* label) {
  auto* check = new wxCheckBox(page, id, ToWx(label));
  sizer->Add(check, 0, wxALL, 3);
  return check;
}

wxRadioButton* AddRadio(wxWindow* page, wxSizer* sizer, int id, const char* label, bool first) {
  // wxRB_GROUP opens a group that takes in the radio buttons created after it, so the order of
  // creation decides which buttons exclude each other.
  auto* radio = new wxRadioButton(page, id, ToWx(label), wxDefaultPosition, wxDefaultSize,
                                  first ? wxRB_GROUP : 0);
  sizer->Add(radio, 0, wxLEFT | wxTOP, 3);
  return radio;
}

wxChoice* AddChoice(wxWindow* page, wxSizer* sizer, int id, const char* label,
                    std::initializer_list<const char*> entries) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  if (label)
    row->Add(new wxStaticText(page, wxID_ANY, ToWx(label)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
             6);
  auto* choice = new wxChoice(page, id);
  for (const char* entry : entries) choice->Append(ToWx(entry));
  row->Add(choice, 0);
  sizer->Add(row, 0, wxALL, 3);
  return choice;
}

wxTextCtrl* AddEdit(wxWindow* page, wxSizer* sizer, int id, const char* label, int maxBytes) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  if (label)
    row->Add(new wxStaticText(page, wxID_ANY, ToWx(label)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
             6);
  auto* edit = new wxTextCtrl(page, id);
  row->Add(edit, 1);
  sizer->Add(row, 0, wxEXPAND | wxALL, 3);
  // Negative limits count as no limit too.
  if (maxBytes > 0) LimitTextBytes(edit, maxBytes);
  return edit;
}

wxButton* AddButton(wxWindow* page, wxSizer* sizer, int id, const char* label) {
  auto* button = new wxButton(page, id, ToWx(label));
  sizer->Add(button, 0, wxALL, 3);
  return button;
}

void SetCheck(wxWindow* page, int id, int value) {
  if (auto* check = Find<wxCheckBox>(page, id)) check->SetValue(value != 0);
}

int GetCheck(wxWindow* page, int id) {
  auto* check = Find<wxCheckBox>(page, id);
  return check && check->GetValue() ? 1 : 0;
}

void SetRadio(wxWindow* page, std::initializer_list<int> ids, int index) {
  // With three ids, 0 to 2 are accepted; -1 or 3 returns before the list is indexed.
  if (index < 0 || index >= static_cast<int>(ids.size())) return;
  if (auto* radio = Find<wxRadioButton>(page, ids.begin()[index])) radio->SetValue(true);
}

int GetRadio(wxWindow* page, std::initializer_list<int> ids) {
  int index = 0;
  // A missing button still advances the index, so positions keep matching the stored values: with
  // the third of three chosen the result is 2 even when the second is not on the page.
  for (int id : ids) {
    auto* radio = Find<wxRadioButton>(page, id);
    if (radio && radio->GetValue()) return index;
    ++index;
  }
  return -1;
}

void SetChoice(wxWindow* page, int id, int index) {
  auto* choice = Find<wxChoice>(page, id);
  if (!choice) return;
  if (index >= 0 && index < static_cast<int>(choice->GetCount())) {
    choice->SetSelection(index);
  } else {
    choice->SetSelection(wxNOT_FOUND);
  }
}

int GetChoice(wxWindow* page, int id) {
  auto* choice = Find<wxChoice>(page, id);
  // wxNOT_FOUND is -1, so a missing list and a list without a selection read alike.
  return choice ? choice->GetSelection() : -1;
}

void SetText(wxWindow* page, int id, const std::string& text) {
  // ChangeValue, unlike SetValue, sends no text event, so filling a page does not run handlers
  // meant for typing.
  if (auto* edit = Find<wxTextCtrl>(page, id)) edit->ChangeValue(ToWx(text));
}

std::string GetText(wxWindow* page, int id) {
  auto* edit = Find<wxTextCtrl>(page, id);
  return edit ? FromWx(edit->GetValue()) : std::string();
}

void EnableIds(wxWindow* page, std::initializer_list<int> ids, bool enable) {
  for (int id : ids) {
    if (wxWindow* w = page->FindWindow(id)) w->Enable(enable);
  }
}

void ShowIds(wxWindow* page, std::initializer_list<int> ids, bool show) {
  for (int id : ids) {
    if (wxWindow* w = page->FindWindow(id)) w->Show(show);
  }
  // Hidden windows give up their place in a sizer, so the layout has to run again to close or
  // reopen the gaps.
  page->Layout();
}

void FocusEdit(wxWindow* page, int id) {
  if (auto* edit = Find<wxTextCtrl>(page, id)) {
    edit->SetFocus();
    edit->SelectAll();
    edit->ShowPosition(0);
  }
}

std::string TrimSjisBlanks(std::string_view text) {
  // Walk by characters: a full-width blank is the pair 0x81 0x40, which
  // only counts when 0x81 starts a character.
  size_t start = 0, end = 0;
  // `start` is fixed at the first character that is not blank and `end` moves past each later one,
  // so inner blanks stay. For " A B " start is 1 and end becomes 2, then 4, which gives "A B".
  bool seenText = false;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    // A lead byte at the very end has no partner and counts as one byte, so the read of text[i +
    // 1] stays inside the text. In 0x83 0x81 0x40 the 0x81 is consumed as a trail byte, so no
    // blank is seen there.
    const size_t width = lead && i + 1 < text.size() ? 2 : 1;
    const bool blank = c == ' ' || c == '\t' ||
                       (width == 2 && c == 0x81 && static_cast<unsigned char>(text[i + 1]) == 0x40);
    if (!blank) {
      if (!seenText) start = i;
      seenText = true;
      end = i + width;
    }
    i += width;
  }
  return seenText ? std::string(text.substr(start, end - start)) : std::string();
}

void Warn(const std::string& text) { AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION); }

}  // namespace prefs
