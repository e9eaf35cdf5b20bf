// Recognises N pages of Japanese text drawn at 300 dpi with the program's
// engine (one engine, its language data loaded once, every page in this
// process) and with the library's command line (one process per page, as a
// caller without the library would run it), and prints pages per second,
// the character error rate against the text drawn and the peak memory of
// each side. The command line runs with its OpenMP threads limited to one,
// as the program's engine runs; with --as-installed also with its default
// threads, which on a busy machine spin against each other and take many
// times longer.
//
//   bench_ocr_pages [pages] [--as-installed]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/japanese_pages.h"
#include "output/ocr_pages.h"
#include "platform/imaging/io.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program; false when it failed. Adds its resources to the children's.
bool Run(const std::vector<std::string>& args, bool oneThread) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    if (oneThread) setenv("OMP_THREAD_LIMIT", "1", 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Side {
  double seconds = 0;
  double cer = 0;
  long peakKb = 0;
};

void Print(const char* name, const Side& side, int pages) {
  std::printf("%-34s %7.2f s  %6.2f pages/s  CER %5.3f  peak %6ld MB\n", name, side.seconds,
              pages / side.seconds, side.cer, side.peakKb / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 20;
  bool asInstalled = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--as-installed")
      asInstalled = true;
    else
      pages = std::atoi(argv[i]);
  }
  const fs::path folder = fs::temp_directory_path() / ("ocr_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::vector<std::string> files, expected;
  for (int i = 0; i < pages; ++i) {
    const std::string file = (folder / ("page" + std::to_string(i) + ".png")).string();
    const auto page = bench::JapanesePage(i);
    if (platform::imaging::SaveFile(file, page, platform::imaging::kFormatPng, 8, 0, 0) != 0) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
    files.push_back(file);
    expected.push_back(bench::JoinedLines(bench::JapanesePageLines(i)));
  }

  // The program's engine: full-width output is what the import stores;
  // the error rate counts both widths of a letter as the same.
  Side ours;
  OcrParams params;
  double start = bench::Now();
  for (int i = 0; i < pages; ++i) {
    std::string text;
    if (!RecognizeImageFile(bench::Win(files[i]), params, 300, text)) {
      std::fprintf(stderr, "recognition failed: %s\n", files[i].c_str());
      return 1;
    }
    ours.cer += ocr_testing::CharacterErrorRate(expected[i], text) / pages;
  }
  ours.seconds = bench::Now() - start;
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  ours.peakKb = self.ru_maxrss;

  Side cli[2];
  for (int limited = asInstalled ? 0 : 1; limited < 2; ++limited) {
    start = bench::Now();
    for (int i = 0; i < pages; ++i) {
      const std::string base = (folder / ("cli" + std::to_string(i))).string();
      if (!Run({"tesseract", files[i], base, "-l", "jpn", "--psm", "3", "--dpi", "300"},
               limited != 0)) {
        std::fprintf(stderr, "tesseract failed (tools/install-deps bench)\n");
        return 1;
      }
      const std::string text = platform::text::ToCp932Lossy(Slurp(base + ".txt"));
      cli[limited].cer += ocr_testing::CharacterErrorRate(expected[i], text) / pages;
    }
    cli[limited].seconds = bench::Now() - start;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    cli[limited].peakKb = children.ru_maxrss;
  }

  std::printf("%d pages of 300-dpi Japanese text (A4, 24 lines)\n", pages);
  Print("program engine (one process)", ours, pages);
  Print("command line, OMP_THREAD_LIMIT=1", cli[1], pages);
  std::printf("speed-up against the command line: %.2fx\n", cli[1].seconds / ours.seconds);
  if (asInstalled) {
    Print("command line as installed", cli[0], pages);
    std::printf("speed-up against it: %.2fx\n", cli[0].seconds / ours.seconds);
  }
  fs::remove_all(folder);
  return 0;
}
