#include "output/ocr_session.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "output/ocr_outside.h"
#include "output/ocr_width.h"
#include "output/ocr_workers.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/registry/profile.h"
#include "platform/text/cp932.h"

namespace {

constexpr const char* kSection = "Browser";

int ReadKey(const CProfile* profile, const char* key, int fallback) {
  return profile ? static_cast<short>(profile->GetProfileInt(kSection, key, fallback)) : fallback;
}

void WriteKey(CProfile* profile, const char* key, int value) {
  if (profile) profile->WriteProfileInt(kSection, key, static_cast<short>(value));
}

enum CharClass {
  kHiragana = 1,
  kKatakana = 2,
  kKanji = 4,
  kDigits = 8,
  kLetters = 16,
  kSymbols = 32
};

int ClassOf(char32_t c) {
  if (c >= U'0' && c <= U'9') return kDigits;
  if (c >= 0xFF10 && c <= 0xFF19) return kDigits;
  if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) return kLetters;
  if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) return kLetters;
  if (c == 0x30FC) return kHiragana | kKatakana;  // the long-vowel mark belongs to both
  if (c >= 0x3041 && c <= 0x309E) return kHiragana;
  if ((c >= 0x30A1 && c <= 0x30FE) || (c >= 0xFF66 && c <= 0xFF9F)) return kKatakana;
  if ((c >= 0x4E00 && c <= 0x9FFF) || c == 0x3005 || c == 0x3006 || c == 0xF929 || c == 0xFA11)
    return kKanji;
  if (c >= 0x0391 && c <= 0x04FF) return kLetters;  // Greek and Cyrillic
  return kSymbols;
}

char32_t FirstCodePoint(const std::string& utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  if (utf8.empty()) return 0;
  if (s[0] < 0x80) return s[0];
  int n = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : 2;
  char32_t c = s[0] & (0x7F >> n);
  for (int i = 1; i < n && i < static_cast<int>(utf8.size()); ++i) c = (c << 6) | (s[i] & 0x3F);
  return c;
}

// Joins the lines of each block (blocks are parted by an empty line) for
// line breaks per block: Japanese lines run on, English ones with a space.
std::string JoinBlockLines(const std::string& text, bool japanese) {
  std::string out;
  std::size_t start = 0;
  bool blockOpen = false;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    if (line.empty()) {
      if (blockOpen) out += "\r\n";
      blockOpen = false;
      continue;
    }
    if (blockOpen && !japanese) out += ' ';
    out += line;
    blockOpen = true;
  }
  if (blockOpen) out += "\r\n";
  return out;
}

bool PosixOf(const std::string& path, std::string& posix) {
  return platform::fs::ToPosixPath(path, posix);
}

// The size and last write of a file, to tell whether it changed.
struct FileStamp {
  bool exists = false;
  DWORD sizeLow = 0, sizeHigh = 0;
  FILETIME written{};
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && sizeLow == o.sizeLow && sizeHigh == o.sizeHigh &&
           written.dwLowDateTime == o.written.dwLowDateTime &&
           written.dwHighDateTime == o.written.dwHighDateTime;
  }
};

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesEx(path.c_str(), GetFileExInfoStandard, &data)) {
    stamp.exists = true;
    stamp.sizeLow = data.nFileSizeLow;
    stamp.sizeHigh = data.nFileSizeHigh;
    stamp.written = data.ftLastWriteTime;
  }
  return stamp;
}

// A JPEG file, whose pixels can be decoded at a reduced size.
bool IsJpegFormat(int format) {
  return format == platform::imaging::kFormatJpeg || format == platform::imaging::kFormatJpeg411 ||
         format == platform::imaging::kFormatJpeg422;
}

// Whether page `page` of a file is too large for recognition, judged from
// its header as the engine would take it (both resolutions made the larger).
bool PageTooLarge(const platform::imaging::FileInfo& info) {
  int width = info.width, height = info.height, resolution = info.xResolution;
  const int x = info.xResolution, y = info.yResolution;
  std::int64_t w = width, h = height;
  if (x > 0 && y > 0 && x != y) {
    resolution = std::max(x, y);
    w = w * resolution / x;
    h = h * resolution / y;
  }
  return platform::ocr::RecognitionReduction(w, h, resolution) == 0;
}

// Loads page `page` of a file as the engine reads it: both resolutions made
// the larger, the pixels stretched to match.
bool LoadPageForRecognition(const std::string& posix, int page, platform::imaging::CImage& image) {
  if (platform::imaging::LoadFile(posix, 0, page, image) != 0) return false;
  const int x = image.XResolution(), y = image.YResolution();
  if (x > 0 && y > 0 && x != y) {
    const int best = std::max(x, y);
    if (platform::imaging::Resize(image, static_cast<int>(std::int64_t{image.Width()} * best / x),
                                  static_cast<int>(std::int64_t{image.Height()} * best / y),
                                  0) != 0)
      return false;
    image.SetResolution(best, best);
  }
  return true;
}

}  // namespace

// Recognition reads a page at 300 dpi at most; a page that even then is
// wider or taller than 32767 pixels, or larger than 40 million pixels, is
// beyond what the recognition engine can hold, and the user is told so.
const char* const kOcrPageTooLargeMessage =
    "画像サイズが大きすぎるため、OCRできません。\n"
    "300dpiに換算して幅または高さが32767ピクセル、または全体で4000万ピクセルを超えるページは認識で"
    "きません。";

OcrParams ReadOcrParams(const CProfile* profile) {
  OcrParams p;
  p.language = ReadKey(profile, "OcrParamLanguage", 0);
  p.form = ReadKey(profile, "OcrParamForm", 0);
  p.layout = ReadKey(profile, "OcrParamLetterDirection", 0);
  p.charAttr = ReadKey(profile, "OcrParamCharAttr", 63) & 0x3F;
  p.insertCrMode = ReadKey(profile, "OcrParamInsertCRMode", 0);
  p.blankMode = ReadKey(profile, "OcrParamBlancOutMode", 0);
  p.halfWidth = ReadKey(profile, "OcrParamHankakuOutMode", 0);
  return p;
}

void WriteOcrParams(CProfile* profile, const OcrParams& p) {
  WriteKey(profile, "OcrParamLanguage", p.language);
  WriteKey(profile, "OcrParamForm", p.form);
  WriteKey(profile, "OcrParamLetterDirection", p.layout);
  WriteKey(profile, "OcrParamCharAttr", p.charAttr);
  WriteKey(profile, "OcrParamInsertCRMode", p.insertCrMode);
  WriteKey(profile, "OcrParamBlancOutMode", p.blankMode);
  WriteKey(profile, "OcrParamHankakuOutMode", p.halfWidth);
}

std::string CharClassWhitelist(int charAttr) {
  charAttr &= 0x3F;
  if (charAttr == 0 || charAttr == 0x3F) return {};
  // Recognition may run on several threads, each with its own engine.
  static std::mutex guard;
  static std::map<int, std::string> cache;
  std::lock_guard<std::mutex> lock(guard);
  auto found = cache.find(charAttr);
  if (found != cache.end()) return found->second;
  std::string list;
  for (int c = 0x21; c <= 0x7E; ++c) {
    const char one[2] = {static_cast<char>(c), 0};
    if (ClassOf(static_cast<char32_t>(c)) & charAttr) list += one;
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!platform::text::IsLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      const auto utf8 = platform::text::ToUtf8(code);
      if (!utf8 || utf8->empty()) continue;
      const char32_t cp = FirstCodePoint(*utf8);
      if (cp == 0x3000 || cp == 0xFFFD) continue;
      if (ClassOf(cp) & charAttr) list += code;
    }
  }
  return cache.emplace(charAttr, list).first->second;
}

bool RecognizeImage(const platform::imaging::CImage& image, const OcrParams& params, int resolution,
                    std::string& text, const std::vector<platform::ocr::OcrRect>& areas,
                    bool* tooLarge) {
  platform::ocr::OcrRequest request;
  request.language =
      params.language == 1 ? platform::ocr::kOcrEnglish : platform::ocr::kOcrJapanese;
  request.layout = params.layout;
  if (request.language == platform::ocr::kOcrEnglish && params.layout >= 3) request.layout = 0;
  request.resolution = resolution;
  request.areas = areas;
  if (request.language == platform::ocr::kOcrJapanese)
    request.whitelist = CharClassWhitelist(params.charAttr);
  platform::ocr::OcrResult result;
  text.clear();
  const bool read = platform::ocr::ThreadOcrEngine().Recognize(image, request, result);
  if (tooLarge) *tooLarge = result.tooLarge;
  if (!read) return false;
  text = result.text;
  const bool japanese = request.language == platform::ocr::kOcrJapanese;
  if (params.insertCrMode == 1) text = JoinBlockLines(text, japanese);
  // The recognition library reads Latin letters and digits as single
  // bytes; Japanese text in full width has them in full width too.
  if (params.halfWidth == 1)
    text = ToHalfWidthText(text);
  else if (japanese)
    text = ToFullWidthText(text);
  return true;
}

bool OcrReadsFileAsIs(int engine, double scriptoraVersion, int format, int bits, int pageCount,
                      int xResolution, int yResolution) {
  if (pageCount > 1 || xResolution != yResolution) return false;
  if (engine == kOcrEngineScriptora && scriptoraVersion == 0)
    return format == platform::imaging::kFormatBmp && bits == 1;
  switch (format) {
    case 3:  // TIFF
      return bits == 1 || bits == 4 || bits == 8 || bits == 24;
    case 6:   // BMP
    case 10:  // JPEG
    case 27:  // TIFF G3 one-dimensional
    case 28:  // TIFF G3 two-dimensional
    case 29:  // TIFF G4
    case 98:  // Exif JPEG
      return bits != 32;
    default:
      return false;
  }
}

bool CScrOcr50::Start(CProfile* profile) {
  m_profile = profile;
  if (m_language == 2) m_language = ReadKey(profile, "OcrParamLanguage", 0);
  if (m_halfWidth == 2) m_halfWidth = ReadKey(profile, "OcrParamHankakuOutMode", 0);
  return platform::ocr::ThreadOcrEngine().IsLanguageAvailable(m_language == 1 ? 1 : 0);
}

void CScrOcr50::Stop() {
  WriteKey(m_profile, "OcrParamLanguage", m_language);
  WriteKey(m_profile, "OcrParamHankakuOutMode", m_halfWidth);
}

bool CScrOcr50::Recognize(const std::string& path, std::string& text) {
  text.clear();
  std::string posix;
  platform::imaging::CImage image;
  if (!PosixOf(path, posix) || platform::imaging::LoadFile(posix, 0, 1, image) != 0) return false;
  OcrParams params;
  params.language = m_language == 1 ? 1 : 0;
  params.halfWidth = m_halfWidth == 1 ? 1 : 0;
  const bool done = RecognizeImage(image, params, image.XResolution(), text);
  Stop();
  return done;
}

int CScrOcr50::DetectOrientation(const std::string& path) {
  std::string posix;
  platform::imaging::CImage image;
  if (!PosixOf(path, posix) || platform::imaging::LoadFile(posix, 0, 1, image) != 0) return -1;
  return platform::ocr::ThreadOcrEngine().DetectOrientation(image);
}

// A page announced ahead: what was asked, and its result once the task that
// recognises it has ended.
struct COcrSession::Announced {
  std::string path;
  std::string posix;
  int page = 1;
  int language = 0;
  int halfWidth = 0;
  bool text = false;
  bool orientation = false;
  FileStamp stamp;
  int task = -1;
  // Written by the task, read after it ended.
  bool recognised = false;
  bool tooLarge = false;
  std::string result;
  int degrees = -1;
};

COcrSession::COcrSession() {
  m_hooks.scriptoraVersion = [] { return GetScriptoraVersion(); };
  m_hooks.glyphraVersion = [] { return GetGlyphraVersion(); };
  m_hooks.scriptoraRegistered = [] { return IsScriptoraRegistered(); };
  m_hooks.glyphraRegistered = [] { return IsGlyphraRegistered(); };
  m_hooks.scriptoraRunning = [] { return IsScriptoraRunning(); };
  m_hooks.glyphraRunning = [] { return IsGlyphraRunning(); };
}

COcrSession::~COcrSession() { DropAnnounced(); }

bool COcrSession::SelectOcrEngine(bool forceBasic) {
  if (m_started) return true;
  if (m_hooks.setBusy) m_hooks.setBusy(true);
  m_toldTooLarge = false;
  int engine = m_program;
  if (engine == kOcrEngineAutomatic) {
    if (m_hooks.scriptoraVersion() != 0)
      engine = kOcrEngineScriptora;
    else if (m_hooks.glyphraVersion() >= 10)
      engine = kOcrEngineGlyphra;
    else
      engine = kOcrEngineBasic;
  }
  if (engine != kOcrEngineScriptora && engine != kOcrEngineGlyphra) engine = kOcrEngineBasic;
  if (forceBasic) engine = kOcrEngineBasic;

  if (engine != kOcrEngineBasic) {
    const bool scriptora = engine == kOcrEngineScriptora;
    const std::string name = scriptora ? "Scriptora" : "Glyphra PRO";
    const bool registered = scriptora ? m_hooks.scriptoraRegistered() : m_hooks.glyphraRegistered();
    const bool running = scriptora ? m_hooks.scriptoraRunning() : m_hooks.glyphraRunning();
    if (!registered) {
      Show(name + "が登録されていません。\n今後基本OCRを使用します。");
      m_program = kOcrEngineBasic;
      WriteKey(Profile(), "KankyoOCRProgram", kOcrEngineBasic);
    } else if (running) {
      Show(name + "が起動中です。\n一時的に基本OCRを使用します。");
    } else {
      // The products' automation servers exist only on Windows: starting
      // one fails here as it does there when the server cannot be created.
      Show(name + "が起動できませんでした");
    }
    engine = kOcrEngineBasic;
  }
  m_engine = engine;
  m_basic.m_accurate = m_mode != 0;
  m_basic.m_language = m_language;
  m_basic.m_halfWidth = m_stringType;
  if (!m_basic.Start(Profile())) {
    if (m_hooks.setBusy) m_hooks.setBusy(false);
    return false;
  }
  m_started = true;
  return true;
}

bool COcrSession::SetOcrLanguage(int language) {
  if (!m_started) SelectOcrEngine(false);
  m_basic.m_language = language;
  return true;
}

bool COcrSession::EndOcrEngine() {
  DropAnnounced();
  if (!m_started) return true;
  if (m_hooks.setBusy) m_hooks.setBusy(false);
  m_basic.Stop();
  m_started = false;
  return true;
}

void COcrSession::RefuseTooLarge() {
  if (m_toldTooLarge) return;
  m_toldTooLarge = true;
  Show(kOcrPageTooLargeMessage);
}

void COcrSession::DropAnnounced() {
  // Pages in work end first: their results go nowhere.
  m_ahead.reset();
  m_announced.clear();
}

int COcrSession::AnnouncedPages() const { return static_cast<int>(m_announced.size()); }

void COcrSession::AnnouncePages(const std::vector<std::pair<std::string, int>>& pages, int language,
                                bool text, bool orientation) {
  if ((!text && !orientation) || pages.empty()) return;
  if (!m_started && !SelectOcrEngine(false)) return;
  if (!m_ahead) {
    auto pump = m_hooks.pump;
    m_ahead = std::make_unique<output::COcrBatch>(pump);
  }
  for (const auto& [path, page] : pages) {
    auto entry = std::make_shared<Announced>();
    entry->path = path;
    entry->page = page;
    // As the basic engine reads the language it is given: anything but
    // English is Japanese.
    entry->language = language == 1 ? 1 : 0;
    entry->halfWidth = m_basic.m_halfWidth == 1 ? 1 : 0;
    entry->text = text;
    entry->orientation = orientation;
    if (!PosixOf(path, entry->posix)) continue;
    entry->stamp = StampOf(path);
    const bool known = std::any_of(m_announced.begin(), m_announced.end(), [&](const auto& a) {
      return a->path == path && a->page == page && a->language == entry->language &&
             a->text == text && a->orientation == orientation;
    });
    if (known || !entry->stamp.exists) continue;
    entry->task = m_ahead->Add([entry] {
      platform::imaging::FileInfo info;
      if (platform::imaging::GetFileInfo(entry->posix, entry->page, info) != 0) return;
      if (PageTooLarge(info)) {
        entry->tooLarge = true;
        return;
      }
      // A turn asked for alone reads a camera's JPEG at a reduced size: its
      // share is that of the reduced picture, so that as many are checked
      // side by side as there are recognition threads.
      int k = 1;
      if (!entry->text && IsJpegFormat(info.format))
        k = platform::ocr::OrientationReduction(info.width, info.height, info.xResolution);
      const std::int64_t width = (info.width + k - 1) / k, height = (info.height + k - 1) / k;
      const output::COcrMemoryShare share(output::OcrPageMemory(width, height, info.bits));
      platform::imaging::CImage image;
      if (!LoadPageForRecognition(entry->posix, entry->page, image)) return;
      if (entry->orientation)
        entry->degrees = platform::ocr::ThreadOcrEngine().DetectOrientation(image);
      if (entry->text) {
        OcrParams params;
        params.language = entry->language;
        params.halfWidth = entry->halfWidth;
        bool tooLarge = false;
        if (!RecognizeImage(image, params, image.XResolution(), entry->result, {}, &tooLarge)) {
          entry->tooLarge = tooLarge;
          return;
        }
      }
      entry->recognised = true;
    });
    m_announced.push_back(std::move(entry));
  }
}

bool COcrSession::TakeAnnounced(const std::string& path, int page, std::string* text,
                                int* orientation, bool& recognised) {
  const int language = m_basic.m_language == 1 ? 1 : 0;
  const int halfWidth = m_basic.m_halfWidth == 1 ? 1 : 0;
  const auto found = std::find_if(m_announced.begin(), m_announced.end(), [&](const auto& a) {
    return a->path == path && a->page == page && a->language == language &&
           a->halfWidth == halfWidth && (a->text || !text) && (a->orientation || !orientation);
  });
  if (found == m_announced.end()) return false;
  const std::shared_ptr<Announced> entry = *found;
  m_announced.erase(found);
  if (!m_ahead || !m_ahead->Wait(entry->task)) return false;
  // A file written again since it was announced is read again.
  if (!(StampOf(path) == entry->stamp)) return false;
  m_lastFile = path;
  if (entry->tooLarge) {
    RefuseTooLarge();
    recognised = false;
    return true;
  }
  recognised = entry->recognised;
  if (!recognised) return true;
  if (orientation) *orientation = entry->degrees < 0 ? 0 : entry->degrees;
  if (text) {
    *text = entry->result;
    // As the basic engine does after each page.
    m_basic.Stop();
  }
  return true;
}

bool COcrSession::OcrImageFile(const std::string& path, int page, std::string* text,
                               int* orientation) {
  if (text) text->clear();
  if (orientation) *orientation = 0;
  m_lastFile.clear();
  // A failure of the engine, whatever its kind, is this page's failure: the
  // caller keeps the document and goes on without its text.
  try {
    if (!m_started && !SelectOcrEngine(false)) return false;
    bool recognised = false;
    if (TakeAnnounced(path, page, text, orientation, recognised)) {
      if (recognised) return true;
      if (text) text->clear();
      if (orientation) *orientation = 0;
      return false;
    }
    std::string posix;
    if (!PosixOf(path, posix)) return false;
    platform::imaging::FileInfo pages, info;
    if (platform::imaging::GetFileInfo(posix, 4000, pages) != 0 ||
        platform::imaging::GetFileInfo(posix, page, info) != 0)
      return false;
    // Judged from the header: a page too large is not read at all.
    if (PageTooLarge(info)) {
      RefuseTooLarge();
      return false;
    }
    std::string file = path;
    // The work file holds a copy of the user's page: it goes as soon as the
    // page is read, whatever the outcome.
    std::string workFile;
    struct WorkFileRemoval {
      const std::string& file;
      ~WorkFileRemoval() {
        if (!file.empty()) DeleteFile(file.c_str());
      }
    } removal{workFile};
    if (!OcrReadsFileAsIs(m_engine, m_hooks.scriptoraVersion(), info.format, info.bits,
                          pages.pageCount, info.xResolution, info.yResolution)) {
      const std::string tmp = m_hooks.tmpFolder ? m_hooks.tmpFolder() : std::string();
      if (tmp.empty()) return false;
      file = tmp;
      if (file.back() != '\\') file += '\\';
      file += "autoocr.bmp";
      std::string workPosix;
      if (!PosixOf(file, workPosix)) return false;
      platform::imaging::CImage image;
      if (!LoadPageForRecognition(posix, page, image)) return false;
      int bits = image.Bits();
      bits = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : bits <= 16 ? 16 : 24;
      DeleteFile(file.c_str());
      workFile = file;
      if (platform::imaging::SaveFile(workPosix, image, platform::imaging::kFormatBmp, bits, 0,
                                      0) != 0)
        return false;
    }
    m_lastFile = file;
    if (orientation) {
      const int degrees = m_basic.DetectOrientation(file);
      *orientation = degrees < 0 ? 0 : degrees;
    }
    if (text && !m_basic.Recognize(file, *text)) return false;
    return true;
  } catch (...) {
    if (text) text->clear();
    if (orientation) *orientation = 0;
    return false;
  }
}

COcrSession& TheOcrSession() {
  static COcrSession session;
  return session;
}
