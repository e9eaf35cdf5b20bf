// Fetching from the web (http and https only) with a deadline, for the
// link import of the main program and the page saver webgrab. Files are
// written through the program's file layer, so their paths are Windows
// paths; a failed fetch leaves no partial file behind.
#pragma once

#include <string>

namespace webgrab {

// Milliseconds of a monotonic clock (<chrono> cannot be used with the
// program's execution character set).
long long NowMs();

enum class FetchResult {
  Ok,
  BadLink,       // not an http or https link
  Timeout,       // the deadline passed
  HttpError,     // the server answered with a status of 400 or more
  NetworkError,  // no connection, a broken transfer
  DiskFull,      // the file does not fit the disk
  WriteError,    // the file cannot be written
  TooLarge,      // more than the limit given
};

struct FetchOptions {
  long long deadline = NowMs() + 30000;  // on NowMs()'s clock
  // Bytes at most (0: no limit besides the disk).
  unsigned long long maxBytes = 0;
};

// The body of `link` into `path` (created or replaced). `finalLink`
// receives the link after redirections, `contentType` the server's type.
FetchResult FetchToFile(const std::string& link, const std::string& path,
                        const FetchOptions& options, std::string* finalLink = nullptr,
                        std::string* contentType = nullptr);
// The body of `link` in memory.
FetchResult FetchToMemory(const std::string& link, std::string* body, const FetchOptions& options,
                          std::string* finalLink = nullptr, std::string* contentType = nullptr);

// Whether the link is an http or https link.
bool IsWebLink(const std::string& link);
// `reference` (absolute, "//host/..", "/path", or relative) against `base`.
// Empty when the result is no http or https link.
std::string ResolveLink(const std::string& base, const std::string& reference);

}  // namespace webgrab
