// The character set of plain text (uchardet) and its conversion (iconv).
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <cerrno>

#include "media.h"
#include "platform/sys/lazy_library.h"

// The detector library, opened the first time a text's character set is guessed.
namespace {

struct UchardetApi {
  QUILLARY_LAZY_FUNCTION(uchardet_data_end);
  QUILLARY_LAZY_FUNCTION(uchardet_delete);
  QUILLARY_LAZY_FUNCTION(uchardet_get_charset);
  QUILLARY_LAZY_FUNCTION(uchardet_handle_data);
  QUILLARY_LAZY_FUNCTION(uchardet_new);
};

// Null when a library or one of its functions is missing.
const UchardetApi* Uchardet() {
  static const UchardetApi* const api = []() -> const UchardetApi* {
    static platform::sys::CLazyLibrary uchardet(QUILLARY_SONAME_UCHARDET);
    static UchardetApi t;
    bool ok = true;
#define QUILLARY_BIND(library, f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(uchardet, uchardet_data_end);
    QUILLARY_BIND(uchardet, uchardet_delete);
    QUILLARY_BIND(uchardet, uchardet_get_charset);
    QUILLARY_BIND(uchardet, uchardet_handle_data);
    QUILLARY_BIND(uchardet, uchardet_new);
#undef QUILLARY_BIND
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

// The code below calls the library's functions by their own names.
#define uchardet_data_end Uchardet()->uchardet_data_end
#define uchardet_delete Uchardet()->uchardet_delete
#define uchardet_get_charset Uchardet()->uchardet_get_charset
#define uchardet_handle_data Uchardet()->uchardet_handle_data
#define uchardet_new Uchardet()->uchardet_new

namespace platform::media {

std::string DetectCharset(const std::string& bytes) {
  if (!Uchardet()) return {};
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
