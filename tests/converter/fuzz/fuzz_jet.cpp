// One libFuzzer entry for the reader of the older desktops' Jet files. The
// first byte picks the file: a database of both versions made at the start
// (tables over several pages, texts, long values) changed at the places and
// by the bits the rest of the input names, three bytes a change; or, with
// its second bit set, the rest of the input as the whole file. Every table
// is read; a row is as wide as its table, and what was counted as damaged
// is no more than the file can hold.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/jet/jet_file.h"
#include "tests/converter/jet_writer.h"
#include "tests/support/fuzz_files.h"

namespace {

using quillary::testing::CJetWriter;
using quillary::testing::JetBytes;
using quillary::testing::JetType;
using quillary::testing::JetVersion;

using quillary::fuzz::Folder;
using quillary::fuzz::WindowsPath;

std::vector<unsigned char> MakeDatabase(JetVersion version) {
  CJetWriter w(version);
  // A table's reference lasts until the next table is added.
  auto& items = w.AddTable("ItemMST", {{"ItemNo", JetType::Long},
                                       {"Title", JetType::Text},
                                       {"PageNo", JetType::Int},
                                       {"Hit", JetType::Bool},
                                       {"ItemDateTime", JetType::Date}});
  for (int i = 0; i < 60; ++i)
    items.rows.push_back({int64_t{i}, std::string("doc") + std::to_string(i), int64_t{i % 7},
                          int64_t{i % 2}, 39000.5 + i});
  auto& texts = w.AddTable(
      "TextMST",
      {{"ItemNo", JetType::Long}, {"TextData", JetType::LongBinary}, {"Note", JetType::Memo}});
  for (int i = 0; i < 60; ++i)
    texts.rows.push_back(
        {int64_t{i}, JetBytes(40 + i, static_cast<unsigned char>(i)), std::string("note")});
  w.AddTable("Empty", {{"A", JetType::Long}});
  const std::string path = Folder() + "/seed.mdb";
  w.Write(path);
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

const std::vector<unsigned char>& Seed(bool jet3) {
  static const std::vector<unsigned char> seeds[2] = {MakeDatabase(JetVersion::Jet4),
                                                      MakeDatabase(JetVersion::Jet3)};
  return seeds[jet3 ? 1 : 0];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Seed(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool jet3 = data[0] & 1;
  const bool whole = data[0] & 2;
  std::vector<unsigned char> bytes;
  if (whole) {
    bytes.assign(data + 1, data + size);
  } else {
    bytes = Seed(jet3);
    for (std::size_t i = 1; i + 3 <= size; i += 3) {
      const std::size_t at = ((data[i] | data[i + 1] << 8) * bytes.size()) >> 16;
      bytes[at] ^= data[i + 2];
    }
  }
  const std::string posix = quillary::fuzz::WriteInput("file.mdb", bytes.data(), bytes.size());
  std::string error;
  auto db = platform::jet::CJetFile::Open(WindowsPath(posix), error);
  if (!db) return 0;
  for (const std::string& name : db->Tables()) {
    platform::jet::JetTableData table;
    if (!db->ReadTable(name, table, error)) continue;
    if (table.types.size() != table.columns.size()) __builtin_trap();
    for (const auto& row : table.rows)
      if (row.size() != table.columns.size()) __builtin_trap();
    if (table.unreadPages > bytes.size()) __builtin_trap();
  }
  return 0;
}
