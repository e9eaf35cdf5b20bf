// libtiff over memory blocks, and the library's diagnostics routed away from stderr.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::imaging::detail {

// Growable in-memory file for libtiff. Reads come from `data`/`size` when the
// stream wraps a constant block, otherwise from `buffer`.
struct TiffMemStream {
  std::vector<std::uint8_t>* buffer = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint64_t pos = 0;
};

// Opens a TIFF over a constant memory block for reading. The stream must outlive the TIFF*.
TIFF* OpenTiffMemoryRead(TiffMemStream& stream, const std::uint8_t* data, std::size_t size);
// The same, with every error and warning the library reports about this TIFF
// counted in `problems` instead (a decoder that goes on after bad data says
// so only there).
TIFF* OpenTiffMemoryReadCounted(TiffMemStream& stream, const std::uint8_t* data, std::size_t size,
                                int& problems);
// Opens a TIFF that writes into `buffer` ("w") or appends to what it holds ("a").
TIFF* OpenTiffMemoryWrite(TiffMemStream& stream, std::vector<std::uint8_t>& buffer,
                          const char* mode);

// Silences libtiff's stderr output; the last error text is kept per thread.
void InstallTiffHandlers();
const std::string& LastTiffError();
void ClearTiffError();

}  // namespace platform::imaging::detail
