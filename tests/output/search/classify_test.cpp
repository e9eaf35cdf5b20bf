// Keyword extraction and the classification by content: Japanese texts of
// three clearly separated topics fall into their own groups, the group
// headings are their key terms, and the saved grouping is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "output/classify_engine.h"
#include "output/classify_files.h"
#include "output/keyword_extract.h"
#include "platform/registry/ini.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"

namespace {

struct Topic {
  std::vector<std::string> texts;
};

// A topic's place in this list is its number in m_topicOf, and expectedKeys in the first model
// test is laid out in the same order. Reordering or adding a topic therefore means changing that
// table and the expected group count of 3 too.
const std::vector<Topic>& Topics() {
  static const std::vector<Topic> topics = {
      {{"野球の試合で投手が打者を三振に取った。球場の観客は選手に声援を送った。",
        "投手の球速が上がり、打者は野球の試合で本塁打を打った。球場は歓声に包まれた。",
        "野球選手の打者が試合の最終回に逆転の本塁打。投手は交代した。",
        "球場で野球の試合を観戦した。投手と打者の勝負が続いた。"}},
      {{"料理の材料に野菜と豚肉を使う。鍋で煮込んで醤油と砂糖で味付けする。",
        "野菜を切って鍋に入れ、豚肉と一緒に煮込む料理。醤油の味付けが大切。",
        "煮込み料理には野菜と豚肉が合う。砂糖と醤油を鍋に加える。",
        "料理教室で野菜の切り方と鍋の煮込み方を習った。味付けは醤油。"}},
      {{"天気予報によると明日は雨。気温が下がり台風が接近する。",
        "台風の接近で天気が崩れ、気温も低い。予報では大雨に注意。",
        "明日の天気予報は曇りのち雨。台風の影響で気温が変わる。",
        "気象台の予報では台風が上陸し、天気は大雨。気温は平年並み。"}},
  };
  return topics;
}

// The name 東京 stands three times in the text, twice as part of a longer word, and 地図 stands twice,
// so 東京 has to come first. For 地図 only its presence is checked, not its rank.
TEST(KeywordExtraction, NounsOfTheTextBestFirst) {
  const std::vector<std::string> keys =
      ExtractKeywords("東京の地図を買った。東京駅で地図を広げた。東京タワーも見えた。");
  ASSERT_FALSE(keys.empty());
  EXPECT_SJIS_EQ("東京", keys.front());
  EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), "地図"));
  EXPECT_LE(keys.size(), 10u);

  std::string many;
  // Forty numbered items plus the nouns they share offer more candidates than the ten keys
  // allowed, so the limit has to cut something off.
  for (int i = 0; i < 40; ++i) many += "項目" + std::to_string(i) + "番の資料と書類と報告書、";
  const std::vector<std::string> limited = ExtractKeywords(many);
  EXPECT_LE(limited.size(), 10u);
  size_t bytes = 0;
  // One extra byte is counted for each key, so the 1024 byte limit still holds when the keys are
  // joined with a one-byte separator.
  for (const std::string& k : limited) bytes += k.size() + 1;
  EXPECT_LE(bytes, 1024u);

  // Text without Japanese nouns gives an empty list, and so does the full-width Latin text below,
  // although its characters are double-byte.
  EXPECT_TRUE(ExtractKeywords("This text is written in English only.").empty());
  EXPECT_TRUE(ExtractKeywords("").empty());
  EXPECT_TRUE(ExtractKeywords("ＡＢＣ １２３").empty());
}

class ClassifyModelTest : public ::testing::Test {
 protected:
  // The twelve texts become documents 100 to 111, four per topic: 100 to 103 are topic 0, 104 to
  // 107 topic 1 and 108 to 111 topic 2. m_ids keeps this order, which the reloaded vectors must
  // reproduce.
  void SetUp() override {
    LONG id = 100;
    for (size_t t = 0; t < Topics().size(); ++t) {
      for (const std::string& text : Topics()[t].texts) {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-written folder.
        ASSERT_TRUE(CClassifyModel::WriteCodeFile(m_work.Win(""), id, text));
        m_topicOf[id] = static_cast<int>(t);
        m_ids.push_back(id++);
      }
    }
  }
  // Each group holds exactly the documents of one topic.
  void ExpectTopics(const CClassifyModel& model) {
    ASSERT_EQ(3u, model.Clusters().size());
    std::set<int> seen;
    for (const std::vector<LONG>& group : model.Clusters()) {
      ASSERT_FALSE(group.empty());
      // The order of the groups is left open: the first member names the topic and the others must
      // agree with it. Together with the size check this proves that the group is a whole topic.
      const int topic = m_topicOf[group.front()];
      for (LONG id : group) EXPECT_EQ(topic, m_topicOf[id]) << id;
      EXPECT_EQ(Topics()[static_cast<size_t>(topic)].texts.size(), group.size());
      // Two groups claiming the same topic would leave fewer than three entries in the set.
      seen.insert(topic);
    }
    EXPECT_EQ(3u, seen.size());
  }

  quillary::testing::CTempFolder m_work;
  std::vector<LONG> m_ids;
  std::map<LONG, int> m_topicOf;
};

// The steps build on each other: Normalize works on the code files from SetUp, BuildVectors
// follows it, and Cluster groups the result. ClusterKeys takes the same index as Clusters().
TEST_F(ClassifyModelTest, ThreeSeparateTopicsMakeThreeGroupsWithTheirKeys) {
  CClassifyModel model;
  ASSERT_TRUE(model.Normalize(m_work.Win(""), m_ids, nullptr));
  ASSERT_TRUE(model.BuildVectors(m_work.Win(""), nullptr));
  ASSERT_EQ(3, model.Cluster(3, nullptr));
  ExpectTopics(model);
  // These are the words accepted as a heading, by topic number. Just the best key of a group has
  // to be among them, so a change in the ranking of the lower keys does not fail the test.
  const std::vector<std::vector<std::string>> expectedKeys = {
      {"野球", "投手", "打者", "試合", "球場"},
      {"料理", "野菜", "鍋", "醤油", "豚肉", "煮込み", "味付け"},
      {"天気", "台風", "予報", "気温", "天気予報"}};
  for (size_t g = 0; g < model.Clusters().size(); ++g) {
    const std::vector<std::string> keys = model.ClusterKeys(g);
    ASSERT_FALSE(keys.empty());
    EXPECT_LE(keys.size(), 5u);
    // Group g can be any topic, so its first document is used to find the right row.
    const auto& allowed = expectedKeys[static_cast<size_t>(m_topicOf[model.Clusters()[g][0]])];
    EXPECT_NE(allowed.end(), std::find(allowed.begin(), allowed.end(), keys.front()))
        << quillary::testing::DescribeCp932(keys.front());
  }
}

TEST_F(ClassifyModelTest, SavedVectorsGiveTheSameGroups) {
  {
    // The first model is gone before the second one loads, so the groups below can come only from
    // what was saved in the folder.
    CClassifyModel model;
    ASSERT_TRUE(model.Normalize(m_work.Win(""), m_ids, nullptr));
    ASSERT_TRUE(model.BuildVectors(m_work.Win(""), nullptr));
  }
  CClassifyModel again;
  ASSERT_EQ(static_cast<int>(m_ids.size()), again.LoadVectors(m_work.Win("")));
  EXPECT_EQ(m_ids, again.Ids());
  ASSERT_EQ(3, again.Cluster(3, nullptr));
  ExpectTopics(again);
  // The callback returns true at its first call, which asks for a stop. The result is then -1
  // instead of a number of groups.
  EXPECT_EQ(-1, again.Cluster(3, [](int) { return true; })) << "a stop ends the clustering";
}

TEST(AssortData, WrittenReadAndAppliedToTheDisplayedItems) {
  quillary::testing::CTempFolder work;
  const std::string path = work.Win("AssortData.dat");
  std::vector<AssortGroup> groups(2);
  groups[0].heading = std::string(300, 'x');  // longer than the field
  // In an entry the first number tells a stack (1) from a document (0) and the second is the item
  // number.
  groups[0].entries = {{0, 11}, {1, 20}};
  groups[1].heading = "表示, 資料";
  // No item numbered 99 is added below, so this entry finds no match when the data is applied.
  groups[1].entries = {{0, 12}, {0, 99}};
  ASSERT_EQ(0, WriteAssortData(path, groups));
  // The file has 16 bytes at its head, 264 per group and 8 per entry: 16 + 528 + 32 = 576. The
  // 300-character heading takes no more room than the short one, as it is cut to 255 characters.
  EXPECT_EQ(16u + 2 * 264 + 4 * 8,
            quillary::testing::ReadBytes(work.Posix("AssortData.dat")).size());
  std::vector<AssortGroup> read;
  ASSERT_EQ(0, ReadAssortData(path, read));
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ(std::string(255, 'x'), read[0].heading);
  EXPECT_SJIS_EQ("表示, 資料", read[1].heading);
  EXPECT_EQ(groups[1].entries, read[1].entries);

  CThumbItemArray items;
  // A stack carries its number in StackRecord and a document in ShownRecord. The returned pointers
  // are used after further AddNew calls, so the items must stay at their addresses while the array
  // grows.
  auto add = [&](LONG itemNo, bool stack) {
    ThumbItem* item = items.AddNew();
    item->IsStack = stack ? 1 : 0;
    (stack ? item->StackRecord : item->ShownRecord).ItemNo = itemNo;
    return item;
  };
  ThumbItem* doc11 = add(11, false);
  ThumbItem* stack20 = add(20, true);
  ThumbItem* doc20 = add(20, false);  // same number, but no stack: not matched by a stack entry
  ThumbItem* doc12 = add(12, false);
  ThumbItem* newer = add(13, false);
  CFilingStore& store = TheFilingStore();
  ASSERT_EQ(0, ApplyAssortData(path, items, store));
  EXPECT_EQ(0, doc11->Group);
  EXPECT_EQ(0, stack20->Group);
  EXPECT_EQ(-1, doc20->Group);
  EXPECT_EQ(1, doc12->Group);
  EXPECT_EQ(-1, newer->Group) << "documents added since have no group";
  // Group 0 counts document 11 and stack 20. Group 1 counts document 12 alone, because the
  // unmatched 99 is left out.
  EXPECT_EQ((std::vector<DWORD>{2, 1}), store.GroupCounts());

  // Saved again from the groups: the entries that matched.
  ASSERT_EQ(0, SaveAssortData(path, items, store));
  // The save replaced the file at the same path, and the entry for 99 is no longer in it.
  ASSERT_EQ(0, ReadAssortData(path, read));
  EXPECT_EQ((std::vector<std::pair<LONG, LONG>>{{0, 12}}), read[1].entries);

  // Damaged files.
  struct Case {
    std::vector<unsigned char> bytes;
    int expected;
  };
  // The first row differs from the third only in its first number and gives 3, the second only in
  // its second number and gives 4. A file that ends too early gives 2, whether in the head or
  // after it.
  const std::vector<Case> cases = {
      {{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3},
      {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4},
      {{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2},  // a group record missing
      {{1, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    quillary::testing::WriteBytes(work.Posix("AssortData.dat"), c.bytes);
    EXPECT_EQ(c.expected, ReadAssortData(path, read));
  }
  // For reading, a missing file is no error but an empty grouping. Applying it reports -1, so a
  // caller can tell that there was nothing to apply.
  EXPECT_EQ(0, ReadAssortData(work.Win("missing.dat"), read));
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(-1, ApplyAssortData(work.Win("missing.dat"), items, store));
  // The store is not local to this test, so the groups applied above are taken out again.
  store.GroupNames().clear();
  store.GroupCounts().clear();
  store.GroupList2().clear();
  store.GroupList3().clear();
}

TEST(ClassifyWorkFiles, StaleCodeFilesAreDeleted) {
  quillary::testing::CTempFolder work;
  // Number 11 belongs to a document and 20 to a stack, so both stay. 99 has no item and must go.
  // The other names are not plain numbers, and "12a" shows that leading digits are not enough for
  // a deletion.
  for (const char* name : {"11", "20", "99", "cc.ini", "doc.glx", "12a"})
    quillary::testing::WriteBytes(work.Posix(name), {'x'});
  CThumbItemArray items;
  items.AddNew()->ShownRecord.ItemNo = 11;
  ThumbItem* stack = items.AddNew();
  stack->IsStack = 1;
  stack->StackRecord.ItemNo = 20;
  CleanupClassifyWorkFiles(work.Win(""), items);
  // Every file was written with one byte, so an empty read means that the file no longer exists.
  for (const char* kept : {"11", "20", "cc.ini", "doc.glx", "12a"})
    EXPECT_FALSE(quillary::testing::ReadBytes(work.Posix(kept)).empty()) << kept;
  EXPECT_TRUE(quillary::testing::ReadBytes(work.Posix("99")).empty());
}

// A refused count reads as 0. The cases mark the edges: 1999 is taken and 2000 is not, 1 is too
// few, and a number too long for an integer must not wrap into a valid one.
TEST(ClassifyWorkFiles, OnlyANumberOfGroupsIsTakenFromTheStoredCount) {
  quillary::testing::CTempFolder work;
  const struct {
    const char* stored;
    int read;
  } cases[] = {{"5", 5},  {"1999", 1999}, {"99999999999999999999", 0}, {"2000", 0}, {"1", 0},
               {"-3", 0}, {"zwei", 0}};
  for (const auto& c : cases) {
    // Each turn overwrites the same entry, so a case never sees the value of the one before.
    ASSERT_TRUE(WritePrivateProfileString("KWIX", "LastCategoryCount", c.stored,
                                          (work.Win("") + "\\cc.ini").c_str()));
    EXPECT_EQ(c.read, ReadLastCategoryCount(work.Win(""))) << c.stored;
  }
}

}  // namespace
