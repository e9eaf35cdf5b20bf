// The character set of plain text (uchardet) and its conversion (iconv).
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <cerrno>

#include "media.h"

namespace platform::media {

std::string DetectCharset(const std::string& bytes) {
  uchardet_t detector = uchardet_new();
  if (!detector) return {};
  std::string name;
  if (uchardet_handle_data(detector, bytes.data(), bytes.size()) == 0) {
    uchardet_data_end(detector);
    const char* found = uchardet_get_charset(detector);
    if (found) name = found;
  }
  uchardet_delete(detector);
  return name;
}

bool ConvertToUtf8(const std::string& bytes, const std::string& charset, std::string& utf8) {
  utf8.clear();
  std::string from = charset;
  // The Windows code page is a superset of Shift-JIS; reading it as such
  // keeps the vendor characters.
  if (from == "SHIFT_JIS" || from == "Shift_JIS" || from == "shift_jis") from = "CP932";
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* dst = out.data();
  std::size_t outLeft = out.size();
  bool ok = true;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1)) {
      if (errno == EILSEQ || errno == EINVAL) {
        // A byte that is not of the character set is skipped.
        ++in;
        --inLeft;
        continue;
      }
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  if (!ok) return false;
  out.resize(out.size() - outLeft);
  utf8 = std::move(out);
  return true;
}

}  // namespace platform::media
