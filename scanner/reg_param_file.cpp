/*
 * Stores saved scan settings as fixed 92-byte records and reads them back by index. Open must come
 * first: it sets aside a damaged file, cuts off the broken tail and keeps the handle that the
 * other methods share. Reading and writing go through Unpack and Pack, which fix the byte layout.
 * A live record carries its own index as its slot and a deleted one carries -1, so FindFreeSlot
 * can hand a place back to WriteRecord. The methods move the one shared file position, so each
 * sets it before it reads or writes.
 */
#include "scanner/reg_param_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/sjis_scan.h"
#include "platform/fs/fileapi.h"
#include "scanner/settings_bounds.h"

namespace scanner {
namespace {

// Stores the low byte first whatever the machine's own order. The step through unsigned keeps the
// bits of negative values: -2 becomes FE FF, and Get16 turns that back into -2.
void Put16(unsigned char* p, int16_t v) {
  auto u = static_cast<uint16_t>(v);
  p[0] = static_cast<unsigned char>(u);
  p[1] = static_cast<unsigned char>(u >> 8);
}
void Put32(unsigned char* p, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(u >> (8 * k));
}
int16_t Get16(const unsigned char* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
int32_t Get32(const unsigned char* p) {
  uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= static_cast<uint32_t>(p[k]) << (8 * k);
  return static_cast<int32_t>(u);
}

bool FileExists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// Walks whole characters and stops before the one that would pass 45 bytes. With 44 single-byte
// characters followed by a double-byte one, the next end would be 46, so the result keeps 44
// bytes.
std::string CutRecordName(const std::string& name) {
  size_t end = 0;
  while (end < name.size()) {
    size_t next = end + common::CharLengthAt(name, end);
    if (next > static_cast<size_t>(kRegParamNameMax)) break;
    end = next;
  }
  return name.substr(0, end);
}

// Offsets are part of the file format and must match Unpack. The array starts zeroed, so byte 55
// and bytes 80 to 91, which no field uses, are written as zeros.
std::array<unsigned char, kRegParamRecordSize> RegParamRecord::Pack() const {
  std::array<unsigned char, kRegParamRecordSize> b{};
  std::string name = CutRecordName(settingName);
  // The cut name has at most 45 bytes and its field has 46, so at least one NUL always follows it.
  std::memcpy(b.data(), name.data(), name.size());
  Put16(&b[46], density);
  Put16(&b[48], contrast);
  Put16(&b[50], dpi);
  b[52] = static_cast<unsigned char>(adfOn);
  b[53] = static_cast<unsigned char>(intervalOn);
  b[54] = static_cast<unsigned char>(areaCode);
  for (int k = 0; k < 4; ++k) Put32(&b[56 + 4 * k], areaRect[k]);
  Put32(&b[72], slotIndex);
  Put32(&b[76], presetIndex);
  return b;
}

RegParamRecord RegParamRecord::Unpack(const unsigned char* b) {
  RegParamRecord r;
  // A name without its NUL inside the field is read up to the field's end.
  size_t n = 0;
  while (n < 46 && b[n]) ++n;
  // A field with no NUL in its 46 bytes gives n = 46, one more than a name may have.
  if (n > kRegParamNameMax) n = kRegParamNameMax;
  r.settingName.assign(reinterpret_cast<const char*>(b), n);
  r.density = Get16(&b[46]);
  r.contrast = Get16(&b[48]);
  r.dpi = Get16(&b[50]);
  r.adfOn = static_cast<int8_t>(b[52]);
  r.intervalOn = static_cast<int8_t>(b[53]);
  r.areaCode = static_cast<int8_t>(b[54]);
  for (int k = 0; k < 4; ++k) r.areaRect[k] = Get32(&b[56 + 4 * k]);
  r.slotIndex = Get32(&b[72]);
  r.presetIndex = Get32(&b[76]);
  return r;
}

// Tries ".bak", then ".bak2" and so on: when the first two exist, the result is ".bak3". The
// search ends at ".bak999" even if that is taken; Open's copy then fails instead of overwriting
// it.
std::string RegParamBackupPath(const std::string& path) {
  std::string candidate = path + ".bak";
  for (int n = 2; FileExists(candidate) && n < 1000; ++n)
    candidate = path + ".bak" + std::to_string(n);
  return candidate;
}

CRegParamFile::~CRegParamFile() { Close(); }

void CRegParamFile::Close() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
}

RegParamOpenResult CRegParamFile::Open(const std::string& path) {
  // A file opened earlier is released first, so the object never holds more than one handle.
  Close();
  m_path = path;
  RegParamOpenResult result;
  // A broken tail (an interrupted write, a foreign file) is cut off after
  // the former file has been kept beside it, so that no stored setting is
  // lost for good; the copy is taken before the file is held open.
  WIN32_FILE_ATTRIBUTE_DATA info;
  DWORD cut = 0;
  // A missing file fails this call and an empty one has remainder 0, so neither counts as damaged.
  if (GetFileAttributesEx(path.c_str(), GetFileExInfoStandard, &info) &&
      info.nFileSizeLow % kRegParamRecordSize != 0) {
    result.damaged = true;
    std::string copy = RegParamBackupPath(path);
    // TRUE makes the copy fail when the target exists, so an earlier backup is not overwritten.
    // Without a copy, copyPath stays empty and the tail is left alone.
    if (CopyFile(path.c_str(), copy.c_str(), TRUE)) {
      result.copyPath = copy;
      // Rounds down to whole records: 1000 bytes leave a remainder of 80, so the cut is at 920 and
      // 10 records stay.
      cut = info.nFileSizeLow - info.nFileSizeLow % kRegParamRecordSize;
    }
  }
  // An existing file is tried first; the second call creates one when there is none.
  m_file =
      CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_file == INVALID_HANDLE_VALUE)
    m_file =
        CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) return result;
  result.usable = true;
  if (!result.copyPath.empty()) {
    SetFilePointer(m_file, static_cast<LONG>(cut), nullptr, FILE_BEGIN);
    SetEndOfFile(m_file);
    FlushFileBuffers(m_file);
  }
  result.keptRecords = RecordCount();
  return result;
}

int CRegParamFile::RecordCount() const {
  if (m_file == INVALID_HANDLE_VALUE) return 0;
  // Records past the bound of saved settings are neither read nor written.
  const DWORD records = GetFileSize(m_file, nullptr) / kRegParamRecordSize;
  return static_cast<int>(std::min<DWORD>(records, kMaxRegParamRecords));
}

// The return value is the slot stored in the record, so -1 can mean a deleted record. In that case
// out has still been filled, while an index out of range leaves it untouched.
int CRegParamFile::ReadRecord(int i, RegParamRecord& out) const {
  if (m_file == INVALID_HANDLE_VALUE) return kRegParamUnusable;
  if (i < 0 || i >= RecordCount()) return -1;
  unsigned char bytes[kRegParamRecordSize];
  DWORD got = 0;
  SetFilePointer(m_file, i * kRegParamRecordSize, nullptr, FILE_BEGIN);
  if (!ReadFile(m_file, bytes, sizeof bytes, &got, nullptr) || got != sizeof bytes) return -1;
  out = RegParamRecord::Unpack(bytes);
  return out.slotIndex;
}

int CRegParamFile::WriteRecord(int i, RegParamRecord& rec) {
  if (m_file == INVALID_HANDLE_VALUE) return kRegParamUnusable;
  // Records go only at whole-record places: a write beyond the end appends,
  // and nothing is appended past the bound of saved settings.
  const int count = RecordCount();
  // With 3 records both -1 and 7 become 3, so the record lands directly behind the last one and no
  // gap arises.
  if (i < 0 || i >= count) i = count;
  if (i >= kMaxRegParamRecords) return -1;
  // Set before packing, so that the stored slot equals the record's place and the caller can read
  // it from rec. Writing over a deleted record makes it live again in the same step.
  rec.slotIndex = i;
  auto bytes = rec.Pack();
  DWORD put = 0;
  SetFilePointer(m_file, i * kRegParamRecordSize, nullptr, FILE_BEGIN);
  if (!WriteFile(m_file, bytes.data(), kRegParamRecordSize, &put, nullptr) ||
      put != kRegParamRecordSize)
    return -1;
  FlushFileBuffers(m_file);
  return i;
}

int CRegParamFile::MarkDeleted(int i) {
  if (m_file == INVALID_HANDLE_VALUE) return kRegParamUnusable;
  if (i < 0 || i >= RecordCount()) return -1;
  // Only the slot field changes; the rest of the record stays as it was.
  unsigned char slot[4];
  Put32(slot, -1);
  DWORD put = 0;
  // The slot field starts at byte 72 of the record; for record 2 that is 2 * 92 + 72 = 256.
  SetFilePointer(m_file, i * kRegParamRecordSize + 72, nullptr, FILE_BEGIN);
  if (!WriteFile(m_file, slot, sizeof slot, &put, nullptr) || put != sizeof slot) return -1;
  FlushFileBuffers(m_file);
  return i;
}

int CRegParamFile::FindFreeSlot() const {
  if (m_file == INVALID_HANDLE_VALUE) return kRegParamUnusable;
  int count = RecordCount();
  RegParamRecord rec;
  for (int i = 0; i < count; ++i)
    if (ReadRecord(i, rec) == -1) return i;
  // With no deleted place the count itself is returned, which WriteRecord takes as an append, or
  // refuses with -1 when the file is at its bound.
  return count;
}

std::vector<RegParamRecord> CRegParamFile::LiveRecords() const {
  std::vector<RegParamRecord> out;
  const int count = RecordCount();
  if (count == 0) return out;
  // One pass over the file, in blocks of records.
  SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
  std::vector<unsigned char> block(static_cast<size_t>(kRegParamRecordSize) * 256);
  for (int done = 0; done < count;) {
    // At most 256 records are read at a time, so 600 records take reads of 256, 256 and 88.
    const int want = std::min(count - done, 256);
    DWORD got = 0;
    if (!ReadFile(m_file, block.data(), static_cast<DWORD>(want * kRegParamRecordSize), &got,
                  nullptr) ||
        got < static_cast<DWORD>(kRegParamRecordSize))
      break;
    for (DWORD at = 0; at + kRegParamRecordSize <= got; at += kRegParamRecordSize, ++done) {
      RegParamRecord rec = RegParamRecord::Unpack(block.data() + at);
      // Deleted records keep their bytes in the file and are dropped only here.
      if (rec.slotIndex >= 0) out.push_back(rec);
    }
  }
  return out;
}

}  // namespace scanner
