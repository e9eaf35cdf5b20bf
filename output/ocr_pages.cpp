#include "output/ocr_pages.h"

#include "output/output_file.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"

bool RecognizeImageFile(const std::string& path, const OcrParams& params, int resolution,
                        std::string& text) {
  text.clear();
  std::string posix;
  platform::imaging::CImage image;
  if (path.empty() || !platform::fs::ToPosixPath(path, posix) ||
      platform::imaging::LoadFile(posix, 0, 1, image) != 0)
    return false;
  try {
    return RecognizeImage(image, params, resolution > 0 ? resolution : image.XResolution(), text);
  } catch (...) {
    text.clear();
    return false;
  }
}

int RecognizePageFiles(const std::vector<std::string>& paths,
                       const std::vector<unsigned>& resolutions, const OcrParams& params,
                       const OcrPageDone& done) {
  int count = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string text;
    const int resolution = i < resolutions.size() ? static_cast<int>(resolutions[i]) : 0;
    const bool recognised = RecognizeImageFile(paths[i], params, resolution, text);
    ++count;
    if (done && !done(static_cast<int>(i), recognised, text)) break;
  }
  return count;
}

std::string OcrTextFileOf(const std::string& pagePath) { return pagePath + ".TXT"; }

bool WriteOcrTextFile(const std::string& pagePath, const std::string& text) {
  std::size_t size = text.size();
  if (size > 0 && text[size - 1] == '\x1A') --size;
  if (size == 0) return true;
  output::COutputFile file;
  if (!file.Create(OcrTextFileOf(pagePath).c_str())) return false;
  const bool written = file.Write(text.data(), size);
  return file.Close() && written;
}
