#include "app/version_info.h"

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/fs/fileapi.h"

namespace {

constexpr const char kSectionName[] = ".qxversion";
constexpr DWORD kMaxFile = 512u * 1024 * 1024;

bool ReadAt(HANDLE file, unsigned long long offset, void* buffer, DWORD size) {
  LONG high = static_cast<LONG>(offset >> 32);
  if (SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return false;
  DWORD read = 0;
  return ReadFile(file, buffer, size, &read, nullptr) && read == size;
}

// The bytes of the named section of a 64-bit little-endian ELF file; false
// when the file is no such file or has no such section.
bool ReadElfSection(const std::string& path, const char* name, std::string& bytes) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  Elf64_Ehdr header;
  if (ReadAt(file, 0, &header, sizeof header) &&
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
      header.e_ident[EI_DATA] == ELFDATA2LSB && header.e_shentsize == sizeof(Elf64_Shdr) &&
      header.e_shnum > 0 && header.e_shnum < 4096 && header.e_shstrndx < header.e_shnum) {
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    Elf64_Shdr* s = sections.data();
    if (ReadAt(file, header.e_shoff, s, static_cast<DWORD>(sizeof(Elf64_Shdr) * header.e_shnum))) {
      const Elf64_Shdr& names = s[header.e_shstrndx];
      if (names.sh_size > 0 && names.sh_size < kMaxFile) {
        std::string table(names.sh_size, '\0');
        if (ReadAt(file, names.sh_offset, table.data(), static_cast<DWORD>(table.size()))) {
          for (const Elf64_Shdr& section : sections) {
            if (section.sh_name >= table.size() || section.sh_type == SHT_NOBITS) continue;
            if (std::strcmp(table.c_str() + section.sh_name, name) != 0) continue;
            if (section.sh_size == 0 || section.sh_size > 1024 * 1024) break;
            bytes.assign(section.sh_size, '\0');
            found = ReadAt(file, section.sh_offset, bytes.data(), static_cast<DWORD>(bytes.size()));
            break;
          }
        }
      }
    }
  }
  CloseHandle(file);
  return found;
}

// "7,0,1,2" (or with dots) into the two DWORDs of a fixed version.
bool ParseFourNumbers(const std::string& text, DWORD out[2]) {
  unsigned a, b, c, d;
  char s1, s2, s3;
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
  if (!ReadElfSection(path, kSectionName, bytes)) return false;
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
      if (std::sscanf(value.c_str(), "%x%c%x", &language, &comma, &codePage) == 3 &&
          language <= 0xFFFF && codePage <= 0xFFFF) {
        m_translation = (language << 16) | codePage;
        haveTranslation = true;
      }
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
