/*
 * Finds a section by name in a 64-bit little-endian ELF file and returns its bytes. The file
 * header is read first, then the section header table, then the table of section names, and a last
 * read fetches the matching section. A step runs only when the one before it succeeded, and once
 * the file is open every outcome leaves through the same CloseHandle.
 */
#include "platform/fs/program_section.h"

#include <elf.h>

#include <cstring>
#include <vector>

#include "platform/fs/fileapi.h"

namespace platform::fs {
namespace {

constexpr DWORD kMaxFile = 512u * 1024 * 1024;

bool ReadAt(HANDLE file, unsigned long long offset, void* buffer, DWORD size) {
  LONG high = static_cast<LONG>(offset >> 32);
  // INVALID_SET_FILE_POINTER is also a possible low half of a position, so it means failure only
  // together with a last error.
  if (SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return false;
  DWORD read = 0;
  return ReadFile(file, buffer, size, &read, nullptr) && read == size;
}

}  // namespace

bool ReadProgramSection(const std::string& path, const char* name, std::string& bytes) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  Elf64_Ehdr header;
  // The entry size must match Elf64_Shdr because the table is read straight into an array of them.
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
            // A SHT_NOBITS section occupies no bytes in the file, so there is nothing to read.
            if (section.sh_name >= table.size() || section.sh_type == SHT_NOBITS) continue;
            if (std::strcmp(table.c_str() + section.sh_name, name) != 0) continue;
            // An empty section or one above 1 MiB ends the search as not found.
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

}  // namespace platform::fs
