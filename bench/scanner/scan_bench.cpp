/*
 * Times the scan library against scanimage on the same SANE test device, twenty pages a round,
 * with both sides writing one file per page. The library posts or sends its pages to a CWriter
 * window, whose handler saves and counts them, and main checks that count after each call. The
 * SANE folder, toolkit, active event loop and message number are set up before the window is made
 * and the first scan runs. The growth of this process's peak memory is measured over all rounds
 * together.
 */
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/imaging/global_memory.h"
#include "platform/ipc/ipc.h"
#include "platform/scan/partwain.h"
#include "platform/ui/app.h"
#include "platform/ui/window.h"
#include "scanner/scriptwain.h"

extern char** environ;

using bench::Median;
using bench::Now;
using bench::Win;

namespace {

// Stays 0 until main registers the message name, which it does before it creates the window.
UINT g_message = 0;
constexpr int kPages = 20;

// Writes each page as the scan application keeps it: one file per page.
class CWriter : public wxFrame {
 public:
  explicit CWriter(std::string folder) : wxFrame(nullptr, wxID_ANY, "bench"), m_folder(folder) {}
  int m_pages = 0;
  // Size of the latest page, used at the end to express memory growth in pages.
  size_t m_pageBytes = 0;

 private:
  // Takes over the memory block passed in lParam. Other codes are answered with 0 and their lParam
  // is left alone.
  LRESULT OnScan(WPARAM code, LPARAM lParam) {
    if (code != SCAN_PAGE) return 0;
    auto block = reinterpret_cast<HGLOBAL>(lParam);
    m_pageBytes = GlobalSize(block);
    std::string name = m_folder + "/page" + std::to_string(++m_pages) + ".bmp";
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
      std::fwrite(GlobalLock(block), 1, m_pageBytes, f);
      GlobalUnlock(block);
      std::fclose(f);
    }
    // Freed even when the file couldn't be opened. Kept pages would add up and spoil the peak
    // memory figure.
    GlobalFree(block);
    return 0;
  }
  std::string m_folder;
  wxDECLARE_EVENT_TABLE();
};

wxBEGIN_EVENT_TABLE(CWriter, wxFrame) ON_REGISTERED_MESSAGE(g_message, CWriter::OnScan)
    wxEND_EVENT_TABLE()

        int RunScanimage(const std::string& folder) {
  std::string batch = "--batch=" + folder + "/p%d.pnm";
  std::string count = "--batch-count=" + std::to_string(kPages);
  std::vector<std::string> args = {"scanimage", "-d",  "test:0", "--source",
                                   "Flatbed",   batch, count,    "--format=pnm"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "scanimage", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  // The raw wait status is 0 only after a normal exit with code 0, so main can treat anything
  // else, -1 included, as failure.
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/scanbenchXXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string sane = root + "/sane";
  std::string out = root + "/out";
  std::system(("mkdir -p '" + sane + "' '" + out + "'").c_str());
  std::ofstream(sane + "/dll.conf") << "test\n";
  std::ofstream(sane + "/test.conf")
      << "number_of_devices 1\nmode Gray\ndepth 8\nresolution 300.0\n"
      << "test-picture \"Grid\"\ngeometry_max 300.0\nbr_x 210.0\nbr_y 297.0\n";
  // Set in this process for the library and inherited by scanimage through environ, so both sides
  // use the same device settings.
  setenv("SANE_CONFIG_DIR", sane.c_str(), 1);

  static char name[] = "bench";
  static char* toolkitArgs[] = {name, nullptr};
  if (!platform::ui::StartToolkit(1, toolkitArgs)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  // main never runs an event loop itself, so one is made active by hand.
  wxEventLoopBase::SetActive(new wxGUIEventLoop);
  g_message = RegisterWindowMessage(kScanPageMessageName);
  MakeTwainIniFileName(Win(root + "/scanner.ini").c_str());
  // As the main program sets the library up: the source's grey pages are
  // delivered as they come (the same pages scanimage writes).
  SetScanTypeOption(17, 3, 32, 12335);
  auto* writer = new CWriter(out);
  writer->Show();
  HWND target = platform::ui::GetHwnd(writer);

  std::vector<double> ours, theirs;
  long rssBefore = 0;
  {
    // ru_maxrss is the highest use so far, in kilobytes on Linux, so it must be read before the
    // first round. RUSAGE_SELF leaves scanimage out.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    rssBefore = usage.ru_maxrss;
  }
  for (int r = 0; r < rounds; ++r) {
    double t0 = Now();
    // Restarts the file numbers too, so each round overwrites page1.bmp to page20.bmp.
    writer->m_pages = 0;
    int result = ReadTwainScannerWithTwainGUI(target, nullptr, "test:0", kPages, 15);
    ours.push_back(Now() - t0);
    if (result != 1 || writer->m_pages != kPages) {
      std::fprintf(stderr, "library run failed: %d, %d pages\n", result, writer->m_pages);
      return 1;
    }
    t0 = Now();
    // Shares the output folder, but its p1.pnm names can't clash with the page1.bmp names.
    if (RunScanimage(out) != 0) {
      std::fprintf(stderr, "scanimage failed\n");
      return 1;
    }
    theirs.push_back(Now() - t0);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double a = Median(ours), b = Median(theirs);
  std::printf("%d pages of %zu bytes, median of %d rounds\n", kPages, writer->m_pageBytes, rounds);
  std::printf("library   %.3f s\nscanimage %.3f s\nratio     %.2f (goal <= 1.10)\n", a, b, a / b);
  // Kilobytes become MB and pages: a growth of 8192 with pages of 4194304 bytes prints 8.0 MB and
  // 2.00 pages.
  std::printf("peak memory growth %.1f MB = %.2f pages (goal <= 2)\n",
              (usage.ru_maxrss - rssBefore) / 1024.0,
              (usage.ru_maxrss - rssBefore) * 1024.0 / writer->m_pageBytes);
  std::system(("rm -rf '" + root + "'").c_str());
  writer->Destroy();
  return 0;
}
