// The text and annotation rows of a document: one TextMST row with the
// document's extracted text, and one AnnMST row per annotation, each holding
// one annotation line. The line format is shared by every program that draws
// annotations.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/cp932.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"

namespace {

// The columns by ordinal.
enum TextColumn : long { kTextItemNo, kTextDateTime, kTextData };
enum AnnColumn : long { kAnnItemNo, kAnnFlag, kAnnData };

// Fields of an annotation line before the text: the text is field 18.
constexpr int kAnnotationSeparators = 17;
// A face name keeps at most this many bytes (a LOGFONT holds 32 with the NUL).
constexpr size_t kFaceNameBytes = LF_FACESIZE - 1;

std::string ItemSql(const char* format, LONG itemNo) {
  char sql[160];
  std::snprintf(sql, sizeof sql, format, static_cast<int>(itemNo));
  return sql;
}

// The stored text or line: its bytes up to the first NUL (all of them when
// there is none). Null and empty values give an empty text.
std::string BytesUpToNul(const CDbValue& value) {
  if (value.GetKind() != CDbValue::kBytes && value.GetKind() != CDbValue::kText) return {};
  std::string_view bytes = value.Data();
  return std::string(bytes.substr(0, bytes.find('\0')));
}

// The stored form of a text: its bytes and one NUL.
CDbValue BytesWithNul(const std::string& text) {
  std::vector<BYTE> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return CDbValue::Bytes(bytes);
}

// A decimal field as the line's readers have always read it: leading white
// space, an optional sign and the digits that follow; no digits read as 0.
LONG ReadDecimal(const char* field) {
  const char* p = field;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Beyond 32 bits the value stays at the limit.
    if (value > 0x80000000LL) value = 0x80000000LL;
  }
  if (negative) value = -value;
  return static_cast<LONG>(std::clamp<long long>(value, -0x80000000LL, 0x7FFFFFFFLL));
}

// The face name as field 6 holds it. A name with a comma or a double quote
// is enclosed in double quotes, and a double quote inside is doubled; other
// names are written as they are, so every line of older writers still reads.
std::string QuoteFaceName(const char* face) {
  std::string name(face, strnlen(face, LF_FACESIZE));
  if (name.find_first_of(",\"") == std::string::npos) return name;
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

// The face name from field 6: enclosing quotes removed, doubled quotes made
// single, cut to the bytes a LOGFONT holds without splitting a double-byte
// character.
void ReadFaceName(std::string_view field, CHAR (&face)[LF_FACESIZE]) {
  std::string name;
  if (!field.empty() && field.front() == '"') {
    field.remove_prefix(1);
    if (!field.empty() && field.back() == '"') field.remove_suffix(1);
    for (size_t i = 0; i < field.size(); ++i) {
      name += field[i];
      if (field[i] == '"' && i + 1 < field.size() && field[i + 1] == '"') ++i;
    }
  } else {
    name.assign(field);
  }
  size_t length = 0;
  while (length < name.size()) {
    size_t next =
        length + (platform::text::IsLeadByte(static_cast<unsigned char>(name[length])) ? 2 : 1);
    if (next > kFaceNameBytes || next > name.size()) break;
    length = next;
  }
  std::memset(face, 0, LF_FACESIZE);
  std::memcpy(face, name.data(), length);
}

}  // namespace

// ---- TextMST ----

bool CDesktopDb::WriteText(TextRecord& text) {
  if (!BeginOperation()) return false;
  CAdoRecordset rs;
  const std::string sql = ItemSql("SELECT * FROM TextMST WHERE ItemNo = %d", text.ItemNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenDynamic, adLockOptimistic, adCmdText))
    return TakeProviderError();
  if (rs.IsEOF() && (!rs.AddNew() || !rs.SetField(kTextItemNo, CDbValue::Integer(text.ItemNo))))
    return TakeProviderError();
  if (!rs.SetField(kTextDateTime, DateValue(text.TextDateTime))) return TakeProviderError();
  CDbValue data;
  if (!text.TextData.empty()) {
    // A text that ends in a carriage return gets its line feed, in the
    // caller's record too.
    if (text.TextData.back() == '\r') text.TextData += '\n';
    data = BytesWithNul(text.TextData);
  }
  if (!rs.SetField(kTextData, data) || !rs.Update()) return TakeProviderError();
  rs.Close();
  return true;
}

bool CDesktopDb::WriteTexts(std::vector<TextRecord>& texts) {
  if (!BeginOperation()) return false;
  if (texts.empty()) return true;
  return InTransaction([&] {
    for (TextRecord& text : texts)
      if (!WriteText(text)) return false;
    return true;
  });
}

bool CDesktopDb::DeleteText(LONG itemNo) {
  if (!BeginOperation()) return false;
  const std::string sql = ItemSql("DELETE FROM TextMST WHERE ItemNo = %d", itemNo);
  if (!m_mainConnection->Execute(sql.c_str())) return TakeProviderError();
  return true;
}

bool CDesktopDb::ReadText(TextRecord& text, LONG* found) {
  if (!BeginOperation()) return false;
  CAdoRecordset rs;
  const std::string sql = ItemSql("SELECT * FROM TextMST WHERE ItemNo = %d", text.ItemNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  if (rs.IsEOF()) {
    if (found) *found = 0;
    return true;
  }
  CDbValue date, data;
  if (!rs.GetField(kTextDateTime, date) || !rs.GetField(kTextData, data))
    return TakeProviderError();
  text.TextDateTime = DateFromValue(date);
  text.TextData = BytesUpToNul(data);
  if (found) *found = 1;
  rs.Close();
  return true;
}

bool CDesktopDb::HasText(LONG itemNo, LONG* result) {
  if (result) *result = 0;
  if (!BeginOperation()) return false;
  CAdoRecordset rs;
  const std::string sql =
      ItemSql("SELECT ItemNo FROM TextMST WHERE ItemNo = %d AND TextData <> ''", itemNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  if (result) *result = rs.IsEOF() ? 0 : 1;
  rs.Close();
  return true;
}

// ---- AnnMST ----

bool CDesktopDb::WriteAnnotations(const AnnRecord& annotations) {
  if (!BeginOperation()) return false;
  // All of the document's lines or none: one transaction.
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();
  {
    CAdoRecordset rs;
    if (!rs.Open("AnnMST", *m_mainConnection, adOpenDynamic, adLockOptimistic, adCmdTable))
      return AbortTransaction();
    for (const std::string& line : annotations.Lines) {
      if (!rs.AddNew() || !rs.SetField(kAnnItemNo, CDbValue::Integer(annotations.ItemNo)) ||
          !rs.SetField(kAnnFlag, CDbValue::Integer(0)) ||
          !rs.SetField(kAnnData, BytesWithNul(line)) || !rs.Update())
        return AbortTransaction();
    }
  }
  if (!m_mainConnection->CommitTrans()) return AbortTransaction();
  return true;
}

bool CDesktopDb::DeleteAnnotations(LONG itemNo) {
  if (!BeginOperation()) return false;
  const std::string sql = ItemSql("DELETE FROM AnnMST WHERE ItemNo = %d", itemNo);
  if (!m_mainConnection->Execute(sql.c_str())) return TakeProviderError();
  return true;
}

bool CDesktopDb::ReadAnnotations(AnnRecord& annotations) {
  if (!BeginOperation()) return false;
  annotations.Lines.clear();
  CAdoRecordset rs;
  const std::string sql = ItemSql("SELECT * FROM AnnMST WHERE ItemNo = %d", annotations.ItemNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  CDbValue data;
  while (!rs.IsEOF()) {
    if (!rs.GetField(kAnnData, data)) return TakeProviderError();
    if (!data.IsNull() && !data.Data().empty()) annotations.Lines.push_back(BytesUpToNul(data));
    if (!rs.MoveNext()) return TakeProviderError();
  }
  rs.Close();
  return true;
}

// ---- annotation lines ----

bool FormatAnnotationLine(const AnnotationItem& item, std::string& line) {
  line.clear();
  const LOGFONT& font = item.Font;
  char numbers[64];
  auto append = [&](long value) {
    std::snprintf(numbers, sizeof numbers, "%ld,", value);
    line += numbers;
  };
  // The coordinates go out as top, left, bottom, right.
  append(item.Kind);
  append(item.Top);
  append(item.Left);
  append(item.Bottom);
  append(item.Right);
  line += QuoteFaceName(font.lfFaceName);
  line += ',';
  append(item.FontSize);
  append(font.lfWeight);
  append(font.lfItalic);
  append(font.lfUnderline);
  append(font.lfStrikeOut);
  append(font.lfCharSet);
  append(font.lfPitchAndFamily);
  append(static_cast<LONG>(item.Color));
  append(static_cast<LONG>(item.BackColor));
  append(item.Option);
  append(item.LineWidth);
  line += item.Text;
  return true;
}

bool ParseAnnotationLine(const char* line, AnnotationItem& item) {
  item.Font = LOGFONT{};
  if (!line || !*line) return false;

  // Split at the first seventeen commas outside double quotes; the rest of
  // the line is the text, commas and quotes included.
  std::string copy = line;
  std::vector<size_t> starts = {0};
  bool inQuotes = false;
  size_t textStart = std::string::npos;
  for (size_t i = 0; i < copy.size(); ++i) {
    if (copy[i] == '"') {
      inQuotes = !inQuotes;
    } else if (copy[i] == ',' && !inQuotes) {
      copy[i] = '\0';
      if (starts.size() == kAnnotationSeparators) {
        textStart = i + 1;
        break;
      }
      starts.push_back(i + 1);
    }
  }
  if (textStart == std::string::npos) return false;

  auto field = [&](int number) { return copy.c_str() + starts[number - 1]; };
  auto byteField = [&](int number) { return static_cast<BYTE>(ReadDecimal(field(number)) & 0xFF); };
  item.Kind = ReadDecimal(field(1));
  item.Top = ReadDecimal(field(2));
  item.Left = ReadDecimal(field(3));
  item.Bottom = ReadDecimal(field(4));
  item.Right = ReadDecimal(field(5));
  ReadFaceName(field(6), item.Font.lfFaceName);
  item.FontSize = ReadDecimal(field(7));
  item.Font.lfWeight = ReadDecimal(field(8));
  item.Font.lfItalic = byteField(9);
  item.Font.lfUnderline = byteField(10);
  item.Font.lfStrikeOut = byteField(11);
  item.Font.lfCharSet = byteField(12);
  item.Font.lfPitchAndFamily = byteField(13);
  item.Color = static_cast<COLORREF>(ReadDecimal(field(14)));
  item.BackColor = static_cast<COLORREF>(ReadDecimal(field(15)));
  item.Option = ReadDecimal(field(16));
  item.LineWidth = ReadDecimal(field(17));
  item.Text = copy.substr(textStart);

  // The LOGFONT members the line does not carry.
  item.Font.lfEscapement = 0;
  item.Font.lfOrientation = 0;
  item.Font.lfOutPrecision = 3;
  item.Font.lfClipPrecision = 2;
  item.Font.lfQuality = 1;
  return true;
}
