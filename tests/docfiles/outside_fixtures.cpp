/*
 * Builds test input with outside libraries and programs: PDFs through cairo and pango, archives
 * through libzip, and other commands in a child process. These functions are independent of each
 * other and report success as a bool. The listener counts TCP connections to a loopback port on
 * its own thread for as long as the object lives.
 */
#include "outside_fixtures.h"

#include <arpa/inet.h>
#include <cairo-pdf.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pango/pangocairo.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>

namespace outside_fixtures {

// Makes A4 pages, 595 by 842 points, with the text one inch from the top left. The page number is
// appended, so "abc" with two pages gives "abc 1" and "abc 2".
bool MakePdf(const std::string& posixPath, int pages, const std::string& utf8Text) {
  cairo_surface_t* surface = cairo_pdf_surface_create(posixPath.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (int p = 1; p <= pages; ++p) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("IPAGothic 24");
    pango_layout_set_font_description(layout, font);
    std::string line = utf8Text + " " + std::to_string(p);
    pango_layout_set_text(layout, line.c_str(), -1);
    cairo_move_to(cr, 72, 72);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out the rest of the file, so the status is read after it and before the
  // surface is destroyed.
  cairo_surface_finish(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// Left half red, right half blue, with a green strip 10 points high painted last over the bottom
// edge, since y grows downward.
bool MakeColourPdf(const std::string& posixPath, double width, double height) {
  cairo_surface_t* surface = cairo_pdf_surface_create(posixPath.c_str(), width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, width / 2, height);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, width / 2, 0, width / 2, height);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_rectangle(cr, 0, height - 10, width, 10);
  cairo_fill(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

bool Run(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int nul = open("/dev/null", O_RDWR);
    dup2(nul, 0);
    dup2(nul, 1);
    dup2(nul, 2);
    execvp(args[0], args.data());
    // Reached only if the exec failed. Unlike exit, _exit skips the parent's exit handlers and
    // buffered output copied by fork; the parent sees 127 and returns false.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeZip(const std::string& posixPath,
             const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  zip_t* z = zip_open(posixPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) return false;
  for (const auto& [name, content] : members) {
    // libzip reads the data only in zip_close, so it gets a copy that it frees itself. The extra
    // byte keeps the allocation nonzero for an empty member.
    char* copy = static_cast<char*>(malloc(content.size() + 1));
    std::memcpy(copy, content.data(), content.size());
    zip_source_t* src = zip_source_buffer(z, copy, content.size(), 1);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
      zip_discard(z);
      return false;
    }
  }
  return zip_close(z) == 0;
}

CountingListener::CountingListener() {
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back.
  bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  listen(m_fd, 16);
  m_thread = std::thread([this]() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      // The 100 ms limit lets the thread notice m_stop when nobody connects.
      if (poll(&p, 1, 100) > 0) {
        int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          ++m_count;
          close(c);
        }
      }
    }
  });
}

CountingListener::~CountingListener() {
  m_stop = true;
  // The thread must end before the socket it polls is closed.
  m_thread.join();
  close(m_fd);
}

}  // namespace outside_fixtures
