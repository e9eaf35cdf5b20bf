/*
 * Answers questions about numeric format codes by searching constant tables, and builds the
 * Japanese texts and dialog lists that go with them. The tables for names, extensions and depths
 * are separate, so a code can be in one and missing from another, and a new format has to be
 * entered in each. The list fillers take their labels from GetImageFormatName and keep the code
 * itself as item data, so a choice is read back by code and not by text. The failure texts work on
 * the low 16 bits of a result, with DescribeImageReadFailure trying PictureReadReason first.
 * Nothing is remembered between calls.
 */
#include "docfiles/image_formats.h"

#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/format.h"
#include "platform/imaging/result.h"

namespace {

struct NamedFormat {
  int code;
  const char* name;
};

// Code 84 has no row because its name depends on the bit depth; GetImageFormatName handles it
// before it searches here.
constexpr NamedFormat kNames[] = {
    {1, "ZSoft PCX"},
    {2, "CompuServe GIF"},
    {3, "TIFF"},
    {4, "TARGA"},
    {5, "LEAD圧縮形式 CMP"},
    {6, "Windows BMP"},
    {10, "JPEG (4:4:4)"},
    {11, "TIFF JPEG圧縮 (4:4:4)"},
    {14, "OS/2 BMP version 1.x"},
    {15, "Windows Meta File"},
    {16, "Encapsulated PostScript"},
    {17, "TIFF LZW圧縮"},
    {20, "LEAD圧縮形式"},
    {21, "JPEG (4:1:1)"},
    {22, "TIFF JPEG圧縮 (4:1:1)"},
    {23, "JPEG (4:2:2)"},
    {24, "TIFF JPEG圧縮 (4:2:2)"},
    {25, "TIFF CCITT圧縮"},
    {26, "LEAD 1bit圧縮"},
    {27, "TIFF G3 1次元圧縮"},
    {28, "TIFF G3 2次元圧縮"},
    {29, "TIFF G4圧縮"},
    {50, "CALS Raster"},
    {51, "MacPaint"},
    {52, "GEM Image"},
    {53, "Microsoft Paint"},
    {54, "Word Perfect"},
    {55, "Sun Raster"},
    {56, "MacPict"},
    {57, "Kodak PhotoCD"},
    {63, "EPS TIFF"},
    {64, "EPS WMF"},
    {66, "FAX G3 1次元圧縮"},
    {67, "FAX G3 2次元圧縮"},
    {68, "FAX G4圧縮"},
    {69, "Winfax G3 1次元圧縮"},
    {70, "Winfax G4圧縮"},
    {71, "IOCA G3 1次元圧縮"},
    {72, "IOCA G3 2次元圧縮"},
    {73, "IOCA G4圧縮"},
    {74, "OS/2 BMP version 2.x"},
    {75, "Portable Network Graphics"},
    {76, "Adobe Photoshop 3.0"},
    {77, "IOCA G3 1次元圧縮 MO:DCAなし"},
    {78, "IOCA G3 2次元圧縮 MO:DCAなし"},
    {79, "IOCA G4圧縮 MO:DCAなし"},
    {80, "FlashPix 圧縮なし"},
    {81, "FlashPix 単色圧縮"},
    {82, "FlashPix JPEG圧縮"},
    {83, "FlashPix JPEG圧縮"},
    {85, "TIFF (CMYK)"},
    {86, "TIFF LZW圧縮 (CMYK)"},
    {87, "TIFF RLE圧縮"},
    {88, "TIFF RLE圧縮 (CMYK)"},
    {89, "DICOM Gray"},
    {90, "DICOM Color"},
    {93, "TIFF (YCbCr)"},
    {94, "TIFF LZW圧縮 (YCbCr)"},
    {95, "TIFF RLE圧縮 (YCbCr)"},
    {96, "Exif TIFF (RGB)"},
    {97, "Exif TIFF (YCbCr)"},
    {98, "Exif JPEG"},
    {101, "Exif JPEG (4:1:1)"},
    // Codes without a name of their own show the constant's name.
    {30, "不明 (FILE_LEAD_NOLOSS)"},
    {58, "不明 (FILE_DXF)"},
    {65, "不明 (FILE_CMPNOLOSS)"},
    {99, "不明 (FILE_AWD)"},
    {100, "不明 (FILE_FASTEST)"},
    {102, "不明 (FILE_PBM_ASCII)"},
    {103, "不明 (FILE_PBM_BINARY)"},
    {104, "不明 (FILE_PGM_ASCII)"},
    {105, "不明 (FILE_PGM_BINARY)"},
    {106, "不明 (FILE_PPM_ASCII)"},
    {107, "不明 (FILE_PPM_BINARY)"},
    {108, "不明 (FILE_CUT)"},
    {109, "不明 (FILE_XPM)"},
    {110, "不明 (FILE_XBM)"},
    {111, "不明 (FILE_IFF_ILBM)"},
    {112, "不明 (FILE_IFF_CAT)"},
    {113, "不明 (FILE_XWD)"},
    {114, "不明 (FILE_CLP)"},
    {115, "不明 (FILE_JBIG)"},
    {116, "不明 (FILE_EMF)"},
    {117, "不明 (FILE_ICA_IBM_MMR)"},
    {118, "不明 (FILE_RAWICA_IBM_MMR)"},
    {119, "不明 (FILE_ANI)"},
    {120, "不明 (FILE_ANI_RLE)"},
    {121, "不明 (FILE_LASERDATA)"},
    {122, "不明 (FILE_INTERGRAPH_RLE)"},
    {123, "不明 (FILE_INTERGRAPH_VECTOR)"},
    {124, "不明 (FILE_DWG)"},
    {125, "不明 (FILE_DICOM_RLE_GRAY)"},
    {126, "不明 (FILE_DICOM_RLE_COLOR)"},
    {127, "不明 (FILE_DICOM_JPEG_GRAY)"},
    {128, "不明 (FILE_DICOM_JPEG_COLOR)"},
    {129, "不明 (FILE_CALS4)"},
    {130, "不明 (FILE_CALS2)"},
    {131, "不明 (FILE_CALS3)"},
    {132, "不明 (FILE_XWD10)"},
    {133, "不明 (FILE_XWD11)"},
    {134, "不明 (FILE_FLC)"},
    {135, "不明 (FILE_KDC)"},
    {136, "不明 (FILE_DRW)"},
    {137, "不明 (FILE_PLT)"},
    {138, "不明 (FILE_TIF_CMP)"},
    {139, "不明 (FILE_TIF_JBIG)"},
    {140, "不明 (FILE_TIF_DXF)"},
    {141, "不明 (FILE_TIF_UNKNOWN)"},
    {142, "不明 (FILE_SGI)"},
    {143, "不明 (FILE_SGI_RLE)"},
    {144, "不明 (FILE_VECTOR_DUMP)"},
    {145, "不明 (FILE_DWF)"},
    {146, "不明 (FILE_RAS_PDF)"},
    {147, "不明 (FILE_RAS_PDF_G3_1D)"},
    {148, "不明 (FILE_RAS_PDF_G3_2D)"},
    {149, "不明 (FILE_RAS_PDF_G4)"},
    {150, "不明 (FILE_RAS_PDF_JPEG)"},
    {151, "不明 (FILE_RAS_PDF_JPEG_422)"},
    {152, "不明 (FILE_RAS_PDF_JPEG_411)"},
    {153, "不明 (FILE_RAW)"},
};

struct Extension {
  const char* ext;
  // Elements left out of a row are zero and end the list. The tif row holds 16 codes, so 17
  // elements leave it exactly one terminator.
  int codes[17];  // 0-terminated
};

constexpr Extension kExtensions[] = {
    {"pcx", {1}},
    {"gif", {2}},
    {"tif", {3, 11, 17, 22, 24, 25, 27, 28, 29, 85, 86, 87, 88, 93, 94, 95}},
    {"tga", {4}},
    {"cmp", {5, 20, 26}},
    {"bmp", {6, 14, 74, 84}},
    {"jpg", {10, 21, 23}},
    {"wmf", {15}},
    {"eps", {16, 63, 64}},
    {"cal", {50}},
    {"mac", {51}},
    {"img", {52}},
    {"msp", {53}},
    {"wpg", {54}},
    {"ras", {55}},
    {"pct", {56}},
    {"pcd", {57}},
    {"fax", {66, 67, 68}},
    {"wfx", {69, 70}},
    {"ica", {71, 72, 73, 77, 78, 79}},
    {"png", {75}},
    {"psd", {76}},
    {"fpx", {80, 81, 82, 83}},
    {"dic", {89, 90}},
    {"exf", {96, 97, 98, 101}},
};

struct DepthMask {
  DWORD mask;
  int codes[32];  // 0-terminated
};

// The first row that holds a code decides its mask. For example 0x289 has bits 0, 3, 7 and 9 set:
// 1, 4, 8 and 24 bits per pixel. Codes 57, 89 and 90 have an extension but no row, so
// FormatSupportsDepth refuses them at every depth.
constexpr DepthMask kMasks[] = {
    {0x289, {1, 3, 14, 56, 74, 75}},
    {0xFF, {2}},
    {0x780, {4}},
    {0x8200, {5, 10, 11, 20, 21, 22, 23, 24, 80, 81, 82, 83}},
    {0x789, {6}},
    {0x280, {15}},
    {0x8000, {16, 63, 64}},
    {0x3FF, {17, 87}},
    {0x1, {25, 26, 27, 28, 29, 50, 51, 52, 53, 66, 67, 68, 69, 70, 71, 72, 73, 77, 78, 79}},
    {0x89, {54}},
    {0x689, {55}},
    {0x281, {76}},
    {0x88, {84}},
    {0x200, {85, 86, 88, 93, 94, 95, 96, 97, 98, 101}},
};

constexpr int kQualityCodes[] = {5, 10, 11, 20, 21, 22, 23, 24, 83, 98, 101};

// Formats whose 8-bit depth is greyscale in the depth names.
constexpr int kGreyAtEight[] = {5, 10, 11, 16, 20, 21, 22, 23, 24, 80, 82, 83, 89};

// The array length is deduced, so a code can be added to a list without changing a count.
template <typename T, std::size_t N>
bool In(const T (&list)[N], int code) {
  for (const T& c : list)
    if (c == code) return true;
  return false;
}

// Builds the value byte by byte, so neither the alignment of p nor the byte order of the machine
// matters. The casts come before the shifts because a byte promoted to int could be shifted into
// the sign bit.
std::uint32_t Le32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// These are the codes of the "tif" row of kExtensions without 3; a new TIFF code belongs in both
// places.
bool IsTiffVariant(int format) {
  switch (format) {
    case 11:
    case 17:
    case 22:
    case 24:
    case 25:
    case 27:
    case 28:
    case 29:
    case 85:
    case 86:
    case 87:
    case 88:
    case 93:
    case 94:
    case 95:
      return true;
    default:
      return false;
  }
}

int FormatTakesQuality(int format) { return In(kQualityCodes, format) ? 1 : 0; }

int GetFormatDepthMask(int format, DWORD* mask) {
  for (const DepthMask& m : kMasks)
    for (int code : m.codes) {
      // Leaves only the inner loop, and the search goes on with the next row. It also keeps format
      // 0 from matching the zero padding.
      if (code == 0) break;
      if (code == format) {
        // The mask pointer may be null when only the return value is wanted.
        if (mask) *mask = m.mask;
        return 0;
      }
    }
  if (mask) *mask = 0;
  return 1;
}

bool FormatSupportsDepth(int format, int depth) {
  DWORD mask = 0;
  if (GetFormatDepthMask(format, &mask) != 0) return false;
  DWORD bit;
  // Depth n from 1 to 8 maps to bit n-1, so 8 asks for 0x80, while greyscale has its own bit,
  // 0x8000. Format 10 has the mask 0x8200: it accepts depth 0 but refuses depth 8, so grey must be
  // asked for as 0.
  if (depth == 0)
    bit = 0x8000;
  else if (depth >= 1 && depth <= 8)
    bit = 1u << (depth - 1);
  else if (depth == 16)
    bit = 0x100;
  else if (depth == 24)
    bit = 0x200;
  else if (depth == 32)
    bit = 0x400;
  else
    return false;
  return (mask & bit) != 0;
}

std::string GetImageFormatName(int format, int bits) {
  // With 0 for bits, as the list fillers pass, code 84 gets the RLE name.
  if (format == 84) return bits == 16 || bits == 32 ? "BMP BITFIELD" : "BMP RLE圧縮";
  for (const NamedFormat& n : kNames)
    if (n.code == format) return n.name;
  return {};
}

std::string GetFormatExtension(int format, const std::string& fallback) {
  // Code 0 has to leave here, as it stands for the end of a list in the table.
  if (format == 0) return fallback;
  for (const Extension& e : kExtensions)
    for (int code : e.codes) {
      if (code == 0) break;
      if (code == format) return e.ext;
    }
  return fallback;
}

std::string GetColorDepthName(int format, int bits) {
  // Eight bits in these formats mean grey levels and not a palette: format 10 at 8 bits is named
  // greyscale, format 6 at 8 bits 256 colours.
  if (bits == 8 && In(kGreyAtEight, format)) bits = 0;
  switch (bits) {
    case 0:
      return "グレースケール";
    case 1:
      return "白黒";
    case 8:
      return "256色";
    case 16:
      return "16bit カラー";
    case 24:
      return "24bit カラー";
    case 32:
      return "32bit カラー";
    default:
      // Other depths, such as 12 or a negative number, give an empty text.
      if (bits >= 2 && bits <= 7) return std::to_string(bits) + "bit カラー";
      return {};
  }
}

int GetBmpFileDpi(LPCSTR fileName) {
  HANDLE file = CreateFile(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // 54 bytes are the 14-byte file header and the 40-byte information header that follows it.
  BYTE head[54] = {};
  DWORD got = 0;
  BOOL ok = ReadFile(file, head, sizeof(head), &got, nullptr);
  CloseHandle(file);
  if (!ok || got < sizeof(head)) return 0;
  // Offset 14 holds the size of the information header. Only the 40-byte kind is read; a BMP with
  // a shorter or longer header gives 0.
  if (Le32(head + 14) != 40) return 0;
  // The horizontal resolution in pixels per metre; the vertical one is not looked at.
  std::uint32_t ppm = Le32(head + 38);
  if (ppm == 0) return 0;
  // Metres to inches, rounded: 3780 pixels per metre give 96 dpi. Even the largest 32-bit value
  // stays within int here, and the range check then turns it into 0.
  int dpi = static_cast<int>(ppm * 0.0254000508 + 0.5);
  return dpi >= 25 && dpi <= 1200 ? dpi : 0;
}

// Scales the physical size of the page at 12.5 display pixels per inch, then bounds it while
// keeping the proportions. A page of 3307 x 4677 pixels at 400 dpi gives 103 x 146 and needs no
// bounding.
void ComputeThumbDisplaySize(int width, int height, int* displayWidth, int* displayHeight, int xDpi,
                             int yDpi) {
  double dx = xDpi, dy = yDpi;
  // One resolution out of range replaces both, which also keeps a zero from being divided by.
  if (xDpi < 50 || xDpi > 1000 || yDpi < 50 || yDpi > 1000) dx = dy = 400;
  double physW = width / dx, physH = height / dy;  // inches
  int w = static_cast<int>(width / (dx * 0.08));
  int h = static_cast<int>(height / (dy * 0.08));
  auto round = [](double v) { return static_cast<int>(v + 0.5); };
  // Gives the physically longer side the length asked for and derives the other from the ratio of
  // inches, so pages with different x and y resolutions keep their true shape.
  auto fit = [&](int side) {
    if (physH > physW) {
      h = side;
      w = round(physW / physH * side);
    } else {
      w = side;
      h = physW > 0 ? round(physH / physW * side) : 0;
    }
  };
  // Enlarges only when both sides are small: 640 x 480 at 96 dpi comes to 83 x 62 and becomes 97 x
  // 73.
  if (w <= 96 && h <= 96) fit(97);
  // 4000 x 6000 pixels at 200 dpi come to 250 x 375 and become 140 x 210.
  if (w > 210 || h > 210) fit(210);
  // Runs last so that a thin strip stays visible at 3 pixels. The long side follows the ratio and
  // may pass 210: 10000 x 50 pixels at 400 dpi end as 600 x 3. A page of 0 x 0 ends as 3 x 3.
  if (w <= 2 || h <= 2) {
    if (w <= 2 && h > 2) {
      w = 3;
      h = physW > 0 ? round(physH / physW * 3) : 3;
    } else {
      h = 3;
      w = physH > 0 ? round(physW / physH * 3) : 3;
    }
  }
  if (displayWidth) *displayWidth = w;
  if (displayHeight) *displayHeight = h;
}

void FillColorDepthCombo(IFormatList& depthList, IFormatList& qualityList, DWORD depthMask,
                         BOOL takesQuality) {
  depthList.ResetContent();
  qualityList.ResetContent();
  // Without a mask the box gets one blank, selected item with data -1, so code that reads the
  // current item's data still finds a value.
  if (depthMask == 0) {
    int i = depthList.AddString("");
    depthList.SetItemData(i, static_cast<DWORD_PTR>(-1));
    depthList.SetCurSel(i);
    depthList.EnableWindow(FALSE);
  } else {
    struct Entry {
      DWORD bit;
      const char* text;
      int data;
    };
    // The name tells 4 bits apart from 3 bits where a format stores both: mask 0xFF (GIF) gets the
    // "4bit" text, 0x789 (BMP) the 16-colour one.
    const char* fourBit = (depthMask & 0x04) ? "4bit カラー" : "16色";
    const Entry entries[] = {
        {0x01, "白黒", 1},           {0x02, "2bit カラー", 2},    {0x04, "3bit カラー", 3},
        {0x08, fourBit, 4},          {0x10, "5bit カラー", 5},    {0x20, "6bit カラー", 6},
        {0x40, "7bit カラー", 7},    {0x80, "256色", 8},          {0x8000, "グレースケール", 0},
        {0x100, "16bit カラー", 16}, {0x200, "24bit カラー", 24}, {0x400, "32bit カラー", 32},
    };
    // Box positions, not table positions, since depths missing from the mask are skipped; -1 means
    // not offered. Mask 0x289 adds four entries and selects 256 colours at index 2; mask 0x8200
    // adds greyscale and 24 bits and selects index 1.
    int select256 = -1, select24 = -1;
    for (const Entry& e : entries) {
      if (!(depthMask & e.bit)) continue;
      int i = depthList.AddString(e.text);
      depthList.SetItemData(i, static_cast<DWORD_PTR>(e.data));
      if (e.data == 8) select256 = i;
      if (e.data == 24) select24 = i;
    }
    // 256 colours, unless missing or first in the box; then 24 bits; else the first entry.
    int selection = select256 > 0 ? select256 : (select24 >= 0 ? select24 : 0);
    depthList.SetCurSel(selection);
    depthList.EnableWindow(TRUE);
  }
  if (takesQuality) {
    const struct {
      const char* text;
      int data;
    } qualities[] = {{"高圧縮", 255}, {"中圧縮", 120}, {"低圧縮", 2}};
    // Ends as the index of the last row added, the low compression entry with data 2, which
    // becomes the default. A row added after it would take its place.
    int low = 0;
    for (const auto& q : qualities) {
      int i = qualityList.AddString(q.text);
      qualityList.SetItemData(i, static_cast<DWORD_PTR>(q.data));
      low = i;
    }
    qualityList.SetCurSel(low);
    qualityList.EnableWindow(TRUE);
  } else {
    // The same blank item with data -1 as for a missing depth mask.
    int i = qualityList.AddString("");
    qualityList.SetItemData(i, static_cast<DWORD_PTR>(-1));
    qualityList.SetCurSel(i);
    qualityList.EnableWindow(FALSE);
  }
}

// Appends without clearing the list or selecting an entry; both are left to the caller.
void FillSaveFormatCombo(IFormatList& list) {
  for (int code : {3, 6, 10, 27, 29}) {
    int i = list.AddString(GetImageFormatName(code, 0).c_str());
    list.SetItemData(i, static_cast<DWORD_PTR>(code));
  }
}

void FillFileFormatCombo(IFormatList& list) {
  // The items appear in this order, in which 80 stands before 77. Each code here has a row in
  // kMasks; 57, 89 and 90 are named but have no mask and are left out. Like FillSaveFormatCombo,
  // the function only appends.
  static const int kCodes[] = {1,  2,  3,  4,  5,  6,  10, 11, 14, 15, 16, 17, 20, 21, 22, 23,
                               24, 25, 26, 27, 28, 29, 50, 51, 52, 53, 54, 55, 56, 63, 64, 66,
                               67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 80, 77, 78, 79, 81, 82,
                               83, 84, 85, 86, 87, 88, 93, 94, 95, 96, 97, 98, 101};
  for (int code : kCodes) {
    int i = list.AddString(GetImageFormatName(code, 0).c_str());
    list.SetItemData(i, static_cast<DWORD_PTR>(code));
  }
}

std::string PictureReadReason(int code, const std::string& path) {
  namespace im = platform::imaging;
  const std::string name = "ファイル「" + platform::fs::PathForUser(path) + "」";
  // The mask drops the upper half of the result, including the sign extension of a negative one.
  switch (code & 0xFFFF) {
    case im::kErrTooSlow:
      return name + "は読み込みに時間がかかりすぎるため、読み込みを中止しました。";
    case im::kErrNotConfined:
      // Lines a message box shows whole, without wrapping them.
      return name +
             "は読み込めませんでした。\n"
             "このシステムでは、この種類の画像を読み込むプログラムを\n"
             "隔離して動かすことができません（カーネルが Landlock に対応していない場合など）。\n"
             "詳しくは、ヘルプの「初めにお読みください」をご覧ください。";
    default:
      return {};
  }
}

std::string DescribeImageReadFailure(int code, const std::string& path) {
  namespace im = platform::imaging;
  // Tried first so that these two reasons read the same in every command. Past this point each
  // branch returns a text, so the result is never empty.
  if (std::string reason = PictureReadReason(code, path); !reason.empty()) return reason;
  const std::string name = "ファイル「" + platform::fs::PathForUser(path) + "」";
  switch (code & 0xFFFF) {
    case im::kErrFileCorrupt:
    case im::kErrBadPage:
      return name + "は壊れています。";
    case im::kErrImageTooLarge:
    case im::kErrNoMemory:
      return name + "は画像サイズが大きすぎます。";
    case im::kErrFormatUnknown:
      return name + "は、このシステムでは読み込めない形式です。";
    case im::kErrFileNotFound:
    case im::kErrAccessDenied:
    case im::kErrFileRead:
    // A result of -1 after the mask.
    case 0xFFFF:
      return name + "を開けませんでした。";
    default:
      return name + "を読み込めませんでした。";
  }
}

std::string ImageWriteFailureReason(int code, int format, int width, int height) {
  namespace im = platform::imaging;
  std::string kind = GetImageFormatName(format, 0);
  // A format without a name is called "this format", so the sentences below stay complete.
  kind = kind.empty() ? "この形式" : "「" + kind + "」形式";
  switch (code & 0xFFFF) {
    case im::kErrFormatNotWritable:
      return kind + "の画像は、このシステムでは保存できません。";
    case im::kErrNotConfined:
      return kind +
             "の画像を書き出すプログラムを、このシステムでは隔離して動かすことができません\n"
             "（カーネルが Landlock に対応していない場合など）。\n"
             "詳しくは、ヘルプの「初めにお読みください」をご覧ください。";
    case im::kErrImageTooLarge:
      // A raw Group 4 page holds no width: it is written only at the usual
      // fax widths, and with as many rows as its width allows. The message
      // names the bound the picture passed.
      if (format == im::kFormatFaxG4 && width > im::kMaxRawGroup4Width)
        return "画像が大きすぎるため、" + kind +
               "では保存できません。この形式で保存できる画像の幅は" +
               std::to_string(im::kMaxRawGroup4Width) + "ピクセルまでです。";
      // Reached for a raw Group 4 page only when its width is within the bound. The row limit is
      // computed for other formats too, but the format test keeps it out of their message.
      if (const int most = im::MostRawGroup4Rows(width);
          format == im::kFormatFaxG4 && width > 0 && height > most)
        return "画像が大きすぎるため、" + kind +
               "では保存できません。この形式で保存できる画像の高さは、幅" + std::to_string(width) +
               "ピクセルの画像では" + std::to_string(most) + "ピクセルまでです。";
      return "画像が大きすぎるため、" + kind + "では保存できません。";
    case im::kErrBadBits:
      return "この色数の画像は、" + kind + "では保存できません。";
    // The disk and permission reasons don't depend on the format, so they leave its name out.
    case im::kErrDiskFull:
      return "ディスクの空き容量が足りません。";
    case im::kErrWriteProtected:
      return "ディスクが書き込み禁止になっています。";
    case im::kErrAccessDenied:
      return "書き込む権限がありません。";
    default:
      // Empty tells the caller to use its own wording.
      return {};
  }
}
