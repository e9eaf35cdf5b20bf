// Feeds arbitrary bytes to the image loaders: probing, page information
// (including a page past the end), decoding of the first two pages, and the
// packed-bitmap reader. Any crash, leak or undefined behaviour is a finding.
#include <leptonica/allheaders.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"

namespace img = platform::imaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (setMsgSeverity(L_SEVERITY_NONE), true);
  (void)quiet;
  img::FileInfo info;
  img::GetMemoryInfo(data, size, 1, info);
  img::GetMemoryInfo(data, size, 4000, info);
  for (int page : {1, 2}) {
    img::CImage image;
    if (img::LoadMemory(data, size, 0, page, image) == img::kOk) {
      // Touch every pixel once through a conversion, as the program would.
      std::vector<std::uint8_t> dib;
      img::ToPackedDib(image, dib);
    }
  }
  img::CImage dib;
  img::FromPackedDib(data, size, dib);
  return 0;
}
