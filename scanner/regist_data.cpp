#include "scanner/regist_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fs/fileapi.h"
#include "platform/registry/ini.h"
#include "scanner/reg_param_file.h"

namespace scanner {
namespace {

constexpr const char* kVersion = "Version";
constexpr const char* kReference = "Reference";

// Section names are matched without regard to (ASCII) case, as profile
// files do.
bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

std::string SectionOf(int number) { return "DataEntry" + std::to_string(number); }

}  // namespace

int EntryNumberOfSection(const std::string& section) {
  size_t start = section.size();
  while (start > 0 && section[start - 1] >= '0' && section[start - 1] <= '9') --start;
  return std::atoi(section.c_str() + start);
}

int CRegistData::GetInt(const char* section, const char* key, int def) const {
  if (m_fileName.empty()) return def;
  return static_cast<int>(GetPrivateProfileInt(section, key, def, m_fileName.c_str()));
}

std::string CRegistData::GetString(const char* section, const char* key, const char* def) const {
  if (m_fileName.empty()) return def;
  char buffer[512] = {};
  GetPrivateProfileString(section, key, def, buffer, sizeof buffer, m_fileName.c_str());
  return buffer;
}

void CRegistData::PutInt(const char* section, const char* key, int value) const {
  PutString(section, key, std::to_string(value));
}

void CRegistData::PutString(const char* section, const char* key, const std::string& value) const {
  if (m_fileName.empty()) return;
  WritePrivateProfileString(section, key, value.c_str(), m_fileName.c_str());
}

bool CRegistData::Readable() const { return GetString(kVersion, kVersion, "") == "3.0"; }

std::vector<std::string> CRegistData::EntrySections() const {
  std::vector<std::string> out;
  if (m_fileName.empty()) return out;
  std::vector<char> buffer(static_cast<size_t>(GetInt(kReference, "EntryNum", 0)) * 50 + 100 +
                           64 * 1024);
  DWORD n = GetPrivateProfileString(nullptr, nullptr, "", buffer.data(),
                                    static_cast<DWORD>(buffer.size()), m_fileName.c_str());
  for (const char* p = buffer.data(); p < buffer.data() + n && *p; p += std::strlen(p) + 1) {
    if (!SameName(p, kVersion) && !SameName(p, kReference)) out.emplace_back(p);
  }
  return out;
}

std::vector<RegistEntry> CRegistData::Load() const {
  std::vector<RegistEntry> entries;
  if (!Readable() || GetInt(kReference, "EntryNum", 0) == 0) return entries;
  for (const std::string& section : EntrySections()) {
    const char* s = section.c_str();
    RegistEntry e;
    e.entryName = GetString(s, "EntryName", "");
    if (e.entryName.empty()) continue;
    bool known = false;
    for (const RegistEntry& other : entries) known |= other.entryName == e.entryName;
    if (known) continue;
    e.entryNumber = EntryNumberOfSection(section);
    e.entryMode = GetInt(s, "ScanMode", 0);
    e.entryCount = GetInt(s, "ScanNum", 1);
    e.entryType = GetInt(s, "ScanType", 0);
    e.entryDpi = std::atoi(GetString(s, "DPI", "400").c_str());
    e.entryPreset = GetInt(s, "NoudoIndex", 6);
    e.entryDensity = GetInt(s, "Noudo", 0);
    e.entryContrast = GetInt(s, "Contrast", 0);
    e.rectNum = GetInt(s, "ScanRectNum", -1);
    if (e.rectNum == 0) e.areaNames.push_back("原稿台");
    for (int k = 1; k <= e.rectNum; ++k) {
      std::string value = GetString(s, ("ScanRect" + std::to_string(k)).c_str(), "");
      int l, t, w, h, used = 0;
      if (value.empty() || std::sscanf(value.c_str(), "%d,%d,%d,%d,%n", &l, &t, &w, &h, &used) < 4)
        continue;
      e.areaRects.push_back({l, t, l + w, t + h});
      e.areaNames.push_back(used > 0 ? value.substr(static_cast<size_t>(used)) : "");
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

int CRegistData::NewSection() {
  int count = GetInt(kReference, "EntryNum", 0);
  int last = GetInt(kReference, "LastEntry", 0);
  PutInt(kReference, "EntryNum", count + 1);
  PutInt(kReference, "LastEntry", last + 1);
  return last + 1;
}

void CRegistData::WriteEntry(const std::string& section, const RegistEntry& e) const {
  const char* s = section.c_str();
  PutString(s, "EntryName", e.entryName);
  PutInt(s, "ScanMode", e.entryMode);
  PutInt(s, "ScanNum", e.entryCount);
  PutInt(s, "ScanType", e.entryType);
  PutInt(s, "DPI", e.entryDpi);
  PutInt(s, "NoudoIndex", e.entryPreset);
  PutInt(s, "Noudo", e.entryDensity);
  PutInt(s, "Contrast", e.entryContrast);
  PutInt(s, "ScanRectNum", e.rectNum);
  for (size_t k = 0; e.rectNum > 0 && k < e.areaRects.size(); ++k) {
    const auto& r = e.areaRects[k];
    char value[400];
    std::snprintf(value, sizeof value, "%d,%d,%d,%d,%s", r[0], r[1], r[2] - r[0], r[3] - r[1],
                  k < e.areaNames.size() ? e.areaNames[k].c_str() : "");
    PutString(s, ("ScanRect" + std::to_string(k + 1)).c_str(), value);
  }
}

int CRegistData::Store(RegistEntry& entry) {
  int number = -1;
  for (const std::string& section : EntrySections()) {
    if (GetString(section.c_str(), "EntryName", "") == entry.entryName) {
      number = EntryNumberOfSection(section);
      break;
    }
  }
  if (number < 0) number = NewSection();
  entry.entryNumber = number;
  WriteEntry(SectionOf(number), entry);
  return number;
}

void CRegistData::Delete(int number) {
  if (m_fileName.empty()) return;
  WritePrivateProfileString(SectionOf(number).c_str(), nullptr, nullptr, m_fileName.c_str());
  PutInt(kReference, "EntryNum", GetInt(kReference, "EntryNum", 0) - 1);
}

void CRegistData::ImportRegParam(const std::string& regParamPath, int pageSum,
                                 const PreviewRescale& rescale, std::vector<RegistEntry>& entries) {
  if (regParamPath.empty() || m_fileName.empty()) return;
  HANDLE file = CreateFile(regParamPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD count = GetFileSize(file, nullptr) / kRegParamRecordSize;
  for (DWORD i = 0; i < count; ++i) {
    unsigned char bytes[kRegParamRecordSize];
    DWORD got = 0;
    if (!ReadFile(file, bytes, sizeof bytes, &got, nullptr) || got != sizeof bytes) break;
    RegParamRecord rec = RegParamRecord::Unpack(bytes);
    if (rec.slotIndex < 0) continue;
    bool known = false;
    for (const RegistEntry& other : entries) known |= other.entryName == rec.settingName;
    if (known) continue;
    RegistEntry e;
    e.entryName = rec.settingName;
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
    e.entryDpi = rec.dpi;
    e.entryPreset = rec.presetIndex;
    e.entryDensity = rec.density;
    e.entryContrast = rec.contrast;
    if (rec.areaCode != kAreaNone) {
      // The classic dialog keeps millimetres (or preview pixels); entries
      // keep tenths of a millimetre.
      std::array<int, 4> r;
      for (int k = 0; k < 4; ++k) r[k] = rec.areaRect[k] * 10;
      if (rec.areaCode == kAreaPreviewPixels && rescale)
        r = rescale({rec.areaRect[0], rec.areaRect[1], rec.areaRect[2], rec.areaRect[3]});
      e.rectNum = 1;
      e.areaRects.push_back(r);
      e.areaNames.push_back("カスタム");
    }
    e.entryNumber = NewSection();
    WriteEntry(SectionOf(e.entryNumber), e);
    entries.push_back(std::move(e));
  }
  CloseHandle(file);
}

std::vector<RegistEntry> CRegistData::SetUp(const std::string& programCopy,
                                            const std::string& regParamPath, int pageSum,
                                            const PreviewRescale& rescale) {
  if (Readable()) return Load();
  std::vector<RegistEntry> entries;
  if (!programCopy.empty() && !m_fileName.empty() &&
      CRegistData(programCopy).Readable() &&
      CopyFile(programCopy.c_str(), m_fileName.c_str(), FALSE)) {
    entries = Load();
  } else {
    PutString(kVersion, kVersion, "3.0");
    PutInt(kReference, "EntryNum", 0);
  }
  ImportRegParam(regParamPath, pageSum, rescale, entries);
  return entries;
}

}  // namespace scanner
