// Documents of the office suite written here: a word-processor or
// spreadsheet document (OpenDocument package) holding pictures, one a page
// in the text document, one below the other on the sheet. Paths are POSIX
// and UTF-8.
#pragma once

#include <string>
#include <vector>

#include "platform/media/media.h"

namespace platform::media {

struct DocumentPicture {
  std::string data;       // the picture file's bytes (PNG or JPEG)
  bool jpeg = false;      // else PNG
  double widthCm = 0;     // the size it is shown at
  double heightCm = 0;
};

enum class OfficeDocumentKind { Text, Spreadsheet };

// The file's extension for the kind (".odt", ".ods").
const char* OfficeDocumentExtension(OfficeDocumentKind kind);

// Writes the document whole or not at all (a scratch file beside it is
// renamed into place).
Status WritePicturesDocument(OfficeDocumentKind kind, const std::string& path,
                             const std::vector<DocumentPicture>& pictures);

}  // namespace platform::media
