/*
 * Reads and writes Windows shell link files. ReadShellLink loads a file and ParseShellLink walks
 * it with one moving offset through the header, item list, link info, counted strings and extra
 * blocks; that order is fixed, because a part is found only by the lengths of those before it.
 * BuildShellLink lays out the same parts, and WriteShellLink checks the target and refreshes its
 * attributes, times and size before calling it. Text is CP932 in ShellLink and is converted to and
 * from the file's UTF-16 by way of UTF-8.
 */
#include "platform/fs/shell_link.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/fs/fileapi.h"
#include "platform/text/cp932.h"

namespace platform::fs {
namespace {

constexpr DWORD kHeaderSize = 0x4C;
// Kept as the bytes stand in the file, so reading compares them and writing appends them without
// conversion.
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr unsigned char kMyComputerClsid[16] = {0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                                                0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};

// Link flags.
constexpr DWORD kHasIdList = 0x1;
constexpr DWORD kHasLinkInfo = 0x2;
constexpr DWORD kHasName = 0x4;
constexpr DWORD kHasRelativePath = 0x8;
constexpr DWORD kHasWorkingDir = 0x10;
constexpr DWORD kHasArguments = 0x20;
constexpr DWORD kHasIconLocation = 0x40;
constexpr DWORD kIsUnicode = 0x80;
constexpr DWORD kHasExpString = 0x200;

// LinkInfo flags.
constexpr DWORD kVolumeIdAndLocalBasePath = 0x1;
constexpr DWORD kCommonNetworkRelativeLink = 0x2;
constexpr DWORD kEnvironmentBlock = 0xA0000001;
constexpr DWORD kNetworkProviderLanman = 0x00020000;
constexpr DWORD kValidNetType = 0x2;

// ---- bounded little-endian reading ----

class CReader {
 public:
  explicit CReader(std::string_view data) : m_data(data) {}
  bool Has(size_t offset, size_t n) const {
    // Written as a subtraction because offset + n could wrap around for a huge offset and pass the
    // test.
    return offset <= m_data.size() && n <= m_data.size() - offset;
  }
  // On failure v keeps its old value here and in U32, so callers that ignore the result rely on
  // having set it to zero.
  bool U16(size_t offset, WORD& v) const {
    if (!Has(offset, 2)) return false;
    v = static_cast<WORD>(Byte(offset) | (Byte(offset + 1) << 8));
    return true;
  }
  bool U32(size_t offset, DWORD& v) const {
    if (!Has(offset, 4)) return false;
    v = Byte(offset) | (Byte(offset + 1) << 8) | (Byte(offset + 2) << 16) |
        (static_cast<DWORD>(Byte(offset + 3)) << 24);
    return true;
  }
  // A NUL-terminated byte string starting at offset, within `limit`.
  bool AnsiZ(size_t offset, size_t limit, std::string& out) const {
    // The limit is an absolute offset, not a length. The NUL must lie before it, so a string that
    // runs on into the next structure is refused, and out is then unchanged.
    limit = std::min(limit, m_data.size());
    if (offset >= limit) return false;
    size_t end = m_data.find('\0', offset);
    if (end == std::string_view::npos || end >= limit) return false;
    out.assign(m_data.substr(offset, end - offset));
    return true;
  }
  // A NUL-terminated UTF-16LE string, as UTF-16 code units.
  bool WideZ(size_t offset, size_t limit, std::u16string& out) const {
    limit = std::min(limit, m_data.size());
    // Unlike AnsiZ, a failure here leaves the units read so far in out, so the result must be
    // checked before the text is used.
    out.clear();
    for (size_t p = offset; p + 1 < limit; p += 2) {
      char16_t c = static_cast<char16_t>(Byte(p) | (Byte(p + 1) << 8));
      if (c == 0) return true;
      out += c;
    }
    return false;
  }
  bool Wide(size_t offset, size_t count, std::u16string& out) const {
    // The first test keeps count * 2 from overflowing before Has sees it.
    if (count > m_data.size() / 2 || !Has(offset, count * 2)) return false;
    out.clear();
    for (size_t i = 0; i < count; ++i) {
      out += static_cast<char16_t>(Byte(offset + 2 * i) | (Byte(offset + 2 * i + 1) << 8));
    }
    return true;
  }
  // substr throws when offset lies past the end and shortens the view when n does, so callers
  // check the range first.
  std::string_view Bytes(size_t offset, size_t n) const { return m_data.substr(offset, n); }
  size_t Size() const { return m_data.size(); }

 private:
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended and spoiling the
  // OR in U16 and U32.
  unsigned Byte(size_t i) const { return static_cast<unsigned char>(m_data[i]); }
  std::string_view m_data;
};

// ---- UTF-16 <-> CP932 ----

bool Utf16ToCp932(const std::u16string& in, std::string& out) {
  std::string utf8;
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner fails the whole string.
      return false;
    }
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  auto cp932 = text::ToCp932(utf8);
  if (!cp932) return false;
  // Assigned only on success, so a caller can fall back to another source with out still as it
  // was.
  out = std::move(*cp932);
  return true;
}

bool Cp932ToUtf16(std::string_view in, std::u16string& out) {
  auto utf8 = text::ToUtf8(in);
  if (!utf8) return false;
  out.clear();
  const std::string& s = *utf8;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length, and the next line keeps its payload bits. For E3 81
    // 82 the length is 3 and the value grows from 0x3 to 0xC1 to 0x3042.
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len && i + k < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += len;
    if (cp >= 0x10000) {
      // Splits a character above 0xFFFF into a pair: 0x1F600 leaves 0xF600, whose upper bits give
      // D83D and lower ten bits DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return true;
}

// Ends the path with one backslash (CP932-aware) unless it is empty.
std::string JoinWithBackslash(const std::string& head, const std::string& tail) {
  if (tail.empty()) return head;
  if (head.empty()) return tail;
  // Scanned from the start because 0x5C may also be the second byte of a character. 表 is 95 5C, so
  // the last byte alone would look like a separator and none would be added.
  bool endsWithSep = false;
  for (size_t i = 0; i < head.size(); ++i) {
    if (text::IsLeadByte(static_cast<unsigned char>(head[i]))) {
      ++i;
      endsWithSep = false;
    } else {
      endsWithSep = head[i] == '\\';
    }
  }
  return endsWithSep ? head + tail : head + "\\" + tail;
}

// ---- reading ----

// The path a Windows IDList names, for the common case of "My Computer",
// a drive and file-system entries. Empty when the list is of another kind.
std::string PathFromIdList(const CReader& r, size_t begin, size_t end) {
  std::string path;
  size_t pos = begin;
  bool sawComputer = false;
  // An item's size counts its own two bytes, and a size of 0 ends the list.
  while (pos + 2 <= end) {
    WORD size = 0;
    if (!r.U16(pos, size) || size == 0) break;
    // Below 3 there is no room for the type byte. An item that cannot be understood empties the
    // whole result, since a path cut short there would name a different place.
    if (size < 3 || pos + size > end) return "";
    size_t item = pos;
    pos += size;
    unsigned char type = static_cast<unsigned char>(r.Bytes(item + 2, 1)[0]);
    if (type == 0x1F) {
      // The size of 20 is made up of the size field (2), the type, one more byte and the 16-byte
      // class identifier.
      sawComputer =
          size >= 20 && std::memcmp(r.Bytes(item + 4, 16).data(), kMyComputerClsid, 16) == 0;
      if (!sawComputer) return "";
      continue;
    }
    // The mask drops the low bits that vary within a kind: 0x2F becomes 0x20, a drive, while 0x31
    // and 0x32 become 0x30, file-system entries. A drive must follow the computer item, and an
    // entry must follow a drive.
    if ((type & 0x70) == 0x20) {
      std::string drive;
      if (!sawComputer || !r.AnsiZ(item + 3, item + size, drive)) return "";
      path = drive;
      continue;
    }
    if ((type & 0x70) != 0x30 || path.empty()) return "";
    // File entry: size, type, unknown, file size, DOS date and time, attributes, name.
    size_t nameAt = item + 14;
    std::string name;
    size_t after = nameAt;
    // This bit marks an entry whose name is stored in UTF-16 instead of bytes.
    if (type & 0x04) {
      std::u16string wide;
      if (!r.WideZ(nameAt, item + size, wide) || !Utf16ToCp932(wide, name)) return "";
      after = nameAt + (wide.size() + 1) * 2;
    } else {
      if (!r.AnsiZ(nameAt, item + size, name)) return "";
      after = nameAt + name.size() + 1;
    }
    // The extension block starts at an even offset within the item, so a padding byte is skipped
    // after a name that ends on an odd one.
    after += (after - item) & 1;
    // A long name kept in the 0xBEEF0004 extension block wins over the short one.
    DWORD sig = 0;
    WORD extSize = 0, version = 0;
    if (r.U16(after, extSize) && r.U16(after + 2, version) && r.U32(after + 4, sig) &&
        sig == 0xBEEF0004 && after + extSize <= item + size) {
      // The fixed part before the long name grew with the block's version. BuildIdList writes
      // version 3, where the name starts at 20.
      size_t longAt = after + (version >= 9 ? 46 : version == 8 ? 42 : version == 7 ? 38 : 20);
      std::u16string wide;
      std::string longName;
      // If the long name is missing, empty or has no CP932 form, the short name stays in use.
      if (r.WideZ(longAt, after + extSize, wide) && !wide.empty() && Utf16ToCp932(wide, longName)) {
        name = longName;
      }
    }
    path = JoinWithBackslash(path, name);
  }
  return path;
}

// The arguments at and end are absolute offsets in the file, while the offsets stored in the block
// count from at. Only a damaged fixed part returns false; a string that cannot be read just leaves
// its path empty.
bool ParseLinkInfo(const CReader& r, size_t at, size_t end, ShellLink& link) {
  DWORD size = 0, headerSize = 0, flags = 0, volumeOffset = 0, localOffset = 0, netOffset = 0,
        suffixOffset = 0;
  if (!r.U32(at, size) || size < 0x1C || at + size > end || !r.U32(at + 4, headerSize) ||
      !r.U32(at + 8, flags) || !r.U32(at + 12, volumeOffset) || !r.U32(at + 16, localOffset) ||
      !r.U32(at + 20, netOffset) || !r.U32(at + 24, suffixOffset)) {
    return false;
  }
  size_t limit = at + size;
  DWORD localOffsetW = 0, suffixOffsetW = 0;
  // Only a header of at least 0x24 bytes has the two offsets of the UTF-16 strings. Otherwise they
  // stay 0, which readString takes as absent.
  if (headerSize >= 0x24) {
    r.U32(at + 28, localOffsetW);
    r.U32(at + 32, suffixOffsetW);
  }
  // Prefers the UTF-16 string and falls back to the byte string when the former is absent,
  // unterminated or not expressible in CP932.
  auto readString = [&](DWORD ansiOffset, DWORD wideOffset, std::string& out) {
    if (wideOffset) {
      std::u16string wide;
      if (r.WideZ(at + wideOffset, limit, wide) && Utf16ToCp932(wide, out)) return true;
    }
    return ansiOffset && r.AnsiZ(at + ansiOffset, limit, out);
  };
  std::string suffix;
  // The result is ignored on purpose: without a suffix the string stays empty and
  // JoinWithBackslash returns the base alone.
  readString(suffixOffset, suffixOffsetW, suffix);
  if (flags & kVolumeIdAndLocalBasePath) {
    std::string base;
    if (readString(localOffset, localOffsetW, base))
      link.localPath = JoinWithBackslash(base, suffix);
  }
  if ((flags & kCommonNetworkRelativeLink) && netOffset) {
    size_t net = at + netOffset;
    DWORD netSize = 0, netFlags = 0, netNameOffset = 0, deviceOffset = 0, provider = 0;
    if (r.U32(net, netSize) && net + netSize <= limit && r.U32(net + 4, netFlags) &&
        r.U32(net + 8, netNameOffset) && r.U32(net + 12, deviceOffset) &&
        r.U32(net + 16, provider)) {
      DWORD netNameOffsetW = 0;
      // The five fields read above fill 0x14 bytes. A name that starts later leaves room for
      // further fields, the first being the offset of the UTF-16 name.
      if (netNameOffset > 0x14) r.U32(net + 20, netNameOffsetW);
      std::string netName;
      bool ok = false;
      if (netNameOffsetW) {
        std::u16string wide;
        ok = r.WideZ(net + netNameOffsetW, net + netSize, wide) && Utf16ToCp932(wide, netName);
      }
      if (!ok) ok = r.AnsiZ(net + netNameOffset, net + netSize, netName);
      if (ok && !netName.empty()) link.networkPath = JoinWithBackslash(netName, suffix);
    }
  }
  return true;
}

// Moves pos past the string, so calls must follow the order of the strings in the file. The count
// is in UTF-16 units or in bytes depending on the link's flag, and no NUL follows the text. Text
// with no CP932 form returns false, which makes ParseShellLink reject the link.
bool ReadStringData(const CReader& r, size_t& pos, bool unicode, std::string& out) {
  WORD count = 0;
  if (!r.U16(pos, count)) return false;
  pos += 2;
  if (unicode) {
    std::u16string wide;
    if (!r.Wide(pos, count, wide)) return false;
    pos += static_cast<size_t>(count) * 2;
    return Utf16ToCp932(wide, out);
  }
  if (!r.Has(pos, count)) return false;
  out.assign(r.Bytes(pos, count));
  pos += count;
  return true;
}

// ---- writing ----

void Put16(std::string& s, WORD v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, DWORD v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Overwrites four bytes that must already exist. The builders use it for sizes and offsets known
// only after later content has been appended.
void Set32(std::string& s, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutWide(std::string& s, const std::u16string& w, bool terminate) {
  for (char16_t c : w) Put16(s, c);
  if (terminate) Put16(s, 0);
}

// Empty components are dropped, so "\\srv\pub\a" gives srv, pub and a. A lead byte is copied
// together with its second byte, so a 0x5C inside a character does not split the name.
std::vector<std::string> SplitBackslash(const std::string& cp932) {
  std::vector<std::string> parts;
  std::string current;
  for (size_t i = 0; i < cp932.size(); ++i) {
    if (text::IsLeadByte(static_cast<unsigned char>(cp932[i])) && i + 1 < cp932.size()) {
      current += cp932[i];
      current += cp932[++i];
    } else if (cp932[i] == '\\') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += cp932[i];
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// "My Computer", the drive and one file-system entry per component.
std::string BuildIdList(const std::string& drivePath, bool targetIsFolder) {
  // The path must start with a drive and a backslash, as BuildShellLink has checked; the first
  // three characters become the drive item and the rest the entries.
  std::vector<std::string> parts = SplitBackslash(drivePath.substr(3));
  std::string items;
  Put16(items, 20);
  items += static_cast<char>(0x1F);
  items += static_cast<char>(0x50);
  items.append(reinterpret_cast<const char*>(kMyComputerClsid), 16);
  std::string drive = drivePath.substr(0, 3);
  std::string driveItem;
  driveItem += static_cast<char>(0x2F);
  driveItem += drive;
  // Pads the item to a fixed 23 bytes. The first zero also ends the drive text that PathFromIdList
  // reads with AnsiZ.
  driveItem.append(23 - driveItem.size(), '\0');
  Put16(items, static_cast<WORD>(driveItem.size() + 2));
  items += driveItem;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Every component before the last must be a folder; only the last depends on the target.
    bool folder = i + 1 < parts.size() || targetIsFolder;
    std::string item;
    item += static_cast<char>(folder ? 0x31 : 0x32);
    item += '\0';
    Put32(item, 0);  // size
    Put32(item, 0);  // DOS date and time
    Put16(item, folder ? 0x10 : 0x20);
    item += parts[i];
    item += '\0';
    // The 2 stands for the size field that is put in front later. For "AB" the item has 15 bytes,
    // 17 with the size, so one zero is added and the block starts at 18, where PathFromIdList
    // looks for it.
    if ((item.size() + 2) & 1) item += '\0';
    std::u16string wide;
    // A name that cannot be converted leaves wide empty, and PathFromIdList then keeps the byte
    // name.
    Cp932ToUtf16(parts[i], wide);
    size_t extAt = item.size() + 2;  // offset of the block within the item
    std::string ext;
    Put16(ext, 0);  // size, set below
    Put16(ext, 3);
    Put32(ext, 0xBEEF0004);
    Put32(ext, 0);
    Put32(ext, 0);
    Put16(ext, 0x14);
    Put16(ext, 0);
    PutWide(ext, wide, true);
    // The block closes with its own offset within the item, and its size can be filled in only
    // after that.
    Put16(ext, static_cast<WORD>(extAt));
    ext[0] = static_cast<char>(ext.size() & 0xFF);
    ext[1] = static_cast<char>(ext.size() >> 8);
    item += ext;
    Put16(items, static_cast<WORD>(item.size() + 2));
    items += item;
  }
  // An item of size 0 ends the list, and the list's length counts it too.
  Put16(items, 0);
  std::string list;
  Put16(list, static_cast<WORD>(items.size()));
  return list + items;
}

std::string BuildLinkInfo(const std::string& target) {
  // Seven 32-bit fields, filled in as the parts are appended. Each offset is taken from
  // info.size() just before its part is added, so the Set32 call must come before the append. The
  // header size of 0x1C tells a reader that there are no UTF-16 offsets.
  std::string info(0x1C, '\0');
  Set32(info, 4, 0x1C);
  bool unc = target.size() > 2 && target[0] == '\\' && target[1] == '\\';
  if (!unc) {
    std::string root = target.substr(0, 3);
    DWORD serial = 0;
    char label[MAX_PATH] = {};
    // The result is not checked; label and serial start out empty and zero for that case.
    GetVolumeInformation(root.c_str(), label, sizeof(label), &serial, nullptr, nullptr, nullptr, 0);
    UINT type = GetDriveType(root.c_str());
    Set32(info, 8, kVolumeIdAndLocalBasePath);
    Set32(info, 12, static_cast<DWORD>(info.size()));
    std::string volume;
    Put32(volume, 0);
    Put32(volume, type);
    Put32(volume, serial);
    // Offset of the label, right after these four fields.
    Put32(volume, 0x10);
    volume += label;
    volume += '\0';
    Set32(volume, 0, static_cast<DWORD>(volume.size()));
    info += volume;
    Set32(info, 16, static_cast<DWORD>(info.size()));
    // The whole path goes into the base and the suffix stays empty, so ParseLinkInfo joins them
    // back into the same path.
    info += target;
    info += '\0';
    Set32(info, 24, static_cast<DWORD>(info.size()));
    info += '\0';  // empty common path suffix
  } else {
    // "\\server\share" is the network name; the rest is the suffix.
    std::vector<std::string> parts = SplitBackslash(target);
    // For "\\srv\pub\a\b" the network name is "\\srv\pub" and the suffix "a\b"; ParseLinkInfo puts
    // the backslash between them back.
    std::string netName =
        "\\\\" + (parts.size() > 0 ? parts[0] : "") + "\\" + (parts.size() > 1 ? parts[1] : "");
    std::string suffix;
    for (size_t i = 2; i < parts.size(); ++i) suffix += (i > 2 ? "\\" : "") + parts[i];
    Set32(info, 8, kCommonNetworkRelativeLink);
    Set32(info, 20, static_cast<DWORD>(info.size()));
    std::string net;
    Put32(net, 0);
    Put32(net, kValidNetType);
    // The name follows the five fields directly, which also tells ParseLinkInfo that no UTF-16
    // name offset is present.
    Put32(net, 0x14);
    Put32(net, 0);
    Put32(net, kNetworkProviderLanman);
    net += netName;
    net += '\0';
    Set32(net, 0, static_cast<DWORD>(net.size()));
    info += net;
    Set32(info, 24, static_cast<DWORD>(info.size()));
    info += suffix;
    info += '\0';
  }
  Set32(info, 0, static_cast<DWORD>(info.size()));
  return info;
}

// Whether a link can name `target`: a drive path ("C:\\...") or a UNC path
// with a server and a share ("\\\\server\\share..."), in valid CP932. Any
// other form (a drive-relative "C:x", a rooted "\\x" without a drive, a
// relative name, a device path) has no place in the link's target blocks.
// 0 when it can, else the error to report.
DWORD CheckLinkTarget(const std::string& target) {
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  bool drive = target.size() >= 3 && isLetter(target[0]) && target[1] == ':' && target[2] == '\\';
  bool unc = false;
  if (!drive && target.size() > 2 && target[0] == '\\' && target[1] == '\\') {
    // The server and the share, each up to the next single-byte "\\".
    auto componentEnd = [&](size_t from) {
      size_t i = from;
      while (i < target.size() && target[i] != '\\') {
        // A double-byte character is stepped over whole, so its second byte is not taken for a
        // separator. The step may pass the end after a lone lead byte, hence the min below.
        i += text::IsLeadByte(static_cast<unsigned char>(target[i])) ? 2 : 1;
      }
      return std::min(i, target.size());
    };
    size_t serverEnd = componentEnd(2);
    std::string server = target.substr(2, serverEnd - 2);
    size_t shareEnd = serverEnd < target.size() ? componentEnd(serverEnd + 1) : serverEnd;
    // The share needs at least one byte: "\\srv\" gives serverEnd 5 and shareEnd 6 and is refused,
    // while "\\srv\p" gives 7 and passes. A server of "?" or "." marks a device path.
    unc = !server.empty() && server != "?" && server != "." && shareEnd > serverEnd + 1;
  }
  if (!drive && !unc) return ERROR_INVALID_NAME;
  std::u16string wide;
  // Converted only to learn whether the text is valid; the UTF-16 result is dropped.
  if (!Cp932ToUtf16(target, wide)) return ERROR_NO_UNICODE_TRANSLATION;
  return 0;
}

}  // namespace

bool ParseShellLink(std::string_view bytes, ShellLink& link) {
  CReader r(bytes);
  DWORD headerSize = 0, flags = 0;
  // The Has test must come before memcmp, which reads the bytes directly. It also covers the whole
  // header, so the header reads below need no checks of their own.
  if (!r.U32(0, headerSize) || headerSize != kHeaderSize || !r.Has(0, kHeaderSize) ||
      std::memcmp(bytes.data() + 4, kLinkClsid, 16) != 0 || !r.U32(20, flags)) {
    return false;
  }
  // From here on link is overwritten, and a later failure leaves it partly filled.
  link = ShellLink{};
  r.U32(24, link.fileAttributes);
  DWORD lo = 0, hi = 0;
  // The comma operators fix the order: both halves, low one first, are read before the time is
  // built from them.
  r.U32(28, lo), r.U32(32, hi), link.creationTime = {lo, hi};
  r.U32(36, lo), r.U32(40, hi), link.accessTime = {lo, hi};
  r.U32(44, lo), r.U32(48, hi), link.writeTime = {lo, hi};
  r.U32(52, link.fileSize);
  DWORD icon = 0;
  r.U32(56, icon);
  link.iconIndex = static_cast<int>(icon);
  r.U32(60, link.showCommand);
  r.U16(64, link.hotKey);

  size_t pos = kHeaderSize;
  std::string idListPath;
  if (flags & kHasIdList) {
    WORD listSize = 0;
    if (!r.U16(pos, listSize) || !r.Has(pos + 2, listSize)) return false;
    idListPath = PathFromIdList(r, pos + 2, pos + 2 + listSize);
    // Skips the list by its stated length even when PathFromIdList could make nothing of it.
    pos += 2 + listSize;
  }
  if (flags & kHasLinkInfo) {
    DWORD infoSize = 0;
    if (!r.U32(pos, infoSize) || infoSize < 4 || !r.Has(pos, infoSize)) return false;
    if (!ParseLinkInfo(r, pos, pos + infoSize, link)) return false;
    pos += infoSize;
  }
  bool unicode = flags & kIsUnicode;
  // The order of this table is the order of the strings in the file, and only a string whose flag
  // is set is present there.
  const std::pair<DWORD, std::string*> strings[] = {
      {kHasName, &link.description},
      {kHasRelativePath, &link.relativePath},
      {kHasWorkingDir, &link.workingDirectory},
      {kHasArguments, &link.arguments},
      {kHasIconLocation, &link.iconLocation},
  };
  for (const auto& [flag, field] : strings) {
    if ((flags & flag) && !ReadStringData(r, pos, unicode, *field)) return false;
  }
  // Extra data: the environment-variable target, used when nothing else names one.
  std::string envTarget;
  // A block's size includes its own four bytes; a smaller value, such as the closing 0, ends the
  // walk.
  while (pos + 4 <= r.Size()) {
    DWORD blockSize = 0, signature = 0;
    if (!r.U32(pos, blockSize) || blockSize < 4 || !r.Has(pos, blockSize)) break;
    // The block holds 8 bytes of size and signature, 260 bytes of byte text and 520 bytes of
    // UTF-16, together 788 or 0x314. The UTF-16 text at 268 is tried first.
    if (blockSize >= 8 && r.U32(pos + 4, signature) && signature == kEnvironmentBlock &&
        blockSize >= 0x314) {
      std::u16string wide;
      if (!(r.WideZ(pos + 268, pos + 788, wide) && Utf16ToCp932(wide, envTarget))) {
        r.AnsiZ(pos + 8, pos + 268, envTarget);
      }
    }
    pos += blockSize;
  }
  // The link info's local path goes before the one from the item list. For the target a network
  // path comes before either, and the environment text serves only when all of them are empty.
  if (link.localPath.empty()) link.localPath = idListPath;
  link.targetPath = !link.networkPath.empty() ? link.networkPath : link.localPath;
  if (link.targetPath.empty() && (flags & kHasExpString)) link.targetPath = envTarget;
  return true;
}

std::string BuildShellLink(const ShellLink& link) {
  const std::string& target = link.targetPath;
  bool unc = target.size() > 2 && target[0] == '\\' && target[1] == '\\';
  bool drive = target.size() >= 3 && target[1] == ':' && target[2] == '\\';
  // The body is built before the header because the flags depend on which parts were really
  // written.
  DWORD flags = kIsUnicode;
  std::string body;
  if (drive) {
    flags |= kHasIdList;
    body += BuildIdList(target, link.fileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  // A UNC target gets no item list, so the link info alone carries it.
  if (drive || unc) {
    flags |= kHasLinkInfo;
    body += BuildLinkInfo(target);
  }
  const std::pair<DWORD, const std::string*> strings[] = {
      {kHasName, &link.description},
      {kHasRelativePath, &link.relativePath},
      {kHasWorkingDir, &link.workingDirectory},
      {kHasArguments, &link.arguments},
      {kHasIconLocation, &link.iconLocation},
  };
  for (const auto& [flag, field] : strings) {
    std::u16string wide;
    // A field that is empty, cannot be converted or exceeds the 16-bit count is left out along
    // with its flag. A flag without its string would make a reader take the following bytes for
    // it.
    if (field->empty() || !Cp932ToUtf16(*field, wide) || wide.size() > 0xFFFF) continue;
    flags |= flag;
    Put16(body, static_cast<WORD>(wide.size()));
    PutWide(body, wide, false);
  }
  Put32(body, 0);  // terminal extra-data block

  std::string header;
  Put32(header, kHeaderSize);
  header.append(reinterpret_cast<const char*>(kLinkClsid), 16);
  Put32(header, flags);
  Put32(header, link.fileAttributes);
  Put32(header, link.creationTime.dwLowDateTime);
  Put32(header, link.creationTime.dwHighDateTime);
  Put32(header, link.accessTime.dwLowDateTime);
  Put32(header, link.accessTime.dwHighDateTime);
  Put32(header, link.writeTime.dwLowDateTime);
  Put32(header, link.writeTime.dwHighDateTime);
  Put32(header, link.fileSize);
  Put32(header, static_cast<DWORD>(link.iconIndex));
  Put32(header, link.showCommand);
  Put16(header, link.hotKey);
  // The fields so far take 66 bytes; ten zeros bring the header to the stated 0x4C, or 76.
  header.append(10, '\0');
  return header + body;
}

bool ReadShellLink(const char* linkPathCp932, ShellLink& link) {
  HANDLE h = CreateFile(linkPathCp932, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Links are small; anything larger than this is not one.
  constexpr DWORD kMaxLink = 1 << 20;
  DWORD high = 0;
  DWORD size = GetFileSize(h, &high);
  if (size == INVALID_FILE_SIZE || high != 0 || size > kMaxLink) {
    CloseHandle(h);
    SetLastError(ERROR_BAD_FORMAT);
    return false;
  }
  std::string data(size, '\0');
  DWORD got = 0;
  bool ok = ReadFile(h, data.data(), size, &got, nullptr);
  // A file that shrank since its size was read ends early without a failed
  // read: that short read is the error.
  DWORD err = ok ? ERROR_HANDLE_EOF : GetLastError();
  // The error was saved above because CloseHandle may change the last error.
  ok = ok && got == size;
  CloseHandle(h);
  if (!ok) {
    SetLastError(err);
    return false;
  }
  if (!ParseShellLink(data, link)) {
    SetLastError(ERROR_BAD_FORMAT);
    return false;
  }
  return true;
}

bool WriteShellLink(const char* linkPathCp932, const ShellLink& link) {
  // Checked before the file is opened, since CREATE_ALWAYS would empty an existing link even for a
  // target that is then refused.
  if (DWORD error = CheckLinkTarget(link.targetPath)) {
    SetLastError(error);
    return false;
  }
  ShellLink out = link;
  WIN32_FILE_ATTRIBUTE_DATA data;
  // When the target cannot be queried, the attributes, times and size given by the caller are
  // written instead.
  if (GetFileAttributesEx(link.targetPath.c_str(), GetFileExInfoStandard, &data)) {
    out.fileAttributes = data.dwFileAttributes;
    out.creationTime = data.ftCreationTime;
    out.accessTime = data.ftLastAccessTime;
    out.writeTime = data.ftLastWriteTime;
    // The link has only 32 bits for the size, so a 5 GiB target is recorded as 1 GiB.
    out.fileSize = data.nFileSizeLow;
  }
  std::string bytes = BuildShellLink(out);
  HANDLE h = CreateFile(linkPathCp932, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) SetLastError(err);
  return ok;
}

}  // namespace platform::fs
