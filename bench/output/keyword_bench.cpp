// Keyword search throughput over Japanese text (CP932) against grep -F on the
// same bytes, in the same run.
//
// Run: build/bin/bench_keyword_search [megabytes] [pairs] (default 100, 9);
// with KEYWORD_BENCH_KEEP set the text and its document ends stay in /tmp
// for profiling "bench_keyword_search --search text ends" on its own.
//
// The text is a file of documents of 64 KB, each searched as the search run
// does (CR and LF delimiters, width and case variants on), with three keywords
// as alternatives of one keyword string; grep -F gets the same three keywords
// (-f, counting matching lines) on the same file. About one document in
// twenty holds a keyword; the others are scanned to their end.
//
// Both sides do the same work: each reads the whole file (from the page
// cache, warmed first) and searches it. grep is started directly, without a
// shell; its process start is part of its time, as reading is part of ours.
// The two run in pairs, the side that starts alternating, and the ratio of
// throughputs is taken per pair. The goal is measured on whole processes:
// this program started again with --search reads each document into one
// reused buffer and searches it, as grep -F reads and searches its input.
// The in-process figures (the file read into one buffer first) are shown
// beside them.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "output/keyword_search.h"

namespace {

const char* const kWords[] = {
    "会議",       "資料",       "予算",     "報告", "担当", "確認",   "お願い",   "します",
    "ございます", "については", "株式会社", "年度", "計画", "データ", "システム", "サービス",
    "ファイル",   "管理",       "第",       "回",   "の",   "を",     "に",       "は",
    "が",         "と",         "で",       "PDF",  "OCR",  "ID",     "２０２４", "年",
    "月",         "日",         "、",       "。",   "（",   "）",     "議事",     "予定",
    "案件",       "変更",       "対応",     "顧客", "部長", "課長",   "送付",     "添付",
};
const char* const kKeywords[] = {"会議録", "予算書", "PDF変換"};

// <chrono> cannot be compiled for CP932 (it spells a micro sign); the monotonic clock will do.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double Seconds(double start) { return Now() - start; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::pair<double, double> Quartiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {0, 0};
  const auto at = [&](double q) { return v[static_cast<std::size_t>(q * (v.size() - 1) + 0.5)]; };
  return {at(0.25), at(0.75)};
}

// The whole file in `text`; false on a read error.
bool ReadAll(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const off_t size = lseek(fd, 0, SEEK_END);
  text.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return got == text.size();
}

// Reads the file and searches each document in it (their ends are given),
// as the search run does with the text it reads. Returns the documents hit.
int EngineRun(const std::string& path, const std::vector<std::size_t>& ends, std::string& text,
              double* readSeconds = nullptr) {
  const double start = Now();
  if (!ReadAll(path, text)) return -1;
  if (readSeconds) *readSeconds = Seconds(start);
  int hits = 0;
  std::size_t begin = 0;
  for (std::size_t end : ends) {
    const char saved = text[end];
    text[end] = '\0';
    hits += SearchTextBuffer(text.c_str() + begin);
    KeywordSearchClose();
    text[end] = saved;
    begin = end;
  }
  return hits;
}

// Sets the engine up as the search run does.
bool CompileKeywords() {
  KeywordSearchInit();
  KeywordSearchAddDelimiter('\r', 0);
  KeywordSearchAddDelimiter('\n', 0);
  KeywordSearchSetOptions(KEYWORD_DEFAULT_MATCH_MODE, 1, 1, 100);
  const std::string keyword =
      std::string(kKeywords[0]) + " #OR# " + kKeywords[1] + " #OR# " + kKeywords[2];
  return CompileSearchKeywords(keyword.c_str(), nullptr, nullptr) != 0;
}

// The search as a process of its own; the count of documents hit is printed.
// `endsFile` holds the document ends as binary offsets.
int SearchProcess(const char* textFile, const char* endsFile) {
  if (!CompileKeywords()) return 2;
  const int ends = open(endsFile, O_RDONLY | O_CLOEXEC);
  const int text = open(textFile, O_RDONLY | O_CLOEXEC);
  if (ends < 0 || text < 0) return 2;
  std::vector<std::size_t> at(static_cast<std::size_t>(lseek(ends, 0, SEEK_END)) /
                              sizeof(std::size_t));
  if (pread(ends, at.data(), at.size() * sizeof(std::size_t), 0) < 0) return 2;
  // Each document is read into one small buffer used again for the next
  // (as grep reads its input in pieces): nothing is zeroed, and no fresh
  // memory is touched for each megabyte of text.
  std::size_t largest = 0, begin = 0;
  for (std::size_t end : at) largest = std::max(largest, end - begin), begin = end;
  std::vector<char> buffer(largest + 1);
  int hits = 0;
  begin = 0;
  for (std::size_t end : at) {
    std::size_t got = 0;
    while (got < end - begin) {
      const ssize_t n =
          pread(text, buffer.data() + got, end - begin - got, static_cast<off_t>(begin + got));
      if (n <= 0) return 2;
      got += static_cast<std::size_t>(n);
    }
    hits += SearchTextBufferLength(buffer.data(), got);
    KeywordSearchClose();
    begin = end;
  }
  std::printf("%d\n", hits);
  return 0;
}

// A program started directly with its output read; its wall-clock time.
double Spawn(const char* program, std::vector<std::string> a, std::string& output) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  char locale[] = "LC_ALL=C";
  char* envp[] = {locale, nullptr};
  const double start = Now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  output.clear();
  char buffer[64];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, n);
  close(out[0]);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return Seconds(start);
}

// grep -F -c -f patterns file, started directly; its count of lines.
std::string GrepRun(const std::string& patterns, const std::string& file) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string a[] = {"grep", "-F", "-c", "-f", patterns, file};
  char* argv[] = {a[0].data(), a[1].data(), a[2].data(), a[3].data(),
                  a[4].data(), a[5].data(), nullptr};
  char locale[] = "LC_ALL=C";
  char* envp[] = {locale, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/usr/bin/grep", &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string count;
  char buffer[64];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) count.append(buffer, n);
  close(out[0]);
  if (rc != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--search") return SearchProcess(argv[2], argv[3]);
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const std::size_t total = megabytes << 20;
  const std::size_t documentSize = 64 << 10;

  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  std::vector<std::string> documents;
  std::size_t bytes = 0;
  while (bytes < total) {
    std::string doc;
    int lineLength = 0;
    bool planted = documents.size() % 20 != 7;
    while (doc.size() < documentSize) {
      std::string w = kWords[word(random)];
      if (!planted && doc.size() >= documentSize / 2) {
        w = kKeywords[documents.size() % 3];
        planted = true;
      }
      doc += w;
      lineLength += static_cast<int>(w.size());
      if (lineLength > 70) {
        doc += "\r\n";
        lineLength = 0;
      }
    }
    bytes += doc.size();
    documents.push_back(std::move(doc));
  }

  char dir[] = "/tmp/keyword-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string textFile = std::string(dir) + "/text.txt";
  const std::string patternFile = std::string(dir) + "/patterns.txt";
  {
    FILE* f = std::fopen(textFile.c_str(), "wb");
    for (const auto& doc : documents) {
      std::fwrite(doc.data(), 1, doc.size(), f);
      std::fwrite("\r\n", 1, 2, f);
    }
    std::fclose(f);
    f = std::fopen(patternFile.c_str(), "wb");
    for (const char* k : kKeywords) std::fprintf(f, "%s\n", k);
    std::fclose(f);
  }

  if (!CompileKeywords()) return 1;

  std::vector<std::size_t> ends;
  {
    std::size_t at = 0;
    for (const auto& doc : documents) {
      at += doc.size();
      ends.push_back(at);
      at += 2;
    }
  }
  documents.clear();
  documents.shrink_to_fit();
  const std::string endsFile = std::string(dir) + "/ends.bin";
  {
    FILE* f = std::fopen(endsFile.c_str(), "wb");
    std::fwrite(ends.data(), sizeof(std::size_t), ends.size(), f);
    std::fclose(f);
  }

  // Warm the page cache and both programs once.
  std::string text;
  int hits = EngineRun(textFile, ends, text);
  std::string grepCount = GrepRun(patternFile, textFile);

  std::vector<double> engineSeconds, readSeconds, grepSeconds, ratios;
  for (int r = 0; r < pairs; ++r) {
    double engine = 0, grepped = 0, reading = 0;
    for (int side = 0; side < 2; ++side) {
      const double start = Now();
      if ((side == 0) == (r % 2 == 0)) {
        hits = EngineRun(textFile, ends, text, &reading);
        engine = Seconds(start);
      } else {
        grepCount = GrepRun(patternFile, textFile);
        grepped = Seconds(start);
      }
    }
    engineSeconds.push_back(engine);
    readSeconds.push_back(reading);
    grepSeconds.push_back(grepped);
    ratios.push_back(grepped / engine);  // throughput of the engine over grep's
  }
  // The goal's measure: both sides as whole processes on the same file.
  const std::string self = "/proc/self/exe";
  std::vector<double> ourProcess, grepProcess, processRatios;
  std::string ourCount, theirCount;
  for (int r = 0; r < pairs; ++r) {
    double mine = 0, theirs = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (r % 2 == 0)) {
        mine = Spawn("/proc/self/exe", {"bench_keyword_search", "--search", textFile, endsFile},
                     ourCount);
      } else {
        theirs =
            Spawn("/usr/bin/grep", {"grep", "-F", "-c", "-f", patternFile, textFile}, theirCount);
      }
    }
    ourProcess.push_back(mine);
    grepProcess.push_back(theirs);
    processRatios.push_back(theirs / mine);
  }
  if (!getenv("KEYWORD_BENCH_KEEP")) {
    std::remove(endsFile.c_str());
    std::remove(textFile.c_str());
  }
  std::remove(patternFile.c_str());
  rmdir(dir);

  const double mb = static_cast<double>(bytes) / (1 << 20);
  const double engine = Median(engineSeconds), grepped = Median(grepSeconds);
  const double ratio = Median(ratios);
  const auto [q1, q3] = Quartiles(ratios);
  constexpr double kGoal = 1.0;
  std::printf("text: %.1f MB in %zu documents; engine hits %d documents, grep -F counts %s", mb,
              ends.size(), hits, grepCount.c_str());
  std::printf("%d pairs, medians (both read the file from the page cache):\n", pairs);
  std::printf("keyword engine: %.3f s, %.0f MB/s (of which reading the file %.3f s)\n", engine,
              mb / engine, Median(readSeconds));
  std::printf("grep -F:        %.3f s, %.0f MB/s\n", grepped, mb / grepped);
  std::printf("engine / grep -F throughput in process: %.2f [quartiles %.2f-%.2f]\n", ratio, q1,
              q3);
  const double whole = Median(processRatios);
  double load[3] = {};
  getloadavg(load, 3);
  std::printf(
      "whole processes: engine %.3f s (%s hits), grep -F %.3f s; engine / grep -F throughput "
      "%.2f [%.2f-%.2f] (goal at least %.2f): %s; load %.2f\n",
      Median(ourProcess), ourCount.empty() ? "?" : ourCount.substr(0, ourCount.size() - 1).c_str(),
      Median(grepProcess), whole, *std::min_element(processRatios.begin(), processRatios.end()),
      *std::max_element(processRatios.begin(), processRatios.end()), kGoal,
      whole >= kGoal ? "met" : "NOT met", load[0]);
  return 0;
}
