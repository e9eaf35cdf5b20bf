#include "platform/imaging/tiff_mem.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

namespace platform::imaging::detail {
namespace {

thread_local std::string t_lastError;

void OnTiffError(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof(text), fmt, ap);
  t_lastError = module ? std::string(module) + ": " + text : std::string(text);
}

void OnTiffWarning(const char*, const char*, va_list) {}

int CountTiffProblem(TIFF*, void* problems, const char*, const char*, va_list) {
  ++*static_cast<int*>(problems);
  return 1;
}

TiffMemStream& Stream(thandle_t h) { return *static_cast<TiffMemStream*>(h); }

std::size_t CurrentSize(const TiffMemStream& s) { return s.buffer ? s.buffer->size() : s.size; }

const std::uint8_t* CurrentData(const TiffMemStream& s) {
  return s.buffer ? s.buffer->data() : s.data;
}

tmsize_t MemRead(thandle_t h, void* dst, tmsize_t n) {
  TiffMemStream& s = Stream(h);
  std::size_t size = CurrentSize(s);
  if (n <= 0 || s.pos >= size) return 0;
  std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), size - s.pos);
  std::memcpy(dst, CurrentData(s) + s.pos, count);
  s.pos += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t MemWrite(thandle_t h, void* src, tmsize_t n) {
  TiffMemStream& s = Stream(h);
  if (!s.buffer || n < 0) return -1;
  std::size_t end = static_cast<std::size_t>(s.pos) + static_cast<std::size_t>(n);
  if (end > s.buffer->size()) s.buffer->resize(end);
  if (n > 0) std::memcpy(s.buffer->data() + s.pos, src, static_cast<std::size_t>(n));
  s.pos = end;
  return n;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  TiffMemStream& s = Stream(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s.pos;
  if (whence == SEEK_END) base = CurrentSize(s);
  std::uint64_t target = base + off;
  if (target > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<toff_t>(-1);
  s.pos = target;
  return s.pos;
}

int MemClose(thandle_t) { return 0; }

toff_t MemSize(thandle_t h) { return CurrentSize(Stream(h)); }

int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

}  // namespace

void InstallTiffHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(OnTiffError);
    TIFFSetWarningHandler(OnTiffWarning);
  });
}

const std::string& LastTiffError() { return t_lastError; }
void ClearTiffError() { t_lastError.clear(); }

TIFF* OpenTiffMemoryRead(TiffMemStream& stream, const std::uint8_t* data, std::size_t size) {
  InstallTiffHandlers();
  stream = TiffMemStream{nullptr, data, size, 0};
  return TIFFClientOpen("memory", "rm", &stream, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                        MemMap, MemUnmap);
}

TIFF* OpenTiffMemoryReadCounted(TiffMemStream& stream, const std::uint8_t* data, std::size_t size,
                                int& problems) {
  InstallTiffHandlers();
  stream = TiffMemStream{nullptr, data, size, 0};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, CountTiffProblem, &problems);
  TIFFOpenOptionsSetWarningHandlerExtR(options, CountTiffProblem, &problems);
  TIFF* tif = TIFFClientOpenExt("memory", "rm", &stream, MemRead, MemWrite, MemSeek, MemClose,
                                MemSize, MemMap, MemUnmap, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

TIFF* OpenTiffMemoryWrite(TiffMemStream& stream, std::vector<std::uint8_t>& buffer,
                          const char* mode) {
  InstallTiffHandlers();
  stream = TiffMemStream{&buffer, nullptr, 0, 0};
  return TIFFClientOpen("memory", mode, &stream, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                        MemMap, MemUnmap);
}

}  // namespace platform::imaging::detail
