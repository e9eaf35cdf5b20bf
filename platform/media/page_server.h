// The only source the headless browser may load a document from (private to
// the media service). The browser sends every request to this server as
// its proxy; the server answers GET requests for the document's own host
// with files of one folder and refuses everything else: other hosts, other
// methods, tunnels for https, paths that climb out of the folder or lead
// out of it through a link. A page served over http can't reach file:
// addresses, so the folder is all the document can show.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::media::detail {

class PageServer {
 public:
  // The host name the document's links are served under.
  static constexpr const char* kHost = "document.invalid";

  // Serves `folder` on a port of 127.0.0.1; Port() is 0 when it could not.
  explicit PageServer(const std::string& folder);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  int Port() const { return m_port; }
  // The address of a file of the folder (`relative` uses "/").
  static std::string LinkOf(const std::string& relative);

 private:
  void Accept();
  void Serve(int fd);
  bool FileFor(const std::string& target, std::string& path) const;

  std::string m_root;  // canonical, without a trailing "/"
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_acceptor;
  std::mutex m_mutex;
  std::vector<std::thread> m_connections;
};

}  // namespace platform::media::detail
