// The text of office documents: OOXML and ODF packages read with libzip and
// libxml2 (no network, no entity expansion, members of bounded size), the
// older binary formats through catdoc, xls2csv and catppt.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

#include "media.h"
#include "platform/fs/file_handle.h"
#include "platform/sys/lazy_library.h"
#include "programs.h"

// The zip and XML libraries, opened the first time an office file's text is read.
namespace {

struct PackageApi {
  QUILLARY_LAZY_FUNCTION(zip_discard);
  QUILLARY_LAZY_FUNCTION(zip_fclose);
  QUILLARY_LAZY_FUNCTION(zip_fopen);
  QUILLARY_LAZY_FUNCTION(zip_fread);
  QUILLARY_LAZY_FUNCTION(zip_get_name);
  QUILLARY_LAZY_FUNCTION(zip_get_num_entries);
  QUILLARY_LAZY_FUNCTION(zip_name_locate);
  QUILLARY_LAZY_FUNCTION(zip_open);
  QUILLARY_LAZY_FUNCTION(zip_stat);
  QUILLARY_LAZY_FUNCTION(zip_stat_init);
  QUILLARY_LAZY_FUNCTION(xmlDocGetRootElement);
  QUILLARY_LAZY_FUNCTION(xmlFreeDoc);
  QUILLARY_LAZY_FUNCTION(xmlGetProp);
  QUILLARY_LAZY_FUNCTION(xmlReadMemory);
  xmlFreeFunc* xmlFreeVariable = nullptr;  // the library's free function, a variable
};

// Null when a library or one of its functions is missing.
const PackageApi* Package() {
  static const PackageApi* const api = []() -> const PackageApi* {
    static platform::sys::CLazyLibrary zip(QUILLARY_SONAME_ZIP);
    static platform::sys::CLazyLibrary xml2(QUILLARY_SONAME_XML2);
    static PackageApi t;
    bool ok = true;
#define QUILLARY_BIND(library, f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(zip, zip_discard);
    QUILLARY_BIND(zip, zip_fclose);
    QUILLARY_BIND(zip, zip_fopen);
    QUILLARY_BIND(zip, zip_fread);
    QUILLARY_BIND(zip, zip_get_name);
    QUILLARY_BIND(zip, zip_get_num_entries);
    QUILLARY_BIND(zip, zip_name_locate);
    QUILLARY_BIND(zip, zip_open);
    QUILLARY_BIND(zip, zip_stat);
    QUILLARY_BIND(zip, zip_stat_init);
    QUILLARY_BIND(xml2, xmlDocGetRootElement);
    QUILLARY_BIND(xml2, xmlFreeDoc);
    QUILLARY_BIND(xml2, xmlGetProp);
    QUILLARY_BIND(xml2, xmlReadMemory);
    ok = xml2.Bind(t.xmlFreeVariable, "xmlFree") && ok;
#undef QUILLARY_BIND
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

// The code below calls the library's functions by their own names.
#define zip_discard Package()->zip_discard
#define zip_fclose Package()->zip_fclose
#define zip_fopen Package()->zip_fopen
#define zip_fread Package()->zip_fread
#define zip_get_name Package()->zip_get_name
#define zip_get_num_entries Package()->zip_get_num_entries
#define zip_name_locate Package()->zip_name_locate
#define zip_open Package()->zip_open
#define zip_stat Package()->zip_stat
#define zip_stat_init Package()->zip_stat_init
#define xmlDocGetRootElement Package()->xmlDocGetRootElement
#define xmlFreeDoc Package()->xmlFreeDoc
#define xmlGetProp Package()->xmlGetProp
#define xmlReadMemory Package()->xmlReadMemory
// The library frees what it handed out through its free function.
#define xmlFree (*Package()->xmlFreeVariable)

namespace platform::media {

namespace {

// The most a package member may unpack to: a document's XML is far smaller,
// a packed bomb is not.
constexpr zip_uint64_t kMaxMemberBytes = 64u << 20;

// What is left of a package's limits while its members are read.
struct Budget {
  std::uint64_t unpackedLeft = 0;
  std::size_t textLimit = 0;
  bool spent = false;  // a limit was reached: the text so far is all there is
};

bool ReadMember(zip_t* archive, const char* name, std::string& data, Budget& budget) {
  data.clear();
  if (budget.spent) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(archive, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      st.size > kMaxMemberBytes)
    return false;
  if (st.size > budget.unpackedLeft) {
    budget.spent = true;
    return false;
  }
  budget.unpackedLeft -= st.size;
  zip_file_t* file = zip_fopen(archive, name, 0);
  if (!file) return false;
  data.assign(st.size, '\0');
  zip_int64_t got = st.size ? zip_fread(file, data.data(), st.size) : 0;
  zip_fclose(file);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return false;
  return true;
}

std::string LocalName(const xmlNode* node) {
  return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

// Collects text: `textOnlyIn` empty takes every text node, else only those
// inside an element of that local name (OOXML keeps its text in "t").
// Stops once `out` holds `limit` bytes or more.
void Walk(const xmlNode* node, const std::string& textOnlyIn, bool inside, std::string& out,
          std::size_t limit) {
  for (const xmlNode* n = node; n && out.size() < limit; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if ((textOnlyIn.empty() || inside) && n->content)
        out += reinterpret_cast<const char*>(n->content);
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string name = LocalName(n);
    if (name == "tab") {
      out += '\t';
    } else if (name == "br" || name == "line-break" || name == "cr") {
      out += '\n';
    } else if (name == "s" && textOnlyIn.empty()) {
      // ODF's run of spaces: text:c tells how many.
      int count = 1;
      if (xmlChar* c = xmlGetProp(n, BAD_CAST "c")) {
        count = std::clamp(std::atoi(reinterpret_cast<const char*>(c)), 1, 1000);
        xmlFree(c);
      }
      out.append(static_cast<std::size_t>(count), ' ');
    }
    bool nowInside = inside || (!textOnlyIn.empty() && name == textOnlyIn);
    Walk(n->children, textOnlyIn, nowInside, out, limit);
    if (name == "p" || name == "h" || name == "si" || name == "tr") {
      if (!out.empty() && out.back() != '\n') out += '\n';
    } else if (name == "tc" || name == "table-cell") {
      if (!out.empty() && out.back() != '\n' && out.back() != '\t') out += '\t';
    }
  }
}

bool XmlText(const std::string& xml, const std::string& textOnlyIn, std::string& out,
             Budget& budget) {
  if (xml.size() > static_cast<std::size_t>(INT_MAX)) return false;
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  Walk(xmlDocGetRootElement(doc), textOnlyIn, false, out, budget.textLimit);
  xmlFreeDoc(doc);
  if (out.size() >= budget.textLimit) {
    // Cut at the limit, and back to the start of a character cut in two.
    std::size_t end = budget.textLimit;
    if (end < out.size()) {
      while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
      out.resize(end);
    }
    budget.spent = true;
  }
  return true;
}

// Members named prefix + number + ".xml", in number order.
std::vector<std::string> NumberedMembers(zip_t* archive, const std::string& prefix) {
  std::map<long, std::string> found;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!name) continue;
    std::string s = name;
    if (s.rfind(prefix, 0) != 0 || s.size() < prefix.size() + 5 ||
        s.compare(s.size() - 4, 4, ".xml") != 0)
      continue;
    std::string digits = s.substr(prefix.size(), s.size() - prefix.size() - 4);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    found[std::atol(digits.c_str())] = s;
  }
  std::vector<std::string> names;
  for (auto& [n, s] : found) names.push_back(s);
  return names;
}

}  // namespace

Status ExtractPackageText(const std::string& path, std::string& utf8,
                          const PackageTextLimits& limits) {
  utf8.clear();
  Budget budget{limits.unpackedBytes, limits.textBytes};
  if (!Package()) return Status::kMissingComponent;
  int error = 0;
  // Only a regular file is read: a pipe's opening would wait for a writer.
  const platform::fs::CRegularFileName file(path);
  if (file.Name().empty()) return Status::kCannotOpen;
  zip_t* archive = zip_open(file.Name().c_str(), ZIP_RDONLY, &error);
  if (!archive) return Status::kCannotOpen;
  std::string xml;
  bool any = false;
  if (zip_name_locate(archive, "content.xml", 0) >= 0) {
    any = ReadMember(archive, "content.xml", xml, budget) && XmlText(xml, "", utf8, budget);
  } else if (zip_name_locate(archive, "word/document.xml", 0) >= 0) {
    any = ReadMember(archive, "word/document.xml", xml, budget) && XmlText(xml, "t", utf8, budget);
  } else if (zip_name_locate(archive, "xl/workbook.xml", 0) >= 0) {
    // Cell text is kept once in the shared strings; numbers are left out.
    if (ReadMember(archive, "xl/sharedStrings.xml", xml, budget))
      any = XmlText(xml, "t", utf8, budget);
    for (const std::string& sheet : NumberedMembers(archive, "xl/worksheets/sheet")) {
      if (ReadMember(archive, sheet.c_str(), xml, budget))
        any = XmlText(xml, "t", utf8, budget) || any;
    }
    any = any || zip_name_locate(archive, "xl/workbook.xml", 0) >= 0;
  } else if (zip_name_locate(archive, "ppt/presentation.xml", 0) >= 0) {
    any = true;
    for (const std::string& slide : NumberedMembers(archive, "ppt/slides/slide")) {
      if (ReadMember(archive, slide.c_str(), xml, budget)) XmlText(xml, "t", utf8, budget);
    }
  }
  zip_discard(archive);
  return any ? Status::kOk : Status::kCannotOpen;
}

Status ExtractBinaryOfficeText(const std::string& path, std::string& utf8,
                               const PackageTextLimits& limits) {
  utf8.clear();
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  auto endsWith = [&](const char* ext) {
    std::size_t n = std::strlen(ext);
    return lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0;
  };
  std::vector<std::string> argv;
  if (endsWith(".xls") || endsWith(".xlt")) {
    argv = {FindProgram("xls2csv"), "-d", "utf-8", path};
  } else if (endsWith(".ppt") || endsWith(".pps") || endsWith(".pot")) {
    argv = {FindProgram("catppt"), "-d", "utf-8", path};
  } else {
    argv = {FindProgram("catdoc"), "-d", "utf-8", "-w", path};
  }
  if (argv[0].empty()) return Status::kMissingComponent;
  detail::RunResult run = detail::RunProgram(argv, 60000, true, limits.textBytes);
  if (!run.started || run.timedOut || (!run.cut && run.exitCode != 0)) return Status::kFailed;
  utf8 = std::move(run.output);
  if (run.cut) {
    // The text so far, back to the start of a character cut in two.
    std::size_t start = utf8.size();
    while (start > 0 && (static_cast<unsigned char>(utf8[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) {
      const unsigned char lead = static_cast<unsigned char>(utf8[start - 1]);
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (start - 1 + length > utf8.size()) utf8.resize(start - 1);
    }
  }
  return Status::kOk;
}

}  // namespace platform::media
