// The program's OCR engine: which engine runs, its start and end, the
// automatic recognition of one page of an image file (at import, of
// scanned pages, of the viewer's whole page), and the last used recognition
// parameters kept in the profile section "Browser".
//
// The basic engine recognises on the calling thread with that thread's
// recognition engine, which keeps its language data loaded from one page to
// the next. A caller that has a run of pages to recognise announces them
// first: they are then recognised ahead, side by side on the recognition
// threads, and each page's turn takes its result.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ocr/ocr.h"

class CProfile;
namespace output {
class COcrBatch;
}

enum OcrEngineCode {
  kOcrEngineAutomatic = -1,
  kOcrEngineBasic = 0,
  kOcrEngineScriptora = 1,
  kOcrEngineGlyphra = 2,
};

// The last used parameters ("OcrParam..." keys of section "Browser").
struct OcrParams {
  int language = 0;      // 0 Japanese, 1 English
  int form = 0;          // area kind: 0 automatic, 1 table, 2 text
  int layout = 0;        // platform::ocr::OcrLayout
  int charAttr = 63;     // bits 1 hiragana, 2 katakana, 4 kanji, 8 digits, 16 letters, 32 symbols
  int insertCrMode = 0;  // line breaks: 0 every line, 1 per block
  int blankMode = 0;     // blanks: 0 none, 1 output
  int halfWidth = 0;     // output width: 0 full-width, 1 half-width
};
// Missing keys read as the defaults above; the character classes are masked to six bits.
OcrParams ReadOcrParams(const CProfile* profile);
void WriteOcrParams(CProfile* profile, const OcrParams& params);

// The characters the classes of `charAttr` allow (CP932); empty when all
// six are allowed or none is.
std::string CharClassWhitelist(int charAttr);
// Recognition of a page image with the given parameters: the text in the
// chosen width, line breaks per block joined, blanks dropped unless asked.
// False when it failed; `tooLarge` tells a page refused for its size.
bool RecognizeImage(const platform::imaging::CImage& image, const OcrParams& params, int resolution,
                    std::string& text, const std::vector<platform::ocr::OcrRect>& areas = {},
                    bool* tooLarge = nullptr);

// Whether an engine reads an image file as it is (format code, bits per
// pixel, page count, resolutions); otherwise the page is first saved as a
// one-page BMP with square pixels.
bool OcrReadsFileAsIs(int engine, double scriptoraVersion, int format, int bits, int pageCount,
                      int xResolution, int yResolution);

// The basic engine: the program's own recogniser of page images.
class CScrOcr50 {
 public:
  int m_language = 0;      // 0 Japanese, 1 English, 2 the last used
  bool m_accurate = true;  // recognition mode
  int m_halfWidth = 0;     // 0 full-width, 1 half-width, 2 the last used

  // Resolves "the last used" values and makes sure the language data is
  // there; false when it is not.
  bool Start(CProfile* profile);
  void Stop();
  // The text of the first page of an image file (Windows path); false when
  // the file cannot be read.
  bool Recognize(const std::string& path, std::string& text);
  // 0, 90, 180 or 270 (clockwise turn of the page's content); -1 unknown.
  int DetectOrientation(const std::string& path);

 private:
  CProfile* m_profile = nullptr;
};

// What the OCR engine needs from the program around it.
struct OcrSessionHooks {
  std::function<void(const std::string& text)> showMessage;  // a message box
  std::function<void(bool busy)> setBusy;                    // the frame's busy state
  std::function<CProfile*()> profile;                        // null: nothing remembered
  std::function<std::string()> tmpFolder;                    // program temporary folder
  std::function<double()> scriptoraVersion, glyphraVersion;  // 0 not installed
  std::function<bool()> scriptoraRegistered, glyphraRegistered;
  std::function<bool()> scriptoraRunning, glyphraRunning;
  // Keeps the windows painted and Cancel seen while a page recognised ahead
  // is awaited (the user-interface thread's waiting messages).
  std::function<void()> pump;
};

// The message shown when a page is too large to be recognised.
extern const char* const kOcrPageTooLargeMessage;

class COcrSession {
 public:
  COcrSession();
  ~COcrSession();
  COcrSession(const COcrSession&) = delete;
  COcrSession& operator=(const COcrSession&) = delete;

  OcrSessionHooks& Hooks() { return m_hooks; }
  // The preferences: engine (-1 automatic), language, mode, output width.
  int m_program = kOcrEngineAutomatic;
  int m_language = 2;
  int m_mode = 1;
  int m_stringType = 2;

  // Starts the engine (true at once when started); false when it cannot start.
  bool SelectOcrEngine(bool forceBasic);
  bool SetOcrLanguage(int language);
  bool EndOcrEngine();
  // Recognises page `page` of an image file; `text` and `orientation` may
  // be null. False when the page could not be read or recognised: the
  // outputs are then empty and 0, and nothing else changed. A page the
  // engine cannot read as it is goes through a work file in the temporary
  // folder, which is removed again before this returns.
  bool OcrImageFile(const std::string& path, int page, std::string* text, int* orientation);

  // Pages (an image file's Windows path and page number) that are about to
  // be asked for one after another with the language `language` (1 English,
  // anything else Japanese, as the basic engine reads the language
  // SetOcrLanguage gives it): their text (and orientation) is recognised ahead,
  // side by side. OcrImageFile takes a page's result when it is asked for
  // the same page of the same, unchanged file with the same language; pages
  // never asked for are dropped when the engine ends. Starts the engine.
  void AnnouncePages(const std::vector<std::pair<std::string, int>>& pages, int language, bool text,
                     bool orientation);
  // How many announced pages are waiting to be asked for.
  int AnnouncedPages() const;

  bool Started() const { return m_started; }
  int EngineInUse() const { return m_engine; }
  // The file the last OcrImageFile recognised (the given one or the work
  // file, which is gone by then).
  const std::string& LastRecognisedFile() const { return m_lastFile; }

 private:
  CProfile* Profile() const { return m_hooks.profile ? m_hooks.profile() : nullptr; }
  void Show(const std::string& text) const {
    if (m_hooks.showMessage) m_hooks.showMessage(text);
  }

  struct Announced;
  // The result of an announced page, when there is one for this request:
  // the outputs are set as OcrImageFile sets them.
  bool TakeAnnounced(const std::string& path, int page, std::string* text, int* orientation,
                     bool& recognised);
  void DropAnnounced();
  // Tells the user once per start of the engine that a page is too large.
  void RefuseTooLarge();

  OcrSessionHooks m_hooks;
  bool m_started = false;
  bool m_toldTooLarge = false;
  int m_engine = kOcrEngineBasic;
  CScrOcr50 m_basic;
  std::string m_lastFile;
  std::vector<std::shared_ptr<Announced>> m_announced;
  std::unique_ptr<output::COcrBatch> m_ahead;
};

// The program's one session, used on the user-interface thread.
COcrSession& TheOcrSession();
