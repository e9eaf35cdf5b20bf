// Full-width and half-width forms of Shift-JIS (CP932) text: the recognised
// text is delivered in the width the user chose.
#pragma once

#include <string>
#include <string_view>

// Full-width Latin letters, digits, symbols and katakana become their
// single-byte forms (voiced katakana as letter and voicing mark); other
// double-byte characters are kept.
std::string ToHalfWidthText(std::string_view cp932);
// The reverse: single-byte characters become their full-width forms, a
// half-width letter followed by a voicing mark the voiced letter.
std::string ToFullWidthText(std::string_view cp932);
