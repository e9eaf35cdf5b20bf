// Fixtures of the PDF writer tests: temporary folders, page images written as
// BMP files, and the outside PDF tools run as child processes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fs/path_map.h"

namespace pdftest {

// A fresh folder under the temporary folder, removed with its files.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pdftest-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  const std::string& Path() const { return m_path; }
  // POSIX path (UTF-8) of a file in the folder.
  std::string File(const std::string& utf8Name) const { return m_path + "/" + utf8Name; }

 private:
  std::string m_path;
};

// The Windows path (CP932) the program uses for a POSIX path.
inline std::string WindowsPath(const std::string& posixUtf8) {
  std::string path;
  EXPECT_TRUE(platform::fs::ToWindowsPath(posixUtf8, path)) << posixUtf8;
  return path;
}

inline std::string ReadBytes(const std::string& posixPath) {
  std::ifstream in(posixPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& posixPath, const std::string& bytes) {
  std::ofstream out(posixPath, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A bottom-up Windows bitmap. `pixel` gives a palette index (1 and 8 bits)
// or 0xRRGGBB (24 bits).
inline void WriteBmp(const std::string& posixPath, int width, int height, int bits,
                     const std::function<std::uint32_t(int x, int y)>& pixel,
                     std::vector<std::uint32_t> palette = {}) {
  if (bits <= 8 && palette.empty()) {
    for (int i = 0; i < (1 << bits); ++i) {
      const std::uint32_t v = bits == 1 ? (i ? 0xFF : 0) : i;
      palette.push_back(v << 16 | v << 8 | v);
    }
  }
  const int rowBytes = (width * bits + 31) / 32 * 4;
  const std::uint32_t dataOffset = 14 + 40 + static_cast<std::uint32_t>(palette.size()) * 4;
  std::string s = "BM";
  Put32(s, dataOffset + rowBytes * height);
  Put32(s, 0);
  Put32(s, dataOffset);
  Put32(s, 40);
  Put32(s, width);
  Put32(s, height);
  Put16(s, 1);
  Put16(s, bits);
  Put32(s, 0);
  Put32(s, rowBytes * height);
  Put32(s, 0);
  Put32(s, 0);
  Put32(s, static_cast<std::uint32_t>(palette.size()));
  Put32(s, 0);
  for (std::uint32_t c : palette) Put32(s, c);  // stored B, G, R, 0
  std::string row(rowBytes, '\0');
  for (int y = height - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), '\0');
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = pixel(x, y);
      if (bits == 1) {
        if (v) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
      } else if (bits == 8) {
        row[x] = static_cast<char>(v);
      } else {
        row[x * 3] = static_cast<char>(v & 0xFF);
        row[x * 3 + 1] = static_cast<char>((v >> 8) & 0xFF);
        row[x * 3 + 2] = static_cast<char>((v >> 16) & 0xFF);
      }
    }
    s += row;
  }
  WriteBytes(posixPath, s);
}

inline bool ToolAvailable(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs a command line; returns its exit status and standard output.
inline int RunTool(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A binary PGM (grey) or PPM (RGB) as pdftoppm writes it.
struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::string pixels;
  int At(int x, int y, int channel = 0) const {
    return static_cast<unsigned char>(pixels[(y * width + x) * channels + channel]);
  }
};

inline bool ReadPnm(const std::string& posixPath, Pnm& out) {
  const std::string bytes = ReadBytes(posixPath);
  char kind = 0;
  int maxValue = 0;
  int consumed = 0;
  if (std::sscanf(bytes.c_str(), "P%c %d %d %d%n", &kind, &out.width, &out.height, &maxValue,
                  &consumed) != 4 ||
      (kind != '5' && kind != '6')) {
    return false;
  }
  out.channels = kind == '6' ? 3 : 1;
  out.pixels = bytes.substr(consumed + 1);
  return static_cast<int>(out.pixels.size()) >= out.width * out.height * out.channels;
}

}  // namespace pdftest
