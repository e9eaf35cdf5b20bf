// Fetching from the web (http and https only) with a deadline, for the
// link import of the main program and the page saver webgrab. Files are
// written through the program's file layer, so their paths are Windows
// paths; a failed fetch leaves no partial file behind.
#pragma once

#include <string>

#include "platform/http/fetch.h"

namespace webgrab {

// Milliseconds of a monotonic clock.
using platform::http::NowMs;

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

// The most one fetch takes unless told otherwise: an endless or packed body
// must not fill the disk or the memory.
constexpr unsigned long long kDefaultMaxBytes = 64ULL << 20;

struct FetchOptions {
  long long deadline = NowMs() + 30000;  // on NowMs()'s clock
  // Bytes of the body at most, as unpacked (0: no limit besides the disk).
  unsigned long long maxBytes = kDefaultMaxBytes;
  // Loopback and link-local addresses (the machine's own services, the
  // cloud's instance data): refused outright when true; else the first
  // connection may go there, and a redirection may only when it did.
  bool refuseLocalAddresses = false;
  // Set to whether the first connection went to such an address.
  bool* firstWasLocal = nullptr;
};

// Whether an address is a loopback or link-local one.
using platform::http::IsLocalAddress;

// The body of `link` into `path` (created or replaced). `finalLink`
// receives the link after redirections, `contentType` the server's type.
FetchResult FetchToFile(const std::string& link, const std::string& path,
                        const FetchOptions& options, std::string* finalLink = nullptr,
                        std::string* contentType = nullptr);
// The body of `link` in memory.
FetchResult FetchToMemory(const std::string& link, std::string* body, const FetchOptions& options,
                          std::string* finalLink = nullptr, std::string* contentType = nullptr);

// Whether the link is an http or https link; a reference resolved against
// a base link.
using platform::http::IsWebLink;
using platform::http::ResolveLink;

}  // namespace webgrab
