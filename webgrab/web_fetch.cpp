#include "webgrab/web_fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"

namespace webgrab {
namespace {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body goes: memory, or a file whose free space is watched.
struct Sink {
  std::string* memory = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string path;
  unsigned long long written = 0;
  unsigned long long maxBytes = 0;
  long long deadline = 0;
  FetchResult failure = FetchResult::Ok;
  // Connections made so far and what they may reach.
  int connections = 0;
  bool refuseLocal = false;
  bool firstWasLocal = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  // A packed body unpacks between two reads of the network: the deadline is
  // kept here as well, not only by the transfer's own time limit.
  if (NowMs() >= sink->deadline) {
    sink->failure = FetchResult::Timeout;
    return 0;
  }
  if (sink->maxBytes != 0 && sink->written + bytes > sink->maxBytes) {
    sink->failure = FetchResult::TooLarge;
    return 0;
  }
  if (sink->memory) {
    sink->memory->append(data, bytes);
  } else {
    DWORD done = 0;
    if (!WriteFile(sink->file, data, static_cast<DWORD>(bytes), &done, nullptr) || done != bytes) {
      sink->failure =
          GetLastError() == ERROR_DISK_FULL ? FetchResult::DiskFull : FetchResult::WriteError;
      return 0;
    }
  }
  sink->written += bytes;
  return bytes;
}

// Stops the transfer when the announced size cannot fit the disk, before
// any of it is written.
int WatchProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  if (NowMs() >= sink->deadline) {
    sink->failure = FetchResult::Timeout;
    return 1;
  }
  if (total <= 0 || sink->memory) return 0;
  const auto announced = static_cast<unsigned long long>(total);
  if (sink->maxBytes != 0 && announced > sink->maxBytes) {
    sink->failure = FetchResult::TooLarge;
    return 1;
  }
  ULONGLONG freeBytes = 0;
  if (GetDiskFreeBytes(sink->path, freeBytes) == 0 && announced > freeBytes) {
    sink->failure = FetchResult::DiskFull;
    return 1;
  }
  return 0;
}

// Opens each connection's socket once its address is known: an address the
// fetch may not reach gets none.
curl_socket_t OpenSocket(void* user, curlsocktype, struct curl_sockaddr* address) {
  auto* sink = static_cast<Sink*>(user);
  const bool local = IsLocalAddress(&address->addr);
  if (sink->connections++ == 0) sink->firstWasLocal = local;
  if (local && (sink->refuseLocal || !sink->firstWasLocal)) return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

FetchResult Fetch(const std::string& link, Sink& sink, const FetchOptions& options,
                  std::string* finalLink, std::string* contentType) {
  if (!IsWebLink(link)) return FetchResult::BadLink;
  const long long left = options.deadline - NowMs();
  if (left <= 0) return FetchResult::Timeout;
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) return FetchResult::NetworkError;
  sink.deadline = options.deadline;
  sink.refuseLocal = options.refuseLocalAddresses;
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_URL, link.c_str());
  // Only the web: a page must not make us read local files or other
  // services through redirections.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible; Quillary webgrab)");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, WatchProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (finalLink) {
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    *finalLink = effective ? effective : link;
  }
  if (contentType) {
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    *contentType = type ? type : "";
  }
  curl_easy_cleanup(curl);
  if (options.firstWasLocal) *options.firstWasLocal = sink.connections > 0 && sink.firstWasLocal;
  if (sink.failure != FetchResult::Ok) return sink.failure;
  if (code == CURLE_OPERATION_TIMEDOUT) return FetchResult::Timeout;
  if (code != CURLE_OK) return FetchResult::NetworkError;
  if (status >= 400) return FetchResult::HttpError;
  return FetchResult::Ok;
}

}  // namespace

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool IsLocalAddress(const struct sockaddr* address) {
  if (!address) return false;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    const std::uint32_t ip = ntohl(in->sin_addr.s_addr);
    // 127.0.0.0/8, 169.254.0.0/16, and 0.0.0.0/8 (which reaches this machine).
    return (ip >> 24) == 127 || (ip >> 16) == 0xA9FE || (ip >> 24) == 0;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    const unsigned char* b = in6->sin6_addr.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) || IN6_IS_ADDR_V4COMPAT(&in6->sin6_addr)) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      std::memcpy(&v4.sin_addr, b + 12, 4);
      return IsLocalAddress(reinterpret_cast<const sockaddr*>(&v4));
    }
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) || IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr) ||
           IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr);
  }
  return false;
}

bool IsWebLink(const std::string& link) {
  std::string scheme = link.substr(0, link.find(':'));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (scheme == "http" || scheme == "https") && link.compare(scheme.size(), 3, "://") == 0 &&
         link.size() > scheme.size() + 3;
}

FetchResult FetchToFile(const std::string& link, const std::string& path,
                        const FetchOptions& options, std::string* finalLink,
                        std::string* contentType) {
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
  if (!CloseHandle(sink.file) && result == FetchResult::Ok) result = FetchResult::WriteError;
  if (result != FetchResult::Ok) DeleteFile(path.c_str());
  return result;
}

FetchResult FetchToMemory(const std::string& link, std::string* body, const FetchOptions& options,
                          std::string* finalLink, std::string* contentType) {
  Sink sink;
  body->clear();
  sink.memory = body;
  sink.maxBytes = options.maxBytes;
  return Fetch(link, sink, options, finalLink, contentType);
}

std::string ResolveLink(const std::string& base, const std::string& reference) {
  InitCurlOnce();
  CURLU* url = curl_url();
  if (!url) return {};
  std::string result;
  if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
      result = text;
      curl_free(text);
    }
  }
  curl_url_cleanup(url);
  // The fragment names a place in the page, not another file.
  const size_t hash = result.find('#');
  if (hash != std::string::npos) result.erase(hash);
  return IsWebLink(result) ? result : std::string();
}

}  // namespace webgrab
