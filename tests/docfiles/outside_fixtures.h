// Fixtures of the outside-format tests, made by the tests themselves: PDF
// files drawn with cairo, videos made by the ffmpeg tool, office packages
// written with libzip, and a listener on 127.0.0.1 that counts connections.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace outside_fixtures {

// A PDF of `pages` A4 pages, each with the UTF-8 line "<text> <n>".
bool MakePdf(const std::string& posixPath, int pages, const std::string& utf8Text);
// A one-page PDF of `width` x `height` points: the left half red, the right
// half blue, and a green band over the bottom 10 points.
bool MakeColourPdf(const std::string& posixPath, double width, double height);
// Runs a program with arguments; true when it exited with 0.
bool Run(const std::vector<std::string>& argv);
// A ZIP package of (name, content) members.
bool MakeZip(const std::string& posixPath,
             const std::vector<std::pair<std::string, std::string>>& members);

// Accepts connections on 127.0.0.1 and counts them (answering nothing).
class CountingListener {
 public:
  CountingListener();
  ~CountingListener();
  int Port() const { return m_port; }
  int Connections() const { return m_count.load(); }

 private:
  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_count{0};
  std::thread m_thread;
};

}  // namespace outside_fixtures
