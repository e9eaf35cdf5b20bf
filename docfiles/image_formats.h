// The program's vocabulary of image file formats: display names, file
// extensions, the colour depths each format stores and whether it takes a
// quality factor; the lists of format and depth choices in dialogs; the
// display size of a page thumbnail; and the checks of document names.
// Texts are CP932.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

// Format codes that take a quality factor: 1, else 0.
int FormatTakesQuality(int format);
// The TIFF codes other than plain TIFF (3): its compressions and colour
// spaces.
bool IsTiffVariant(int format);
// The storable-depth mask of a format (bits 0-7: 1 to 8 bits per pixel,
// 0x100 16, 0x200 24, 0x400 32, 0x8000 8-bit greyscale). Returns 0 with the
// mask, non-zero (mask 0) for a code without one.
int GetFormatDepthMask(int format, DWORD* mask);
// Depth 0 asks for greyscale.
bool FormatSupportsDepth(int format, int depth);
// Empty for an unknown code.
std::string GetImageFormatName(int format, int bits);
// Without the dot; `fallback` for code 0 and codes without an extension.
std::string GetFormatExtension(int format, const std::string& fallback);
std::string GetColorDepthName(int format, int bits);

// Why the picture file `path` (a Windows path) could not be read, naming
// it as the user finds it, from the imaging control's result of the load
// (its low 16 bits; -1 for a file that could not be opened): damaged, too
// large, too slow to read, of a kind this system does not read, or read
// by a program that could not be confined on this system.
std::string DescribeImageReadFailure(int code, const std::string& path);

// The same, only for the reasons every command that reads a picture must
// tell, whatever it says of other failures: the read took the processor
// time a file of its kind may take, or the program that reads such files
// could not be confined on this system (platform::imaging::kErrTooSlow,
// kErrNotConfined). Empty for any other result.
std::string PictureReadReason(int code, const std::string& path);

// Why a picture of `width` x `height` pixels could not be saved in the
// format `format`, from the imaging control's result of the save (its low
// 16 bits): a kind this system does not write, a picture too large for the
// kind (with the bound it passed, where the kind's bound is known), colours
// the kind cannot hold, a full or write-protected disk, no right to write;
// empty for any other failure.
std::string ImageWriteFailureReason(int code, int format, int width, int height);

// The resolution a BMP file's header carries (25..1200 dpi), else 0.
int GetBmpFileDpi(LPCSTR fileName);

// The size at which the views show a page of `width` x `height` pixels.
void ComputeThumbDisplaySize(int width, int height, int* displayWidth, int* displayHeight, int xDpi,
                             int yDpi);

// A list box or combo box of a dialog, as the format choices fill it.
class IFormatList {
 public:
  virtual ~IFormatList() = default;
  virtual void ResetContent() = 0;
  virtual int AddString(const char* text) = 0;  // the new item's index
  virtual void SetItemData(int index, DWORD_PTR data) = 0;
  virtual void SetCurSel(int index) = 0;
  virtual void EnableWindow(BOOL enable) = 0;
};

void FillColorDepthCombo(IFormatList& depthList, IFormatList& qualityList, DWORD depthMask,
                         BOOL takesQuality);
void FillSaveFormatCombo(IFormatList& list);
void FillFileFormatCombo(IFormatList& list);
