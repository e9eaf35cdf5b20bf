// Searchable PDF with recognition: N pages of Japanese text drawn at 300 dpi
// (A4) made into one searchable PDF by the program's conversion
// (a stack of N page images on a desktop, converted with the recognising
// text source the program installs: the page read, encoded, recognised with
// character boxes and written), against ocrmypdf -O1 on a PDF of the same
// pages (made beforehand by img2pdf, losslessly).
//
// Each side runs as a fresh process, so both pay their start-up and the
// loading of the language data; the rounds alternate which side runs first,
// and the load of the machine is printed with every round. Both sides use
// the cores as installed: the conversion recognises its pages side by side,
// ocrmypdf runs its own jobs; --cores N holds both to the same N cores, and
// --one-job adds ocrmypdf held to one job and one thread (the comparison this
// benchmark made before). Afterwards pdftotext reads the text layers of both
// PDFs page by page and the character error rate against the text drawn
// shows that both hold the recognised text.
//
//   bench_ocr_pdf [pages] [rounds] [--bilevel] [--cores N] [--one-job] [--keep]
//
// 20 pages and 3 rounds unless told; the pages are 8-bit grey (written as
// JPEG by the conversion), with --bilevel black and white (Group 4). --keep
// leaves the files for a look.
//
// ocrmypdf and img2pdf come from tools/install-deps bench.
#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/japanese_pages.h"
#include "output/pdf_convert.h"
#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "quillary/pdf_text_source.h"
#include "store/desktop_db.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStackNo = 1;

std::string PageTitle(int index) { return "page" + std::to_string(index + 1); }

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "");
    std::exit(1);
  }
}

// A desktop whose folder 1 holds one stack of `pages` image pages.
void MakeDesktop(const std::string& desk, int pages) {
  fs::create_directories(desk + "/LocalDB");
  const std::string templates = std::string(QUILLARY_PROGRAM_DIR) + "/db/";
  fs::copy_file(templates + "qx7.mdb", desk + "/qx7.mdb");
  fs::copy_file(templates + "qx7thumb.mdb", desk + "/qx7thumb.mdb");
  fs::copy_file(templates + "qx7local.mdb", desk + "/LocalDB/Local001.mdb");
  sqlite3* db = nullptr;
  sqlite3_open_v2((desk + "/qx7.mdb").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  Exec(db, "BEGIN");
  Exec(db,
       "INSERT INTO FolderMST(FolderNo, MediaID, Path, Label, ReadOnly, Desktop, ExtFlag) "
       "VALUES(1, 0, '', '', 0, -1, 0)");
  const char* const columns =
      "INSERT INTO ItemMST(ItemNo, FolderNo, MotherItemNo, ItemType, PageNo, Title, Ext, "
      "ItemDateTime, AccessDateTime, ExtFlag) VALUES(";
  Exec(db, columns + std::to_string(kStackNo) + ", 1, 0, 1, 1, 'pages', '', 45000, 45000, 0)");
  for (int i = 0; i < pages; ++i) {
    Exec(db, columns + std::to_string(kStackNo + 1 + i) + ", 1, " + std::to_string(kStackNo) +
                 ", 5, " + std::to_string(i + 1) + ", '" + PageTitle(i) +
                 "', 'png', 45000, 45000, 0)");
  }
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

// The program's side, in this process: the stack converted with the text
// layer, as the conversion command does it.
int ConvertStack(const std::string& root) {
  const std::string desk = root + "/desk";
  CDesktopDb db;
  if (!db.OpenDesktopDb(bench::Win(desk + "/LocalDB/Local001.mdb"), bench::Win(desk + "/qx7.mdb"),
                        false)) {
    std::fprintf(stderr, "cannot open the desktop\n");
    return 1;
  }
  COcrPageTextSource source;
  CPdfConverter converter(db, false);
  converter.SetOptions({true, false, 1.0, 70});
  converter.SetTextSource(&source);
  if (converter.Run({kStackNo}, bench::Win(root + "/docs"), bench::Win(root + "/work"),
                    bench::Win(root + "/out") + "\\") != CPdfConverter::Done ||
      converter.GetCreatedFiles().size() != 1) {
    std::fprintf(stderr, "conversion failed\n");
    return 1;
  }
  return 0;
}

// The load of the machine: the first three numbers of /proc/loadavg.
std::string Load() {
  std::string load;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, f)) load = line;
    std::fclose(f);
  }
  std::size_t at = 0;
  for (int i = 0; i < 3 && at != std::string::npos; ++i) at = load.find(' ', at + 1);
  return load.substr(0, at);
}

// The first `cores` CPUs this process may run on; all of them for 0.
cpu_set_t Cores(int cores) {
  cpu_set_t allowed, chosen;
  CPU_ZERO(&chosen);
  sched_getaffinity(0, sizeof allowed, &allowed);
  if (cores <= 0) return allowed;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  return chosen;
}

struct Timing {
  double seconds = -1;  // wall; negative when the program failed
  double cpu = 0;       // user and system seconds of the process and its children
};

// Runs a program on the chosen cores to its end with its output thrown away.
Timing Run(const std::vector<std::string>& args, const cpu_set_t& cores, bool oneThread) {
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
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  int status = 0;
  waitpid(pid, &status, 0);
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  Timing timing;
  if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    timing.seconds = bench::Now() - start;
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    timing.cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                 seconds(before.ru_stime);
  }
  return timing;
}

// The text layer of one page as pdftotext reads it (CP932), blanks dropped.
// In the order it was written (-raw): ocrmypdf lays out each word apart, and
// pdftotext's own layout analysis would reorder its words across lines.
std::string PageText(const std::string& pdf, int page) {
  const std::string p = std::to_string(page + 1);
  const std::string command =
      "pdftotext -raw -enc UTF-8 -f " + p + " -l " + p + " '" + pdf + "' - 2>/dev/null";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') compact += c;
  }
  return platform::text::ToCp932Lossy(compact);
}

// The mean character error rate of a PDF's text layer against the text drawn.
double TextLayerErrorRate(const std::string& pdf, int pages) {
  double cer = 0;
  for (int i = 0; i < pages; ++i) {
    const std::string expected = bench::JoinedLines(bench::JapanesePageLines(i, true));
    cer += ocr_testing::CharacterErrorRate(expected, PageText(pdf, i)) / pages;
  }
  return cer;
}

struct Side {
  const char* name;
  std::vector<double> seconds, cpu;
};

void Print(const Side& side, int pages, double bytes, double cer) {
  const double s = bench::Median(side.seconds);
  std::printf(
      "%-40s %7.2f s  %5.2f pages/s  CPU %7.2f s  %9.0f bytes (%6.0f/page)  text CER %.3f\n",
      side.name, s, pages / s, bench::Median(side.cpu), bytes, bytes / pages, cer);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--convert") return ConvertStack(argv[2]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each round shows as it ends
  int pages = 20, rounds = 3, cores = 0;
  bool oneJob = false, keep = false;
  int bits = 8;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--one-job")
      oneJob = true;
    else if (arg == "--bilevel")
      bits = 1;
    else if (arg == "--keep")
      keep = true;
    else if (arg == "--cores" && i + 1 < argc)
      cores = std::atoi(argv[++i]);
    else
      numbers.push_back(std::atoi(argv[i]));
  }
  if (numbers.size() > 0 && numbers[0] > 0) pages = numbers[0];
  if (numbers.size() > 1 && numbers[1] > 0) rounds = numbers[1];
  const cpu_set_t chosen = Cores(cores);

  const std::string root =
      (fs::temp_directory_path() / ("ocr_pdf_bench_" + std::to_string(getpid()))).string();
  for (const char* sub : {"docs", "work", "out"}) fs::create_directories(root + "/" + sub);
  std::vector<std::string> img2pdf = {"img2pdf", "-o", root + "/pages.pdf"};
  for (int i = 0; i < pages; ++i) {
    const std::string file = root + "/docs/" + PageTitle(i) + ".png";
    if (platform::imaging::SaveFile(file, bench::JapanesePage(i, bits, true),
                                    platform::imaging::kFormatPng, bits, 0, 0) != 0) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
    img2pdf.push_back(file);
  }
  MakeDesktop(root + "/desk", pages);
  if (Run(img2pdf, chosen, false).seconds < 0) {
    std::fprintf(stderr, "img2pdf failed (tools/install-deps bench)\n");
    return 1;
  }

  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string ours = root + "/out/pages.pdf";
  const std::string theirs = root + "/ocrmypdf.pdf";
  const std::string theirsOneJob = root + "/ocrmypdf-one-job.pdf";
  Side program{"program conversion (text layer)"};
  Side installed{"ocrmypdf -O1 as installed"};
  Side single{"ocrmypdf -O1 --jobs 1, one thread"};
  std::vector<Side*> sides = {&program, &installed};
  if (oneJob) sides.push_back(&single);
  std::printf("%d pages of 300-dpi Japanese text (A4, %s, 24 lines) on %d cores, %d rounds\n",
              pages, bits == 1 ? "black and white" : "8-bit grey", CPU_COUNT(&chosen), rounds);
  for (int r = 0; r < rounds; ++r) {
    std::printf("round %d, load before %s:", r + 1, Load().c_str());
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side* side = sides[(k + r) % sides.size()];
      Timing t;
      if (side == &program) {
        fs::remove(ours);  // the conversion would choose another name beside it
        t = Run({self, "--convert", root}, chosen, false);
      } else {
        std::vector<std::string> args = {"ocrmypdf", "-l", "jpn", "-O1"};
        if (side == &single) args.insert(args.end(), {"--jobs", "1"});
        args.insert(args.end(), {root + "/pages.pdf", side == &single ? theirsOneJob : theirs});
        t = Run(args, chosen, side == &single);
      }
      if (t.seconds < 0) {
        std::fprintf(stderr, "\n%s failed (tools/install-deps bench)\n", side->name);
        return 1;
      }
      side->seconds.push_back(t.seconds);
      side->cpu.push_back(t.cpu);
      std::printf("  %s %.2f s", side == &program ? "ours" : "ocrmypdf", t.seconds);
    }
    std::printf(", load after %s\n", Load().c_str());
  }
  const double ourBytes = static_cast<double>(fs::file_size(ours));
  const double theirBytes = static_cast<double>(fs::file_size(theirs));

  std::printf("\nmedians, each side a fresh process (load now %s)\n", Load().c_str());
  Print(program, pages, ourBytes, TextLayerErrorRate(ours, pages));
  Print(installed, pages, theirBytes, TextLayerErrorRate(theirs, pages));
  if (oneJob)
    Print(single, pages, static_cast<double>(fs::file_size(theirsOneJob)),
          TextLayerErrorRate(theirsOneJob, pages));
  const double ratio = bench::Median(installed.seconds) / bench::Median(program.seconds);
  std::printf("pages per second, ours / ocrmypdf as installed: %.2fx (goal at least 1.5x): %s\n",
              ratio, ratio >= 1.5 ? "met" : "NOT met");
  if (oneJob)
    std::printf("pages per second, ours / ocrmypdf on one job: %.2fx\n",
                bench::Median(single.seconds) / bench::Median(program.seconds));
  std::printf("file size, ours / ocrmypdf -O1: %.2f (goal at most 1): %s\n", ourBytes / theirBytes,
              ourBytes <= theirBytes ? "met" : "NOT met");
  if (keep)
    std::printf("files kept in %s\n", root.c_str());
  else
    fs::remove_all(root);
  return 0;
}
