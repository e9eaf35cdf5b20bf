// The progress display of a long file operation, as the document-file code
// sees it. The application's progress dialog implements it; tests record it.
#pragma once

#include <functional>
#include <memory>

class IProgressSink {
 public:
  // Destroying the sink closes the display (and re-enables its owner).
  virtual ~IProgressSink() = default;
  virtual void SetRange(int low, int high) = 0;
  // Moves the bar; the dialog handles waiting window messages meanwhile.
  virtual void SetPos(int pos) = 0;
  // Handles waiting window messages, then returns and clears the cancel flag.
  virtual bool IsCancelled() = 0;
};

// Opens a progress display with the given caption (CP932), or returns null
// when none can be shown.
using ProgressSinkFactory = std::function<std::unique_ptr<IProgressSink>(const char* caption)>;

// The factory used by operations that aren't given one; the application
// installs its dialog here at start-up. Without one no progress is shown.
void SetProgressSinkFactory(ProgressSinkFactory factory);
const ProgressSinkFactory& GetProgressSinkFactory();
