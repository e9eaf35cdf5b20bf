// Strings crossing between the program (CP932) and the window toolkit
// (Unicode). Everything the program shows goes through ToWx; everything it
// reads back from a control comes through FromWx.
#pragma once

#include <wx/string.h>

#include <string>
#include <string_view>

namespace platform::ui {

// CP932 to toolkit text. Strict; a string that is not valid CP932 is still
// shown, with U+FFFD for each byte that cannot be read, since it is for
// display only.
wxString ToWx(std::string_view cp932);

// Toolkit text to CP932 as an ANSI program reads a control: a character
// without a CP932 form becomes "?", the way the system's default character
// replaces it. Use FromWxStrict where a substitute would corrupt data.
std::string FromWx(const wxString& text);

// Toolkit text to CP932; false (and `out` empty) when some character has no
// CP932 form.
bool FromWxStrict(const wxString& text, std::string& out);

// Makes CP932 the conversion of every implicit narrow-string conversion in
// the toolkit (wxString from `const char*` and back), so that a CP932 literal
// handed to any toolkit call shows as written. Called once by the
// application bootstrap and the GUI test harness; harmless to repeat.
void InstallCp932Conversion();

}  // namespace platform::ui
