// Text written into a page as text, never as markup.
#pragma once

#include <string>
#include <string_view>

// `text` with &, <, >, " and ' written as character entities; with
// `lineBreaks` (an attribute value whose line breaks stay breaks) CR, LF
// and CR LF each become "&#10;". Byte by byte: none of these characters is
// ever part of a double-byte character, in CP932 or in UTF-8, so the text
// may be either, and a broken character cannot hide one.
std::string EscapeMarkup(std::string_view text, bool lineBreaks = false);
