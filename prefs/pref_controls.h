// The small building blocks of the preference pages: controls made with
// their numeric ids in a column of the page, and the exchange of their
// values as the settings hold them (indexes, 0/1, CP932 texts).
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace prefs {

wxStaticBoxSizer* AddGroup(wxWindow* page, wxSizer* sizer, const char* caption);
wxCheckBox* AddCheck(wxWindow* page, wxSizer* sizer, int id, const char* label);
// The first button of a group starts it.
wxRadioButton* AddRadio(wxWindow* page, wxSizer* sizer, int id, const char* label, bool first);
// A label (omitted when null) and a drop-down list beside it.
wxChoice* AddChoice(wxWindow* page, wxSizer* sizer, int id, const char* label,
                    std::initializer_list<const char*> entries);
// A label (omitted when null) and an edit that takes at most `maxBytes`
// bytes of Shift-JIS text (0: no limit).
wxTextCtrl* AddEdit(wxWindow* page, wxSizer* sizer, int id, const char* label, int maxBytes);
wxButton* AddButton(wxWindow* page, wxSizer* sizer, int id, const char* label);

// Check boxes: 1 checked, 0 not.
void SetCheck(wxWindow* page, int id, int value);
int GetCheck(wxWindow* page, int id);
// Radio groups given by their buttons' ids in value order; an index that
// names no button leaves the group as it is; -1 when none is chosen.
void SetRadio(wxWindow* page, std::initializer_list<int> ids, int index);
int GetRadio(wxWindow* page, std::initializer_list<int> ids);
// Lists: an index that names no entry leaves the list without a selection.
void SetChoice(wxWindow* page, int id, int index);
int GetChoice(wxWindow* page, int id);
// Edits, in CP932.
void SetText(wxWindow* page, int id, const std::string& text);
std::string GetText(wxWindow* page, int id);
void EnableIds(wxWindow* page, std::initializer_list<int> ids, bool enable);
void ShowIds(wxWindow* page, std::initializer_list<int> ids, bool show);
// Gives the edit the focus with its whole text selected.
void FocusEdit(wxWindow* page, int id);

// Removes blanks at both ends: ASCII blanks and tabs and the full-width
// blank, never a byte of a double-byte character.
std::string TrimSjisBlanks(std::string_view text);

// A warning box with the application's title.
void Warn(const std::string& text);

}  // namespace prefs
