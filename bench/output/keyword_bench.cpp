// Keyword search throughput over Japanese text (CP932) against grep -F on the
// same bytes, in the same run.
//
// Run: build/bin/bench_keyword_search [megabytes] (default 100)
//
// The text is cut into documents of 64 KB, each searched as the search run
// does (CR and LF delimiters, width and case variants on), with three keywords
// as alternatives of one keyword string; grep -F gets the same three keywords
// (-e, counting matching lines) on a file holding the same bytes. About one
// document in twenty holds a keyword; the others are scanned to their end.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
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

  KeywordSearchInit();
  KeywordSearchAddDelimiter('\r', 0);
  KeywordSearchAddDelimiter('\n', 0);
  KeywordSearchSetOptions(KEYWORD_DEFAULT_MATCH_MODE, 1, 1, 100);
  const std::string keyword =
      std::string(kKeywords[0]) + " #OR# " + kKeywords[1] + " #OR# " + kKeywords[2];
  if (!CompileSearchKeywords(keyword.c_str(), nullptr, nullptr)) return 1;

  double engineBest = 1e9;
  int hits = 0;
  for (int run = 0; run < 3; ++run) {
    const double start = Now();
    hits = 0;
    for (const auto& doc : documents) {
      hits += SearchTextBuffer(doc.c_str());
      KeywordSearchClose();
    }
    engineBest = std::min(engineBest, Seconds(start));
  }

  double grepBest = 1e9;
  std::string grepCount;
  const std::string grep = "LC_ALL=C grep -F -c -f " + patternFile + " " + textFile;
  for (int run = 0; run < 3; ++run) {
    const double start = Now();
    FILE* pipe = popen(grep.c_str(), "r");
    if (!pipe) return 1;
    char line[64] = {};
    if (std::fgets(line, sizeof line, pipe)) grepCount = line;
    pclose(pipe);
    grepBest = std::min(grepBest, Seconds(start));
  }
  std::remove(textFile.c_str());
  std::remove(patternFile.c_str());
  rmdir(dir);

  const double mb = static_cast<double>(bytes) / (1 << 20);
  std::printf("text: %.1f MB in %zu documents; engine hits %d documents, grep -F counts %s", mb,
              documents.size(), hits, grepCount.c_str());
  std::printf("keyword engine: %.3f s, %.0f MB/s\n", engineBest, mb / engineBest);
  std::printf("grep -F:        %.3f s, %.0f MB/s\n", grepBest, mb / grepBest);
  std::printf("engine / grep throughput: %.2f (target at least 0.50)\n", grepBest / engineBest);
  return 0;
}
