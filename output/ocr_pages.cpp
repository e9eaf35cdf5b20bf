/*
 * Turns page image files into text, directly or through a batch of tasks. RecognizeImageFile
 * checks the header, loads the first page and hands it to RecognizeImage. COcrPageFiles runs that
 * same function in a task for each started page, and Take waits for the task before copying its
 * result. Task and object share one Page record, so Start must come before Take for a page.
 */
#include "output/ocr_pages.h"

#include <memory>

#include "output/ocr_workers.h"
#include "output/output_file.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"

bool RecognizeImageFile(const std::string& path, const OcrParams& params, int resolution,
                        std::string& text, OcrPageOutcome* outcome) {
  text.clear();
  // Set first, so that the early returns and the catch below report a failure without setting it
  // themselves.
  if (outcome) *outcome = kOcrPageFailed;
  std::string posix;
  platform::imaging::FileInfo info;
  if (path.empty() || !platform::fs::ToPosixPath(path, posix) ||
      platform::imaging::GetFileInfo(posix, 1, info) != 0)
    return false;
  // A resolution of 0 or less gives way to the one in the file's header; a reduction of 0 means
  // refusal.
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

struct COcrPageFiles::Page {
  int task = -1;
  // Filled by the page's task.
  std::string text;
  OcrPageOutcome outcome = kOcrPageFailed;
};

COcrPageFiles::COcrPageFiles(std::vector<std::string> paths, std::vector<unsigned> resolutions,
                             const OcrParams& params, std::function<void()> idle)
    : m_paths(std::move(paths)),
      m_resolutions(std::move(resolutions)),
      m_params(params),
      m_pages(m_paths.size()),
      m_batch(std::make_unique<output::COcrBatch>(std::move(idle))) {}

COcrPageFiles::~COcrPageFiles() = default;

void COcrPageFiles::Start(int page, bool urgent) {
  if (page < 0 || page >= static_cast<int>(m_paths.size())) return;
  auto entry = std::make_shared<Page>();
  // A page beyond the end of the resolutions list gets 0, and so the file's own resolution.
  const int resolution =
      page < static_cast<int>(m_resolutions.size()) ? static_cast<int>(m_resolutions[page]) : 0;
  // The task holds its own copies and a share of the entry, so starting a page again leaves an
  // older task writing to its own record.
  entry->task = m_batch->Add(
      [entry, path = m_paths[page], resolution, params = m_params] {
        std::string posix;
        platform::imaging::FileInfo info;
        std::int64_t memory = 0;
        if (platform::fs::ToPosixPath(path, posix) &&
            platform::imaging::GetFileInfo(posix, 1, info) == 0)
          memory = output::OcrPageMemory(info.width, info.height, info.bits);
        // Lives until recognition has returned. With an unreadable header the share is 0 and
        // RecognizeImageFile fails by itself.
        const output::COcrMemoryShare share(memory);
        RecognizeImageFile(path, params, resolution, entry->text, &entry->outcome);
      },
      urgent);
  m_pages[page] = std::move(entry);
}

OcrPageOutcome COcrPageFiles::Take(int page, std::string& text) {
  text.clear();
  if (page < 0 || page >= static_cast<int>(m_pages.size()) || !m_pages[page]) return kOcrPageFailed;
  const std::shared_ptr<Page> entry = m_pages[page];
  // The task fills the entry without a lock, so it is read only after the wait succeeds.
  if (!m_batch->Wait(entry->task)) return kOcrPageFailed;
  text = entry->text;
  return entry->outcome;
}

std::string OcrTextFileOf(const std::string& pagePath) { return pagePath + ".TXT"; }

bool WriteOcrTextFile(const std::string& pagePath, const std::string& text) {
  std::size_t size = text.size();
  // A text of only 0x1A counts as empty: success, and an existing file stays as it was.
  if (size > 0 && text[size - 1] == '\x1A') --size;
  if (size == 0) return true;
  output::COutputFile file;
  if (!file.Create(OcrTextFileOf(pagePath).c_str())) return false;
  const bool written = file.Write(text.data(), size);
  // Close comes first so that it runs even after a failed write.
  return file.Close() && written;
}
