// Memo documents (".QXMEMO"): a Shift-JIS text of "key=value" lines written by
// the outside memo program. The program only reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A date and time as days since 30 December 1899 (fraction = time of day),
// with the validity status a parse leaves behind.
struct MemoDateTime {
  double m_date = 0.0;
  bool m_valid = true;
};

struct MemoRecord {
  MemoRecord();
  ~MemoRecord();

  MemoDateTime m_createTime;
  MemoDateTime m_officialTime;
  MemoDateTime m_modifyTime;
  std::string m_text;  // the memo lines, each followed by CR LF
  std::int32_t m_color = 0;
  std::int32_t m_alert = 0;
};

// Empties the record's text and fills the record from the file (Windows
// path). Fields whose lines are absent keep their values. False when the
// file can't be opened (the text is then empty and nothing else changes).
bool ReadMemoFile(const char* path, MemoRecord& record);

// The same on the file's content.
void ReadMemoText(std::string_view content, MemoRecord& record);

// Parses a date, a time, or a date and a time as the user's Japanese locale
// writes them: "2006/5/12", "2006-05-12 10:23:45", "2006年5月12日 10時23分",
// "10:23", optionally with 午前/午後 or AM/PM. Two-digit years below 30 are
// 20xx, the others 19xx. Surrounding white space is ignored.
bool ParseMemoDateTime(std::string_view text, double& date);
