// The photo information of JPEG photographs: the test for an Exif block,
// readers of single fields through the imaging control, the Japanese
// wording of coded values and the text stored with an imported photo.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/wintypes.h"

class CLead;

// The 35 flags that choose the lines of the photo-information text.
struct PhotoInfoFieldSelection {
  std::int32_t flags[35] = {};
};
PhotoInfoFieldSelection& ThePhotoInfoFieldSelection();
// Clears all 35 flags.
void ClearFrameImportState();
// Sets the 29 lines the import writes (all but the change date, the Exif
// and FlashPix versions, the colour space, the file source and the scene).
void SelectImportPhotoInfoFields();

// 1 JPEG with an Exif block first; -100 not; -101 no valid byte-order
// mark; -102 the file cannot be opened or measured.
int HasExifBlock(const std::string& fileName);
int ReadExifString(CLead& control, const std::string& fileName, int field, std::string& text);
int ReadExifRational(CLead& control, const std::string& fileName, int field, std::int32_t* values,
                     int count);
int ReadExifShort(CLead& control, const std::string& fileName, int field, std::int16_t& value);
int ReadExifUserComment(CLead& control, const std::string& fileName, int field, std::string& text);
bool ExifValueText(int field, int value, char* buffer, std::size_t size);
// The shutter-speed value of an Exif block (the APEX value v: the exposure
// lasts 1 / 2^v seconds) as shown after its label: "1/n 秒", "n 秒" for a
// second or more, "－" when out of range.
std::string ShutterSpeedText(double apexValue);
// The text of the selected lines, each ending in "\r\n"; the main imaging
// control's file information of the same file has been read before.
std::string BuildPhotoInfoText(const std::string& path);
// The import's photo text of a file: the 29 lines, the selection cleared
// afterwards. Reads the file information itself.
std::string MakeImportPhotoInfoText(const std::string& path);
