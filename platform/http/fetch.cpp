/*
 * Runs a blocking web transfer on libcurl, which is opened at run time, and hands the body to the
 * caller's hooks piece by piece. Transfer checks the link and the deadline, sets up a curl handle
 * and waits in it; meanwhile libcurl calls OpenSocket, WriteBody and WatchProgress, which share
 * one Sink on Transfer's stack. Afterwards the Sink and curl's code together decide the
 * TransferEnd. ResolveLink needs the same library only for its URL parser. InitCurlOnce must have
 * succeeded before other curl calls, since their names are macros that go through Curl()'s pointer
 * unchecked.
 */
#include "platform/http/fetch.h"

#include <arpa/inet.h>
// Plain declarations: the functions are called through a table.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/sys/lazy_library.h"

namespace platform::http {
namespace {

// The transfer library, opened the first time something is fetched.
struct CurlApi {
  // A function added here also needs its QUILLARY_BIND line in Curl() and its macro below; this
  // one has no macro because only Curl() calls it.
  QUILLARY_LAZY_FUNCTION(curl_global_init);
  QUILLARY_LAZY_FUNCTION(curl_easy_init);
  QUILLARY_LAZY_FUNCTION(curl_easy_setopt);
  QUILLARY_LAZY_FUNCTION(curl_easy_getinfo);
  QUILLARY_LAZY_FUNCTION(curl_easy_perform);
  QUILLARY_LAZY_FUNCTION(curl_easy_cleanup);
  QUILLARY_LAZY_FUNCTION(curl_free);
  QUILLARY_LAZY_FUNCTION(curl_url);
  QUILLARY_LAZY_FUNCTION(curl_url_set);
  QUILLARY_LAZY_FUNCTION(curl_url_get);
  QUILLARY_LAZY_FUNCTION(curl_url_cleanup);
};

// Null when the library or one of its functions is missing; initialised
// once.
const CurlApi* Curl() {
  // The static's initialiser runs once even when several threads fetch first together; a null
  // result is kept too, so a missing library is not looked for again.
  static const CurlApi* const api = []() -> const CurlApi* {
    static sys::CLazyLibrary library(QUILLARY_SONAME_CURL);
    static CurlApi t;
    bool ok = true;
// Bind stands before "&& ok" so that it still runs for the remaining functions after one has
// failed.
#define QUILLARY_BIND(f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(curl_global_init);
    QUILLARY_BIND(curl_easy_init);
    QUILLARY_BIND(curl_easy_setopt);
    QUILLARY_BIND(curl_easy_getinfo);
    QUILLARY_BIND(curl_easy_perform);
    QUILLARY_BIND(curl_easy_cleanup);
    QUILLARY_BIND(curl_free);
    QUILLARY_BIND(curl_url);
    QUILLARY_BIND(curl_url_set);
    QUILLARY_BIND(curl_url_get);
    QUILLARY_BIND(curl_url_cleanup);
#undef QUILLARY_BIND
    if (!ok) return nullptr;
    t.curl_global_init(CURL_GLOBAL_DEFAULT);
    return &t;
  }();
  return api;
}

}  // namespace

// The code below calls the library's functions by their own names (the
// header's type-checking macros of two of them give way).
#undef curl_easy_setopt
#undef curl_easy_getinfo
// A macro's own name is not expanded again inside its replacement, so this ends at the table's
// member. The macros must come after Curl(), which binds the plain names.
#define curl_easy_init Curl()->curl_easy_init
#define curl_easy_setopt Curl()->curl_easy_setopt
#define curl_easy_getinfo Curl()->curl_easy_getinfo
#define curl_easy_perform Curl()->curl_easy_perform
#define curl_easy_cleanup Curl()->curl_easy_cleanup
#define curl_free Curl()->curl_free
#define curl_url Curl()->curl_url
#define curl_url_set Curl()->curl_url_set
#define curl_url_get Curl()->curl_url_get
#define curl_url_cleanup Curl()->curl_url_cleanup

namespace {

// True when the library is there (it is then initialised).
bool InitCurlOnce() { return Curl() != nullptr; }

struct Sink {
  // Borrowed from Transfer's caller, and set before curl can call back.
  TTransfer* transfer = nullptr;
  // Tells a stop by a hook from a real failure, which curl's result code alone would not.
  bool stopped = false;
  // Connections made so far and what they may reach.
  int connections = 0;
  bool firstWasLocal = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  // Any return other than the full byte count makes curl abort the transfer. Without a body hook
  // the bytes are dropped and counted as taken.
  if (sink->transfer->body && !sink->transfer->body(data, bytes)) {
    sink->stopped = true;
    return 0;
  }
  return bytes;
}

int WatchProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  // curl calls this repeatedly, also while no data comes, so a caller can stop a stalled transfer
  // here. A nonzero return aborts it.
  if (sink->transfer->progress && !sink->transfer->progress(static_cast<long long>(total))) {
    sink->stopped = true;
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
  if (local && (sink->transfer->refuseLocalAddresses || !sink->firstWasLocal))
    return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

TransferEnd Transfer(const std::string& link, TTransfer& transfer) {
  if (!IsWebLink(link)) return TransferEnd::NetworkError;
  // Measured before the library is loaded; a deadline already passed must end here, since a
  // timeout of 0 means no limit to curl.
  const long long left = transfer.deadline - NowMs();
  if (left <= 0) return TransferEnd::Timeout;
  if (!InitCurlOnce()) return TransferEnd::NetworkError;
  CURL* curl = curl_easy_init();
  if (!curl) return TransferEnd::NetworkError;
  Sink sink;
  sink.transfer = &transfer;
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_URL, link.c_str());
  // Only the web: a page must not make us read local files or other
  // services through redirections.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for its timeouts, which would not suit a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  // Without this, curl's own connection limit of 300 seconds could end the fetch before a later
  // deadline.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible; Quillary webgrab)");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, WatchProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
  // curl leaves the progress function uncalled unless this is turned off.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  // The effective link and the content type belong to the handle, so both are copied before the
  // cleanup frees them.
  transfer.finalLink = effective ? effective : link;
  char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  transfer.contentType = type ? type : "";
  curl_easy_cleanup(curl);
  transfer.firstWasLocal = sink.connections > 0 && sink.firstWasLocal;
  // Checked before the code, because a hook's stop also comes back from curl as an error and would
  // read as NetworkError.
  if (sink.stopped) return TransferEnd::Stopped;
  if (code == CURLE_OPERATION_TIMEDOUT) return TransferEnd::Timeout;
  if (code != CURLE_OK) return TransferEnd::NetworkError;
  // curl counts an answer of 404 as a success, so the status is looked at separately; the error
  // page's body has by then gone to the body hook.
  if (status >= 400) return TransferEnd::HttpError;
  return TransferEnd::Ok;
}

long long NowMs() {
  timespec now{};
  // Setting the system's time does not move this clock, so deadlines hold. 12 s and 345678901 ns
  // give 12000 + 345 = 12345.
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
  // Without a colon the whole link is taken as the scheme; the comparison below then starts at its
  // end at the latest and fails without throwing.
  std::string scheme = link.substr(0, link.find(':'));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (scheme == "http" || scheme == "https") && link.compare(scheme.size(), 3, "://") == 0 &&
         link.size() > scheme.size() + 3;
}

std::string ResolveLink(const std::string& base, const std::string& reference) {
  if (!InitCurlOnce()) return {};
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
  // A failure above leaves the result empty, which is no web link either, so all failures return
  // the same empty string.
  return IsWebLink(result) ? result : std::string();
}

}  // namespace platform::http
