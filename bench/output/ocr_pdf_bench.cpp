// Searchable PDF with recognition: N pages of Japanese text drawn at 300 dpi
// (A4) made into one searchable PDF by the program's conversion
// (a stack of N page images on a desktop, converted with the recognising
// text source the program installs: the page read, encoded, recognised with
// character boxes and written), against ocrmypdf -O1 on a PDF of the same
// pages (made beforehand by img2pdf, losslessly).
//
// Each side runs as a fresh process, so both pay their start-up and the
// loading of the language data; the rounds alternate which side runs first.
// The conversion recognises on one thread, so ocrmypdf runs with one job and
// its recognition library limited to one OpenMP thread; with --as-installed
// also once with its default jobs and threads. Afterwards pdftotext reads the
// text layers of both PDFs page by page and the character error rate against
// the text drawn shows that both hold the recognised text.
//
//   bench_ocr_pdf [pages] [rounds] [--bilevel] [--as-installed]
//
// 50 pages and 2 rounds unless told; the pages are 8-bit grey (written as
// JPEG by the conversion), with --bilevel black and white (Group 4).
//
// ocrmypdf and img2pdf come from tools/install-deps bench.
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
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

// Runs a program to its end with its output thrown away; its wall seconds,
// or a negative number when it failed.
double Run(const std::vector<std::string>& args, bool oneThread) {
  const double start = bench::Now();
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
  const bool ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok ? bench::Now() - start : -1;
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

void Print(const char* name, const std::vector<double>& seconds, int pages, double bytes,
           double cer) {
  const double s = bench::Median(seconds);
  std::printf("%-36s %7.2f s  %5.2f pages/s  %9.0f bytes (%6.0f/page)  text CER %.3f\n", name, s,
              pages / s, bytes, bytes / pages, cer);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--convert") return ConvertStack(argv[2]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each round shows as it ends
  int pages = 50, rounds = 2;
  bool asInstalled = false;
  int bits = 8;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--as-installed")
      asInstalled = true;
    else if (std::string(argv[i]) == "--bilevel")
      bits = 1;
    else
      numbers.push_back(std::atoi(argv[i]));
  }
  if (numbers.size() > 0 && numbers[0] > 0) pages = numbers[0];
  if (numbers.size() > 1 && numbers[1] > 0) rounds = numbers[1];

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
  if (Run(img2pdf, false) < 0) {
    std::fprintf(stderr, "img2pdf failed (tools/install-deps bench)\n");
    return 1;
  }

  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string ours = root + "/out/pages.pdf";
  const std::string theirs = root + "/ocrmypdf.pdf";
  const auto ocrmypdf = [&](const std::string& out, bool oneJob) {
    std::vector<std::string> args = {"ocrmypdf", "-l", "jpn", "-O1"};
    if (oneJob) args.insert(args.end(), {"--jobs", "1"});
    args.insert(args.end(), {root + "/pages.pdf", out});
    return Run(args, oneJob);
  };
  std::vector<double> ourSeconds, theirSeconds, ratios;
  for (int r = 0; r < rounds; ++r) {
    double a = -1, b = -1;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (r % 2 == 0)) {
        fs::remove(ours);  // the conversion would choose another name beside it
        a = Run({self, "--convert", root}, false);
        if (a < 0) {
          std::fprintf(stderr, "the program's conversion failed\n");
          return 1;
        }
        ourSeconds.push_back(a);
      } else {
        b = ocrmypdf(theirs, true);
        if (b < 0) {
          std::fprintf(stderr, "ocrmypdf failed (tools/install-deps bench)\n");
          return 1;
        }
        theirSeconds.push_back(b);
      }
    }
    ratios.push_back(b / a);
    std::printf("round %d: ours %.2f s, ocrmypdf %.2f s\n", r + 1, a, b);
  }
  const double ourBytes = static_cast<double>(fs::file_size(ours));
  const double theirBytes = static_cast<double>(fs::file_size(theirs));

  std::printf(
      "\n%d pages of 300-dpi Japanese text (A4, %s, 24 lines); medians of %d "
      "rounds, each side a fresh process\n",
      pages, bits == 1 ? "black and white" : "8-bit grey", rounds);
  Print("program conversion (text layer)", ourSeconds, pages, ourBytes,
        TextLayerErrorRate(ours, pages));
  Print("ocrmypdf -O1 --jobs 1", theirSeconds, pages, theirBytes,
        TextLayerErrorRate(theirs, pages));
  const double ratio = bench::Median(ratios);
  std::printf("pages per second, ours / ocrmypdf: %.2fx (goal at least 1.5x): %s\n", ratio,
              ratio >= 1.5 ? "met" : "NOT met");
  std::printf("file size, ours / ocrmypdf -O1: %.2f (goal at most 1): %s\n", ourBytes / theirBytes,
              ourBytes <= theirBytes ? "met" : "NOT met");
  if (asInstalled) {
    const std::string installed = root + "/ocrmypdf-installed.pdf";
    const double s = ocrmypdf(installed, false);
    if (s > 0) {
      Print("ocrmypdf -O1 as installed (all jobs)", {s}, pages,
            static_cast<double>(fs::file_size(installed)), TextLayerErrorRate(installed, pages));
      std::printf("pages per second, ours / ocrmypdf as installed: %.2fx\n",
                  s / bench::Median(ourSeconds));
    }
  }
  fs::remove_all(root);
  return 0;
}
