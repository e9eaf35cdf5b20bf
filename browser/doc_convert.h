// Converting a document's image file to another format in place, and
// preparing image files for an outside OCR product.
#pragma once

#include <string>
#include <vector>

class CDataShowPane;
class CLead;

// The format conversion of the displayed document `itemId`: the conversion
// dialog offers the file's own format; on OK the file is saved over itself
// in the chosen format, colour count and compression. Its name and
// extension stay, and its rows are not touched.
void ConvertFiles(CDataShowPane& pane, int itemId);

// Converts each image file of `paths` for OCR into the data folder's
// "ocrin" folder and puts the converted file's path in its place (a file
// that cannot be loaded or saved keeps its own path). Black and white
// unless keepColour; colour (16 bits and more) is kept as a 24-bit JPEG
// only with allowColour, everything else is saved as BMP. With
// `resolutions` each file's horizontal resolution, within 200 to 400, is
// added (0 for a file that cannot be loaded).
void PrepareOcrImages(CLead& control, std::vector<std::string>& paths,
                      std::vector<int>* resolutions, bool keepColour, bool allowColour);
