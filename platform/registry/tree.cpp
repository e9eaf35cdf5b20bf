/*
 * Finds, adds and removes keys in a hive tree, and turns the tree into text and back. Lookups
 * compare folds only, so callers pass names already put through FoldName, and the binary search
 * relies on subkeys staying sorted by fold. SerializeHive writes the root's values, then walks the
 * persistent keys, passing values to AppendValue and text to AppendText. ParseHive reverses this
 * line by line: a key line selects or creates the current key, and the value lines after it are
 * decoded and stored there. A change to one direction needs its counterpart in the other.
 */
#include "platform/registry/tree.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/registry/names.h"
#include "platform/text/cp932.h"

namespace platform::registry {

// Value types that the text form writes by name; any other type, and string
// data that is not one NUL-terminated text, is written as hex(N).
namespace {
// These are the Win32 numbers of the types. They also reach the file as the N of hex(N), so
// changing one would misread existing hives.
constexpr DWORD kSz = 1;
constexpr DWORD kExpandSz = 2;
constexpr DWORD kBinary = 3;
constexpr DWORD kDword = 4;
}  // namespace

// The lower bound is only the first fold not less than the key, so equality is still checked. The
// tree keeps ownership of the result.
RegKey* RegKey::FindSubkey(std::string_view key) const {
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), key,
                             [](const auto& k, std::string_view f) { return k->fold < f; });
  return it != subkeys.end() && (*it)->fold == key ? it->get() : nullptr;
}

// Values stay in creation order, so this is a linear search. The pointer is good only until
// `values` grows or shrinks.
RegValue* RegKey::FindValue(std::string_view key) {
  for (auto& v : values) {
    if (v.fold == key) return &v;
  }
  return nullptr;
}

const RegValue* RegKey::FindValue(std::string_view key) const {
  return const_cast<RegKey*>(this)->FindValue(key);
}

// The vector holds owning pointers, so the returned key stays put when siblings are inserted
// later. A duplicate fold is not detected here: it would land in front of the existing key and
// hide it from FindSubkey.
RegKey* RegKey::AddSubkey(std::string_view keyName, bool makeVolatile) {
  auto key = std::make_unique<RegKey>();
  key->name = keyName;
  key->fold = FoldName(keyName);
  key->isVolatile = makeVolatile;
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), key->fold,
                             [](const auto& k, const std::string& f) { return k->fold < f; });
  return subkeys.insert(it, std::move(key))->get();
}

// Erasing the entry destroys the key with its whole subtree, so no pointer into it may be kept.
bool RegKey::RemoveSubkey(std::string_view key) {
  auto it =
      std::find_if(subkeys.begin(), subkeys.end(), [&](const auto& k) { return k->fold == key; });
  if (it == subkeys.end()) return false;
  subkeys.erase(it);
  return true;
}

// Text form: one "[path]" line per key, then its values, one per line:
//   "name"=<data>  or  @=<data> for the default value
//   <data>: "text" (REG_SZ), expand:"text" (REG_EXPAND_SZ), dword:0000002a,
//           hex:01,02 (REG_BINARY), hex(N):01,02 (type N in hex, any data)
// Text is UTF-8. A byte that UTF-8 cannot show faithfully (a control
// character, a byte that is not CP932, a character whose UTF-8 form would
// come back as another CP932 code) is written "%XX", and so is "%" itself;
// inside names also '"', inside key paths also "\".
namespace {

bool IsPlainAscii(unsigned char c, std::string_view special) {
  return c >= 0x20 && c < 0x7F && c != '%' &&
         special.find(static_cast<char>(c)) == std::string_view::npos;
}

void AppendEscapedByte(unsigned char b, std::string& out) {
  char hex[4];
  std::snprintf(hex, sizeof(hex), "%%%02X", b);
  out += hex;
}

// Steps by whole characters, so a trail byte that equals "\" (as in 95 5C) is never taken for the
// ASCII sign. Line breaks are escaped as control characters, which keeps each value on one line.
void AppendText(std::string_view cp932, std::string_view special, std::string& out) {
  for (size_t i = 0; i < cp932.size();) {
    auto c = static_cast<unsigned char>(cp932[i]);
    if (IsPlainAscii(c, special)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t n = CharLength(cp932, i);
    std::string_view ch = cp932.substr(i, n);
    std::string utf8;
    std::string back;
    // The character is converted there and back, and kept as UTF-8 only when the same bytes
    // return. Otherwise each of its bytes is escaped separately.
    bool faithful = c >= 0x80 && text::Cp932ToUtf8(ch, utf8) == text::ConvResult::Ok &&
                    text::Utf8ToCp932(utf8, back) == text::ConvResult::Ok && back == ch;
    if (faithful) {
      out += utf8;
    } else {
      for (char b : ch) AppendEscapedByte(static_cast<unsigned char>(b), out);
    }
    i += n;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses AppendText: "a%5Cb" gives "a", then byte 5C, then "b". Cutting the text at "%" cannot
// split a UTF-8 character, since bytes of multi-byte sequences are all 0x80 or above. On failure
// `cp932` may hold a partial result.
bool DecodeText(std::string_view utf8, std::string& cp932) {
  cp932.clear();
  size_t i = 0;
  while (i < utf8.size()) {
    if (utf8[i] == '%') {
      // Both digits must be present, so a text ending in "%4" is refused.
      if (i + 2 >= utf8.size()) return false;
      int hi = HexDigit(utf8[i + 1]);
      int lo = HexDigit(utf8[i + 2]);
      if (hi < 0 || lo < 0) return false;
      cp932 += static_cast<char>(hi * 16 + lo);
      i += 3;
      continue;
    }
    size_t end = utf8.find('%', i);
    if (end == std::string_view::npos) end = utf8.size();
    std::string part;
    if (text::Utf8ToCp932(utf8.substr(i, end - i), part) != text::ConvResult::Ok) return false;
    cp932 += part;
    i = end;
  }
  return true;
}

void AppendHexBytes(const std::vector<BYTE>& data, std::string& out) {
  char hex[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(hex, sizeof(hex), i ? ",%02x" : "%02x", data[i]);
    out += hex;
  }
}

// The text of string data that is exactly one NUL-terminated string.
bool AsText(const std::vector<BYTE>& data, std::string_view& textOut) {
  // The quoted form drops the final NUL and ParseData adds exactly one back. Bytes 41 00 can
  // therefore be written as "A", but 41 00 00 must go out as hex(1):41,00,00 to keep its length.
  if (data.empty() || data.back() != 0) return false;
  std::string_view s(reinterpret_cast<const char*>(data.data()), data.size() - 1);
  if (s.find('\0') != std::string_view::npos) return false;
  textOut = s;
  return true;
}

void AppendValue(const RegValue& v, std::string& out) {
  if (v.name.empty()) {
    out += '@';
  } else {
    out += '"';
    // Quotes are escaped in names because the parser ends a name at the next quote. Data needs no
    // such escape: its closing quote is the last character of the line.
    AppendText(v.name, "\"", out);
    out += '"';
  }
  out += '=';
  std::string_view s;
  if ((v.type == kSz || v.type == kExpandSz) && AsText(v.data, s)) {
    if (v.type == kExpandSz) out += "expand:";
    out += '"';
    AppendText(s, "", out);
    // A REG_DWORD of any other length falls through to hex(4), so its bytes survive unchanged.
    out += '"';
  } else if (v.type == kDword && v.data.size() == 4) {
    char hex[16];
    // The bytes are little-endian: 2a 00 00 00 becomes dword:0000002a. The top byte is cast before
    // the shift, because as an int a value of 80 or more would reach the sign bit.
    DWORD d =
        v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
    std::snprintf(hex, sizeof(hex), "dword:%08x", d);
    out += hex;
  } else if (v.type == kBinary) {
    out += "hex:";
    AppendHexBytes(v.data, out);
  } else {
    char head[24];
    std::snprintf(head, sizeof(head), "hex(%x):", v.type);
    out += head;
    AppendHexBytes(v.data, out);
  }
  out += '\n';
}

// Writes every persistent key below `root` with its values, depth first in
// sorted order. Walked with a stack of its own rather than by recursion, and
// the path of the current key is extended and cut back rather than rebuilt.
void AppendKeys(const RegKey& root, std::string& out) {
  struct Frame {
    const RegKey* key;
    size_t next;      // the subkey to visit next
    size_t pathMark;  // length of `path` before this key's name
  };
  std::vector<Frame> stack{{&root, 0, 0}};
  std::string path;
  while (!stack.empty()) {
    // This reference dies when push_back below reallocates the stack, so `next` is advanced before
    // that and `top` is not used afterwards.
    Frame& top = stack.back();
    if (top.next == top.key->subkeys.size()) {
      // The mark was taken before the separator was added, so leaving B in "A\B" cuts the path
      // back to "A".
      path.resize(top.pathMark);
      stack.pop_back();
      continue;
    }
    const RegKey& sub = *top.key->subkeys[top.next++];
    // A volatile key is never pushed, so its subtree is skipped with it.
    if (sub.isVolatile) continue;
    size_t mark = path.size();
    if (!path.empty()) path += '\\';
    AppendText(sub.name, "\\", path);
    out += "\n[";
    out += path;
    out += "]\n";
    for (const auto& v : sub.values) AppendValue(v, out);
    stack.push_back({&sub, 0, mark});
  }
}

// Accepts exactly what AppendHexBytes writes: two digits per byte with single commas between.
// Empty text means data of zero length, while "01," fails for lack of a second byte.
bool ParseHexBytes(std::string_view s, std::vector<BYTE>& data) {
  data.clear();
  if (s.empty()) return true;
  for (size_t i = 0;;) {
    if (i + 2 > s.size()) return false;
    int hi = HexDigit(s[i]);
    int lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    data.push_back(static_cast<BYTE>(hi * 16 + lo));
    i += 2;
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

// At most eight digits fit a DWORD, and the end check refuses trailing characters such as the "g"
// in "2g".
bool ParseHex32(std::string_view s, DWORD& v) {
  if (s.empty() || s.size() > 8) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  return ec == std::errc() && p == s.data() + s.size();
}

bool ParseQuoted(std::string_view s, std::string& cp932) {
  // The length check keeps a lone quote from serving as both the opening and the closing one.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  return DecodeText(s.substr(1, s.size() - 2), cp932);
}

bool ParseData(std::string_view s, RegValue& v) {
  std::string text;
  if (s.starts_with('"') || s.starts_with("expand:")) {
    bool expand = s.starts_with("expand:");
    if (!ParseQuoted(expand ? s.substr(7) : s, text)) return false;
    v.type = expand ? kExpandSz : kSz;
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
    return true;
  }
  if (s.starts_with("dword:")) {
    DWORD d = 0;
    if (!ParseHex32(s.substr(6), d)) return false;
    v.type = kDword;
    v.data = {static_cast<BYTE>(d), static_cast<BYTE>(d >> 8), static_cast<BYTE>(d >> 16),
              static_cast<BYTE>(d >> 24)};
    return true;
  }
  if (s.starts_with("hex:")) {
    v.type = kBinary;
    return ParseHexBytes(s.substr(4), v.data);
  }
  if (s.starts_with("hex(")) {
    // For "hex(7):61,00" the bracket is at 5, so the type is the one character from 4 and the
    // bytes start at 7.
    size_t close = s.find("):");
    if (close == std::string_view::npos || !ParseHex32(s.substr(4, close - 4), v.type))
      return false;
    return ParseHexBytes(s.substr(close + 2), v.data);
  }
  return false;
}

}  // namespace

std::string SerializeHive(const RegKey& root, std::string_view title) {
  std::string out = "; ";
  out += title;
  out += "\n; Text is UTF-8; \"%XX\" stands for a byte that has no faithful text form.\n";
  // The root has no name, so its values go under an empty path, which ParseHive resolves to the
  // root itself.
  if (!root.values.empty()) {
    out += "\n[]\n";
    for (const auto& v : root.values) AppendValue(v, out);
  }
  AppendKeys(root, out);
  return out;
}

// Stops at the first fault and leaves in `root` whatever was read before it, so the caller must
// discard the tree on failure.
bool ParseHive(std::string_view text, RegKey& root, std::string& error) {
  RegKey* current = nullptr;
  size_t lineNo = 0;
  auto fail = [&](const char* what) {
    error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (!text.empty()) {
    ++lineNo;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;

    if (line.front() == '[') {
      if (line.back() != ']') return fail("unterminated key path");
      std::string_view path = line.substr(1, line.size() - 2);
      current = &root;
      size_t depth = 0;
      while (!path.empty()) {
        if (++depth > kMaxKeyDepth) return fail("key nested deeper than the registry allows");
        size_t sep = path.find('\\');
        std::string name;
        // The path is split before decoding, so an escaped "%5C" stays part of a name instead of
        // starting a new level.
        if (!DecodeText(path.substr(0, sep), name) || name.empty()) return fail("bad key name");
        path.remove_prefix(sep == std::string_view::npos ? path.size() : sep + 1);
        std::string fold = FoldName(name);
        // A key named by several lines is merged into one, and parents that have no line of their
        // own are created on the way.
        RegKey* next = current->FindSubkey(fold);
        current = next ? next : current->AddSubkey(name, false);
      }
      continue;
    }

    if (!current) return fail("value outside a key");
    RegValue v;
    std::string_view rest;
    if (line.starts_with("@=")) {
      rest = line.substr(2);
    } else if (line.front() == '"') {
      size_t close = line.find('"', 1);
      if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '=')
        return fail("bad value name");
      if (!DecodeText(line.substr(1, close - 1), v.name)) return fail("bad value name");
      rest = line.substr(close + 2);
    } else {
      return fail("unrecognised line");
    }
    if (!ParseData(rest, v)) return fail("bad value data");
    v.fold = FoldName(v.name);
    // A repeated name overwrites the earlier value in its old position, so the last line wins.
    if (RegValue* old = current->FindValue(v.fold)) {
      *old = std::move(v);
    } else {
      current->values.push_back(std::move(v));
    }
  }
  return true;
}

}  // namespace platform::registry
