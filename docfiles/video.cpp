/*
 * Decodes single video frames into bottom-up bitmaps and re-encodes whole videos on a worker
 * thread. The grabber holds a reader and one frame buffer from a successful Open until Release,
 * and a successful grab overwrites that buffer. The converter goes through Start, Run, polling and
 * Finish; caller and worker share the atomics for progress, cancelling and result.
 */
#include "docfiles/video.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/fs/path_map.h"
#include "platform/media/media.h"

namespace media = platform::media;

CVideoFrameGrabber::CVideoFrameGrabber() = default;
CVideoFrameGrabber::~CVideoFrameGrabber() { Release(); }

bool CVideoFrameGrabber::Open(const char* path) {
  Release();
  std::string posix;
  if (!path || !platform::fs::ToPosixPath(path, posix)) return false;
  // Kept local until the checks have passed, so after a failed Open m_reader is null and GrabFrame
  // returns null.
  auto reader = std::make_unique<media::VideoReader>();
  if (reader->Open(posix) != media::Status::kOk) return false;
  const media::VideoInfo& info = reader->Info();
  // The frame is handed out as one bitmap whose size a DWORD holds.
  const std::uint64_t frameBytes = static_cast<std::uint64_t>(info.height) *
                                   ((static_cast<std::uint64_t>(info.width) * 3 + 3) & ~3ull);
  if (frameBytes == 0 || frameBytes > 0xFFFFFFFFull) return false;
  m_durationSeconds = info.durationSeconds;
  m_durationMs = static_cast<int>(info.durationSeconds * 1000);
  m_aspectX = info.aspectX;
  m_aspectY = info.aspectY;
  m_header.biWidth = info.width;
  m_header.biHeight = info.height;
  m_header.biBitCount = 24;
  m_header.biSizeImage = static_cast<DWORD>(frameBytes);
  m_frame.assign(m_header.biSizeImage, 0);
  m_reader = std::move(reader);
  return true;
}

const BYTE* CVideoFrameGrabber::GrabFrame(int milliseconds) {
  if (!m_reader) return nullptr;
  media::RgbImage picture;
  if (m_reader->FrameAt(std::max(0, milliseconds), picture) != media::Status::kOk) return nullptr;
  // m_frame was sized in Open from the reader's info; a picture of another size would be written
  // past its rows.
  if (picture.width != m_header.biWidth || picture.height != m_header.biHeight) return nullptr;
  const int stride = (picture.width * 3 + 3) & ~3;
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* src = &picture.rgb[static_cast<std::size_t>(y) * picture.width * 3];
    // The picture's top row goes last: with height 240, row 0 lands in row 239. A width of 5 gives
    // 15 pixel bytes and a stride of 16.
    BYTE* dst = &m_frame[static_cast<std::size_t>(picture.height - 1 - y) * stride];
    for (int x = 0; x < picture.width; ++x) {
      dst[x * 3 + 0] = src[x * 3 + 2];
      dst[x * 3 + 1] = src[x * 3 + 1];
      dst[x * 3 + 2] = src[x * 3 + 0];
    }
  }
  return m_frame.data();
}

bool CVideoFrameGrabber::Release() {
  if (!m_reader) return false;
  m_reader.reset();
  m_frame.clear();
  m_frame.shrink_to_fit();
  return true;
}

CVideoConverter::CVideoConverter() = default;
CVideoConverter::~CVideoConverter() { Finish(); }

BOOL CVideoConverter::Start(const char* source, const char* destination) {
  // Refusing a second Start keeps the paths unchanged while the worker reads them; Finish or
  // ReleaseGraph must come first.
  if (m_prepared) return FALSE;
  std::string src, dst;
  if (!source || !destination || !platform::fs::ToPosixPath(source, src) ||
      !platform::fs::ToPosixPath(destination, dst))
    return FALSE;
  media::VideoReader probe;
  if (probe.Open(src) != media::Status::kOk) return FALSE;
  m_source = src;
  m_destination = dst;
  m_prepared = true;
  m_done = false;
  m_succeeded = false;
  m_percent = 0;
  return TRUE;
}

void CVideoConverter::Run() {
  // A worker that has ended stays joinable until it is joined, so another Run before Stop or
  // Finish does nothing.
  if (!m_prepared || m_worker.joinable()) return;
  m_cancel = false;
  m_done = false;
  m_worker = std::thread([this]() {
    media::Status status =
        media::ConvertVideo(m_source, m_destination, m_turns, [this](int percent) {
          m_percent = std::clamp(percent, 0, 100);
          return !m_cancel.load();
        });
    // Set before m_done, so a caller who sees the conversion ended also reads its final result.
    m_succeeded = status == media::Status::kOk;
    if (m_succeeded) m_percent = 100;
    m_done = true;
  });
}

void CVideoConverter::Stop() {
  m_cancel = true;
  if (m_worker.joinable()) m_worker.join();
}

BOOL CVideoConverter::PollEvents() {
  if (!m_worker.joinable()) return TRUE;
  return m_done.load() ? TRUE : FALSE;
}

int CVideoConverter::GetProgressPercent() const { return m_percent.load(); }

void CVideoConverter::Finish() {
  Stop();
  ReleaseGraph();
}

BOOL CVideoConverter::ReleaseGraph() {
  if (!m_prepared) return FALSE;
  if (m_worker.joinable()) {
    m_cancel = true;
    m_worker.join();
  }
  m_prepared = false;
  return TRUE;
}
