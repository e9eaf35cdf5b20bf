// Removable-desktop discs: an ISO 9660 image of a folder (Rock Ridge and
// Joliet names, so the names keep their Japanese characters on every
// system), and writing such an image onto a blank CD or DVD.
//
// Paths are the program's Windows paths (CP932); drive addresses are the
// writer library's own ("/dev/sr0"), as FindWriterDrives gives them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::disc {

enum class DiscResult {
  Ok,
  Cancelled,
  SourceError,    // the folder or one of its files cannot be read
  ImageError,     // the image file cannot be written (or read back for writing)
  NoDrive,        // no such writer drive, or it cannot be taken
  NoBlankMedium,  // the drive holds no medium that can be written
  TooLarge,       // the image does not fit on the medium
  WriteError,     // the drive reported a failure while writing
};

// Told as the work goes on; false asks to stop.
using DiscProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Writes the image of `folder`'s contents (the folder itself is the disc's
// root) to `imageFile`, replacing it. Links are stored as links, special
// files are left out. On any failure no image file is left behind.
DiscResult MakeImage(const std::string& folder, const std::string& imageFile,
                     const std::string& volumeId, const DiscProgress& progress);

// The addresses of the drives that can write a CD or DVD; empty when there
// is none (or the writer library cannot start).
std::vector<std::string> FindWriterDrives();

// Writes `imageFile` as one closed data session onto the blank medium in
// the drive at `address`.
DiscResult BurnImage(const std::string& imageFile, const std::string& address,
                     const DiscProgress& progress);

}  // namespace platform::disc
