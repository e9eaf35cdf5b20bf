// Version information of a program file: its fixed version figures and its
// string values ("ProductName", "SpecialBuild", ...).
//
// A program of this system carries its version block in an ELF section
// named ".qxversion" (see QUILLARY_VERSION_BLOCK); the block is text, one
// "name=value" line each:
//   FileVersion=7,0,0,0        four numbers, the fixed file version
//   ProductVersion=7,0,0,0     four numbers, the fixed product version
//   Translation=0411,03a4      language and code page of the strings
//   <any other name>=<text>    a string value of that translation (CP932)
// Other files (and outside programs, which do not exist here) have no
// version block: Load fails and every string is empty.
#pragma once

#include <map>
#include <string>

#include "platform/win/wintypes.h"

// The system's fixed file information (52 bytes).
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

class CFileVersionInfo {
 public:
  CFileVersionInfo() = default;
  ~CFileVersionInfo() { Free(); }

  // Loads the version block of a program file (a Windows path); false, with
  // nothing loaded, when the file has none, no translation or cannot be read.
  bool Load(const std::string& path);
  // The fixed information; false when nothing is loaded.
  bool GetFixedInfo(VS_FIXEDFILEINFO& info) const;
  // A string value of the translation (0: the loaded one); empty when it is
  // missing or nothing is loaded.
  std::string GetString(const std::string& name, DWORD translation = 0) const;
  std::string GetSpecialBuild() const { return GetString("SpecialBuild"); }
  // Language in the high word, code page in the low word; 0 when nothing is
  // loaded.
  DWORD GetTranslation() const { return m_translation; }
  void Free();

  // Parses a version block's text (exposed for the tests).
  bool LoadFromText(const std::string& text);

 private:
  bool m_loaded = false;
  DWORD m_translation = 0;
  DWORD m_fileVersion[2] = {0, 0};
  DWORD m_productVersion[2] = {0, 0};
  std::map<std::string, std::string> m_strings;  // name compared with case
};

// Puts a version block into the program file that compiles it (once per
// program, in the file holding main). `text` is the block described above.
#define QUILLARY_VERSION_BLOCK(text) \
  extern "C" __attribute__((section(".qxversion"), used)) const char kQuillaryVersionBlock[] = text
