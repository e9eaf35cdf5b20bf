/*
 * Reads a program file's version block into memory and answers queries from that copy. Load
 * fetches the section's bytes and hands them to LoadFromText, which fills the figures, the
 * translation and the string map and sets m_loaded last; GetFixedInfo and GetString give nothing
 * until then. Both loaders start with Free, so a failed load also drops what an earlier one held.
 */
#include "app/version_info.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/fs/fileapi.h"
#include "platform/fs/program_section.h"

namespace {

// Has to match the section name in QUILLARY_VERSION_BLOCK, which places the block.
constexpr const char kSectionName[] = ".qxversion";
// "7,0,1,2" (or with dots) into the two DWORDs of a fixed version.
bool ParseFourNumbers(const std::string& text, DWORD out[2]) {
  unsigned a, b, c, d;
  char s1, s2, s3;
  // All seven conversions must succeed, and out is written only after the range checks, so a bad
  // value leaves it as it was. "7,0,1,2" gives 0x00070000 and 0x00010002.
  if (std::sscanf(text.c_str(), "%u%c%u%c%u%c%u", &a, &s1, &b, &s2, &c, &s3, &d) != 7) return false;
  if (a > 0xFFFF || b > 0xFFFF || c > 0xFFFF || d > 0xFFFF) return false;
  out[0] = (a << 16) | b;
  out[1] = (c << 16) | d;
  return true;
}

}  // namespace

bool CFileVersionInfo::Load(const std::string& path) {
  Free();
  std::string bytes;
  if (!platform::fs::ReadProgramSection(path, kSectionName, bytes)) return false;
  // The block is a C string; anything after its terminating zero is padding.
  bytes.resize(std::strlen(bytes.c_str()));
  return LoadFromText(bytes);
}

bool CFileVersionInfo::LoadFromText(const std::string& text) {
  Free();
  std::istringstream lines(text);
  std::string line;
  bool haveTranslation = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    std::string name = line.substr(0, equals), value = line.substr(equals + 1);
    if (name == "FileVersion") ParseFourNumbers(value, m_fileVersion);
    if (name == "ProductVersion") ParseFourNumbers(value, m_productVersion);
    if (name == "Translation") {
      unsigned language, codePage;
      char comma;
      // Both numbers are read as hexadecimal: "0411,03a4" becomes 0x041103A4.
      if (std::sscanf(value.c_str(), "%x%c%x", &language, &comma, &codePage) == 3 &&
          language <= 0xFFFF && codePage <= 0xFFFF) {
        m_translation = (language << 16) | codePage;
        haveTranslation = true;
      }
      // Translation stays out of the string map, while the two version lines go on and are also
      // kept as strings.
      continue;
    }
    m_strings[name] = value;
  }
  if (!haveTranslation) {
    Free();
    return false;
  }
  m_loaded = true;
  return true;
}

bool CFileVersionInfo::GetFixedInfo(VS_FIXEDFILEINFO& info) const {
  if (!m_loaded) return false;
  info = {};
  info.dwSignature = 0xFEEF04BD;
  info.dwStrucVersion = 0x00010000;
  info.dwFileVersionMS = m_fileVersion[0];
  info.dwFileVersionLS = m_fileVersion[1];
  info.dwProductVersionMS = m_productVersion[0];
  info.dwProductVersionLS = m_productVersion[1];
  info.dwFileFlagsMask = 0x3F;
  info.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
  info.dwFileType = 1;         // VFT_APP
  return true;
}

std::string CFileVersionInfo::GetString(const std::string& name, DWORD translation) const {
  if (!m_loaded) return {};
  // Only one translation is held, so a different nonzero one finds nothing.
  if (translation != 0 && translation != m_translation) return {};
  auto it = m_strings.find(name);
  return it == m_strings.end() ? std::string() : it->second;
}

void CFileVersionInfo::Free() {
  m_loaded = false;
  m_translation = 0;
  m_fileVersion[0] = m_fileVersion[1] = 0;
  m_productVersion[0] = m_productVersion[1] = 0;
  m_strings.clear();
}
