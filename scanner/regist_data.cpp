/*
 * Keeps named scan settings as numbered sections of a profile file and takes over records of the
 * classic dialog when the file is first set up. SetUp decides between loading, copying and
 * starting empty, then runs the import. Reading entries works on a loaded CProfileFileView; Store,
 * Delete and the import gather their changes in a list and hand it over in one call, so the
 * section and the [Reference] counters go together. The counters are checked against the sections
 * found before they are used. With an empty file name nothing is read or written.
 */
#include "scanner/regist_data.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "platform/fs/fileapi.h"
#include "platform/registry/ini.h"
#include "platform/registry/profile_view.h"
#include "scanner/reg_param_file.h"
#include "scanner/settings_bounds.h"

namespace scanner {
namespace {

constexpr const char* kVersion = "Version";
constexpr const char* kReference = "Reference";

// Section names are matched without regard to (ASCII) case, as profile
// files do.
bool SameName(const char* a, const char* b) {
  // The loop stops at the end of the shorter name, so the final comparison holds only when both
  // ended: "VERSION" matches "Version", "Version2" does not. Bytes outside a to z must be
  // identical.
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

std::string SectionOf(int number) { return "DataEntry" + std::to_string(number); }

// One below INT_MAX, so that adding 1 to any accepted number still fits an int.
constexpr int kMaxEntryNumber = INT_MAX - 1;
// Pages of an entry: an interval count or a single page.
constexpr int kMaxEntryPages = 9999;

}  // namespace

int EntryNumberOfSection(const std::string& section) {
  size_t start = section.size();
  while (start > 0 && section[start - 1] >= '0' && section[start - 1] <= '9') --start;
  // Only the trailing digits count: "DataEntry007" gives 7. A name without them leaves an empty
  // text, for which the fallback is 0.
  return BoundedNumber(std::string_view(section).substr(start), 0, 0, kMaxEntryNumber);
}

bool CRegistData::View(platform::registry::CProfileFileView& view) const {
  return !m_fileName.empty() && view.Load(m_fileName.c_str());
}

std::string CRegistData::GetString(const char* section, const char* key, const char* def) const {
  if (m_fileName.empty()) return def;
  char buffer[512] = {};
  GetPrivateProfileString(section, key, def, buffer, sizeof buffer, m_fileName.c_str());
  return buffer;
}

void CRegistData::PutString(const char* section, const char* key, const std::string& value) const {
  if (m_fileName.empty()) return;
  WritePrivateProfileString(section, key, value.c_str(), m_fileName.c_str());
}

// A missing file or key yields the empty default, which also counts as not readable.
bool CRegistData::Readable() const { return GetString(kVersion, kVersion, "") == "3.0"; }

std::vector<std::string> CRegistData::EntrySections(
    const platform::registry::CProfileFileView& view) {
  std::vector<std::string> out;
  // Every section apart from the two reserved ones is taken for an entry, whatever its name, and
  // the order of the view is kept.
  for (std::string& name : view.SectionNames())
    if (!SameName(name.c_str(), kVersion) && !SameName(name.c_str(), kReference))
      out.push_back(std::move(name));
  return out;
}

RegistEntry CRegistData::ReadEntry(const platform::registry::CProfileFileView& view,
                                   const std::string& section) {
  // A missing key takes the fallback; a stored value also passes through the given range, so
  // hand-edited numbers do not reach the entry unchecked.
  auto number = [&](const char* key, int fallback, int lowest, int highest) {
    const std::string* value = view.Value(section, key);
    return value ? BoundedNumber(*value, fallback, lowest, highest) : fallback;
  };
  RegistEntry e;
  e.entryName = view.String(section, "EntryName");
  e.entryNumber = EntryNumberOfSection(section);
  e.entryMode = number("ScanMode", 0, 0, 2);
  e.entryCount = number("ScanNum", 1, 0, kMaxEntryPages);
  e.entryType = number("ScanType", 0, 0, 2);
  e.entryDpi = number("DPI", 400, 1, kMaxDpi);
  e.entryPreset = number("NoudoIndex", 6, 0, 8);
  e.entryDensity = number("Noudo", 0, kDensityMin, kDensityMax);
  e.entryContrast = number("Contrast", 0, kDensityMin, kDensityMax);
  // More areas than the preview can hold are not read.
  const int stored = number("ScanRectNum", -1, -1, INT_MAX);
  // Stays -1 when nothing is stored, in which case the loop below does not run and both lists stay
  // empty.
  e.rectNum = stored > kMaxScanAreas ? kMaxScanAreas : stored;
  if (e.rectNum == 0) e.areaNames.push_back("原稿台");
  for (int k = 1; k <= e.rectNum; ++k) {
    StoredArea area;
    // An area that cannot be parsed is left out of both lists, which keeps rectangles and names in
    // step. areaRects can then be shorter than rectNum, so loop over its size.
    if (!ParseStoredArea(view.String(section, "ScanRect" + std::to_string(k)), area)) continue;
    // The file holds left, top, width and height: 100,200,500,300 becomes the rectangle
    // 100,200,600,500. EntryWrites turns it back.
    e.areaRects.push_back({area.left, area.top, area.left + area.width, area.top + area.height});
    e.areaNames.push_back(area.name);
  }
  return e;
}

std::vector<RegistEntry> CRegistData::Load() const {
  std::vector<RegistEntry> entries;
  platform::registry::CProfileFileView view;
  if (!View(view) || view.String(kVersion, kVersion) != "3.0") return entries;
  // A count that is no positive number means there are no entries; a larger
  // count than the file holds lists what it holds.
  const auto stored = platform::registry::ParseProfileNumber(view.String(kReference, "EntryNum"));
  if (!stored || *stored <= 0) return entries;
  std::unordered_set<std::string> names;
  for (const std::string& section : EntrySections(view)) {
    RegistEntry e = ReadEntry(view, section);
    // Nameless sections are dropped, and of several with the same name the first stays. Store also
    // picks the first match, so it updates the entry listed here.
    if (e.entryName.empty() || !names.insert(e.entryName).second) continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

int CRegistData::NextNumber(const platform::registry::CProfileFileView& view, int* count) {
  // The stored count and last number are taken only within what the file
  // holds: a new section never meets an existing one, and nothing overflows.
  int sections = 0, highest = 0;
  for (const std::string& section : EntrySections(view)) {
    ++sections;
    highest = std::max(highest, EntryNumberOfSection(section));
  }
  const int stored = BoundedNumber(view.String(kReference, "EntryNum"), sections, 0, sections);
  const int last =
      std::max(highest, BoundedNumber(view.String(kReference, "LastEntry"), 0, 0, kMaxEntryNumber));
  *count = stored;
  // The larger of the highest section number and LastEntry counts: sections 1, 2 and 5 with
  // LastEntry 3 give 6, with LastEntry 9 they give 10.
  return last >= kMaxEntryNumber ? -1 : last + 1;
}

void CRegistData::EntryWrites(const std::string& section, const RegistEntry& e,
                              std::vector<platform::registry::ProfileWrite>& writes) {
  auto put = [&](const char* key, std::string value) {
    writes.push_back({section, std::string(key), std::move(value)});
  };
  put("EntryName", e.entryName);
  put("ScanMode", std::to_string(e.entryMode));
  put("ScanNum", std::to_string(e.entryCount));
  put("ScanType", std::to_string(e.entryType));
  put("DPI", std::to_string(e.entryDpi));
  put("NoudoIndex", std::to_string(e.entryPreset));
  put("Noudo", std::to_string(e.entryDensity));
  put("Contrast", std::to_string(e.entryContrast));
  put("ScanRectNum", std::to_string(e.rectNum));
  // Keys are numbered from 1 without gaps. Nothing here removes ScanRect keys left from a longer
  // list, but ReadEntry stops at ScanRectNum and does not look at them.
  for (size_t k = 0; e.rectNum > 0 && k < e.areaRects.size(); ++k) {
    const auto& r = e.areaRects[k];
    char value[400];
    // Right and bottom go back to width and height. The name comes last, so if the text outgrows
    // the buffer it is the name that is cut, not a coordinate.
    std::snprintf(value, sizeof value, "%d,%d,%d,%d,%s", r[0], r[1], r[2] - r[0], r[3] - r[1],
                  k < e.areaNames.size() ? e.areaNames[k].c_str() : "");
    put(("ScanRect" + std::to_string(k + 1)).c_str(), value);
  }
}

int CRegistData::Store(RegistEntry& entry) {
  platform::registry::CProfileFileView view;
  if (!View(view)) return -1;
  std::vector<platform::registry::ProfileWrite> writes;
  int number = -1;
  for (const std::string& section : EntrySections(view)) {
    // The comparison is exact, including case. A match reuses the section's number and leaves both
    // [Reference] counters alone.
    if (view.String(section, "EntryName") == entry.entryName) {
      number = EntryNumberOfSection(section);
      break;
    }
  }
  if (number < 0) {
    int count = 0;
    number = NextNumber(view, &count);
    if (number < 0) return -1;
    writes.push_back({kReference, std::string("EntryNum"), std::to_string(count + 1)});
    writes.push_back({kReference, std::string("LastEntry"), std::to_string(number)});
  }
  // Set before the write, so only the return value tells whether the entry reached the file.
  entry.entryNumber = number;
  EntryWrites(SectionOf(number), entry, writes);
  return platform::registry::WritePrivateProfileStrings(writes, m_fileName.c_str()) ? number : -1;
}

void CRegistData::Delete(int number) {
  platform::registry::CProfileFileView view;
  if (!View(view)) return;
  const int sections = static_cast<int>(EntrySections(view).size());
  const int count = BoundedNumber(view.String(kReference, "EntryNum"), sections, 0, sections);
  std::vector<platform::registry::ProfileWrite> writes;
  // A write with neither key nor value removes the whole section. LastEntry is left as it is, so
  // after deleting entry 3 with LastEntry 3 the next new entry gets 4.
  writes.push_back({SectionOf(number), std::nullopt, std::nullopt});
  writes.push_back(
      {kReference, std::string("EntryNum"), std::to_string(count > 0 ? count - 1 : 0)});
  platform::registry::WritePrivateProfileStrings(writes, m_fileName.c_str());
}

void CRegistData::ImportRegParam(const std::string& regParamPath, int pageSum,
                                 const PreviewRescale& rescale, std::vector<RegistEntry>& entries) {
  if (regParamPath.empty() || m_fileName.empty()) return;
  HANDLE file = CreateFile(regParamPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  platform::registry::CProfileFileView view;
  View(view);
  int count = 0;
  int number = NextNumber(view, &count);
  std::unordered_set<std::string> names;
  // Seeded with the names already loaded and extended with each record taken, so existing entries
  // win over records, and the first of several records with one name wins.
  for (const RegistEntry& e : entries) names.insert(e.entryName);
  std::vector<platform::registry::ProfileWrite> writes;
  // The records are read in one pass, in blocks; a file longer than any
  // user's saved settings is taken over only as far as that bound.
  std::vector<unsigned char> block(static_cast<size_t>(kRegParamRecordSize) * 256);
  int records = 0;
  bool more = true;
  while (more && records < kMaxRegParamRecords && number > 0) {
    DWORD got = 0;
    // A failed read or less than one whole record ends the import; what was gathered before is
    // still written below.
    if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) ||
        got < static_cast<DWORD>(kRegParamRecordSize))
      break;
    // A block that is not full is taken as the end of the file, which saves another read.
    more = got == block.size();
    // An incomplete record at the end of the block is ignored. Skipped records count towards the
    // limit too, because continue still runs the increment.
    for (DWORD at = 0;
         at + kRegParamRecordSize <= got && records < kMaxRegParamRecords && number > 0;
         at += kRegParamRecordSize, ++records) {
      RegParamRecord rec = RegParamRecord::Unpack(block.data() + at);
      if (rec.slotIndex < 0 || names.count(rec.settingName)) continue;
      RegistEntry e;
      e.entryName = rec.settingName;
      // The feeder flag is tested first, so a record with both flags becomes mode 2. Its page
      // count of 0 is within what ReadEntry accepts.
      if (rec.adfOn) {
        e.entryMode = 2;
        e.entryCount = 0;
      } else if (rec.intervalOn) {
        e.entryMode = 1;
        e.entryCount = pageSum;
      } else {
        e.entryMode = 0;
        e.entryCount = 1;
      }
      e.entryType = rec.presetIndex == 7 ? 1 : rec.presetIndex == 8 ? 2 : 0;
      // Out-of-range resolution and preset take the same defaults as in ReadEntry, 400 and 6,
      // while density and contrast are clamped to the nearest limit.
      e.entryDpi = rec.dpi >= 1 && rec.dpi <= kMaxDpi ? rec.dpi : 400;
      e.entryPreset = rec.presetIndex >= 0 && rec.presetIndex <= 8 ? rec.presetIndex : 6;
      e.entryDensity = std::clamp<int>(rec.density, kDensityMin, kDensityMax);
      e.entryContrast = std::clamp<int>(rec.contrast, kDensityMin, kDensityMax);
      std::array<int, 4> r{};
      bool sound = rec.areaCode != kAreaNone;
      // The stored values are checked before they are multiplied by ten; one bad coordinate drops
      // the whole area.
      for (int k = 0; k < 4 && sound; ++k)
        sound = rec.areaRect[k] >= 0 && rec.areaRect[k] <= kMaxAreaMm;
      if (sound) {
        // The classic dialog keeps millimetres (or preview pixels); entries
        // keep tenths of a millimetre.
        for (int k = 0; k < 4; ++k) r[k] = rec.areaRect[k] * 10;
        // Works from the stored pixels, not from r, and replaces the tenfold values. For
        // millimetres those stand: 210 becomes 2100.
        if (rec.areaCode == kAreaPreviewPixels && rescale)
          r = rescale({rec.areaRect[0], rec.areaRect[1], rec.areaRect[2], rec.areaRect[3]});
        // Checked again because the rescale callback may return values outside the range.
        for (int k = 0; k < 4 && sound; ++k) sound = r[k] >= 0 && r[k] <= kMaxAreaTenthMm;
      }
      // An empty or inverted rectangle costs the entry only its area: it is still imported, with
      // rectNum at -1.
      if (sound && r[2] > r[0] && r[3] > r[1]) {
        e.rectNum = 1;
        e.areaRects.push_back(r);
        e.areaNames.push_back("カスタム");
      }
      e.entryNumber = number;
      EntryWrites(SectionOf(number), e, writes);
      ++count;
      // After the highest number this turns to -1, which ends both loops.
      number = number < kMaxEntryNumber ? number + 1 : -1;
      names.insert(e.entryName);
      entries.push_back(std::move(e));
    }
  }
  CloseHandle(file);
  // Nothing imported means the file, counters included, stays untouched.
  if (writes.empty()) return;
  writes.push_back({kReference, std::string("EntryNum"), std::to_string(count)});
  // Every record that adds writes is also appended to entries, so the last element is the newest
  // import and has the highest number given out.
  writes.push_back(
      {kReference, std::string("LastEntry"), std::to_string(entries.back().entryNumber)});
  platform::registry::WritePrivateProfileStrings(writes, m_fileName.c_str());
}

std::vector<RegistEntry> CRegistData::SetUp(const std::string& programCopy,
                                            const std::string& regParamPath, int pageSum,
                                            const PreviewRescale& rescale) {
  // A file that is already readable returns here, so the import does not run again and entries
  // deleted since do not come back.
  if (Readable()) return Load();
  std::vector<RegistEntry> entries;
  // The copy is checked for its version before it is used, and FALSE lets it replace an unreadable
  // file already there.
  if (!programCopy.empty() && !m_fileName.empty() && CRegistData(programCopy).Readable() &&
      CopyFile(programCopy.c_str(), m_fileName.c_str(), FALSE)) {
    entries = Load();
  } else {
    // The version must be written, or the next start would find the file unreadable and set it up
    // again.
    PutString(kVersion, kVersion, "3.0");
    PutString(kReference, "EntryNum", "0");
  }
  ImportRegParam(regParamPath, pageSum, rescale, entries);
  return entries;
}

}  // namespace scanner
