// The texts of the PDF writer's objects.
#include "output/pdf_objects.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "output/output_file.h"
#include "output/pdf_document.h"
#include "output/pdf_page_model.h"
#include "platform/text/cp932.h"
#include "platform/win/winerror.h"

namespace {

// Every Info value is a text string in UTF-16BE with its byte order mark.
// (A language escape after the mark is PDF 1.5 and later: readers of this
// PDF 1.4 file show it as a stray character.)
constexpr const char* kTextStringPrefix = "FEFF";

// The base font names: the Shift-JIS names of the typefaces with every byte
// that is not a printable letter escaped.
constexpr const char* kMinchoName = "#82l#82r#96#BE#92#A9";
constexpr const char* kGothicName = "#82l#82r#83S#83V#83b#83N";

// The objects of one font family all take their name from here, so the Type 0 font, CID font and
// descriptor agree. The vertical face carries the "@" that Windows puts before vertical font
// names.
std::string BaseFontName(PdfTypeface face) {
  switch (face) {
    case PdfTypeface::MinchoHorizontal:
      return kMinchoName;
    case PdfTypeface::MinchoVertical:
      return std::string("@") + kMinchoName;
    case PdfTypeface::Gothic:
      return kGothicName;
    case PdfTypeface::TimesNewRoman:
      return "TimesNewRoman";
    case PdfTypeface::Arial:
      return "Arial";
  }
  return {};
}

// Appends the UTF-16 hex of one code point.
void AppendUnit(std::string& out, unsigned unit) {
  // Four digits and the null. Higher bits are masked away, so the caller must split a code point
  // above 0xFFFF first.
  char hex[5];
  std::snprintf(hex, sizeof hex, "%02X%02X", (unit >> 8) & 0xFF, unit & 0xFF);
  out += hex;
}

// Seconds since 1970-01-01 of a broken-down time read as if it were UTC.
long SecondsOf(const std::tm& t) {
  long y = t.tm_year + 1900;
  const long m = t.tm_mon + 1;
  // January and February count as the end of the preceding year, which puts the leap day last and
  // keeps the month formula below regular.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Days since 1 March: 1 March gives 0 and 29 February gives 337 + 28 = 365.
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.tm_mday - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and the last constant moves day 0 to 1970-01-01. That date has
  // era 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  const long days = era * 146097 + doe - 719468;
  return days * 86400 + t.tm_hour * 3600L + t.tm_min * 60L + t.tm_sec;
}

}  // namespace

std::string ToUtf16HexString(std::string_view cp932) {
  // Metadata is shown, not processed: a byte that is not CP932 becomes U+FFFD
  // rather than losing the whole value.
  auto strict = platform::text::ToUtf8(cp932);
  const std::string utf8 = strict ? *strict : platform::text::ToUtf8Lossy(cp932);
  std::string out;
  out.reserve(cp932.size() * 4);
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // An unexpected lead byte or a sequence cut off at the end keeps these defaults: it yields
    // U+FFFD and uses one byte, so the loop always advances.
    unsigned cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
      len = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      // For example, E5 9B B3 gives 0x5000 | 0x6C0 | 0x33 = 0x56F3.
      cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      len = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < utf8.size()) {
      cp = ((c & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) |
           (utf8[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000) {
      // Beyond the 16-bit range a code point becomes a surrogate pair: U+1F600 leaves 0xF600,
      // which splits into D83D and DE00.
      cp -= 0x10000;
      AppendUnit(out, 0xD800 + (cp >> 10));
      AppendUnit(out, 0xDC00 + (cp & 0x3FF));
    } else {
      AppendUnit(out, cp);
    }
  }
  return out;
}

std::string MakePdfDate() {
  const std::time_t now = std::time(nullptr);
  // The result is copied at once because localtime and gmtime may share one static buffer, and the
  // second call could overwrite the first time.
  const std::tm local = *std::localtime(&now);
  const std::tm utc = *std::gmtime(&now);
  // The offset of the local time in force (summer time included), with its
  // real sign and minutes.
  const long offset = SecondsOf(local) - SecondsOf(utc);
  // The sign is printed separately, so the hours and minutes come from the absolute value: -12600
  // seconds becomes -03'30'.
  const long absolute = std::labs(offset);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', absolute / 3600, absolute % 3600 / 60);
  return text;
}

std::uint32_t CPdfObject::WriteTo(output::COutputFile& file) {
  // Formatting happens at the moment of writing, so values set after the object was created, such
  // as page tree kids or the creation date, are still included. The returned length is what
  // CPdfDocument adds to its running file offset.
  Build();
  if (!file.Write(m_text.data(), m_text.size())) {
    throw CPdfFileException(CPdfFileException::Write, ::GetLastError(), {});
  }
  return GetTextLength();
}

void CPdfObject::Append(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up the argument list, so the writing pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    const std::size_t at = m_text.size();
    // One extra byte takes the null that vsnprintf writes; the second resize removes it, so the
    // next piece joins directly. A zero or negative length leaves the buffer unchanged.
    m_text.resize(at + length + 1);
    std::vsnprintf(m_text.data() + at, length + 1, format, again);
    m_text.resize(at + length);
  }
  va_end(again);
}

// The values are already hexadecimal, so parentheses or backslashes in a title need no escaping. A
// value that was never set is written as the byte order mark alone.
void CPdfInfo::Build() {
  m_text.clear();
  Append(
      "%d 0 obj\r\n<<\n/Creator <%s%s>\r\n/CreationDate (D:%s)\r\n/Producer <%s%s>\r\n/Title "
      "<%s%s>\r\n/Subject <%s%s>\r\n/Author <%s%s>\r\n/Keywords <%s%s>\r\n>>\nendobj\r\n",
      m_number, kTextStringPrefix, m_creator.c_str(), m_creationDate.c_str(), kTextStringPrefix,
      m_producer.c_str(), kTextStringPrefix, m_title.c_str(), kTextStringPrefix, m_subject.c_str(),
      kTextStringPrefix, m_author.c_str(), kTextStringPrefix, m_keywords.c_str());
}

void CPdfProcSet::Build() {
  m_text.clear();
  // One procedure set serves all pages, so an image on a single page adds the image entries for
  // the whole document. The flag must be set before the object is written.
  if (m_imageFlag == 0) {
    Append("%d 0 obj\r\n[ /PDF /Text ]\r\nendobj\r\n", m_number);
  } else {
    Append("%d 0 obj\r\n[ /PDF /Text /ImageB /ImageC ]\r\nendobj\r\n", m_number);
  }
}

void CPdfType0Font::Build() {
  m_text.clear();
  // The 90ms-RKSJ encodings take CP932 codes directly, which is why AddTextBlock can write the
  // text bytes unconverted. The face decides between the horizontal and the vertical form.
  const bool vertical = m_face == PdfTypeface::MinchoVertical;
  Append(
      "%d 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /Type0\r\n/Name /F%d\r\n/BaseFont "
      "/%s\r\n/DescendantFonts [ %d 0 R ]\r\n/Encoding /90ms-RKSJ-%s\r\n>>\r\nendobj\r\n",
      m_number, m_fontIndex, BaseFontName(m_face).c_str(), m_descendant, vertical ? "V" : "H");
}

void CPdfCidFont::Build() {
  m_text.clear();
  // Widths are in thousandths of the font size: 1000 by default, and 500 for CIDs 231 to 389 and
  // for 631. The font name must match the one in the Type 0 font that refers here.
  Append(
      "%d 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /CIDFontType2\r\n/BaseFont /%s\r\n/WinCharSet "
      "128 /FontDescriptor %d 0 R\r\n/CIDSystemInfo\r\n<<\r\n/Registry(Adobe)\r\n/Ordering(Japan1)"
      "\r\n/Supplement 2\r\n>>\r\n/DW 1000\r\n/W [\r\n231 389 500\r\n631 631 500\r\n]\r\n>>\r\n"
      "endobj\r\n",
      m_number, BaseFontName(m_face).c_str(), m_descriptor);
}

void CPdfFontDescriptor::Build() {
  m_text.clear();
  // The vertical Mincho sits 4 units higher; the Gothic has other flags and
  // another Panose classification.
  const bool vertical = m_face == PdfTypeface::MinchoVertical;
  const bool gothic = m_face == PdfTypeface::Gothic;
  const int descent = vertical ? -136 : -140;
  const int ascent = vertical ? 864 : 860;
  // Flags 7 combines fixed pitch, serif and symbolic (1 + 2 + 4); the Gothic's 5 leaves out serif.
  // No font program is embedded, so a reader has to use an installed or substitute font.
  Append(
      "%d 0 obj\r\n<<\r\n/Type /FontDescriptor\r\n/FontName /%s\r\n/Flags %d\r\n/FontBBox [ -250 "
      "%d 600 %d ]\r\n/MissingWidth 500\r\n/StemV 91\r\n/StemH 91\r\n/ItalicAngle 0\r\n/CapHeight "
      "%d\r\n/XHeight %d\r\n/Ascent %d\r\n/Descent %d\r\n/Leading 0\r\n/MaxWidth 1000\r\n/AvgWidth "
      "500\r\n/Style\r\n<< /Panose <%s> >>\r\n>>\r\nendobj\r\n",
      m_number, BaseFontName(m_face).c_str(), gothic ? 5 : 7, descent, ascent, ascent,
      vertical ? 604 : 602, ascent, descent,
      gothic ? "0805020B0609000000000000" : "010502020609000000000000");
}

void CPdfTrueTypeFont::Build() {
  m_text.clear();
  // The index in the name is the one that text blocks select with Tf. WinAnsiEncoding reads one
  // byte per character, unlike the CP932 encodings of the Japanese fonts.
  Append(
      "%d 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /TrueType\r\n/Name /F%d\r\n/BaseFont "
      "/%s\r\n/Encoding /WinAnsiEncoding\r\n>>\r\nendobj\r\n",
      m_number, m_fontIndex, BaseFontName(m_face).c_str());
}

void CPdfCatalog::Build() {
  m_text.clear();
  // The page number here is 0 until the first AddPage sets it; WriteFile returns early for a
  // document without pages, so the 0 is not saved. The dictionary stays open for the text added
  // next.
  Append(
      "%d 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages %d 0 R\r\n/StructTreeRoot %d 0 R\r\n/MarkInfo "
      "<< /Marked true >>\r\n/OpenAction [ %d 0 R /Fit ]\r\n",
      m_number, m_pages, m_structTreeRoot, m_openAction);
  m_text +=
      "/DefaultGray [/CalGray\r\n<<\r\n/WhitePoint [0.9643 1 0.8251 ]\r\n/Gamma 1.9002\r\n>>\r\n]"
      "\r\n/DefaultRGB [/CalRGB\r\n<<\r\n/WhitePoint [0.9643 1 0.8251 ]\r\n/Gamma [1.9002 1.9002 "
      "1.9002 ]\r\n/Matrix [0.5347 0.2919 0.0252 0.3 0.653 0.1177 0.129 0.055 0.6812 ]\r\n>>\r\n]"
      "\r\n>>\r\nendobj\r\n";
}

void CPdfPages::Build() {
  m_text.clear();
  Append("%d 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids [ ", m_number);
  for (const PdfObjectNumber kid : m_kids) Append("%d 0 R ", kid);
  // The tree is flat, with every page a direct kid, so the number of kids is also the page count.
  Append("]\r\n/Count %d\r\n>>\r\nendobj\r\n", static_cast<int>(m_kids.size()));
}

void CPdfPage::AddFontResource(int fontIndex, PdfObjectNumber font) {
  char line[48];
  // The name must equal the one AddTextBlock writes before Tf, because the content stream finds
  // its font through this entry.
  std::snprintf(line, sizeof line, "/F%d %d 0 R\r\n", fontIndex, font);
  m_fontResources.emplace_back(line);
}

void CPdfPage::AddImageResource(int imageIndex, PdfObjectNumber image) {
  char line[48];
  // The same name is used by AddFigure before Do, so both must be given the same image index.
  std::snprintf(line, sizeof line, "/im%d %d 0 R\r\n", imageIndex, image);
  m_imageResources.emplace_back(line);
}

void CPdfPage::Build() {
  // The entries are joined first so that a single format call can place them. A page without
  // images still gets an XObject dictionary, an empty one.
  std::string fonts;
  for (const auto& line : m_fontResources) fonts += line;
  std::string images;
  for (const auto& line : m_imageResources) images += line;
  m_text.clear();
  Append(
      "%d 0 obj\r\n<<\r\n/Type /Page\r\n/Parent %d 0 R\r\n/Resources <<\r\n/Font <<\r\n%s>>\r\n"
      "/XObject <<\r\n%s>>\r\n/ProcSet %d 0 R\r\n>>\r\n/Contents [ %d 0 R ]\r\n/MediaBox [ 0 0 %d "
      "%d ]\r\n/StructParents %d\r\n>>\r\nendobj\r\n",
      m_number, m_parent, fonts.c_str(), images.c_str(), m_procSet, m_contents, m_width, m_height,
      m_structParents);
}

int CPdfContents::AddTextBlock(const PdfTextLine& line) {
  std::string characters;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.text.data());
  std::size_t at = 0;
  char piece[64];
  int scale = 10000;  // the horizontal scaling in force, hundredths of a percent
  // A count of 0 ends the line early. The moves must cover every index reached here, while the
  // scales may be shorter.
  for (std::size_t i = 0; i < line.byteCounts.size() && line.byteCounts[i] != 0; ++i) {
    // TD moves from the start of the previous piece, not from the end of its text. PDF's y axis
    // points up, so a positive moveY goes down: 12 and 3 give "12 -3 TD".
    std::snprintf(piece, sizeof piece, "%d %d TD\r", line.moveX[i], -line.moveY[i]);
    characters += piece;
    // A scale is written only when it changes; a missing or non-positive one keeps the scale in
    // force. 8750 becomes "87.50 Tz".
    if (i < line.scales.size() && line.scales[i] > 0 && line.scales[i] != scale) {
      scale = line.scales[i];
      std::snprintf(piece, sizeof piece, "%d.%02d Tz\r", scale / 100, scale % 100);
      characters += piece;
    }
    characters += '<';
    // The position runs on from piece to piece, so the counts divide up one byte string. The
    // second test stops at its end when the counts add up to more than the text holds.
    for (int b = 0; b < line.byteCounts[i] && at < line.text.size(); ++b, ++at) {
      // Two digits for every byte, so a byte below 0x10 cannot shift the
      // digits of the bytes after it.
      std::snprintf(piece, sizeof piece, "%02X", bytes[at]);
      characters += piece;
    }
    characters += "> Tj\r";
  }
  const int mcid = m_nextMcid++;
  char head[128];
  // Spacing and scaling outlive a text object, so each block sets them again. The "100 Tz" here is
  // what makes the starting scale of 10000 above true for every block.
  std::snprintf(head, sizeof head,
                "/P << /MCID %d >>\rBDC\rBT\r0 0 0 rg \r0 Tc 0 Tw 100 Tz %d Tr\r/F%d %d Tf\r", mcid,
                line.renderMode, line.fontIndex, line.fontSize);
  std::string block = head + characters + "\rET\rEMC\r";
  // The total must match the stream bytes that Build writes, so every stored block has to be
  // counted here.
  m_totalLength += static_cast<std::uint32_t>(block.size());
  m_textBlocks.push_back(std::move(block));
  return mcid;
}

int CPdfContents::AddFigure(const PdfPageImage& image, int imageIndex) {
  const int mcid = m_nextMcid++;
  char piece[160];
  // An image fills a unit square, which cm stretches to the width and height and moves to x, y: a
  // 595 by 842 figure at the origin gives "595 0 0 842 0 0 cm". The q and Q pair keeps this matrix
  // from affecting later content.
  const int length = std::snprintf(
      piece, sizeof piece, "/Figure << /MCID %d >>\rBDC\rq\r%d 0 0 %d %d %d cm\r/im%d Do\rQ\rEMC\r",
      mcid, image.width, image.height, image.x, image.y, imageIndex);
  m_figures.emplace_back(piece, length);
  m_totalLength += static_cast<std::uint32_t>(length);
  return mcid;
}

void CPdfContents::Build() {
  m_text.clear();
  Append("%d 0 obj\r\n<<\r\n/Length %u\r\n>>\rstream\r\n", m_number, m_totalLength);
  // Text is painted first and figures over it, whatever order they were added in. The MCIDs were
  // fixed when the pieces were added, so this order does not disturb the structure tree.
  for (const auto& piece : m_textBlocks) m_text += piece;
  for (const auto& piece : m_figures) m_text += piece;
  m_text += "endstream\r\nendobj\r\n";
}

CPdfImage::CPdfImage(PdfObjectNumber number, int imageIndex, const PdfPageImage& image)
    : CPdfObject(number), m_imageIndex(imageIndex) {
  m_x = image.x;
  m_y = image.y;
  m_width = image.width;
  m_height = image.height;
  SetImage(image);
  Build();
}

void CPdfImage::SetImage(const PdfPageImage& image) {
  m_pixelWidth = image.pixelWidth;
  m_pixelHeight = image.pixelHeight;
  // The stated length is limited to the bytes present, so the copy cannot run past the source. The
  // object owns its copy.
  const std::size_t length = std::min<std::size_t>(image.length, image.bytes.size());
  m_stream.assign(image.bytes.begin(), image.bytes.begin() + length);
  // Depth 1 gives one bit per pixel and any other depth eight bits per component; 24 selects RGB
  // and the rest gray. The flate flag is ignored for depth 1, which is written as CCITT data.
  m_bitsPerComponent = image.depth == 1 ? 1 : 8;
  m_colour = image.depth == 24 ? 1 : 0;
  m_flate = image.flate && image.depth != 1;
}

void CPdfImage::Build() {
  m_text.clear();
  if (m_stream.empty()) return;
  const auto length = static_cast<unsigned>(m_stream.size());
  if (m_bitsPerComponent == 1) {
    Append(
        "%d 0 obj\r\n<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Name /im%d\r\n/Width "
        "%d\r\n/Height %d\r\n/BitsPerComponent %d\r\n/ColorSpace /DeviceGray\r\n/Length %u\r\n",
        m_number, m_imageIndex, m_pixelWidth, m_pixelHeight, 1, length);
    // K -1 means Group 4 coding. With EndOfBlock false the decoder stops after the stated number
    // of rows, so Columns and Rows must be the dimensions the data was encoded with.
    Append(
        "/Filter /CCITTFaxDecode\r\n/DecodeParms\r\n<<\r\n/K -1\r\n/EndOfLine "
        "false\r\n/EncodeByteAlign false\r\n/Columns %d\r\n/Rows %d\r\n/EndOfBlock "
        "false\r\n/BlackIs1 true\r\n/DamagedRowsBeforeError -1\r\n>>\r\n>>\r\nstream\r\n",
        m_pixelWidth, m_pixelHeight);
  } else {
    // The bytes are stored as they came, already compressed; the flag only selects the filter name
    // that tells a reader how to decode them.
    Append(
        "%d 0 obj\r\n<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Name /im%d\r\n/Filter "
        "/%s\r\n/Width %d\r\n/Height %d\r\n/BitsPerComponent %d\r\n/ColorSpace "
        "/%s\r\n/Length %u\r\n>>\r\nstream\r\n",
        m_number, m_imageIndex, m_flate ? "FlateDecode" : "DCTDecode", m_pixelWidth, m_pixelHeight,
        8, m_colour ? "DeviceRGB" : "DeviceGray", length);
  }
  // Image data may contain null bytes, at which a formatted %s would stop, so it is appended by
  // length. The line end before endstream is not part of the stated Length.
  m_text.append(reinterpret_cast<const char*>(m_stream.data()), m_stream.size());
  m_text += "\rendstream\r\nendobj\r\n";
}

void CPdfStructTreeRoot::Build() {
  m_text.clear();
  Append(
      "%d 0 obj\r\n<<\r\n/Type /StructTreeRoot\r\n/ParentTree %d 0 R\r\n/K [ %d 0 R ]\r\n>>\r\n"
      "endobj\r\n",
      m_number, m_parentTree, m_document);
}

std::string CPdfStructElem::Encode(const char* text) {
  // Null and empty texts give no mark at all, so the value is written as <>. "EN-US" becomes
  // FEFF0045004E002D00550053.
  if (!text || !*text) return {};
  return "FEFF" + ToUtf16HexString(text);
}

void CPdfStructElem::Build() {
  m_text.clear();
  // The number in K is an MCID, which is unique only within a page, so Pg must name the page it
  // belongs to.
  Append(
      "%d 0 obj\r\n<<\r\n/Type /StructElem\r\n/S /%s\r\n/P %d 0 R\r\n/K [ %d ]\r\n/Pg %d 0 "
      "R\r\n/T <%s>\r\n/Alt <%s>\r\n/Lang <%s>\r\n>>\r\nendobj\r\n",
      m_number, m_type.c_str(), m_parent, m_mcid, m_page, m_title.c_str(), m_alt.c_str(),
      m_lang.c_str());
}

void CPdfDocumentElem::Build() {
  m_text.clear();
  Append("%d 0 obj\r\n<<\r\n/Type /StructElem\r\n/S /Document\r\n/P %d 0 R\r\n/K [ ", m_number,
         m_parent);
  // The kids follow the order of AddPage: page by page, and within a page the figures before the
  // text lines. This is the logical reading order of the document.
  for (const PdfObjectNumber kid : m_kids) Append("%d 0 R ", kid);
  m_text += "]\r\n>>\r\nendobj\r\n";
}

void CPdfParentTree::Build() {
  m_text.clear();
  Append("%d 0 obj\r\n<<\r\n/Nums [ ", m_number);
  for (std::size_t i = 0; i < m_arrays.size(); ++i) {
    // The key is the index AddArray returned and the page stored as StructParents. Arrays 21 and
    // 30 give "0 21 0 R 1 30 0 R", in the ascending key order a number tree requires.
    Append("%d %d 0 R ", static_cast<int>(i), m_arrays[i]);
  }
  m_text += "]\r\n>>\r\nendobj\r\n";
}

void CPdfArray::Build() {
  m_text.clear();
  Append("%d 0 obj\r\n[ ", m_number);
  // A reader uses the MCID as an index into this array, so the elements must be written in the
  // order they were added.
  for (const PdfObjectNumber element : m_elements) Append("%d 0 R ", element);
  m_text += "]\r\nendobj\r\n";
}
