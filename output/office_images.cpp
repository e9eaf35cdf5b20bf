#include "output/office_images.h"

#include <algorithm>
#include <optional>

#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/system_utils.h"
#include "platform/fs/file_handle.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"
#include "platform/media/office_document.h"
#include "platform/process/process.h"
#include "platform/text/cp932.h"

namespace {

namespace img = platform::imaging;
namespace media = platform::media;

// The largest size a picture is shown at: the printable area of an A4
// page with the suite's default margins.
constexpr double kMaxWidthCm = 17.0;
constexpr double kMaxHeightCm = 25.0;

bool IsJpeg(int format) {
  return format == img::kFormatJpeg || format == img::kFormatJpeg411 ||
         format == img::kFormatJpeg422 || format == img::kFormatExifJpeg ||
         format == img::kFormatExifJpeg411;
}

std::string ReadWhole(const std::string& posix) {
  std::string data;
  // Only a regular file is read: a pipe's opening would wait for a writer.
  if (FILE* f = std::fopen(platform::fs::CRegularFileName(posix).Name().c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    std::fclose(f);
  }
  return data;
}

// The picture as the document holds it: JPEG and PNG files as they are,
// every other format as PNG; shown at its size by its resolution, made
// smaller to fit the page.
bool LoadPicture(const std::string& windowsPath, media::DocumentPicture& picture) {
  std::string posix;
  if (!platform::fs::ToPosixPath(windowsPath, posix)) return false;
  img::FileInfo info;
  if (img::GetFileInfo(posix, 0, info) != img::kOk || info.width <= 0 || info.height <= 0)
    return false;
  if (IsJpeg(info.format) || info.format == img::kFormatPng) {
    picture.data = ReadWhole(posix);
    picture.jpeg = info.format != img::kFormatPng;
    if (picture.data.empty()) return false;
  } else {
    img::CImage image;
    if (img::LoadFile(posix, 0, 0, image) != img::kOk) return false;
    std::vector<std::uint8_t> png;
    if (img::SaveMemory(image, img::kFormatPng, image.Bits(), 0, png) != img::kOk) return false;
    picture.data.assign(png.begin(), png.end());
    picture.jpeg = false;
  }
  const double xdpi = info.xResolution > 0 ? info.xResolution : 96;
  const double ydpi = info.yResolution > 0 ? info.yResolution : xdpi;
  double width = info.width / xdpi * 2.54;
  double height = info.height / ydpi * 2.54;
  const double scale = std::min({1.0, kMaxWidthCm / width, kMaxHeightCm / height});
  picture.widthCm = width * scale;
  picture.heightCm = height * scale;
  return true;
}

std::string WithBackslash(std::string folder) {
  if (!folder.empty() && !common::EndsWithCharSjis(folder, '\\')) folder += '\\';
  return folder;
}

}  // namespace

std::string OfficeApplicationFor(int kind) {
  const std::string registered = GetOfficeAppExePath(kind == 1 ? 1 : 2);
  if (!registered.empty()) return registered;
  const std::string suite = media::FindProgram("soffice");
  std::string windows;
  if (suite.empty() || !platform::fs::ToWindowsPath(suite, windows)) return {};
  return windows;
}

std::string WriteImagesDocument(int kind, const std::vector<std::string>& images,
                                const std::string& folder, size_t* loaded) {
  std::vector<media::DocumentPicture> pictures;
  for (const std::string& image : images) {
    media::DocumentPicture picture;
    if (!LoadPicture(image, picture)) break;
    pictures.push_back(std::move(picture));
  }
  if (loaded) *loaded = pictures.size();
  if (pictures.empty()) return {};
  const media::OfficeDocumentKind documentKind =
      kind == 1 ? media::OfficeDocumentKind::Text : media::OfficeDocumentKind::Spreadsheet;
  std::string path = WithBackslash(folder) + (kind == 1 ? "画像" : "画像一覧") +
                     media::OfficeDocumentExtension(documentKind);
  if (CheckPathExists(path) == 0) path = MakeUniqueFileName(path);
  std::string posix;
  if (path.empty() || !platform::fs::ToPosixPath(path, posix)) return {};
  if (media::WritePicturesDocument(documentKind, posix, pictures) != media::Status::kOk) return {};
  return path;
}

bool OpenWithOfficeApplication(const std::string& application, const std::string& document) {
  // The application is a program of this system: it gets the document's
  // own path. Program and document are one argument each, never through a
  // shell.
  std::string posix;
  if (!platform::fs::ToPosixPath(document, posix)) return false;
  const std::optional<std::string> argument = platform::text::ToCp932(posix);
  if (!argument) return false;
  std::string commandLine = platform::process::QuoteArgument(application) + " " +
                            platform::process::QuoteArgument(*argument);
  STARTUPINFO startup;
  PROCESS_INFORMATION process;
  if (!CreateProcess(nullptr, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                     nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}
