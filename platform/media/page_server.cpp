/*
 * Serves the files of one folder over HTTP on the loopback interface, to GET requests that name a
 * full URL under kHost. The constructor resolves the folder, binds a port and starts the accepting
 * thread, which gives each connection its own thread. Such a thread reads one request, maps its
 * target to a file inside the folder, sends the reply and closes. The threads share m_stop, which
 * they poll, and the connection list, which m_mutex guards. The destructor has to stop accepting
 * before it joins the connections.
 */
#include "page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace platform::media::detail {

namespace {

namespace fs = std::filesystem;

// How long a connection may take to send its request.
constexpr int kRequestWaitMs = 10000;
// Only the request line and headers are needed, so the limit covers those; a body is never waited
// for.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

// send may take only part of the data, so the loop advances until nothing is left. MSG_NOSIGNAL
// turns a connection closed by the browser into an error return instead of a SIGPIPE that would
// end the process.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

void SendStatus(int fd, const char* status) {
  std::string reply =
      std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  SendAll(fd, reply.data(), reply.size());
}

// Returns 0 to 15, or -1 for a character that isn't a hex digit; 'F' and 'f' both give 15.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A type for the kinds of file a page uses; the browser looks at the bytes
// of the others itself.
const char* TypeOf(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".html" || ext == ".htm") return "text/html";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".bmp") return "image/bmp";
  // Null makes Serve leave out the Content-Type header.
  return nullptr;
}

}  // namespace

// A failure at any step returns before the thread starts, leaving an object that serves nothing.
// m_root is stored in canonical form because FileFor compares it with canonical file paths.
PageServer::PageServer(const std::string& folder) {
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(root, ec)) return;
  m_root = root.string();
  while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is 0, so the system picks a free one; getsockname then reads back
  // which.
  if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listener, 32) != 0 ||
      getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(m_listener);
    m_listener = -1;
    return;
  }
  m_port = ntohs(address.sin_port);
  m_acceptor = std::thread([this] { Accept(); });
}

// The acceptor is joined first, so no connection can be added after the list is taken. The
// connections are joined outside the lock, and the listener is closed only when no thread polls it
// any more.
PageServer::~PageServer() {
  m_stop = true;
  if (m_acceptor.joinable()) m_acceptor.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    connections.swap(m_connections);
  }
  for (std::thread& t : connections) t.join();
  if (m_listener >= 0) close(m_listener);
}

// The inverse of the decoding in FileFor: "a b.png" becomes "a%20b.png" after the host. The
// relative path must not begin with a slash, as one is already added.
std::string PageServer::LinkOf(const std::string& relative) {
  static const char* hex = "0123456789ABCDEF";
  std::string link = std::string("http://") + kHost + "/";
  for (unsigned char c : relative) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      link += static_cast<char>(c);
    } else {
      link += '%';
      link += hex[c >> 4];
      link += hex[c & 15];
    }
  }
  return link;
}

void PageServer::Accept() {
  while (!m_stop) {
    pollfd p{m_listener, POLLIN, 0};
    // The 100 ms timeout lets the loop notice m_stop even when nobody connects.
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The browser opens several connections at once, and may open one it
    // never uses: each has a thread of its own.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.emplace_back([this, fd] {
      Serve(fd);
      close(fd);
    });
  }
}

// The file a request target names: "http://<kHost>/<path>" with the path
// inside the folder once decoded and with links followed.
bool PageServer::FileFor(const std::string& target, std::string& path) const {
  const std::string prefix = std::string("http://") + kHost + "/";
  if (target.compare(0, prefix.size(), prefix) != 0) return false;
  std::string encoded = target.substr(prefix.size());
  // Drops a query or fragment; when there is neither, find_first_of gives npos and substr keeps
  // the whole string.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      // Both digits must be present: in "%41" at index 0, 2 is below the size 3 and the result is
      // 'A', while "%4" is refused.
      if (i + 2 >= encoded.size()) return false;
      int high = HexValue(encoded[i + 1]), low = HexValue(encoded[i + 2]);
      if (high < 0 || low < 0) return false;
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += encoded[i];
    }
  }
  // A NUL byte would cut the name short in the system calls, so "%00" is refused.
  if (decoded.empty() || decoded.find('\0') != std::string::npos) return false;
  for (const auto& part : fs::path(decoded)) {
    if (part == "..") return false;
  }
  std::error_code ec;
  // Appending an absolute path replaces m_root altogether, and links may lead elsewhere, so the
  // result is compared with the root below.
  fs::path file = fs::canonical(fs::path(m_root) / decoded, ec);
  if (ec) return false;
  const std::string canonical = file.string();
  // The slash check keeps a sibling out: with root "/srv/page", "/srv/page2/x" shares the prefix
  // but has '2' where '/' must be. The size check comes first so that this index exists.
  if (canonical.size() <= m_root.size() + 1 || canonical.compare(0, m_root.size(), m_root) != 0 ||
      canonical[m_root.size()] != '/') {
    return false;
  }
  if (!fs::is_regular_file(file, ec)) return false;
  path = canonical;
  return true;
}

// Accept's thread closes fd after this returns, so every early return here simply ends the
// connection.
void PageServer::Serve(int fd) {
  std::string request;
  char buffer[4096];
  int waited = 0;
  while (request.find("\r\n\r\n") == std::string::npos) {
    // Checked before each read, so the request can exceed the limit by at most one buffer. A
    // hundred polls without data reach kRequestWaitMs.
    if (m_stop || waited >= kRequestWaitMs || request.size() > kMaxRequestBytes) return;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 100);
    if (ready == 0) {
      waited += 100;
      continue;
    }
    if (ready < 0) return;
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string line = request.substr(0, request.find("\r\n"));
  const std::size_t space = line.find(' ');
  // Passing npos through avoids space + 1 wrapping round to 0 and searching the line again.
  const std::size_t space2 = space == std::string::npos ? space : line.find(' ', space + 1);
  if (space2 == std::string::npos) return SendStatus(fd, "400 Bad Request");
  const std::string method = line.substr(0, space);
  const std::string target = line.substr(space + 1, space2 - space - 1);
  std::string path;
  // FileFor also fails for a file that doesn't exist, so that answers 403; the 404 replies are for
  // a file that was found but can't be opened or measured.
  if (method != "GET" || !FileFor(target, path)) return SendStatus(fd, "403 Forbidden");
  std::ifstream in(path, std::ios::binary);
  if (!in) return SendStatus(fd, "404 Not Found");
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return SendStatus(fd, "404 Not Found");
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                     "\r\nConnection: close\r\nCache-Control: no-store\r\n";
  if (const char* type = TypeOf(path)) head += std::string("Content-Type: ") + type + "\r\n";
  head += "\r\n";
  if (!SendAll(fd, head.data(), head.size())) return;
  std::uintmax_t left = size;
  while (left > 0 && !m_stop) {
    // Reads no more than the announced size, so a file that grows meanwhile can't overrun
    // Content-Length; one that shrinks ends the connection early.
    in.read(buffer, static_cast<std::streamsize>(std::min<std::uintmax_t>(sizeof buffer, left)));
    const std::streamsize got = in.gcount();
    if (got <= 0 || !SendAll(fd, buffer, static_cast<std::size_t>(got))) return;
    left -= static_cast<std::uintmax_t>(got);
  }
}

}  // namespace platform::media::detail
