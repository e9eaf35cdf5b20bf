#include "output/ocr_pages.h"

#include <memory>

#include "output/ocr_workers.h"
#include "output/output_file.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"

bool RecognizeImageFile(const std::string& path, const OcrParams& params, int resolution,
                        std::string& text, OcrPageOutcome* outcome) {
  text.clear();
  if (outcome) *outcome = kOcrPageFailed;
  std::string posix;
  platform::imaging::FileInfo info;
  if (path.empty() || !platform::fs::ToPosixPath(path, posix) ||
      platform::imaging::GetFileInfo(posix, 1, info) != 0)
    return false;
  if (platform::ocr::RecognitionReduction(info.width, info.height,
                                          resolution > 0 ? resolution : info.xResolution) == 0) {
    if (outcome) *outcome = kOcrPageTooLarge;
    return false;
  }
  platform::imaging::CImage image;
  if (platform::imaging::LoadFile(posix, 0, 1, image) != 0) return false;
  try {
    bool tooLarge = false;
    const bool read = RecognizeImage(
        image, params, resolution > 0 ? resolution : image.XResolution(), text, {}, &tooLarge);
    if (outcome) *outcome = read ? kOcrPageRead : tooLarge ? kOcrPageTooLarge : kOcrPageFailed;
    return read;
  } catch (...) {
    text.clear();
    return false;
  }
}

int RecognizePageFiles(const std::vector<std::string>& paths,
                       const std::vector<unsigned>& resolutions, const OcrParams& params,
                       const OcrPageDone& done, const std::function<void()>& idle) {
  struct Page {
    std::string text;
    OcrPageOutcome outcome = kOcrPageFailed;
  };
  // Filled by the workers; read here once each page's task has ended.
  auto pages = std::make_shared<std::vector<Page>>(paths.size());
  output::COcrBatch batch(idle);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const int resolution = i < resolutions.size() ? static_cast<int>(resolutions[i]) : 0;
    batch.Add([pages, i, path = paths[i], resolution, params] {
      std::string posix;
      platform::imaging::FileInfo info;
      std::int64_t memory = 0;
      if (platform::fs::ToPosixPath(path, posix) &&
          platform::imaging::GetFileInfo(posix, 1, info) == 0)
        memory = output::OcrPageMemory(info.width, info.height, info.bits);
      const output::COcrMemoryShare share(memory);
      Page& page = (*pages)[i];
      RecognizeImageFile(path, params, resolution, page.text, &page.outcome);
    });
  }
  int count = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    batch.Wait(static_cast<int>(i));
    ++count;
    const Page& page = (*pages)[i];
    if (done && !done(static_cast<int>(i), page.outcome, page.text)) break;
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
