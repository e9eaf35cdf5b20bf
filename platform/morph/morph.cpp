/*
 * Cuts CP932 text into words by converting it to UTF-8, running MeCab over it and converting each
 * node back. The library is bound on first use, and one analyser is then shared by the whole
 * process. Both public functions take the same lock before they touch it. A failed start is
 * remembered too, so later calls keep reporting it.
 */
#include "platform/morph/morph.h"

#include <mecab.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "platform/sys/lazy_library.h"
#include "platform/text/cp932.h"

// The analyser library, opened the first time a text is analysed.
namespace {

struct MecabApi {
  QUILLARY_LAZY_FUNCTION(mecab_new2);
  QUILLARY_LAZY_FUNCTION(mecab_sparse_tonode2);
};

// Null when a library or one of its functions is missing.
const MecabApi* Mecab() {
  static const MecabApi* const api = []() -> const MecabApi* {
    static platform::sys::CLazyLibrary mecab(QUILLARY_SONAME_MECAB);
    static MecabApi t;
    bool ok = true;
// Bind stands before "&& ok" so that it is called for each function, even after an earlier one
// failed.
#define QUILLARY_BIND(library, f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(mecab, mecab_new2);
    QUILLARY_BIND(mecab, mecab_sparse_tonode2);
#undef QUILLARY_BIND
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

// The code below calls the library's functions by their own names.
#define mecab_new2 Mecab()->mecab_new2
// These macros must come after the struct and the binding above, whose uses of the names they
// would otherwise rewrite. They dereference Mecab() unchecked, so a caller first needs a non-null
// Analyzer(), or its own check as in Analyzer().
#define mecab_sparse_tonode2 Mecab()->mecab_sparse_tonode2

namespace platform::morph {
namespace {

// The UTF-8 IPA dictionary when it is installed, else the system's default.
constexpr const char* kIpadicUtf8 = "/var/lib/mecab/dic/ipadic-utf8";

// Guards the analyser and also the node list it owns, which the next analysis overwrites; hold it
// until the last node is read. It is not recursive, so Analyzer() leaves locking to its callers.
std::mutex& AnalyzerLock() {
  static std::mutex lock;
  return lock;
}

mecab_t* Analyzer() {
  static mecab_t* analyzer = []() -> mecab_t* {
    if (!Mecab()) return nullptr;
    struct stat info {};
    std::string arguments;
    if (stat(kIpadicUtf8, &info) == 0 && S_ISDIR(info.st_mode))
      arguments = std::string("-d ") + kIpadicUtf8;
    return mecab_new2(arguments.c_str());
  }();
  return analyzer;
}

// The comma-separated fields of a feature string.
std::vector<std::string> Fields(const char* feature) {
  std::vector<std::string> fields;
  std::string current;
  for (const char* p = feature; *p; ++p) {
    if (*p == ',') {
      fields.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  // The last field has no comma after it. An empty string therefore gives one empty field, and
  // "a,,b" gives three.
  fields.push_back(current);
  return fields;
}

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The first field must be the noun tag and the second picks the kind: "名詞,数" is Number, while a
// noun with an unlisted second field is OtherNoun.
WordClass ClassOf(const std::vector<std::string>& f) {
  if (f.empty() || f[0] != U8(u8"名詞")) return WordClass::Other;
  const std::string sub = f.size() > 1 ? f[1] : std::string();
  if (sub == U8(u8"一般")) return WordClass::Noun;
  if (sub == U8(u8"固有名詞")) return WordClass::ProperNoun;
  if (sub == U8(u8"サ変接続")) return WordClass::VerbalNoun;
  if (sub == U8(u8"数")) return WordClass::Number;
  return WordClass::OtherNoun;
}

}  // namespace

bool IsAnalyzerAvailable() {
  std::lock_guard<std::mutex> hold(AnalyzerLock());
  return Analyzer() != nullptr;
}

bool AnalyzeText(std::string_view cp932, std::vector<Word>& words) {
  words.clear();
  std::lock_guard<std::mutex> hold(AnalyzerLock());
  mecab_t* analyzer = Analyzer();
  if (!analyzer) return false;
  const std::string utf8 = text::ToUtf8Lossy(cp932);
  // The nodes' surfaces point into utf8 and have no NUL of their own, so utf8 must outlive the
  // loop and each surface is read by its length.
  const mecab_node_t* node = mecab_sparse_tonode2(analyzer, utf8.data(), utf8.size());
  for (; node; node = node->next) {
    if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
    Word word;
    word.surface = text::ToCp932Lossy(std::string_view(node->surface, node->length));
    const std::vector<std::string> fields = Fields(node->feature ? node->feature : "");
    word.wordClass = ClassOf(fields);
    // In the IPA layout field 6 is the base form: 食べ gives 食べる. Unknown words have "*" there or
    // fewer fields, and keep their surface.
    if (fields.size() > 6 && fields[6] != "*")
      word.base = text::ToCp932Lossy(fields[6]);
    else
      word.base = word.surface;
    words.push_back(std::move(word));
  }
  return true;
}

}  // namespace platform::morph
