// "RegParam.prm": the classic scan dialog's saved scan settings, a flat
// array of 92-byte records with no header. Deleted records keep their place
// with slot -1 and are reused by the next add, so a record's index never
// changes while it lives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/handles.h"

namespace scanner {

constexpr int kRegParamRecordSize = 92;
constexpr int kRegParamNameMax = 45;
// What every record primitive returns while the file is not usable.
constexpr int kRegParamUnusable = -100;

// Area codes: how a record's rectangle is to be read.
constexpr int kAreaNone = 0;
constexpr int kAreaPreviewPixels = 1;
constexpr int kAreaSizeFirst = 10;  // 10 + area-size selection (10 to 14)
constexpr int kAreaCustom = 14;

struct RegParamRecord {
  std::string settingName;  // CP932, at most 45 bytes
  int16_t density = 0;
  int16_t contrast = 0;
  int16_t dpi = 0;
  int8_t adfOn = 0;
  int8_t intervalOn = 0;
  int8_t areaCode = 0;
  int32_t areaRect[4] = {};  // left, top, right, bottom
  int32_t slotIndex = -1;
  int32_t presetIndex = 0;

  std::array<unsigned char, kRegParamRecordSize> Pack() const;
  static RegParamRecord Unpack(const unsigned char* bytes);
};

// What opening the file found.
struct RegParamOpenResult {
  bool usable = false;
  // The length was not a multiple of 92: the broken tail was cut off after
  // the whole file had been copied to `copyPath` (empty when that copy
  // failed, in which case nothing was cut).
  bool damaged = false;
  std::string copyPath;
  int keptRecords = 0;
};

class CRegParamFile {
 public:
  CRegParamFile() = default;
  ~CRegParamFile();
  CRegParamFile(const CRegParamFile&) = delete;
  CRegParamFile& operator=(const CRegParamFile&) = delete;

  // Opens (or creates) the file at a Windows path. A damaged file keeps its
  // whole records; its full former content is kept beside it first.
  RegParamOpenResult Open(const std::string& path);
  void Close();
  bool Usable() const { return m_file != INVALID_HANDLE_VALUE; }
  int RecordCount() const;

  // The record's slot (-1 for a deleted or missing one), or -100.
  int ReadRecord(int i, RegParamRecord& out) const;
  // Writes at i, or appends when i < 0 or lies beyond the end; returns the
  // slot written (also stored in rec.slotIndex), or -100.
  int WriteRecord(int i, RegParamRecord& rec);
  // i, or -1 when there is no such record, or -100.
  int MarkDeleted(int i);
  // The first deleted slot, else the record count (an append), or -100.
  int FindFreeSlot() const;
  // Every live record in file order.
  std::vector<RegParamRecord> LiveRecords() const;

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
  std::string m_path;
};

// The name as a record keeps it: at most 45 bytes, never cut inside a
// double-byte character.
std::string CutRecordName(const std::string& name);

// The path beside a damaged file that keeps its former content: the name
// with ".bak", or ".bak2", ".bak3", ... when that is taken.
std::string RegParamBackupPath(const std::string& path);

}  // namespace scanner
