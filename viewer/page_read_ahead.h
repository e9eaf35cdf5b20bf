// Reading the next page of a stack while the user looks at the current one:
// the page file is decoded on a worker thread, and handed to the canvas when
// the user turns to it, so that turning a page costs no decoding. Only
// plain picture files read the same way in both places are read ahead.
#pragma once

#include <future>
#include <string>

#include "platform/imaging/image.h"

class CLead;

class CPageReadAhead {
 public:
  CPageReadAhead() = default;
  ~CPageReadAhead() { Cancel(); }
  CPageReadAhead(const CPageReadAhead&) = delete;
  CPageReadAhead& operator=(const CPageReadAhead&) = delete;

  // Whether a file (Windows path) is one that is read ahead.
  static bool Suits(const std::string& path);
  // Starts decoding page 1 of the file (dropping any earlier one).
  void Start(const std::string& path);
  // Puts the page into the control when it is that file, unchanged since it
  // was read; false (nothing changed) otherwise.
  bool Take(const std::string& path, CLead& control);
  // Waits for a running decode and drops it.
  void Cancel();

 private:
  struct Result {
    int code = -1;
    platform::imaging::CImage image;
  };
  std::string m_path;
  long long m_stamp = 0;
  std::future<Result> m_result;
};
