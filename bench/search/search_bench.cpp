// The search run against grep -rF and SQLite FTS5 (trigram index) over the
// same Japanese texts, and the classification by content at two sizes.
//
//   search: N documents (default 10,000) of K kilobytes (default 10) of
//   Shift-JIS text in the desktop's text rows; a word planted in 1 % of
//   them. Our run (folder choice, work table, text rows, keyword engine,
//   hit table) is timed in full, with the time to its first hit; grep -rlF
//   reads the same texts written as files; FTS5 builds a trigram index
//   (build time reported apart) and answers a MATCH.
//   classification: 1,000 and 2,000 documents of five topics: code files
//   (morphological analysis), weights, vectors and clustering.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "output/classify_content.h"
#include "output/classify_engine.h"
#include "output/search_run.h"
#include "platform/db/collation.h"
#include "platform/text/cp932.h"
#include "store/desktop_db.h"

namespace {

using bench::Now;
namespace fs = std::filesystem;

const char* const kCommon[] = {
    "会議", "資料",     "報告",   "確認",     "予定",         "担当",   "連絡",   "今日", "明日",
    "書類", "請求書",   "見積",   "契約",     "会社",         "部署",   "お客様", "商品", "発送",
    "入金", "対応",     "検討",   "変更",     "について",     "します", "ました", "です", "ます",
    "の",   "を",       "に",     "は",       "が",           "と",     "で",     "から", "まで",
    "東京", "大阪",     "名古屋", "福岡",     "札幌",         "年度",   "計画",   "結果", "問題",
    "改善", "システム", "データ", "サーバー", "ネットワーク", "印刷",   "文書",   "管理", "保存"};
const char* const kTopics[][8] = {
    {"野球", "投手", "打者", "試合", "球場", "本塁打", "監督", "選手"},
    {"料理", "野菜", "豚肉", "醤油", "砂糖", "鍋", "煮込み", "味付け"},
    {"天気", "台風", "気温", "予報", "大雨", "気象", "晴れ", "湿度"},
    {"株価", "為替", "投資", "市場", "金利", "決算", "利益", "売上"},
    {"病院", "診察", "医師", "薬", "症状", "治療", "患者", "検査"}};
constexpr const char* kNeedle = "量子暗号通信";

std::string MakeText(std::mt19937& random, size_t bytes, bool withNeedle, int topic) {
  std::string text;
  std::uniform_int_distribution<size_t> common(0, std::size(kCommon) - 1);
  std::uniform_int_distribution<int> word(0, 7);
  std::uniform_int_distribution<int> kind(0, 9);
  size_t needleAt = withNeedle ? std::uniform_int_distribution<size_t>(0, bytes)(random) : 0;
  bool planted = !withNeedle;
  while (text.size() < bytes) {
    if (!planted && text.size() >= needleAt) {
      text += kNeedle;
      planted = true;
    }
    if (topic >= 0 && kind(random) < 4)
      text += kTopics[topic][word(random)];
    else
      text += kCommon[common(random)];
    if (kind(random) == 0) text += "。\r\n";
  }
  if (!planted) text += kNeedle;
  return text;
}

class CTimedProgress : public ISearchProgress {
 public:
  explicit CTimedProgress(double start) : m_start(start) {}
  void SetRange(int, int) override {}
  void SetPos(int) override {}
  void OffsetPos(int) override {}
  void SetMessage(const std::string& text) override {
    if (m_firstHit < 0 && text.find("件") != std::string::npos) m_firstHit = Now() - m_start;
  }
  bool Cancelled() override { return false; }
  double m_firstHit = -1;

 private:
  double m_start;
};

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
    sqlite3_free(error);
    std::exit(1);
  }
}

// The desktop's rows written directly: one folder, N image documents
// whose texts are in the text table.
void FillDesktop(const std::string& mainPosix, const std::vector<std::string>& texts) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(mainPosix.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  platform::db::RegisterCaseFoldCollation(db);
  Exec(db, "BEGIN");
  Exec(db,
       "INSERT INTO FolderMST(FolderNo, MediaID, Path, Label, ReadOnly, Desktop, ExtFlag) "
       "VALUES(1, 0, '', '', 0, -1, 0)");
  sqlite3_stmt* item = nullptr;
  sqlite3_stmt* text = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO ItemMST(ItemNo, FolderNo, MotherItemNo, ItemType, PageNo, Title, "
                     "Ext, ItemDateTime, AccessDateTime, ExtFlag) VALUES(?, 1, 0, 5, 0, ?, 'jpg', "
                     "45000, 45000, 0)",
                     -1, &item, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO TextMST(ItemNo, TextDateTime, TextData) VALUES(?, 45000, ?)",
                     -1, &text, nullptr);
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string title = "doc" + std::to_string(i + 1);
    sqlite3_bind_int(item, 1, static_cast<int>(i + 1));
    sqlite3_bind_text(item, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(item);
    sqlite3_reset(item);
    sqlite3_bind_int(text, 1, static_cast<int>(i + 1));
    sqlite3_bind_blob(text, 2, texts[i].data(), static_cast<int>(texts[i].size()), SQLITE_STATIC);
    sqlite3_step(text);
    sqlite3_reset(text);
  }
  sqlite3_finalize(item);
  sqlite3_finalize(text);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

double RunGrep(const std::string& dir, size_t* matches) {
  const std::string command = "LC_ALL=C grep -rlF '" + std::string(kNeedle) + "' " + dir;
  const double start = Now();
  FILE* pipe = popen(command.c_str(), "r");
  size_t lines = 0;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) ++lines;
  if (pipe) pclose(pipe);
  *matches = lines;
  return Now() - start;
}

void SearchBench(const std::string& root, int documents, int kilobytes) {
  std::mt19937 random(7);
  std::vector<std::string> texts;
  size_t planted = 0, bytes = 0;
  for (int i = 0; i < documents; ++i) {
    const bool needle = i % 100 == 37;
    planted += needle;
    texts.push_back(MakeText(random, static_cast<size_t>(kilobytes) * 1024, needle, -1));
    bytes += texts.back().size();
  }
  std::printf("search: %d documents, %.1f MB of text, the word in %zu of them\n", documents,
              bytes / 1048576.0, planted);
  const std::string desk = root + "/desk";
  fs::create_directories(desk + "/LocalDB");
  const std::string templates = std::string(QUILLARY_PROGRAM_DIR) + "/db/";
  fs::copy_file(templates + "qx7.mdb", desk + "/qx7.mdb");
  fs::copy_file(templates + "qx7thumb.mdb", desk + "/qx7thumb.mdb");
  fs::copy_file(templates + "qx7local.mdb", desk + "/LocalDB/Local001.mdb");
  FillDesktop(desk + "/qx7.mdb", texts);

  // The same texts as files for grep.
  const std::string files = root + "/files";
  fs::create_directories(files);
  for (size_t i = 0; i < texts.size(); ++i)
    std::ofstream(files + "/doc" + std::to_string(i + 1) + ".txt", std::ios::binary) << texts[i];

  CDesktopDb db;
  if (!db.OpenDesktopDb(bench::Win(desk + "/LocalDB/Local001.mdb"), bench::Win(desk + "/qx7.mdb"),
                        false)) {
    std::fprintf(stderr, "cannot open the desktop\n");
    std::exit(1);
  }
  std::vector<double> ours, firsts, greps;
  LONG found = 0;
  size_t grepFound = 0;
  for (int round = 0; round < 3; ++round) {
    SearchRequest request;
    request.SearchMode = SEARCH_SCOPE_NEW;
    request.ConditionFlags = SEARCH_IN_TITLE | SEARCH_IN_TEXT;
    request.Words = {kNeedle};
    request.MatchMode = 3;
    request.CaseFolding = request.WidthFolding = 1;
    SearchPlace place;
    place.desktopDir = bench::Win(desk);
    const double start = Now();
    CTimedProgress progress(start);
    ChooseSearchFolders(db, place, SearchFolderChoice(), request);
    RunSearch(db, request, place, progress, &found);
    ours.push_back(Now() - start);
    firsts.push_back(progress.m_firstHit);
    greps.push_back(RunGrep(files, &grepFound));
  }
  // The share of the database layer: the same rows read without searching.
  double exportOnly = 0;
  {
    SearchRequest all;
    all.SearchMode = SEARCH_SCOPE_NEW;
    const double start = Now();
    db.FillWorkSet(all, 1);
    db.OpenResultExport();
    ItemRecord item;
    TextRecord text;
    LONG end = 0;
    while (db.FetchResultExport(item, text, &end) && end == 0) {
    }
    db.CloseResultExport();
    db.ClearWorkSet();
    exportOnly = Now() - start;
  }
  db.Close();

  sqlite3* fts = nullptr;
  sqlite3_open_v2((root + "/fts.db").c_str(), &fts, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                  nullptr);
  double start = Now();
  Exec(fts, "CREATE VIRTUAL TABLE t USING fts5(body, tokenize='trigram')");
  Exec(fts, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(fts, "INSERT INTO t(rowid, body) VALUES(?, ?)", -1, &insert, nullptr);
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string utf8 = platform::text::ToUtf8Lossy(texts[i]);
    sqlite3_bind_int(insert, 1, static_cast<int>(i + 1));
    sqlite3_bind_text(insert, 2, utf8.c_str(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(fts, "COMMIT");
  const double build = Now() - start;
  std::vector<double> ftsTimes;
  int ftsFound = 0;
  const std::string query =
      "SELECT rowid FROM t WHERE t MATCH '\"" + platform::text::ToUtf8Lossy(kNeedle) + "\"'";
  for (int round = 0; round < 3; ++round) {
    start = Now();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(fts, query.c_str(), -1, &select, nullptr);
    ftsFound = 0;
    while (sqlite3_step(select) == SQLITE_ROW) ++ftsFound;
    sqlite3_finalize(select);
    ftsTimes.push_back(Now() - start);
  }
  sqlite3_close(fts);

  const double our = bench::Median(ours), grep = bench::Median(greps);
  std::printf("  our search run:        %8.3f s (first hit after %.3f s), %ld hits\n", our,
              bench::Median(firsts), static_cast<long>(found));
  std::printf("  of it the rows read:   %8.3f s (work table, export cursor, texts)\n", exportOnly);
  std::printf("  grep -rlF on files:    %8.3f s, %zu files\n", grep, grepFound);
  std::printf("  FTS5 trigram MATCH:    %8.3f s, %d rows (index built in %.1f s)\n",
              bench::Median(ftsTimes), ftsFound, build);
  std::printf("  ratio to grep -rF:     %8.2f (goal 1.5 or less)\n", our / grep);
}

double ClassifyBench(const std::string& root, int documents) {
  std::mt19937 random(11);
  const std::string work = root + "/classify" + std::to_string(documents);
  fs::create_directories(work);
  const std::string workWin = bench::Win(work);
  std::vector<LONG> ids;
  const double start = Now();
  for (int i = 0; i < documents; ++i) {
    const std::string text = MakeText(random, 2048, false, i % 5);
    CClassifyModel::WriteCodeFile(workWin, i + 1, text);
    ids.push_back(i + 1);
  }
  const double codes = Now() - start;
  CClassifyModel model;
  model.Normalize(workWin, ids, nullptr);
  model.BuildVectors(workWin, nullptr);
  const int groups = model.Cluster(ProposedGroupCount(documents), nullptr);
  const double total = Now() - start;
  std::printf("classification: %d documents into %d groups in %.2f s (analysis %.2f s)\n",
              documents, groups, total, codes);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int documents = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10000;
  const int kilobytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  std::string root = (fs::temp_directory_path() / "qsearchbench.XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  SearchBench(root, documents, kilobytes);
  const double small = ClassifyBench(root, 1000);
  const double large = ClassifyBench(root, 2000);
  const double nlogn = (2000 * std::log(2000.0)) / (1000 * std::log(1000.0));
  std::printf("  growth from 1,000 to 2,000: %.2f (n log n: %.2f; goal under 10 s at 1,000)\n",
              large / small, nlogn);
  fs::remove_all(root);
  return 0;
}
