// Small files of the rarer picture kinds, made by the tests themselves:
// DICOM, WordPerfect graphics, raw Group 3 fax, MacPaint and CALS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picture_fixtures {

using Bytes = std::vector<std::uint8_t>;

// A DICOM file of 6 x 4 pixels, explicit VR little endian: grey (one
// sample: the left half black, the right half white) or RGB (the left half
// red, the right half blue). `rows` and `columns` may claim another size.
Bytes Dicom(int samples, unsigned rows = 4, unsigned columns = 6);
// A WordPerfect graphics file holding one bitmap of 8 x 4 at 1 bit: the top
// rows white then black, the bottom rows the other way round.
// `startWidth` changes the file, not its picture.
Bytes WordPerfect(std::uint8_t startWidth = 128);
// Raw one-dimensional Group 3 fax rows of 1728 pixels: white rows, then
// rows with a black bar from 640 to 1088, then white rows again.
Bytes Fax();
// A MacPaint page (576 x 720): white, with a black band over rows 100 to 199
// from pixel 160 to 415.
Bytes MacPaint();
// A CALS raster file: its header records, then the Group 4 data of a 64 x
// 32 page whose left half is black (libtiff encodes it). `size` may claim
// another size.
Bytes Cals(const char* size = "000064,000032");

}  // namespace picture_fixtures
