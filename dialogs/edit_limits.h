// Length limits of edit controls, counted as the program counts text: in
// bytes of Shift-JIS (a double-byte character counts two).
#pragma once

#include <string>
#include <string_view>

class CDataExchange;
class CDialog;
class wxTextCtrl;

// The edit takes no more than `maxBytes` bytes: typing or pasting beyond it
// keeps the text as it was before (a paste that does not fit whole is cut at
// a character boundary). 0 removes the limit.
void LimitTextBytes(wxTextCtrl* edit, int maxBytes);
// The same for the edit with that id in a dialog.
void LimitTextBytes(CDialog* dialog, int id, int maxBytes);

// The byte length of the text as CP932.
int SjisByteLength(std::string_view text);
// The longest prefix of `text` of at most `maxBytes` bytes that ends on a
// character boundary.
std::string CutSjisToBytes(std::string_view text, int maxBytes);

// After DDX_Text on save: a text longer than `maxBytes` gets the message
// "%1 文字以内で入力してください。" (warning icon), the control gets the
// focus and the exchange fails. Nothing is checked when loading.
void DDV_MaxBytes(CDataExchange* pDX, int id, const std::string& value, int maxBytes);
