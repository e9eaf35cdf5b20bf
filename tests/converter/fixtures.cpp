/*
 * Turns plain descriptions of a desktop into Jet database files for the converter tests. Both
 * writers work the same way: they add a table, fill its rows by position in column order, move on
 * to the next table, and let the Jet writer produce the file at the end. A reference to a table
 * lasts only until the next one is added, so each table is filled completely before another is
 * begun. Values the descriptions lack are filled in with constants, and nothing checks that item,
 * stack or folder numbers are unique or refer to each other.
 */
#include "tests/converter/fixtures.h"

namespace quillary::testing {
namespace {
// Also used for Bool columns, which take 0 or 1 as an integer value.
JetValue L(long v) { return int64_t{v}; }
// An empty string becomes Null, not a text of length zero, so a test cannot write an empty text
// through this helper.
JetValue T(const std::string& s) { return s.empty() ? JetValue{} : JetValue{s}; }
}  // namespace

// Every table is added even when its list is empty, so a default StackFolder still gives a
// database with the full set of tables. The returned layout tells where the tables' pages lie in
// the file, which tests need to damage chosen bytes.
JetLayout WriteStackFolder(const std::string& posixFolder, const StackFolder& f) {
  CJetWriter w(JetVersion::Jet3);
  JetTable& stacks = w.AddTable("StackMST", {{"StackNo", JetType::Long},
                                             {"StackTitle", JetType::Text},
                                             {"OfficialDate", JetType::Long},
                                             {"LastModifiedDate", JetType::Long},
                                             {"LastAccessedDate", JetType::Long},
                                             {"CurPageNo", JetType::Long},
                                             {"StackPosX", JetType::Long},
                                             {"StackPosY", JetType::Long},
                                             {"SearchHit", JetType::Bool}});
  for (const auto& s : f.stacks)
    stacks.rows.push_back({L(s.stackNo), T(s.title), L(20071231), L(0), L(0), L(s.curPage),
                           L(s.posX), L(s.posY), L(0)});
  JetTable& items = w.AddTable("ItemMST", {{"ItemNo", JetType::Long},
                                           {"ItemTitle", JetType::Text},
                                           {"ItemExt", JetType::Text},
                                           {"ImageLevel", JetType::Long},
                                           {"OLELevel", JetType::Long},
                                           {"FullTextLevel", JetType::Long},
                                           {"TextExt", JetType::Text},
                                           {"OfficialDate", JetType::Long},
                                           {"LastModifiedDate", JetType::Long},
                                           {"LastAccessedDate", JetType::Long},
                                           {"StackNo", JetType::Long},
                                           {"PageNo", JetType::Long},
                                           {"SingleItemPosX", JetType::Long},
                                           {"SingleItemPosY", JetType::Long}});
  // Stack number 0 means no stack, and then StackNo and PageNo are both Null whatever pageNo
  // holds: stackNo 0 with pageNo 3 writes Null, Null, while stackNo 2 with pageNo 0 writes 2, 0.
  for (const auto& d : f.docs)
    items.rows.push_back({L(d.itemNo), T(d.title), T(d.ext), L(d.imageLevel), L(0),
                          L(d.fullTextLevel), T(d.textExt), L(d.officialDate), L(0), L(0),
                          d.stackNo ? L(d.stackNo) : JetValue{},
                          d.stackNo ? L(d.pageNo) : JetValue{}, L(d.posX), L(d.posY)});
  // Comes after the sound rows and lacks only what identifies it: ItemNo is Null, but the title is
  // there, so a reader can tell the row from an empty one.
  if (f.damagedRow)
    items.rows.push_back({JetValue{}, T("lost.txt"), T("txt"), L(0), L(0), L(0), JetValue{}, L(0),
                          L(0), L(0), JetValue{}, JetValue{}, L(0), L(0)});
  JetTable& thumbs = w.AddTable("ThumbMST", {{"ItemNo", JetType::Long},
                                             {"ThumbDateTime", JetType::Date},
                                             {"ThumbSizeX", JetType::Long},
                                             {"ThumbSizeY", JetType::Long},
                                             {"ThumbData", JetType::LongBinary}});
  // A Jet date is a count of days whose fraction is the time of day, so .25 is six in the morning.
  for (const auto& [no, bytes] : f.thumbs)
    thumbs.rows.push_back({L(no), 39000.25, L(96), L(72), bytes});
  JetTable& boxes = w.AddTable("AnnBoxMST", {{"ID", JetType::Long},
                                             {"ItemNo", JetType::Long},
                                             {"AnnType", JetType::Long},
                                             {"BoxTop", JetType::Long},
                                             {"BoxLeft", JetType::Long},
                                             {"BoxBottom", JetType::Long},
                                             {"BoxRight", JetType::Long},
                                             {"FontName", JetType::Text},
                                             {"FontSize", JetType::Long},
                                             {"FontBold", JetType::Long},
                                             {"FontItalic", JetType::Bool},
                                             {"FontUnderline", JetType::Bool},
                                             {"FontStrikeOut", JetType::Bool},
                                             {"FontCharSet", JetType::Long},
                                             {"FontFamily", JetType::Long},
                                             {"AnnParam1", JetType::Long},
                                             {"AnnParam2", JetType::Long},
                                             {"AnnParam3", JetType::Long},
                                             {"ForeColor", JetType::Long},
                                             {"BackColor", JetType::Long},
                                             {"BoxString", JetType::Text}});
  // IDs run from 1 in the order of f.boxes, across all items and not afresh for each item.
  long id = 1;
  // All boxes share one rectangle and one font; only the item, type, first parameter and text
  // differ. FontBold is a Long column holding the weight 400, not a flag like the three style
  // columns after it.
  for (const auto& b : f.boxes)
    boxes.rows.push_back(
        {L(id++), L(b.itemNo), L(b.type), L(10), L(20),    L(30),  L(40), T("ＭＳ ゴシック"),
         L(12),   L(400),      L(0),      L(0),  L(0),     L(128), L(49), L(b.param1),
         L(2),    L(0),        L(255),    L(0),  T(b.text)});
  // The three tables differ only in their names and source list. The pointers refer into f, which
  // outlives this array.
  const struct {
    const char* table;
    const char* column;
    const std::vector<std::pair<long, std::string>>* rows;
  } attributes[] = {{"CreatorMST", "Creator", &f.creators},
                    {"KeywordMST", "Keyword", &f.keywords},
                    {"CommentMST", "Comment", &f.comments}};
  for (const auto& a : attributes) {
    JetTable& t = w.AddTable(a.table, {{"ItemNo", JetType::Long}, {a.column, JetType::Text}});
    // An item may appear in several pairs and gets a row for each; an empty text still gives a
    // row, with Null in the text column.
    for (const auto& [no, text] : *a.rows) t.rows.push_back({L(no), T(text)});
  }
  w.AddTable("ItemTRN", {{"ItemNo", JetType::Long}, {"StackNo", JetType::Long}});
  return w.Write(posixFolder + "/info.mdb");
}

// The version decides the schema as well as the number in SysEnv. Version 2 adds the ThumbPos
// table, 3 the ExtFlag column of ItemMST and 4 its AccessDateTime column; so version 2 has ten
// item columns and version 5 has twelve.
JetLayout WriteMgmtFile(const std::string& posixFile, const MgmtDesktop& d) {
  CJetWriter w(JetVersion::Jet4);
  JetTable& env = w.AddTable(
      "SysEnv", {{"DatabaseVersion", JetType::Long}, {"ApplicationName", JetType::Text}});
  env.rows.push_back({L(d.version), T("Quillfile")});
  JetTable& folders = w.AddTable("FolderMST", {{"FolderNo", JetType::Long},
                                               {"MediaID", JetType::Long},
                                               {"Path", JetType::Text},
                                               {"Label", JetType::Text},
                                               {"ReadOnly", JetType::Bool},
                                               {"Desktop", JetType::Bool},
                                               {"ExtFlag", JetType::Long}});
  for (const auto& f : d.folders)
    folders.rows.push_back(
        {L(f.folderNo), L(0), T(f.path), JetValue{}, L(0), L(f.desktop ? 1 : 0), L(f.extFlag)});
  // Kept in a variable because its length depends on the version and the damaged row below needs
  // that length.
  std::vector<JetColumn> itemColumns = {
      {"ItemNo", JetType::Long}, {"FolderNo", JetType::Long},     {"MotherItemNo", JetType::Long},
      {"PageNo", JetType::Long}, {"Title", JetType::Text},        {"ItemType", JetType::Long},
      {"Ext", JetType::Text},    {"ItemDateTime", JetType::Date}, {"Creator", JetType::Text},
      {"Comment", JetType::Text}};
  if (d.version >= 3) itemColumns.push_back({"ExtFlag", JetType::Long});
  if (d.version >= 4) itemColumns.push_back({"AccessDateTime", JetType::Date});
  JetTable& items = w.AddTable("ItemMST", itemColumns);
  for (const auto& i : d.items) {
    // A mother or page number of 0 is written as 0, not as Null, unlike the stack number of an
    // item outside any stack in WriteStackFolder.
    std::vector<JetValue> row = {L(i.itemNo),  L(i.folderNo), L(i.mother), L(i.pageNo),
                                 T(i.title),   L(i.itemType), T(i.ext),    39462.5,
                                 T(i.creator), T(i.comment)};
    // These two conditions must match those that extended itemColumns, in the same order, or the
    // row's width and its table's would differ.
    if (d.version >= 3) row.push_back(L(0));
    // Adds a Null: the column exists from version 4 on, but no item has an access time.
    if (d.version >= 4) row.emplace_back();
    items.rows.push_back(row);
  }
  if (d.damagedRow) {
    // Starts with Null in every column at the width of this version's table, so ItemNo stays Null.
    std::vector<JetValue> row(itemColumns.size());
    // Index 4 is Title; it moves if a column is inserted before it in itemColumns.
    row[4] = T("lost");
    items.rows.push_back(row);
  }
  JetTable& thumbs = w.AddTable("ThumbMST", {{"ItemNo", JetType::Long},
                                             {"ThumbDateTime", JetType::Date},
                                             {"ThumbSizeX", JetType::Long},
                                             {"ThumbSizeY", JetType::Long},
                                             {"ThumbData", JetType::LongBinary}});
  // The setting belongs to one table, so it is made again for TextMST below.
  thumbs.longValuesOnPages = d.longValuesOnPages;
  for (const auto& [no, bytes] : d.thumbs)
    thumbs.rows.push_back({L(no), 39000.5, L(64), L(48), bytes});
  // Below version 2 the table is absent altogether, and any positions given are left out.
  if (d.version >= 2) {
    JetTable& pos = w.AddTable(
        "ThumbPos",
        {{"ItemNo", JetType::Long}, {"ThumbPosX", JetType::Long}, {"ThumbPosY", JetType::Long}});
    for (const auto& [no, xy] : d.positions) pos.rows.push_back({L(no), L(xy.first), L(xy.second)});
  }
  JetTable& texts = w.AddTable("TextMST", {{"ItemNo", JetType::Long},
                                           {"TextDateTime", JetType::Date},
                                           {"TextData", JetType::LongBinary}});
  texts.longValuesOnPages = d.longValuesOnPages;
  for (const auto& [no, text] : d.texts) {
    JetBytes bytes(text.begin(), text.end());
    // The text is stored as binary ending in a zero byte: "abc" takes four bytes, and an empty
    // text is a single zero byte rather than Null, since T is not used here.
    bytes.push_back(0);
    texts.rows.push_back({L(no), 39100.0, bytes});
  }
  JetTable& ann = w.AddTable("AnnMST", {{"ItemNo", JetType::Long}, {"AnnData", JetType::Text}});
  for (const auto& [no, line] : d.annotations) ann.rows.push_back({L(no), T(line)});
  // This table and the two lock tables stay without rows, so the file records no connections and
  // no locks.
  w.AddTable(
      "Connection",
      {{"ID", JetType::Long}, {"UserName", JetType::Text}, {"ConnectedDate", JetType::Date}});
  w.AddTable("ItemLock", {{"UserID", JetType::Long}});
  w.AddTable("FolderLock", {{"UserID", JetType::Long}});
  return w.Write(posixFile);
}

}  // namespace quillary::testing
