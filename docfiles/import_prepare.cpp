#include "docfiles/import_prepare.h"

#include <algorithm>
#include <memory>

#include "docfiles/doc_import.h"
#include "docfiles/image_formats.h"
#include "platform/fs/confined.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "platform/sys/processors.h"

namespace {

// Files larger than this are left to the import itself.
constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;
constexpr int kWaitMilliseconds = 10;

bool IsJpegName(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& ch : ext) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return ext == "jpg" || ext == "jpeg" || ext == "jpe";
}

// A worker's file buffer, kept from one file to the next: it only grows,
// and its bytes are never cleared before a file is read over them.
class CReadBuffer {
 public:
  // Reads a regular file whole; false on any failure. A pipe or a device
  // named like a picture is refused at once, never waited on.
  bool Read(const std::string& path) {
    const HANDLE file = platform::fs::OpenRegularFile(path.c_str());
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool read = ReadOpen(file);
    CloseHandle(file);
    return read;
  }
  const std::uint8_t* data() const { return m_data.get(); }
  std::size_t size() const { return m_size; }

 private:
  bool ReadOpen(HANDLE file) {
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file, &length) || length.QuadPart <= 0 ||
        static_cast<ULONGLONG>(length.QuadPart) > kMaxFileBytes) {
      return false;
    }
    const std::size_t size = static_cast<std::size_t>(length.QuadPart);
    if (size > m_capacity) {
      m_data.reset(new (std::nothrow) std::uint8_t[size]);
      m_capacity = m_data ? size : 0;
      if (!m_data) return false;
    }
    std::size_t done = 0;
    while (done < size) {
      DWORD got = 0;
      if (!ReadFile(file, m_data.get() + done, static_cast<DWORD>(size - done), &got, nullptr) ||
          got == 0) {
        break;
      }
      done += got;
    }
    m_size = done;
    return done == size;
  }

  std::unique_ptr<std::uint8_t[]> m_data;
  std::size_t m_capacity = 0;
  std::size_t m_size = 0;
};

// The thumbnail the import makes of a full-colour picture (see
// RenderFileImage): the longer side brought to 237 pixels, resampled from
// the reduced decode, kept as JPEG.
bool PreparePicture(const std::string& path, CReadBuffer& buffer, PreparedPicture& out) {
  namespace im = platform::imaging;
  if (!buffer.Read(path)) return false;
  im::FileInfo info;
  if (im::GetMemoryInfo(buffer.data(), buffer.size(), 1, info) != im::kOk) return false;
  if ((info.format != 10 && info.format != 11) || info.bits != 24 || info.pageCount > 1)
    return false;
  im::CImage image;
  if (im::LoadMemory(buffer.data(), buffer.size(), 0, 1, image) != im::kOk) return false;
  const int width = image.Width(), height = image.Height();
  if (width < 1 || height < 1 || image.Bits() != 24) return false;
  int x = 0, y = 0;
  ComputeThumbDisplaySize(width, height, &x, &y, image.XResolution(), image.YResolution());
  int tw, th;
  ThumbnailSize(width, height, &tw, &th);
  if (im::Resize(image, tw, th, 2) != im::kOk) return false;
  std::vector<std::uint8_t> thumbnail;
  if (im::SaveMemory(image, 10, 24, 20, thumbnail) != im::kOk || thumbnail.empty()) return false;
  out.format = info.format;
  out.bits = info.bits;
  out.width = width;
  out.height = height;
  out.pageCount = std::max(1, info.pageCount);
  out.thumbnail.assign(thumbnail.begin(), thumbnail.end());
  out.displayX = x;
  out.displayY = y;
  return true;
}

}  // namespace

CImportPreparer::CImportPreparer(const std::vector<std::string>& paths, int workers)
    : m_paths(paths.size()), m_pictures(paths.size()), m_state(paths.size(), 3) {
  std::size_t wanted = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Paths are made whole here: the workers see only what the caller's
    // thread resolved (its current folder).
    if (IsJpegName(paths[i]) && platform::fs::GetFullWindowsPath(paths[i], m_paths[i])) {
      m_state[i] = 0;
      ++wanted;
    } else {
      m_paths[i].clear();
    }
  }
  // A few workers keep ahead of the import, which stores and writes each
  // file meanwhile; more would only take processors from the recognition
  // the import may be waiting for.
  if (workers <= 0) {
    const int cores = static_cast<int>(platform::sys::UsableProcessors().Usable);
    workers = std::clamp(cores / 2, 1, 4);
  }
  workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(workers), wanted));
  m_ahead = static_cast<std::size_t>(std::max(1, workers));
  for (int i = 0; i < workers; ++i) m_threads.emplace_back([this] { Work(); });
}

CImportPreparer::~CImportPreparer() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_room.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void CImportPreparer::Work() {
  CReadBuffer buffer;
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      for (;;) {
        while (m_next < m_state.size() && m_state[m_next] != 0) ++m_next;
        if (m_stop || m_next >= m_state.size()) return;
        if (m_next < m_taken + m_ahead) break;
        m_room.wait(lock);
      }
      index = m_next++;
      m_state[index] = 1;
    }
    PreparedPicture picture;
    bool ok = false;
    try {
      ok = PreparePicture(m_paths[index], buffer, picture);
    } catch (...) {
      ok = false;
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (ok) m_pictures[index] = std::move(picture);
      m_state[index] = ok ? 2 : 3;
    }
    m_done.notify_all();
  }
}

const PreparedPicture* CImportPreparer::Take(std::size_t index, const std::function<void()>& wait) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (index >= m_state.size()) return nullptr;
  // The entries before this one are done with.
  for (std::size_t i = m_taken; i < index; ++i) {
    if (m_state[i] >= 2) std::vector<BYTE>().swap(m_pictures[i].thumbnail);
  }
  if (index > m_taken) m_taken = index;
  m_room.notify_all();
  while (m_state[index] < 2) {
    if (wait) {
      lock.unlock();
      wait();
      lock.lock();
      if (m_state[index] >= 2) break;
    }
    m_done.wait_for(lock, std::chrono::milliseconds(kWaitMilliseconds));
  }
  return m_state[index] == 2 ? &m_pictures[index] : nullptr;
}
