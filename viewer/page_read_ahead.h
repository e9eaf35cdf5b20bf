// Reading the next page of a stack while the user looks at the current one:
// the page file is decoded on a worker thread, and handed to the canvas when
// the user turns to it, so that turning a page costs no decoding. Only
// plain picture files read the same way in both places are read ahead.
#pragma once

#include <functional>
#include <future>
#include <string>

#include "platform/imaging/image.h"

class CLead;

// The page reduced for the zoom it will be shown at, made with the page on
// the reading thread so that the first paint only copies it.
struct CFittedView {
  platform::imaging::CImage view;
  double zoom = 0;
  int pageWidth = 0, pageHeight = 0;
};
// Makes the fitted view of a decoded page; runs on the reading thread and
// may leave `out` empty when the page is not shown reduced.
using FittedViewMaker = std::function<void(platform::imaging::CImage& page, CFittedView& out)>;

class CPageReadAhead {
 public:
  CPageReadAhead() = default;
  ~CPageReadAhead() { Cancel(); }
  CPageReadAhead(const CPageReadAhead&) = delete;
  CPageReadAhead& operator=(const CPageReadAhead&) = delete;

  // Whether a file (Windows path) is one that is read ahead.
  static bool Suits(const std::string& path);
  // Starts decoding page 1 of the file (dropping any earlier one), and
  // with `makeView` its fitted view.
  void Start(const std::string& path, FittedViewMaker makeView = {});
  // Puts the page into the control when it is that file, unchanged since it
  // was read, and its fitted view (if one was made) into `fitted`; false
  // (nothing changed) otherwise.
  bool Take(const std::string& path, CLead& control, CFittedView* fitted = nullptr);
  // Waits for a running decode and drops it.
  void Cancel();

 private:
  struct Result {
    int code = -1;
    platform::imaging::CImage image;
    CFittedView fitted;
  };
  std::string m_path;
  long long m_stamp = 0;
  std::future<Result> m_result;
};
