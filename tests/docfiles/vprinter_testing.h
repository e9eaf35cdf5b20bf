// Virtual-printer record files made by the tests.
#pragma once

#include <string>

namespace vlttest {

inline std::string Value(const std::string& tag, const std::string& value) {
  return "_" + tag + value + std::string(1, '\0');
}

// A page header: colour mode, unit, resolution, size in units, then _DS.
inline std::string PageHeader(int colourMode, int unit, int xres, int yres, int width, int height) {
  return "_BP" + Value("Co", std::to_string(colourMode)) + Value("MU", std::to_string(unit)) +
         Value("Rs", std::to_string(xres) + "," + std::to_string(yres)) +
         Value("Sz", std::to_string(width) + "," + std::to_string(height)) + "_DS";
}

inline std::string Row(const std::string& bytes) {
  return Value("DL", std::to_string(bytes.size())) + bytes;
}

inline std::string Start() { return std::string("$$VLT Uni\0\0\0", 12) + "_BD"; }

// A document of two pages: 16 x 4 pixels in black and white (first row
// black), then 2 x 3 pixels of colour (a short first row, a blank row).
inline std::string TwoPages() {
  return Start() + PageHeader(1, 600, 100, 100, 96, 24) + Row(std::string(2, '\xFF')) + "_EP" +
         PageHeader(2, 600, 100, 100, 12, 18) + Row(std::string("\x10\x20\x30", 3)) +
         Value("WL", "6") + "_EP_ED";
}

}  // namespace vlttest
