// In which format, depth and quality a page image is stored in a desktop
// folder, whether the source may simply be copied, and the writing of the
// stored file. Also the import progress dialog as the import sees it.
#pragma once

#include <string>

#include "docfiles/progress_sink.h"

class CLead;
struct ImportSettings;

// The import progress dialog: a bar from 0 to 100 with a cancel button, a
// counter line and a name line.
class IImportProgress : public IProgressSink {
 public:
  void SetRange(int, int) override {}
  // "%s をインポート中です。" with the name (after the counter line).
  virtual void SetFileName(const std::string& name) = 0;
  // The current name followed by `text` and " をインポート中です。".
  virtual void SetFileName2(const std::string& text) = 0;
  // The current name followed by `text`.
  virtual void SetText2(const std::string& text) = 0;
};

// Depth 0 stands for 8-bit greyscale.
void ChooseStorageFormat(CLead& control, const std::string& fileName, int* format, int* bits,
                         int* quality, std::string* ext, bool* keepAsIs, int page,
                         int* sourceFormat);
// The same choice for a file of format `f` at `b` bits.
void ChooseStorageFormatOf(int f, int b, int* format, int* bits, int* quality, std::string* ext,
                           bool* keepAsIs);
// The preference-driven choice for imported files and for scanned pages.
void ApplyImportFormatSettings(int* format, int* bits, int* quality, std::string* ext);
void ApplyScanFormatSettings(int* format, int* bits, int* quality, std::string* ext);
// The quality factor of a JpegComp preference value.
int JpegQualityOf(int comp);

// Document kinds 4, 5 and 6 without keepAsIs are saved from the main
// imaging control; everything else is copied from `source`. True when the
// document must be abandoned (the message was shown or the user
// cancelled); no stored file is left behind then.
bool StoreImageFile(IImportProgress* progress, int kind, const std::string& directory,
                    const std::string& title, std::string* ext, int* format, int bits, int quality,
                    const std::string& source, bool keepAsIs);

// The copy's progress: the dialog StoreImageFile attaches for the time of
// the copy; -1 stops the copy when the user cancelled.
int CopyProgressCallback(int phase, int done, int total);
