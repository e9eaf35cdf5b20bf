// One libFuzzer entry for the readers of files and texts that come from
// outside through the media libraries and the page grabber: the first byte
// picks the reader, the rest is its input. Readers of files get the input
// as a file of a private folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "docfiles/html_render.h"
#include "platform/imaging/exif.h"
#include "platform/media/media.h"
#include "platform/process/cmdline.h"
#include "platform/process/process.h"
#include "tests/support/fuzz_files.h"
#include "webgrab/page_grab.h"

namespace {

namespace media = platform::media;

using quillary::fuzz::Folder;
using quillary::fuzz::WriteInput;

// The arguments split again come back as they were quoted (a lone lead
// byte at the end is left out).
void FuzzCommandLine(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::process::SplitCommandLine(text);
  std::string program;
  platform::process::ProgramTokenEnd(text, 0, program);
  if (text.find('\0') != std::string_view::npos) return;
  const std::string line =
      "p " + platform::process::QuoteArgument(text) + " " + platform::process::QuoteArgument(text);
  const std::vector<std::string> args = platform::process::SplitCommandLine(line);
  if (args.size() != 3 || args[1] != args[2]) __builtin_trap();
  if (args[1].size() > text.size() || text.compare(0, args[1].size(), args[1]) != 0) {
    __builtin_trap();
  }
}

void FuzzExif(const std::uint8_t* data, std::size_t size) {
  static const int kCodes[] = {1,    2,    3,    5,    6,    9,    0x16, 0x17, 0x18, 0x19,
                               0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23,
                               0x24, 0x25, 0x26, 0x27, 0xA0, 0xA1, 0xA2, 0xA3, 0xAA};
  for (int code : kCodes) {
    platform::imaging::TagValue value;
    platform::imaging::ReadExifTag(data, size, code, value);
    if (value.kind == platform::imaging::TagValue::Rationals && value.values.size() % 2 != 0) {
      __builtin_trap();
    }
  }
}

void FuzzOffice(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("package.zip", data, size);
  std::string text;
  // Limits far below the program's, so that the fuzzer reaches them.
  media::ExtractPackageText(path, text, {1 << 20, 1 << 16});
  if (text.size() > (1 << 16)) __builtin_trap();
}

void FuzzPdf(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("file.pdf", data, size);
  media::PdfFile pdf;
  if (pdf.Open(path) != media::Status::kOk) return;
  std::string text;
  pdf.Text(text);
  media::RgbImage page;
  if (pdf.PageCount() > 0 && pdf.RenderPage(0, 8, page) == media::Status::kOk &&
      page.rgb.size() != static_cast<std::size_t>(page.width) * 3 * page.height) {
    __builtin_trap();
  }
}

void FuzzVideo(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("video.bin", data, size);
  media::VideoReader reader;
  if (reader.Open(path, {1 << 20, 4096, 2000}) != media::Status::kOk) return;
  for (int ms : {0, 1000, 0}) {
    media::RgbImage frame;
    if (reader.FrameAt(ms, frame) == media::Status::kOk &&
        (static_cast<std::int64_t>(frame.width) * frame.height > (1 << 20) ||
         frame.rgb.size() != static_cast<std::size_t>(frame.width) * 3 * frame.height)) {
      __builtin_trap();
    }
  }
}

void FuzzPageGrabber(const std::uint8_t* data, std::size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  for (const webgrab::PageResource& r : webgrab::FindPageResources(page)) {
    if (r.start > page.size() || r.length > page.size() - r.start) __builtin_trap();
  }
  // One plain file name: no folder, drive or climb.
  const std::string name = webgrab::MhtNameForLink(page);
  if (name.find_first_of("/\\:") != std::string::npos || name.empty() || name[0] == '.') {
    __builtin_trap();
  }
}

void FuzzMht(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("archive.mht", data, size);
  const std::string work = Folder() + "/work";
  std::system(("rm -rf '" + work + "'").c_str());
  if (mkdir(work.c_str(), 0700) != 0) __builtin_trap();
  std::string page;
  UnpackMhtForBrowser(path, work, page);
}

// A page of known colours rendered once at the start, so that the copy of
// the renderer's rows runs under the sanitizers with every run of the
// fuzzer: 99 x 60 points (rows of 297 bytes at 72 dpi), the left half red,
// the right half blue, a green band over the bottom 10 points.
void CheckKnownPage() {
  static const char kPage[] =
      "%PDF-1.4\n"
      "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 99 60]/Contents 4 0 R>>endobj\n"
      "4 0 obj<</Length 76>>stream\n"
      "1 0 0 rg 0 0 49.5 60 re f 0 0 1 rg 49.5 0 49.5 60 re f 0 1 0 rg 0 0 99 10 re f\n"
      "endstream endobj\n"
      "trailer<</Root 1 0 R>>\n%%EOF\n";
  const std::string path =
      WriteInput("known.pdf", reinterpret_cast<const std::uint8_t*>(kPage), sizeof kPage - 1);
  media::PdfFile pdf;
  media::RgbImage page;
  if (pdf.Open(path) != media::Status::kOk || pdf.RenderPage(0, 72, page) != media::Status::kOk ||
      page.width != 99 || page.height != 60) {
    __builtin_trap();
  }
  struct Point {
    int x, y;
    std::uint8_t r, g, b;
  } kPoints[] = {{2, 2, 255, 0, 0},   {97, 1, 0, 0, 255}, {40, 30, 255, 0, 0},
                 {60, 30, 0, 0, 255}, {0, 59, 0, 255, 0}, {98, 59, 0, 255, 0}};
  for (const Point& p : kPoints) {
    const std::uint8_t* px = &page.rgb[(static_cast<std::size_t>(p.y) * page.width + p.x) * 3];
    if (std::abs(px[0] - p.r) > 8 || std::abs(px[1] - p.g) > 8 || std::abs(px[2] - p.b) > 8) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CheckKnownPage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t* in = data + 1;
  const std::size_t n = size - 1;
  switch (data[0] % 7) {
    case 0:
      FuzzCommandLine(in, n);
      break;
    case 1:
      FuzzExif(in, n);
      break;
    case 2:
      FuzzOffice(in, n);
      break;
    case 3:
      FuzzPdf(in, n);
      break;
    case 4:
      FuzzVideo(in, n);
      break;
    case 5:
      FuzzPageGrabber(in, n);
      break;
    default:
      FuzzMht(in, n);
      break;
  }
  return 0;
}
