// Fetching over the web (http and https only) through the transfer
// library: the connections, redirections and unpacking. What becomes of
// the body (memory, a file, its limits) is the caller's.
#pragma once

#include <functional>
#include <string>

struct sockaddr;

namespace platform::http {

// Milliseconds of a monotonic clock (<chrono> cannot be used with the
// program's execution character set).
long long NowMs();

// Whether an address is a loopback or link-local one (IPv4, IPv6, and IPv4
// mapped into IPv6).
bool IsLocalAddress(const struct sockaddr* address);

// Whether the link is an http or https link.
bool IsWebLink(const std::string& link);

// `reference` (absolute, "//host/..", "/path", or relative) against `base`.
// Empty when the result is no http or https link.
std::string ResolveLink(const std::string& base, const std::string& reference);

struct TTransfer {
  long long deadline = 0;  // on NowMs()'s clock
  // Loopback and link-local addresses: refused outright when true; else
  // the first connection may go there, and a redirection may only when it
  // did.
  bool refuseLocalAddresses = false;
  // Each piece of the body as it arrives, unpacked; false stops the
  // transfer.
  std::function<bool(const char* data, std::size_t size)> body;
  // Called as the transfer goes on with the body's announced length (0
  // while not known); false stops the transfer.
  std::function<bool(long long announced)> progress;
  // Filled in: the link after redirections, the server's type, and whether
  // the first connection went to a local address.
  std::string finalLink;
  std::string contentType;
  bool firstWasLocal = false;
};

enum class TransferEnd {
  Ok,
  Stopped,       // a hook of the caller stopped it
  Timeout,       // the deadline passed
  HttpError,     // the server answered with a status of 400 or more
  NetworkError,  // no connection, a broken transfer, not a web link
};

// Fetches `link` (an http or https link) until the deadline.
TransferEnd Transfer(const std::string& link, TTransfer& transfer);

}  // namespace platform::http
