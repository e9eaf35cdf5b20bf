/*
 * Turns the Exif data of a JPEG photograph into a block of Japanese text lines. The ReadExif
 * functions each fetch one tag through an imaging control and check its type; CPhotoInfoLines
 * calls them for the lines whose flags are set and writes "－" where a value is missing. The flags
 * are shared state, so MakeImportPhotoInfoText sets them, builds the text and clears them again.
 * HasExifBlock stands apart and looks at the first bytes of the file itself.
 */
#include "docfiles/photo_info.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/sjis_scan.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/exif.h"
#include "platform/text/cp932.h"

namespace {

bool EndsWith(const std::string& text, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// Appends one UTF-16 code unit sequence's UTF-8 form.
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+3042 gives 0xE3 (0xE0 | 3), 0x81 (0x80 | 1) and 0x82
    // (0x80 | 2).
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // vsnprintf cuts the result at 511 bytes and still ends it with a zero. Texts taken from the
  // file are joined with + instead, so a long user comment isn't cut here.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

// One selection for the whole process, with all flags 0 until something is chosen. Writing through
// the reference changes what later BuildPhotoInfoText calls print.
PhotoInfoFieldSelection& ThePhotoInfoFieldSelection() {
  static PhotoInfoFieldSelection selection;
  return selection;
}

void ClearFrameImportState() { ThePhotoInfoFieldSelection() = {}; }

void SelectImportPhotoInfoFields() {
  PhotoInfoFieldSelection& s = ThePhotoInfoFieldSelection();
  for (int i = 0; i < 35; ++i) s.flags[i] = 1;
  // Lines 10 (change date), 22 (Exif version), 28 (FlashPix version),
  // 29 (colour space), 34 (file source) and 35 (scene type) stay off.
  for (int line : {10, 22, 28, 29, 34, 35}) s.flags[line - 1] = 0;
}

// Tests the name's ending before opening the file, then works on the first 20 bytes: "Exif" with
// two zeros at 6, the byte-order mark at 12 and the offset of the first directory at 16.
int HasExifBlock(const std::string& fileName) {
  if (!EndsWith(fileName, ".JPG") && !EndsWith(fileName, ".jpg") && !EndsWith(fileName, ".JPEG") &&
      !EndsWith(fileName, ".jpeg")) {
    return -100;
  }
  HANDLE file = CreateFile(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -102;
  DWORD high = 0;
  // A low half equal to INVALID_FILE_SIZE can also belong to a real size, so the last error
  // decides whether the call failed.
  if (GetFileSize(file, &high) == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    CloseHandle(file);
    return -102;
  }
  // The zeros matter for a short file: bytes that ReadFile doesn't fill stay 0, so the "Exif"
  // comparison fails and the answer is -100.
  unsigned char head[20] = {};
  DWORD read = 0;
  ReadFile(file, head, sizeof head, &read, nullptr);
  CloseHandle(file);
  if (std::memcmp(head + 6, "Exif\0\0", 6) != 0) return -100;
  const bool intel = head[12] == 'I' && head[13] == 'I';
  const bool motorola = head[12] == 'M' && head[13] == 'M';
  if (!intel && !motorola) return -101;
  // The offset is put together in the file's own byte order: 08 00 00 00 after "II" and 00 00 00
  // 08 after "MM" both give 8. The top byte is made unsigned first, because 128 or more shifted by
  // 24 would not fit a signed int.
  const std::uint32_t offset =
      intel ? head[16] | (head[17] << 8) | (head[18] << 16) | (std::uint32_t{head[19]} << 24)
            : (std::uint32_t{head[16]} << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
  return offset != 0 ? 1 : -100;
}

// Returns 1 for a non-empty text tag. The text is cut at its first zero byte, so it can still come
// out empty with a result of 1; StringLine tests for that.
int ReadExifString(CLead& control, const std::string& fileName, int field, std::string& text) {
  text.clear();
  const auto value = control.ReadFileTag(fileName.c_str(), 0, static_cast<short>(field));
  if (value.kind != platform::imaging::TagValue::Text || value.text.empty()) return 0;
  text = value.text.substr(0, value.text.find('\0'));
  return 1;
}

// `count` counts 32-bit numbers, not fractions: a fraction takes two, numerator then denominator,
// so callers here pass 2. When the tag holds fewer, nothing is copied and `values` is left as it
// was.
int ReadExifRational(CLead& control, const std::string& fileName, int field, std::int32_t* values,
                     int count) {
  const auto value = control.ReadFileTag(fileName.c_str(), 0, static_cast<short>(field));
  if (value.kind != platform::imaging::TagValue::Rationals ||
      value.values.size() < static_cast<std::size_t>(count)) {
    return 0;
  }
  for (int i = 0; i < count; ++i) values[i] = value.values[i];
  return 1;
}

int ReadExifShort(CLead& control, const std::string& fileName, int field, std::int16_t& out) {
  const auto value = control.ReadFileTag(fileName.c_str(), 0, static_cast<short>(field));
  if (value.kind != platform::imaging::TagValue::Short) return 0;
  out = value.shortValue;
  return 1;
}

// The value starts with eight bytes that name the character code; the text follows. Returns 0 with
// `text` untouched when the tag holds nothing, and 1 with an empty text when nothing follows the
// prefix or its first letter isn't A, J or U.
int ReadExifUserComment(CLead& control, const std::string& fileName, int field, std::string& text) {
  const auto value = control.ReadFileTag(fileName.c_str(), 0, static_cast<short>(field));
  std::vector<std::uint8_t> bytes = value.bytes;
  if (bytes.empty() && value.kind == platform::imaging::TagValue::Text) {
    bytes.assign(value.text.begin(), value.text.end());
  }
  if (bytes.empty()) return 0;
  text.clear();
  if (bytes.size() <= 8) return 1;
  if (bytes[0] == 'A' || bytes[0] == 'J') {
    text.assign(bytes.begin() + 8, bytes.end());
  } else if (bytes[0] == 'U') {
    std::string utf8;
    // Two bytes form one unit, low byte first. A single odd byte at the end is left out, and a
    // zero unit ends the text.
    for (std::size_t i = 8; i + 1 < bytes.size(); i += 2) {
      std::uint32_t c = bytes[i] | (bytes[i + 1] << 8);
      if (c == 0) break;
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
        const std::uint32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
        // skips the second unit, which is already used.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
      AppendUtf8(utf8, c);
    }
    text = platform::text::ToCp932Lossy(utf8);
  }
  text = text.substr(0, text.find('\0'));
  return 1;
}

// Looks up the wording of a coded tag value. False for a pair that isn't in the table or a buffer
// too small for the text and its closing zero; the buffer is then left untouched.
bool ExifValueText(int field, int value, char* buffer, std::size_t size) {
  struct Entry {
    int field;
    int value;
    const char* text;
  };
  static const Entry kEntries[] = {
      {0x1E, 0, "不明"},
      {0x1E, 1, "平均"},
      {0x1E, 2, "中央重点"},
      {0x1E, 3, "スポット"},
      {0x1E, 4, "マルチスポット"},
      {0x1E, 5, "分割測光"},
      {0x1E, 6, "部分測光"},
      {0x1E, 255, "その他"},
      {0x1F, 0, "不明"},
      {0x1F, 1, "昼光"},
      {0x1F, 2, "蛍光灯"},
      {0x1F, 3, "白熱電球"},
      {0x1F, 10, "フラッシュ"},
      {0x1F, 17, "標準光A"},
      {0x1F, 18, "標準光B"},
      {0x1F, 19, "標準光C"},
      {0x1F, 20, "D55"},
      {0x1F, 21, "D65"},
      {0x1F, 22, "D75"},
      {0x1F, 255, "その他"},
      {0x20, 0, "OFF"},
      {0x20, 1, "発光（反射光検出機構なし）"},
      {0x20, 5, "発光したが反射光は検出されず"},
      {0x20, 7, "発光して反射光検出あり"},
      {0xA0, 0, "未定義"},
      {0xA0, 1, "マニュアル設定"},
      {0xA0, 2, "通常のプログラムAE"},
      {0xA0, 3, "絞り優先"},
      {0xA0, 4, "シャッター速度優先未定義"},
      {0xA0, 5, "低速プログラム"},
      {0xA0, 6, "高速プログラム"},
      {0xA0, 7, "ポートレートモード"},
      {0xA0, 8, "風景モード"},
      {0xAB, 1, "未定義"},
      {0xAB, 2, "単板カラーセンサ"},
      {0xAB, 3, "２板カラーセンサ"},
      {0xAB, 4, "３板カラーセンサ"},
      {0xAB, 5, "色順次カラーセンサ"},
      {0xAB, 7, "３線リニアセンサ"},
      {0xAB, 8, "色順次リニアセンサ"},
  };
  for (const Entry& e : kEntries) {
    if (e.field != field || e.value != value) continue;
    const std::size_t n = std::strlen(e.text);
    if (n + 1 > size) return false;
    std::memcpy(buffer, e.text, n + 1);
    return true;
  }
  return false;
}

std::string ShutterSpeedText(double apexValue) {
  // The exposure lasts 1 / 2^v seconds. Fractions of a second are shown as
  // "1/n", a second or more in whole seconds; a value whose n does not fit
  // the 16 bits the line has always shown, or that is no number, is unknown.
  constexpr double kLargest = 32767.0;
  if (!std::isfinite(apexValue)) return "－";
  if (apexValue > 0) {
    // Rounded down: 7 gives "1/128", and 6.9 gives 119.4 and so "1/119".
    const double n = std::floor(std::pow(2.0, apexValue));
    // 15 gives 32768, one above the limit, and so "－". The test has to come before the cast, since
    // converting a double too large for int is undefined.
    if (!(n <= kLargest)) return "－";
    return Format("1/%d 秒", static_cast<int>(n));
  }
  // 0 gives 1 second and -2 gives 4 seconds; -1.5 gives 2.83, rounded to 3.
  const double seconds = std::round(std::pow(2.0, -apexValue));
  if (!(seconds <= kLargest)) return "－";
  return Format("%d 秒", static_cast<int>(seconds));
}

namespace {

// The lines of the photo information, one per chosen field, with the
// reading rules they share.
class CPhotoInfoLines {
 public:
  // Keeps a reference to the path, so the caller's string must outlive the object.
  explicit CPhotoInfoLines(const std::string& path) : m_path(path) {}

  // One call per object: the lines collect in m_out, and a second call would add them again.
  std::string Build() {
    const PhotoInfoFieldSelection& s = ThePhotoInfoFieldSelection();
    for (int i = 1; i <= 35; ++i) {
      if (!s.flags[i - 1]) continue;
      if (i < 12) {
        FileAndCameraLine(i);
      } else {
        ExposureLine(i);
      }
    }
    return m_out;
  }

 private:
  void Line(const std::string& text) { m_out += text + "\r\n"; }
  void StringLine(const char* label, int field) {
    std::string value;
    if (ReadExifString(m_lead, m_path, field, value) && !value.empty()) {
      Line(std::string(label) + value);
    } else {
      Line(std::string(label) + "－");
    }
  }
  // Reads a rational; false when missing or with a zero denominator.
  bool Rational(int field, std::int32_t& num, std::int32_t& den) {
    std::int32_t v[2] = {};
    // The denominator is tested here so that UnsignedValue and SignedValue can divide without a
    // test of their own. On false, num and den keep their values.
    if (!ReadExifRational(m_lead, m_path, field, v, 2) || v[1] == 0) return false;
    num = v[0];
    den = v[1];
    return true;
  }
  // The numbers are held as signed ones; the casts read the same 32 bits as unsigned, so a stored
  // 0xFFFFFFFF counts as 4294967295 and not as -1.
  bool UnsignedValue(int field, double& value) {
    std::int32_t n = 0, d = 0;
    if (!Rational(field, n, d)) return false;
    value = static_cast<double>(static_cast<std::uint32_t>(n)) / static_cast<std::uint32_t>(d);
    return true;
  }
  bool SignedValue(int field, double& value) {
    std::int32_t n = 0, d = 0;
    if (!Rational(field, n, d)) return false;
    value = static_cast<double>(n) / d;
    return true;
  }
  // Needs both a short value and a wording for it: a code that isn't in the table is shown as "－",
  // just like a missing tag.
  void CodedLine(const char* label, int field) {
    std::int16_t v = 0;
    char text[128];
    if (ReadExifShort(m_lead, m_path, field, v) && ExifValueText(field, v, text, sizeof text)) {
      Line(std::string(label) + text);
    } else {
      Line(std::string(label) + "－");
    }
  }

  // Fields 1 to 11: the file, the picture's size and the camera's texts.
  void FileAndCameraLine(int i) {
    CLead& c = m_lead;
    const std::string& path = m_path;
    switch (i) {
      case 1: {
        const std::string name = common::FileNameOfPath(path);
        Line("【名称】\t\t：" + (name.empty() ? std::string("－") : name));
        break;
      }
      case 2: {
        // File size, width and height come from the information the control last read, not from
        // m_path, so GetFileInfo has to be called for the same file first.
        const int size = c.GetInfoFileSize();
        Line(size != 0 ? Format("【ﾌｧｲﾙｻｲｽﾞ】\t\t：%d bytes", size) : "【ﾌｧｲﾙｻｲｽﾞ】\t\t：－");
        break;
      }
      case 3: {
        const float w = c.GetInfoWidth(), h = c.GetInfoHeight();
        Line(w >= 1 && h >= 1 ? Format("【画像ｻｲｽﾞ】\t\t：(w)%5.0f×(h)%5.0f", w, h)
                              : "【画像ｻｲｽﾞ】\t\t：(w)－×(h)－");
        break;
      }
      case 4:
        StringLine("【解説】\t\t：", 3);
        break;
      case 5:
        StringLine("【ﾒｰｶｰ名】\t\t：", 5);
        break;
      case 6:
        StringLine("【機種名】\t\t：", 6);
        break;
      case 7:
        StringLine("【ｿﾌﾄｳｪｱ】\t\t：", 9);
        break;
      case 8:
        StringLine("【生成日時】\t\t：", 0x16);
        break;
      case 9:
        StringLine("【ﾃﾞｼﾞﾀﾙ化日時】\t：", 0x17);
        break;
      case 10:
        StringLine("【変更日時】\t\t：", 2);
        break;
      case 11:
        StringLine("【著作権】\t\t：", 1);
        break;
    }
  }

  // Fields 12 to 35: exposure, lens and the fixed values.
  void ExposureLine(int i) {
    CLead& c = m_lead;
    const std::string& path = m_path;
    double v = 0;
    std::int32_t n = 0, d = 0;
    switch (i) {
      case 12:
        Line(Rational(0x22, n, d) ? Format("【露出時間】\t\t：%d/%d 秒", n, d)
                                  : "【露出時間】\t\t：－");
        break;
      case 13:
        // Read as signed, because exposures longer than a second have a negative value: -2 stands
        // for 4 seconds.
        Line(SignedValue(0x18, v) ? "【ｼｬｯﾀｰｽﾋﾟｰﾄﾞ】\t\t：" + ShutterSpeedText(v)
                                  : "【ｼｬｯﾀｰｽﾋﾟｰﾄﾞ】\t\t：－");
        break;
      case 14:
        // The tag holds the APEX value v, and the f-number is the square root of 2^v: 4 gives F4.0
        // and 5 gives F5.7.
        Line(UnsignedValue(0x19, v)
                 ? Format("【ﾚﾝｽﾞ絞り値】\t\t：F%3.1f", std::sqrt(std::pow(2.0, v)))
                 : "【ﾚﾝｽﾞ絞り値】\t\t：－");
        break;
      case 15:
        Line(SignedValue(0x1A, v) ? Format("【対象物の明るさ】\t：%3.1f BV", v)
                                  : "【対象物の明るさ】\t：－");
        break;
      case 16:
        Line(SignedValue(0x1B, v) ? Format("【露光補正量】\t\t：%3.1f EV", v)
                                  : "【露光補正量】\t\t：－");
        break;
      case 17:
        Line(UnsignedValue(0x23, v) ? Format("【ﾚﾝｽﾞF値】\t\t：F%3.1f", v) : "【ﾚﾝｽﾞF値】\t\t：－");
        break;
      case 18:
        Line(UnsignedValue(0x1C, v)
                 ? Format("【ﾚﾝｽﾞ開放最大F値】\t：F%3.1f", std::sqrt(std::pow(2.0, v)))
                 : "【ﾚﾝｽﾞ開放最大F値】\t：－");
        break;
      case 19:
        Line(UnsignedValue(0x1D, v) ? Format("【被写体までの距離】\t：%6.1f m",
                                             static_cast<double>(static_cast<float>(v)))
                                    : "【被写体までの距離】\t：－");
        break;
      case 20:
        CodedLine("【露光制御ﾓｰﾄﾞ】\t\t：", 0xA0);
        break;
      case 21: {
        std::int16_t iso = 0;
        Line(ReadExifShort(c, path, 0xA2, iso) && iso != 0 ? Format("【CCD感度】\t\t：%d", iso)
                                                           : "【CCD感度】\t\t：－");
        break;
      }
      case 22:
        Line("【Exifﾊﾞｰｼﾞｮﾝ】\t\t：0200");
        break;
      case 23:
        CodedLine("【自動露出の測光ﾓｰﾄﾞ】\t：", 0x1E);
        break;
      case 24:
        CodedLine("【光源】\t\t：", 0x1F);
        break;
      case 25:
        CodedLine("【ﾌﾗｯｼｭの発光状態】\t：", 0x20);
        break;
      case 26:
        Line(UnsignedValue(0x21, v) ? Format("【ﾚﾝｽﾞの焦点距離】\t：%5.2f mm", v)
                                    : "【ﾚﾝｽﾞの焦点距離】\t：－");
        break;
      case 27: {
        std::string comment;
        Line(ReadExifUserComment(c, path, 0x25, comment) && !comment.empty()
                 ? "【ﾕｰｻﾞｰｺﾒﾝﾄ】\t\t：" + comment
                 : std::string("【ﾕｰｻﾞｰｺﾒﾝﾄ】\t\t：－"));
        break;
      }
      case 28:
        Line("【ﾌﾗｯｼｭﾋﾟｯｸｽﾊﾞｰｼﾞｮﾝ】\t：0100");
        break;
      case 29:
        Line("【色空間】\t\t：sRGB");
        break;
      case 30:
        StringLine("【音声ﾌｧｲﾙ名】\t\t：", 0xA4);
        break;
      case 31: {
        std::int32_t w[2] = {}, h[2] = {};
        // Both fractions must be readable with a denominator other than 0, or the whole line shows
        // "－". They are printed as fractions and not divided.
        const bool ok = ReadExifRational(c, path, 0xA7, w, 2) &&
                        ReadExifRational(c, path, 0xA8, h, 2) && w[1] != 0 && h[1] != 0;
        Line(ok ? Format("【CCD位置の画像密度】\t：(w)%d/%d (h)%d/%d", w[0], w[1], h[0], h[1])
                : "【CCD位置の画像密度】\t：－");
        break;
      }
      case 32:
        Line(UnsignedValue(0xAA, v) ? Format("【露出ｲﾝﾃﾞｯｸｽ】\t\t：%f", v)
                                    : "【露出ｲﾝﾃﾞｯｸｽ】\t\t：－");
        break;
      case 33:
        CodedLine("【ｲﾒｰｼﾞｾﾝｻ形式】\t：", 0xAB);
        break;
      case 34:
        Line("【ﾌｧｲﾙｿｰｽ】\t\t：デジタルスチルカメラ");
        break;
      case 35:
        Line("【ｼｰﾝﾀｲﾌﾟ】\t\t：直接撮影");
        break;
    }
  }

  CLead& m_lead = theImagingCtrl;
  const std::string& m_path;
  std::string m_out;
};

}  // namespace

std::string BuildPhotoInfoText(const std::string& path) { return CPhotoInfoLines(path).Build(); }

std::string MakeImportPhotoInfoText(const std::string& path) {
  // An exception here doesn't stop the text from being built; the tag lines read the file by its
  // name on their own.
  try {
    theImagingCtrl.GetFileInfo(path.c_str(), 1, 0);
  } catch (...) {
  }
  SelectImportPhotoInfoFields();
  std::string text = BuildPhotoInfoText(path);
  // Clears the whole selection instead of restoring an earlier one, so a caller that had its own
  // must set it again.
  ClearFrameImportState();
  return text;
}
