// Recognition of N pages of Japanese text drawn at 300 dpi (A4, 24 lines), as
// whole processes on the same cores:
//   - the program's run over all pages (the OCR dialog's: the page files
//     recognised side by side, one engine per recognition thread), in a fresh
//     process that loads its language data as the program does;
//   - one tesseract process for all pages (a list of the page files), as
//     installed, and the same held to one thread (OMP_THREAD_LIMIT=1);
//   - with --per-page also one tesseract process per page, as a caller
//     without the library would run it.
// The rounds alternate which side goes first; every side's time, pages per
// second, character error rate against the text drawn and peak memory are
// printed with the load of the machine before and after. With --busy N, N
// processes spin on the same cores while the rounds run.
//
//   bench_ocr_pages [pages] [rounds] [--cores N] [--per-page] [--busy N]
//
// 20 pages, 3 rounds and 4 cores unless told (tools/install-deps bench).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/japanese_pages.h"
#include "output/ocr_pages.h"
#include "output/ocr_workers.h"
#include "platform/imaging/io.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Load() {
  std::string load = Slurp("/proc/loadavg");
  return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

// The first `cores` CPUs this process may run on.
cpu_set_t Cores(int cores) {
  cpu_set_t allowed, chosen;
  CPU_ZERO(&chosen);
  sched_getaffinity(0, sizeof allowed, &allowed);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  return chosen;
}

struct Run {
  double seconds = -1;
  double cpu = 0;  // user and system seconds of the process
  long peakKb = 0;
};

// Runs a program on the chosen cores to its end, its output thrown away.
Run Start(const std::vector<std::string>& args, const cpu_set_t& cores, bool oneThread) {
  const double start = bench::Now();
  const pid_t pid = fork();
  if (pid == 0) {
    sched_setaffinity(0, sizeof cores, &cores);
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
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.seconds = bench::Now() - start;
    run.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
              usage.ru_stime.tv_usec / 1e6;
    run.peakKb = usage.ru_maxrss;
  }
  return run;
}

// The program's side, in its own process: the page files of `folder`
// recognised as the OCR dialog's run over all pages does it, each page's
// text written beside it.
int RecognizeAll(const std::string& folder, int pages) {
  std::vector<std::string> paths;
  for (int i = 0; i < pages; ++i)
    paths.push_back(bench::Win(folder + "/page" + std::to_string(i) + ".png"));
  OcrParams params;  // full-width output, as the dialog stores it
  COcrPageFiles run(paths, std::vector<unsigned>(paths.size(), 300), params);
  for (int i = 0; i < pages; ++i) run.Start(i);
  for (int i = 0; i < pages; ++i) {
    std::string text;
    if (run.Take(i, text) != kOcrPageRead) return 1;
    std::ofstream(folder + "/ours" + std::to_string(i) + ".txt", std::ios::binary) << text;
  }
  return 0;
}

struct Side {
  const char* name;
  std::vector<double> seconds;
  std::vector<double> cpu;
  long peakKb = 0;
  double cer = 0;
};

void Print(const Side& side, int pages) {
  const double s = bench::Median(side.seconds);
  std::printf("%-44s %7.2f s  %6.2f pages/s  CPU %7.2f s  CER %5.3f  peak %6ld MB\n", side.name, s,
              pages / s, bench::Median(side.cpu), side.cer, side.peakKb / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--recognize")
    return RecognizeAll(argv[2], std::atoi(argv[3]));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int pages = 20, rounds = 3, cores = 4;
  bool perPage = false;
  int busy = 0;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--per-page")
      perPage = true;
    else if (arg == "--cores" && i + 1 < argc)
      cores = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--busy" && i + 1 < argc)
      busy = std::max(0, std::atoi(argv[++i]));
    else
      numbers.push_back(std::atoi(argv[i]));
  }
  if (numbers.size() > 0 && numbers[0] > 0) pages = numbers[0];
  if (numbers.size() > 1 && numbers[1] > 0) rounds = numbers[1];
  const cpu_set_t chosen = Cores(cores);

  const std::string folder =
      (fs::temp_directory_path() / ("ocr_bench_" + std::to_string(getpid()))).string();
  fs::create_directories(folder);
  std::vector<std::string> files, expected;
  std::string list;
  for (int i = 0; i < pages; ++i) {
    const std::string file = folder + "/page" + std::to_string(i) + ".png";
    if (platform::imaging::SaveFile(file, bench::JapanesePage(i), platform::imaging::kFormatPng, 8,
                                    0, 0) != 0) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
    files.push_back(file);
    list += file + "\n";
    expected.push_back(bench::JoinedLines(bench::JapanesePageLines(i)));
  }
  std::ofstream(folder + "/list.txt") << list;
  const std::string self = fs::canonical("/proc/self/exe").string();

  Side ours{"program, all pages (one process)"};
  Side batch{"tesseract, one process for all pages"};
  Side batchOne{"tesseract, one process, OMP_THREAD_LIMIT=1"};
  Side each{"tesseract, one process per page"};
  std::vector<Side*> sides = {&ours, &batch, &batchOne};
  if (perPage) sides.push_back(&each);
  const auto run = [&](Side* side) {
    Run r;
    if (side == &ours) {
      r = Start({self, "--recognize", folder, std::to_string(pages)}, chosen, false);
    } else if (side == &each) {
      const double start = bench::Now();
      for (int i = 0; i < pages && r.peakKb >= 0; ++i) {
        const Run one = Start({"tesseract", files[i], folder + "/each" + std::to_string(i), "-l",
                               "jpn", "--psm", "3", "--dpi", "300"},
                              chosen, false);
        if (one.seconds < 0) return false;
        r.cpu += one.cpu;
        r.peakKb = std::max(r.peakKb, one.peakKb);
      }
      r.seconds = bench::Now() - start;
    } else {
      r = Start({"tesseract", folder + "/list.txt", folder + (side == &batch ? "/batch" : "/one"),
                 "-l", "jpn", "--psm", "3", "--dpi", "300"},
                chosen, side == &batchOne);
    }
    if (r.seconds < 0) return false;
    side->seconds.push_back(r.seconds);
    side->cpu.push_back(r.cpu);
    side->peakKb = std::max(side->peakKb, r.peakKb);
    return true;
  };
  std::printf("%d pages of 300-dpi Japanese text (A4, 24 lines) on %d cores, %d rounds\n", pages,
              CPU_COUNT(&chosen), rounds);
  // Other processes keeping the same cores busy, ended however the rounds end.
  struct Spinners {
    std::vector<pid_t> pids;
    void End() {
      for (pid_t pid : pids) kill(pid, SIGKILL);
      for (pid_t pid : pids) waitpid(pid, nullptr, 0);
      pids.clear();
    }
    ~Spinners() { End(); }
  } spinners;
  for (int i = 0; i < busy; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      sched_setaffinity(0, sizeof chosen, &chosen);
      volatile unsigned long x = 1;
      for (;;) x = x * 6364136223846793005UL + 1442695040888963407UL;
    }
    if (pid > 0) spinners.pids.push_back(pid);
  }
  if (busy > 0) {
    std::printf("with %d busy processes on the same cores\n", busy);
    sleep(2);
  }
  for (int r = 0; r < rounds; ++r) {
    std::printf("round %d, load before %s:", r + 1, Load().c_str());
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side* side = sides[(k + r) % sides.size()];
      if (!run(side)) {
        std::fprintf(stderr, "\n%s failed (tools/install-deps bench)\n", side->name);
        return 1;
      }
      std::printf("  %s %.2f s", side == &ours ? "ours" : "peer", side->seconds.back());
    }
    std::printf(", load after %s\n", Load().c_str());
  }
  spinners.End();

  // The error rates, page by page, of what each side wrote.
  for (int i = 0; i < pages; ++i) {
    ours.cer += ocr_testing::CharacterErrorRate(
                    expected[i], Slurp(folder + "/ours" + std::to_string(i) + ".txt")) /
                pages;
    if (perPage)
      each.cer +=
          ocr_testing::CharacterErrorRate(
              expected[i],
              platform::text::ToCp932Lossy(Slurp(folder + "/each" + std::to_string(i) + ".txt"))) /
          pages;
  }
  for (Side* side : {&batch, &batchOne}) {
    // One text for all pages, a form feed after each.
    const std::string all = Slurp(folder + (side == &batch ? "/batch.txt" : "/one.txt"));
    std::size_t at = 0;
    for (int i = 0; i < pages; ++i) {
      const std::size_t end = std::min(all.find('\f', at), all.size());
      side->cer += ocr_testing::CharacterErrorRate(
                       expected[i], platform::text::ToCp932Lossy(all.substr(at, end - at))) /
                   pages;
      at = end + 1;
    }
  }
  std::printf("\nmedians (load now %s; recognition threads of the program: %d)\n", Load().c_str(),
              std::min(output::OcrWorkerCount(), CPU_COUNT(&chosen)));
  for (Side* side : sides) Print(*side, pages);
  const double speedUp = bench::Median(batch.seconds) / bench::Median(ours.seconds);
  std::printf("speed, ours / one tesseract process as installed: %.2fx (goal at least 1.5x): %s\n",
              speedUp, speedUp >= 1.5 ? "met" : "NOT met");
  std::printf("speed, ours / one tesseract process on one thread: %.2fx\n",
              bench::Median(batchOne.seconds) / bench::Median(ours.seconds));
  if (perPage)
    std::printf("speed, ours / a tesseract process per page: %.2fx\n",
                bench::Median(each.seconds) / bench::Median(ours.seconds));
  fs::remove_all(folder);
  return 0;
}
