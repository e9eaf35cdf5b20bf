// The main program's preferences and the search and pane state, as the main
// frame keeps them during a run: read once when the frame is created and
// written back when the preferences sheet closes with OK and at shut-down.
// Every value lives in the profile section "Browser"; each has its name,
// type, default and (where it has one) its range in the table of
// settings.cpp, so a missing or unreadable value always loads as its
// default and a value out of range takes its rule.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class CProfile;
class CFilingStore;

// The profile section of every value here.
inline constexpr const char kBrowserSection[] = "Browser";

// The default list of printable extensions (three print keys).
inline constexpr const char kDefaultPrintExtensions[] =
    "*.txt|*.doc|*.rtf|*.xls|*.csv|*.ppt|*.pps|*.pot|*.jtd|*.jtdc|*.jtt|*.jttc|*.pdf|";
// The fixed list of extensions whose documents get a page thumbnail; the
// stored value is never used.
inline constexpr const char kThumbnailExtensions[] =
    "*.doc|*.rtf|*.xls|*.csv|*.ppt|*.pps|*.pot|*.jtd|*.jtdc|*.jtt|*.jttc|*.pdf|*.pt5|*.qpf3|*."
    "qpe3|*.scq|";

// The preferences, one member per value; each member is named after its
// profile value without the "Kankyo" prefix ("KankyoOCRLanguage" ->
// OCRLanguage). Members start at their defaults.
struct AppSettings {
  // OCR
  int OCRLanguage = 2;
  int OCRMode = 1;
  int OCRProgram = -1;  // -1 automatic, 0 basic, 1 and 2 the outside products
  int OCRStringType = 2;
  // printing
  int PrintSpaceX = 0;
  int PrintSpaceY = 0;
  int PrintRotate = 1;
  int PrintFit = 1;
  int PrintAnn = 1;
  int PrintImage = 1;
  int PrintUserSelect = 0;
  std::string PrintFileExt = kDefaultPrintExtensions;
  // scan
  std::string ScanNameBase;
  int ScanNameDate = 1;
  int ScanNameTime = 2;
  int ScanOcrName = 0;
  int ScanDeskew = 0;
  int ScanDespeckle = 0;
  int ScanSpin = 0;
  int ScanSpinR = 0;
  int ScanInvert = 0;
  int ScanTopdf = 0;
  int ScanJpegComp = 2;
  int ScanFormat1 = 2;
  int ScanFormat2 = 1;
  int ScanFormat3 = 1;
  int ScanFormat4 = 1;
  int ScanAutoOcr = 1;
  int ScanOcrLng = 0;
  int ScanTopdfMode = 0;
  int ScanTopdfSize = 0;
  int ScanTopdfQuality = 1;
  // import
  int ImportAutoOcr = 1;
  int ImportOcrLng = 0;
  int ImportMakeDocThumb = 0;
  int ImportAutoRotate = 1;
  int ImportBmpRes = 400;
  int ImportFormat1 = 2;
  int ImportFormat2 = 1;
  int ImportFormat3 = 1;
  int ImportFormat4 = 1;
  int ImportJpegComp = 2;
  int ImportMultiPage = 0;
  // display
  int ShowExtMode = 0;
  int ShowFolderMax2000 = 2000;  // documents per folder, 10 to 2000
  int ShowFontSize = 120;
  int ShowExpand = 1;
  int ShowRightPaneDefault = 1;      // default view mode
  int ShowRightPaneDefault2 = 4096;  // default category mode
  int ShowAutoReg = 1;
  int ShowBackColor = 16777215;  // COLORREF
  int ShowItemColor = -1;        // COLORREF; -1 loads as the button-face colour
  int ShowGradient1 = 16775159;  // COLORREF, gradient start
  int ShowGradient2 = 12427941;  // COLORREF, gradient end
  // viewer, web viewer server, backup
  int ViewerConfirm = 0;
  int ViewerSearchEngine = 0;
  int ViewerWebServer = 1;
  int DBBackUp = 1;
  int DBTiming = 0;    // 0 back up at start, 1 at close
  int DBInterval = 1;  // 0, 1, 2
  // the PDF printer hand-over
  int PdfFactorySpaceX = 0;
  int PdfFactorySpaceY = 0;
  int PdfFactoryRotate = 1;
  int PdfFactoryFit = 1;
  int PdfFactoryAnn = 1;
  int PdfFactoryImage = 1;
  int PdfFactoryUserSelect = 1;
  std::string PdfFactoryFileExt = kDefaultPrintExtensions;
  std::string PdfFactoryPrinter = "pdfFactory 2";  // the print queue documents go to
  // the other PDF printer
  int FinePrintSpaceX = 0;
  int FinePrintSpaceY = 0;
  int FinePrintRotate = 1;
  int FinePrintFit = 1;
  int FinePrintAnn = 1;
  int FinePrintImage = 1;
  int FinePrintUserSelect = 1;
  std::string FinePrintFileExt = kDefaultPrintExtensions;
  std::string FinePrintPrinter = "FinePrint 5";
  // print hand-over time-outs
  int PrintTimeoutTime = 60;
  int PrintTimeoutBmp = 0;
  int PrintTimeoutTime2 = 0;
  int PrintTimeoutTime3 = 0;
  std::string ThumbExt;  // always the fixed list after loading (see above)
  // start folder and import destinations
  int FolderFirstMode = 0;  // 0 last desktop, other a fixed folder
  std::string FolderFirstPath;
  std::string FolderImportPath;
  std::string FolderWebPath;
  int FolderFirstCheck = 1;
  int FolderImportCheck = 0;
  int FolderWebCheck = 0;
  // "ADABFACABC": the hidden-settings switch (loading and saving go through
  // SetHiddenSettingsEnabled / IsHiddenSettingsEnabled).
  int HiddenSettings = 0;

  // True when ShowItemColor came from a stored -1 (the system's button-face
  // colour): saving it unchanged stores -1 again, so the colour keeps
  // following the system's colour scheme.
  bool ShowItemColorIsSystem = false;
};

// Reads every preference with its default and applies the loading rules
// (extension lists lower-cased, the folder limit's range, the item colour's
// system default, the fixed thumbnail list, the hidden-settings switch).
void LoadSettings(const CProfile& profile, AppSettings& settings);
// Writes every preference (the lists lower-cased in `settings` first).
void SaveSettings(CProfile& profile, AppSettings& settings);

// One entry of the recently opened documents (at most kHistoryMax).
struct HistoryEntry {
  LONG itemNo = -1;
  std::string dbPath;  // the management file of the document's desktop
  std::string text;    // the text shown in the menu
};
inline constexpr int kHistoryMax = 8;

// The search and pane state of the frame.
struct SearchSettings {
  LONG searchFolderExtFlag = 0;  // category mode of search-result nodes
  int lastSort = 0;
  int showQuickProperty = 1;
  int sizeQuickProperty = 120;
  std::vector<HistoryEntry> history;  // holes in the stored numbers close up
};

// Reads the state; the last searched desktop goes to the filing store.
void LoadSearchSettings(const CProfile& profile, SearchSettings& state, CFilingStore& store);
// Writes the state (the filing store's last searched desktop with it);
// history slots beyond the list are written as -1 and two empty strings.
void SaveSearchSettings(CProfile& profile, const SearchSettings& state, const CFilingStore& store);
// Writes "SearchFolderExtFlag" alone.
void SaveSearchFolderExtFlag(CProfile& profile, LONG flag);

// The last search request, written at close only (nothing reads it back).
struct SearchRequestState {
  std::string searchString;
  int title = 0, comment = 0, range = 0, dateRange = 0, dateInai = 0;
  int startY = 0, startM = 0, startD = 0, endY = 0, endM = 0, endD = 0;
};
void SaveSearchRequest(CProfile& profile, const SearchRequestState& request);

// ---- the table of preferences (for the preferences sheet and tests) ----

enum class SettingType { Int, String };

struct SettingDescriptor {
  const char* name;  // the profile value's name as it is saved
  SettingType type;
  int intDefault;
  const char* stringDefault;
  int minimum, maximum;  // the range; both 0 when the value has none
  int AppSettings::*intMember;
  std::string AppSettings::*stringMember;
};

// The preferences in the order of loading and saving (88 values and the
// hidden-settings switch).
const std::vector<SettingDescriptor>& SettingsTable();
