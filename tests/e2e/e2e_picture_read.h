// What the end-to-end tests of a slow picture's read share: a picture the
// reader program never ends, whether the program reads a picture now, and a
// real click on the Cancel of the progress dialog a read shows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "e2e_testing.h"
#include "platform/win/wintypes.h"
#include "tests/platform/ui/gui_testing.h"
#include "x_input.h"

namespace e2e {

// An EPS page that draws for ever.
inline constexpr char kEndlessEps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{ } loop\n";

// The progress dialog of a picture read outside an import: Cancel is 49 of
// its 63 dialog units down.
inline const std::string kPictureReadTitle =
    reinterpret_cast<const char*>(u8"画像を読み込んでいます。");

// Whether a process started by the program reads a picture now: the reader
// program.
inline bool ReadingAPicture(DWORD programPid) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    if (parent != static_cast<long>(programPid)) continue;
    std::error_code error;
    const std::string exe = fs::read_symlink(entry.path() / "exe", error).filename();
    if (exe == "quillpict") return true;
  }
  return false;
}

// While the reader is at a picture that never ends, the progress dialog
// titled `title` (UTF-8) is on the screen with its controls painted, and a
// real click on its Cancel, in the middle of its width and `cancelY` of its
// `units` dialog units down, ends the read and the dialog long before the
// reader's own time would.
inline void CancelTheSlowRead(CXInput& x, DWORD programPid, const std::string& title, int cancelY,
                              int units, const std::string& shot,
                              const std::function<void()>& whileRead = {}) {
  using quillary::testing::RunFor;
  using quillary::testing::RunUntil;
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(RunUntil([&] { return x.ClientOrigin(title, &left, &top, &width, &height); }, 10000))
      << "see " << SaveScreen(shot + "_no_progress");
  RunFor(500);
  ASSERT_TRUE(ReadingAPicture(programPid));
  EXPECT_GE(ColoursOnScreen(left, top, width, height), 3u) << "see " << SaveScreen(shot + "_blank");
  SaveScreen(shot + "_progress");
  if (whileRead) whileRead();
  x.MoveTo(left + width / 2, top + height * cancelY / units);
  x.Button(1, true);
  x.Button(1, false);
  const bool ended = RunUntil(
      [&] {
        int l, t;
        return !ReadingAPicture(programPid) && !x.ClientOrigin(title, &l, &t);
      },
      8000);
  EXPECT_TRUE(ended) << "the click was not seen while the picture was read; see "
                     << SaveScreen(shot + "_cancel");
}

}  // namespace e2e
