// Saved scan settings: the classic dialog's record file, what its list shows
// and what a recall sets, and the property sheet's profile file that takes
// the records over.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/ini.h"
#include "scanner/reg_param_file.h"
#include "scanner/reg_param_rows.h"
#include "scanner/regist_data.h"
#include "tests/support/temp_folder.h"

namespace {

using quillary::testing::CTempFolder;
using quillary::testing::ReadBytes;
using quillary::testing::WriteBytes;
using namespace scanner;

// The saved settings are followed from packed bytes through slots, list texts and recall plans to
// the profile file that imports them. Record and Records build classic files without
// CRegParamFile, so the repair and import tests do not rely on its writing. Results are often read
// back as raw bytes or through Profile, which pins the file formats as well as the classes'
// answers. State lives on disk: a new CRegistData on the same path sees what an earlier one
// stored, and the import tests depend on that.
RegParamRecord Record(const std::string& name, int preset = 0, int areaCode = 0) {
  RegParamRecord r;
  r.settingName = name;
  r.density = 120;
  r.contrast = -3;
  r.dpi = 300;
  r.adfOn = 1;
  r.intervalOn = 0;
  r.areaCode = static_cast<int8_t>(areaCode);
  r.areaRect[0] = 10;
  r.areaRect[1] = 20;
  r.areaRect[2] = 110;
  r.areaRect[3] = 220;
  r.presetIndex = preset;
  r.slotIndex = 0;  // live; Records() numbers it
  return r;
}

// The slot number is the record's position, so record i starts at byte i * 92. A -1 marks a
// deleted record and is left alone, which lets a test place a dead record between live ones.
std::vector<unsigned char> Records(const std::vector<RegParamRecord>& records) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i < records.size(); ++i) {
    RegParamRecord r = records[i];
    if (r.slotIndex != -1) r.slotIndex = static_cast<int32_t>(i);
    auto packed = r.Pack();
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }
  return bytes;
}

TEST(RegParamFile, RecordLayoutIsLittleEndianAtFixedOffsets) {
  RegParamRecord r = Record("abc", 8, 14);
  // Four different bytes make the order visible: the lowest, 04, must be at offset 72 and the
  // highest, 01, at 75.
  r.slotIndex = 0x01020304;
  auto b = r.Pack();
  // The name is read up to its zero byte, so this also needs Pack to end it with one.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "abc");
  EXPECT_EQ(b[46], 120);
  EXPECT_EQ(b[47], 0);
  // In 16 bits -3 is 0xFFFD, stored low byte first as FD FF; 300 is 0x012C, stored as 2C 01.
  EXPECT_EQ(b[48], 0xFD);  // -3
  EXPECT_EQ(b[49], 0xFF);
  EXPECT_EQ(b[50], 0x2C);  // 300
  EXPECT_EQ(b[51], 0x01);
  EXPECT_EQ(b[52], 1);
  EXPECT_EQ(b[54], 14);
  EXPECT_EQ(b[56], 10);
  // The four edges take four bytes each from offset 56, so the last one starts at 56 + 3 * 4 = 68.
  EXPECT_EQ(b[68], 220);
  EXPECT_EQ(b[72], 0x04);
  EXPECT_EQ(b[75], 0x01);
  EXPECT_EQ(b[76], 8);
  RegParamRecord back = RegParamRecord::Unpack(b.data());
  EXPECT_EQ(back.settingName, "abc");
  EXPECT_EQ(back.contrast, -3);
  EXPECT_EQ(back.dpi, 300);
  EXPECT_EQ(back.areaRect[3], 220);
  EXPECT_EQ(back.slotIndex, 0x01020304);
  EXPECT_EQ(back.presetIndex, 8);
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(RegParamFile, LongNamesAreCutAtACharacterBoundary) {
  // The name field ends where the density begins, at offset 46, which leaves 45 bytes and the
  // closing zero. 22 double-byte characters take 44 bytes and a 23rd would be split. With an "a"
  // in front, 1 + 44 fills the 45 exactly.
  struct Case {
    std::string name;
    std::string kept;
  } cases[] = {
      {Repeat("a", 50), Repeat("a", 45)},
      {Repeat("a", 45), Repeat("a", 45)},
      // 23 double-byte characters are 46 bytes: the last one goes whole.
      {Repeat("表", 23), Repeat("表", 22)},
      {"a" + Repeat("表", 23), "a" + Repeat("表", 22)},
  };
  for (const Case& c : cases) {
    RegParamRecord r = Record(c.name);
    EXPECT_EQ(RegParamRecord::Unpack(r.Pack().data()).settingName, c.kept) << c.name.size();
  }
}

TEST(RegParamFile, AddsDeletesAndReusesSlots) {
  CTempFolder folder;
  CRegParamFile file;
  RegParamOpenResult open = file.Open(folder.Win("RegParam.prm"));
  ASSERT_TRUE(open.usable);
  EXPECT_FALSE(open.damaged);
  EXPECT_EQ(file.RecordCount(), 0);
  // With no deleted record to reuse, the free slot is the one after the last record, which is 0 in
  // an empty file.
  EXPECT_EQ(file.FindFreeSlot(), 0);

  for (const char* name : {"一", "二", "三"}) {
    RegParamRecord r = Record(name);
    int slot = file.FindFreeSlot();
    EXPECT_EQ(file.WriteRecord(slot, r), slot);
  }
  EXPECT_EQ(ReadBytes(folder.Posix("RegParam.prm")).size(), 276u);

  EXPECT_EQ(file.MarkDeleted(1), 1);
  RegParamRecord read;
  // The return value alone tells that the record is deleted; the output is filled all the same, so
  // a caller has to test the result before using it.
  EXPECT_EQ(file.ReadRecord(1, read), -1);
  EXPECT_EQ(read.settingName, "二");  // the rest of a deleted record stays
  // A deleted slot comes before appending, so the next write fills the gap and the file stays at
  // three records.
  EXPECT_EQ(file.FindFreeSlot(), 1);
  RegParamRecord four = Record("四");
  EXPECT_EQ(file.WriteRecord(file.FindFreeSlot(), four), 1);
  EXPECT_EQ(ReadBytes(folder.Posix("RegParam.prm")).size(), 276u);
  EXPECT_EQ(file.ReadRecord(1, read), 1);
  EXPECT_EQ(read.settingName, "四");

  // Out of range: reads and deletes find nothing, a write far beyond the
  // end appends at the next whole record.
  EXPECT_EQ(file.ReadRecord(3, read), -1);
  EXPECT_EQ(file.ReadRecord(-1, read), -1);
  EXPECT_EQ(file.MarkDeleted(7), -1);
  RegParamRecord five = Record("五");
  EXPECT_EQ(file.WriteRecord(40, five), 3);
  // WriteRecord puts the slot it really used into the caller's record, here 3 instead of the
  // requested 40. Without that the caller would keep a number that matches nothing in the file.
  EXPECT_EQ(five.slotIndex, 3);
  std::vector<std::string> names;
  for (const auto& r : file.LiveRecords()) names.push_back(r.settingName);
  // Live records come in slot order, so 四 stands where 二 was.
  EXPECT_EQ(names, (std::vector<std::string>{"一", "四", "三", "五"}));
}

TEST(RegParamFile, DamagedFileKeepsWholeRecordsAndACopy) {
  // The sizes are a fragment alone, one record with a fragment, and three records with 91 bytes,
  // one short of a fourth.
  struct Case {
    size_t records;
    size_t extra;
  } cases[] = {{0, 8}, {1, 8}, {3, 91}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records * 92 + c.extra);
    CTempFolder folder;
    std::vector<RegParamRecord> records;
    for (size_t i = 0; i < c.records; ++i) records.push_back(Record("r" + std::to_string(i)));
    std::vector<unsigned char> bytes = Records(records);
    bytes.insert(bytes.end(), c.extra, 0x5A);
    WriteBytes(folder.Posix("RegParam.prm"), bytes);
    // A copy left by an earlier repair is never overwritten.
    WriteBytes(folder.Posix("RegParam.prm.bak"), {1, 2, 3});

    CRegParamFile file;
    RegParamOpenResult open = file.Open(folder.Win("RegParam.prm"));
    ASSERT_TRUE(open.usable);
    EXPECT_TRUE(open.damaged);
    // The name .bak is taken, so the copy goes to the next free one.
    EXPECT_EQ(open.copyPath, folder.Win("RegParam.prm.bak2"));
    EXPECT_EQ(open.keptRecords, static_cast<int>(c.records));
    EXPECT_EQ(ReadBytes(folder.Posix("RegParam.prm.bak2")), bytes);
    EXPECT_EQ(ReadBytes(folder.Posix("RegParam.prm.bak")), (std::vector<unsigned char>{1, 2, 3}));
    // The fragment is cut off the working file; only the copy still has it.
    EXPECT_EQ(ReadBytes(folder.Posix("RegParam.prm")).size(), c.records * 92);
    EXPECT_EQ(file.LiveRecords().size(), c.records);
  }
}

TEST(RegParamFile, UnusableFileRefusesEveryPrimitive) {
  CTempFolder folder;
  CRegParamFile file;
  // The folder does not exist, so the file can be neither opened nor created. The calls after it
  // must answer with the unusable code instead of a slot number a caller might go on to use.
  RegParamOpenResult open = file.Open(folder.Win("missing\\folder\\RegParam.prm"));
  EXPECT_FALSE(open.usable);
  RegParamRecord r = Record("x");
  EXPECT_EQ(file.ReadRecord(0, r), kRegParamUnusable);
  EXPECT_EQ(file.WriteRecord(0, r), kRegParamUnusable);
  EXPECT_EQ(file.MarkDeleted(0), kRegParamUnusable);
  EXPECT_EQ(file.FindFreeSlot(), kRegParamUnusable);
}

TEST(RegParamRows, ColumnsAndTextsPerLayout) {
  // Area code 0 shows 無 and a blank of 16 spaces although the record holds a rectangle. Code 14
  // shows the stored numbers as they are. Code 1 holds preview pixels, so with 2.0 mm per pixel
  // the edges 10, 20, 110, 220 become 20, 40, 220, 440.
  struct Case {
    bool areaLayout;
    int areaCode;
    double mmPerPixel;
    std::vector<std::string> row;
  } cases[] = {
      {false,
       0,
       1.0,
       {"名前", "ｶﾗｰｽｷｬﾝ(120,-3)", "300 ", "普通 ", "有   ", "無    ", std::string(16, ' ')}},
      {false,
       14,
       1.0,
       {"名前", "ｶﾗｰｽｷｬﾝ(120,-3)", "300 ", "普通 ", "有   ", "有    ", "10, 20, 110, 220"}},
      {false,
       1,
       2.0,
       {"名前", "ｶﾗｰｽｷｬﾝ(120,-3)", "300 ", "普通 ", "有   ", "有    ", "20, 40, 220, 440"}},
      {true, 12, 1.0, {"名前", "ｶﾗｰｽｷｬﾝ(120,-3)", "300 ", "B5    ", "10, 20, 110, 220"}},
      {true, 0, 1.0, {"名前", "ｶﾗｰｽｷｬﾝ(120,-3)", "300 ", "無    ", std::string(16, ' ')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.areaCode);
    RegParamRecord r = Record("名前", 8, c.areaCode);
    EXPECT_EQ(RegParamRowTexts(r, c.areaLayout, c.mmPerPixel), c.row);
    // A row must have as many texts as its layout has columns, seven or five, or texts would land
    // under the wrong heading.
    EXPECT_EQ(RegParamColumns(c.areaLayout).size(), c.row.size());
  }
}

TEST(RegParamRecall, ScanTypeAndPresetFromTheRecord) {
  DensityTable table{};
  // The table's densities differ from the record's 120, so the plan shows where its density came
  // from: 120 from the record, 0 from preset 0 in the fallback cases.
  for (int i = 0; i < kPresetCount; ++i) table[i] = {i * 10, i};
  // scanTypes is how many types the scanner offers, and scanType is the index chosen. Preset 7
  // needs index 1 and preset 8 index 2, so preset 8 with two types falls back to index 0. A -1
  // means that nothing is selected.
  struct Case {
    int preset;
    int scanTypes;
    int scanType;
    int densitySelection;
    std::string text;
    int tableEntry;
    int density;
    bool fallback;
  } cases[] = {
      {3, 3, 0, 3, "薄い原稿", 3, 120, false},
      {7, 3, 1, -1, "グレー", 7, 120, false},
      {8, 3, 2, -1, "", 8, 120, false},
      // The scanner lacks the type: black and white with the first preset,
      // and the grey or colour pair of the table stays as it was.
      {7, 1, 0, 0, "新聞", 0, 0, true},
      {8, 2, 0, 0, "新聞", 0, 0, true},
      // A preset index from elsewhere changes nothing but the resolution.
      {42, 3, -1, -1, "", -1, 120, false},
  };
  for (const Case& c : cases) {
    // Preset and type count together name the case: 73 is preset 7 with three types, 71 the same
    // preset with one.
    SCOPED_TRACE(c.preset * 10 + c.scanTypes);
    RecallPlan plan = PlanRecall(Record("x", c.preset), {"150", "300"}, c.scanTypes, table);
    EXPECT_EQ(plan.scanType, c.scanType);
    EXPECT_EQ(plan.densitySelection, c.densitySelection);
    EXPECT_EQ(plan.densityText, c.text);
    EXPECT_EQ(plan.tableEntry, c.tableEntry);
    EXPECT_EQ(plan.density, c.density);
    EXPECT_EQ(plan.fallback, c.fallback);
    // Record stores 300 dpi, the second entry offered, and this holds for the fallback and the
    // foreign preset too.
    EXPECT_EQ(plan.dpiSelection, 1);
  }
}

TEST(RegParamRecall, ResolutionSelectsTheStoredValue) {
  // An exact number wins over a shared beginning, so 120 does not match "1200". For 200 the entry
  // 150 is 50 away and 300 is 100 away, so index 1 is chosen. An empty list gives -1.
  struct Case {
    std::vector<std::string> entries;
    int dpi;
    int selection;
  } cases[] = {
      {{"75", "150", "300", "600"}, 600, 3},
      {{"1200", "120", "60"}, 120, 1},        // not the first entry that begins with it
      {{"75", "150", "300", "600"}, 200, 1},  // no such entry: the nearest
      {{}, 300, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(FindDpiEntry(c.entries, c.dpi), c.selection);
  }
}

// Reads the file itself, past CRegistData. A missing section or key gives an empty string, which
// the delete test uses; a value longer than 255 bytes would be cut.
std::string Profile(const std::string& ini, const char* section, const char* key) {
  char buffer[256] = {};
  GetPrivateProfileString(section, key, "", buffer, sizeof buffer, ini.c_str());
  return buffer;
}

// A preview of half a millimetre a pixel.
std::array<int, 4> HalfMillimetrePixels(const std::array<int, 4>& p) {
  // The result is in tenths of a millimetre, so a pixel counts 5: the edges 10, 20, 110, 220
  // become 50, 100, 550, 1100, which are stored as 50,100 with a width of 500 and a height of
  // 1000.
  return {p[0] * 5, p[1] * 5, p[2] * 5, p[3] * 5};
}

TEST(RegistData, TakesOverTheClassicRecordsOnce) {
  CTempFolder folder;
  RegParamRecord deleted = Record("消えた");
  // Records leaves -1 as it is, so this record stays deleted in the file and must not be imported.
  deleted.slotIndex = -1;
  RegParamRecord interval = Record("間欠", 3);
  interval.adfOn = 0;
  interval.intervalOn = 1;
  WriteBytes(folder.Posix("RegParam.prm"),
             Records({Record("枠", 7, 14), deleted, interval, Record("点", 8, 1)}));
  std::string ini = folder.Win("RegistData.ini");
  CRegistData data(ini);
  std::vector<RegistEntry> entries =
      data.SetUp("", folder.Win("RegParam.prm"), 5, HalfMillimetrePixels);

  // Four records give three entries, numbered without a gap: the record in slot 2 becomes
  // DataEntry2 and the one in slot 3 becomes DataEntry3.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(Profile(ini, "Version", "Version"), "3.0");
  EXPECT_EQ(Profile(ini, "Reference", "EntryNum"), "3");
  EXPECT_EQ(Profile(ini, "Reference", "LastEntry"), "3");
  EXPECT_EQ(Profile(ini, "DataEntry1", "EntryName"), "枠");
  EXPECT_EQ(Profile(ini, "DataEntry1", "ScanMode"), "2");
  EXPECT_EQ(Profile(ini, "DataEntry1", "ScanType"), "1");
  // Millimetres become tenths of a millimetre; preview pixels are scaled first.
  EXPECT_EQ(Profile(ini, "DataEntry1", "ScanRect1"), "100,200,1000,2000,カスタム");
  EXPECT_EQ(Profile(ini, "DataEntry2", "EntryName"), "間欠");
  EXPECT_EQ(Profile(ini, "DataEntry2", "ScanMode"), "1");
  // The interval record takes the count handed to SetUp as its number of scans. Its area code is
  // 0, so no area is stored and the rectangle count is -1.
  EXPECT_EQ(Profile(ini, "DataEntry2", "ScanNum"), "5");
  EXPECT_EQ(Profile(ini, "DataEntry2", "ScanRectNum"), "-1");
  EXPECT_EQ(Profile(ini, "DataEntry3", "ScanType"), "2");
  EXPECT_EQ(Profile(ini, "DataEntry3", "ScanRect1"), "50,100,500,1000,カスタム");

  // Loaded again, the same entries; set up again, nothing is imported twice.
  std::vector<RegistEntry> again =
      CRegistData(ini).SetUp("", folder.Win("RegParam.prm"), 5, HalfMillimetrePixels);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].entryName, "枠");
  EXPECT_EQ(again[0].entryNumber, 1);
  // In memory an area is four edges, in the file it is left, top, width and height, so the stored
  // 100,200,1000,2000 loads as 100, 200, 1100, 2200.
  EXPECT_EQ(again[0].areaRects[0], (std::array<int, 4>{100, 200, 1100, 2200}));
  EXPECT_EQ(again[0].areaNames[0], "カスタム");
  EXPECT_EQ(again[2].entryNumber, 3);
  EXPECT_EQ(Profile(ini, "Reference", "EntryNum"), "3");
}

TEST(RegistData, StoreAndDeleteKeepNumbersUnique) {
  CTempFolder folder;
  std::string ini = folder.Win("RegistData.ini");
  CRegistData data(ini);
  data.SetUp("", "", 1, HalfMillimetrePixels);
  for (const char* name : {"a", "b", "c"}) {
    RegistEntry e;
    e.entryName = name;
    data.Store(e);
  }
  // Removing the middle entry leaves a gap in the numbers, which the next store must not fill.
  data.Delete(2);
  EXPECT_EQ(Profile(ini, "Reference", "EntryNum"), "2");
  EXPECT_EQ(Profile(ini, "DataEntry2", "EntryName"), "");

  RegistEntry d;
  d.entryName = "d";
  // Zero rectangles stand for the whole glass: the entry loads with the name 原稿台 and no rectangle.
  d.rectNum = 0;
  EXPECT_EQ(data.Store(d), 4);
  // EntryNum counts the entries, so it is 3 although the highest number is now 4.
  EXPECT_EQ(Profile(ini, "Reference", "EntryNum"), "3");

  // An existing name is rewritten in its own section.
  RegistEntry a;
  a.entryName = "a";
  a.entryDpi = 600;
  a.rectNum = 1;
  a.areaRects.push_back({10, 20, 110, 220});
  a.areaNames.push_back("枠");
  // The name decides whether an entry is new: "a" keeps number 1 and the count stays at 3.
  EXPECT_EQ(data.Store(a), 1);
  EXPECT_EQ(Profile(ini, "Reference", "EntryNum"), "3");
  EXPECT_EQ(Profile(ini, "DataEntry1", "DPI"), "600");
  EXPECT_EQ(Profile(ini, "DataEntry1", "ScanRect1"), "10,20,100,200,枠");

  std::vector<RegistEntry> loaded = data.Load();
  ASSERT_EQ(loaded.size(), 3u);
  // Entries load in number order, 1, 3 and 4, so "d" is last.
  EXPECT_EQ(loaded[2].entryName, "d");
  EXPECT_EQ(loaded[2].areaNames, (std::vector<std::string>{"原稿台"}));
  EXPECT_TRUE(loaded[2].areaRects.empty());

  // Another version lists nothing.
  WritePrivateProfileString("Version", "Version", "2.0", ini.c_str());
  EXPECT_TRUE(data.Load().empty());
}

TEST(RegistData, CountsAndSizesFromTheFileAreBoundedToWhatItHolds) {
  CTempFolder folder;
  const std::string ini = folder.Win("RegistData.ini");
  // The file holds two entries whatever EntryNum claims. A count of zero or less lists nothing and
  // one that is too large lists two. After one store a plausible 0 becomes 1, while the impossible
  // counts are replaced by what is really there, 2 + 1 = 3.
  const struct {
    const char* entryNum;
    size_t listed;
    const char* countAfter;  // a count outside what the file holds is not taken
  } counts[] = {{"-2000", 0, "3"},
                {"0", 0, "1"},
                {"2000000000", 2, "3"},
                {"99999999999999999999", 2, "3"},
                {"2", 2, "3"}};
  for (const auto& c : counts) {
    // LastEntry is the largest int, so adding one to it would overflow. Of the areas only
    // ScanRect1 may load: the second has a left edge that overflows when the width is added, the
    // third has too few numbers and the fourth ends in "8x". Noudo is 2 to the power of 32 plus 42
    // and must not wrap round to 42.
    const std::string text = std::string("[Version]\r\nVersion=3.0\r\n[Reference]\r\nEntryNum=") +
                             c.entryNum +
                             "\r\nLastEntry=2147483647\r\n"
                             "[DataEntry1]\r\nEntryName=a\r\nScanRectNum=2000000000\r\n"
                             "ScanRect1=10,20,100,200,枠\r\nScanRect2=2147483647,0,10,10,大\r\n"
                             "ScanRect3=1,2,3\r\nScanRect4=5,6,7,8x\r\n"
                             "[DataEntry2]\r\nEntryName=b\r\nDPI=99999999999\r\nNoudoIndex=-7\r\n"
                             "Noudo=4294967338\r\nScanRectNum=-5\r\n";
    WriteBytes(folder.Posix("RegistData.ini"),
               std::vector<unsigned char>(text.begin(), text.end()));
    std::vector<RegistEntry> entries = CRegistData(ini).Load();
    // This has to stop the test on a mismatch, since entries[0] and entries[1] are read next.
    ASSERT_EQ(entries.size(), c.listed) << c.entryNum;
    if (c.listed > 0) {
      EXPECT_EQ(entries[0].areaRects, (std::vector<std::array<int, 4>>{{10, 20, 110, 220}}));
      // Values out of range load as defaults, not as the nearest limit: the huge DPI becomes 400
      // and the preset of -7 becomes 6.
      EXPECT_EQ(entries[1].entryDpi, 400);
      EXPECT_EQ(entries[1].entryPreset, 6);
      EXPECT_EQ(entries[1].entryDensity, 0);
      EXPECT_EQ(entries[1].rectNum, -1);
    }

    // A new entry gets the number after the highest the file holds, and the
    // count follows what the file holds.
    RegistEntry e;
    e.entryName = "c";
    // The number follows the highest section present, 2, and not LastEntry, which the store then
    // corrects to 3.
    EXPECT_EQ(CRegistData(ini).Store(e), 3) << c.entryNum;
    EXPECT_EQ(Profile(ini, "Reference", "LastEntry"), "3");
    EXPECT_EQ(Profile(ini, "Reference", "EntryNum"), c.countAfter) << c.entryNum;
  }
}

TEST(RegistData, AClassicFileOfThousandsOfRecordsIsTakenOverInOnePass) {
  CTempFolder folder;
  std::vector<RegParamRecord> records;
  for (int i = 0; i < 3000; ++i) {
    // The names differ so that no record replaces another, i % 9 runs through presets 0 to 8, and
    // area code 14 marks the edges as millimetres.
    RegParamRecord r = Record("設定" + std::to_string(i), i % 9, 14);
    if (i == 7)
      for (int k = 0; k < 4; ++k) r.areaRect[k] = 2147483647;  // would overflow as tenths
    records.push_back(r);
  }
  WriteBytes(folder.Posix("RegParam.prm"), Records(records));
  const std::string ini = folder.Win("RegistData.ini");
  std::vector<RegistEntry> entries =
      CRegistData(ini).SetUp("", folder.Win("RegParam.prm"), 5, HalfMillimetrePixels);
  ASSERT_EQ(entries.size(), 3000u);
  EXPECT_EQ(Profile(ini, "Reference", "EntryNum"), "3000");
  EXPECT_EQ(Profile(ini, "Reference", "LastEntry"), "3000");
  EXPECT_EQ(Profile(ini, "DataEntry3000", "EntryName"), "設定2999");
  // Entries count from 1, so record 7 is DataEntry8. Its edges cannot be turned into tenths, so
  // the entry is kept without an area, and the next one still gets its own.
  EXPECT_EQ(Profile(ini, "DataEntry8", "ScanRectNum"), "-1");
  EXPECT_EQ(Profile(ini, "DataEntry9", "ScanRect1"), "100,200,1000,2000,カスタム");
  // A fresh object must read back all the entries, so the limit on the count may not cut a genuine
  // file of this size.
  EXPECT_EQ(CRegistData(ini).Load().size(), 3000u);
}

}  // namespace
