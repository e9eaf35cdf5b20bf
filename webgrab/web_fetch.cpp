/*
 * Runs one HTTP transfer and turns its outcome into a FetchResult, streaming the body into a
 * string or a file. Both public functions fill a Sink and pass it to Fetch, which hooks WriteBody
 * and WatchProgress into the transfer. A hook that refuses stores its reason in the sink before
 * returning false, and Fetch reports that reason ahead of the transfer's own result. The deadline
 * is tested before the start and again in both hooks.
 */
#include "webgrab/web_fetch.h"

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"

namespace webgrab {
namespace {

// Where the body goes: memory, or a file whose free space is watched.
struct Sink {
  std::string* memory = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string path;
  unsigned long long written = 0;
  unsigned long long maxBytes = 0;
  long long deadline = 0;
  FetchResult failure = FetchResult::Ok;
};

bool WriteBody(Sink* sink, const char* data, size_t bytes) {
  // A packed body unpacks between two reads of the network: the deadline is
  // kept here as well, not only by the transfer's own time limit.
  if (NowMs() >= sink->deadline) {
    sink->failure = FetchResult::Timeout;
    return false;
  }
  // Tested before anything is stored, so a block is taken whole or not at all: with a limit of 100
  // and 90 written, 10 more bytes pass and 11 are refused.
  if (sink->maxBytes != 0 && sink->written + bytes > sink->maxBytes) {
    sink->failure = FetchResult::TooLarge;
    return false;
  }
  if (sink->memory) {
    sink->memory->append(data, bytes);
  } else {
    DWORD done = 0;
    if (!WriteFile(sink->file, data, static_cast<DWORD>(bytes), &done, nullptr) || done != bytes) {
      sink->failure =
          GetLastError() == ERROR_DISK_FULL ? FetchResult::DiskFull : FetchResult::WriteError;
      return false;
    }
  }
  sink->written += bytes;
  return true;
}

// Stops the transfer when the announced size cannot fit the disk, before
// any of it is written.
bool WatchProgress(Sink* sink, long long total) {
  if (NowMs() >= sink->deadline) {
    sink->failure = FetchResult::Timeout;
    return false;
  }
  // Without a positive total there is nothing to compare. A memory sink has no disk to check, and
  // its limit is kept by WriteBody.
  if (total <= 0 || sink->memory) return true;
  const auto announced = static_cast<unsigned long long>(total);
  if (sink->maxBytes != 0 && announced > sink->maxBytes) {
    sink->failure = FetchResult::TooLarge;
    return false;
  }
  ULONGLONG freeBytes = 0;
  // When the free space cannot be read the transfer goes on, and a full disk then shows up in
  // WriteFile.
  if (GetDiskFreeBytes(sink->path, freeBytes) == 0 && announced > freeBytes) {
    sink->failure = FetchResult::DiskFull;
    return false;
  }
  return true;
}

FetchResult Fetch(const std::string& link, Sink& sink, const FetchOptions& options,
                  std::string* finalLink, std::string* contentType) {
  if (!IsWebLink(link)) return FetchResult::BadLink;
  // Returning here leaves the output strings and firstWasLocal as the caller had them.
  if (options.deadline - NowMs() <= 0) return FetchResult::Timeout;
  sink.deadline = options.deadline;
  platform::http::TTransfer transfer;
  transfer.deadline = options.deadline;
  transfer.refuseLocalAddresses = options.refuseLocalAddresses;
  transfer.body = [&sink](const char* data, size_t size) { return WriteBody(&sink, data, size); };
  transfer.progress = [&sink](long long total) { return WatchProgress(&sink, total); };
  const platform::http::TransferEnd end = platform::http::Transfer(link, transfer);
  if (finalLink) *finalLink = transfer.finalLink;
  if (contentType) *contentType = transfer.contentType;
  if (options.firstWasLocal) *options.firstWasLocal = transfer.firstWasLocal;
  // The sink's reason comes first, because the transfer's end cannot tell a full disk from an
  // exceeded limit.
  if (sink.failure != FetchResult::Ok) return sink.failure;
  switch (end) {
    case platform::http::TransferEnd::Ok:
      return FetchResult::Ok;
    case platform::http::TransferEnd::Timeout:
      return FetchResult::Timeout;
    case platform::http::TransferEnd::HttpError:
      return FetchResult::HttpError;
    default:
      return FetchResult::NetworkError;
  }
}

}  // namespace

FetchResult FetchToFile(const std::string& link, const std::string& path,
                        const FetchOptions& options, std::string* finalLink,
                        std::string* contentType) {
  // Fetch tests this too, but CREATE_ALWAYS would already have emptied an existing file at this
  // path.
  if (!IsWebLink(link)) return FetchResult::BadLink;
  Sink sink;
  sink.path = path;
  sink.maxBytes = options.maxBytes;
  sink.file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (sink.file == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_DISK_FULL ? FetchResult::DiskFull : FetchResult::WriteError;
  }
  FetchResult result = Fetch(link, sink, options, finalLink, contentType);
  // A failed close spoils an otherwise good result. The handle was opened without sharing, so it
  // must be closed before DeleteFile.
  if (!CloseHandle(sink.file) && result == FetchResult::Ok) result = FetchResult::WriteError;
  if (result != FetchResult::Ok) DeleteFile(path.c_str());
  return result;
}

FetchResult FetchToMemory(const std::string& link, std::string* body, const FetchOptions& options,
                          std::string* finalLink, std::string* contentType) {
  Sink sink;
  // After a failure the body holds whatever arrived until then, so callers must look at the result
  // first.
  body->clear();
  sink.memory = body;
  sink.maxBytes = options.maxBytes;
  return Fetch(link, sink, options, finalLink, contentType);
}

}  // namespace webgrab
