/*
 * Escapes text in one pass over the input, so the "&" of an entity already written is never
 * escaped again.
 */
#include "common/html_escape.h"

std::string EscapeMarkup(std::string_view text, bool lineBreaks) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\r':
      case '\n':
        if (!lineBreaks) {
          out += c;
          break;
        }
        out += "&#10;";
        // Skips the LF of a CR LF pair, so "\r\n" gives one "&#10;" while "\n\r" gives two.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}
