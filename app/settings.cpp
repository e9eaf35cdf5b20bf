/*
 * Moves the program's settings between the profile and plain structures. One table ties each
 * profile name to a member and its default, and LoadSettings and SaveSettings both walk it, so a
 * new plain setting needs one row there. Values whose stored form differs from the one in memory,
 * such as the item colour, the thumbnail list and the hidden-settings switch, are handled around
 * that walk. Search state and history use fixed and numbered names instead, and the remembered
 * desktop is kept in the store rather than in the state structure.
 */
#include "app/settings.h"

#include <cstdio>

#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "platform/registry/profile.h"
#include "platform/ui/winuser.h"
#include "store/filing_store.h"

namespace {

// Leaving out both bounds makes them equal, which LoadSettings takes as "no range". The string
// member stays null, so `type` must be looked at before either member pointer is used.
SettingDescriptor Int(const char* name, int AppSettings::*member, int defaultValue, int minimum = 0,
                      int maximum = 0) {
  return {name, SettingType::Int, defaultValue, nullptr, minimum, maximum, member, nullptr};
}

// The default is kept as a bare pointer and has to outlive the table; the rows pass literals and
// named constants.
SettingDescriptor Str(const char* name, std::string AppSettings::*member,
                      const char* defaultValue) {
  return {name, SettingType::String, 0, defaultValue, 0, 0, nullptr, member};
}

std::vector<SettingDescriptor> MakeTable() {
  using S = AppSettings;
  // The names are the keys under which users' values are stored, so renaming one makes the saved
  // value fall back to its default. Defaults are given in stored form: -1 for ShowItemColor means
  // the system colour and is translated by LoadSettings.
  return {
      Int("KankyoOCRLanguage", &S::OCRLanguage, 2),
      // Saved as "KankyoOCRMode"; names compare without case, so older
      // profiles that hold "KankyoOCRmode" read the same value.
      Int("KankyoOCRMode", &S::OCRMode, 1),
      Int("KankyoOCRProgram", &S::OCRProgram, -1),
      Int("KankyoOCRStringType", &S::OCRStringType, 2),
      Int("KankyoPrintSpaceX", &S::PrintSpaceX, 0),
      Int("KankyoPrintSpaceY", &S::PrintSpaceY, 0),
      Int("KankyoPrintRotate", &S::PrintRotate, 1),
      Int("KankyoPrintFit", &S::PrintFit, 1),
      Int("KankyoPrintAnn", &S::PrintAnn, 1),
      Int("KankyoPrintImage", &S::PrintImage, 1),
      Int("KankyoPrintUserSelect", &S::PrintUserSelect, 0),
      Str("KankyoPrintFileExt", &S::PrintFileExt, kDefaultPrintExtensions),
      Str("KankyoScanNameBase", &S::ScanNameBase, ""),
      Int("KankyoScanNameDate", &S::ScanNameDate, 1),
      Int("KankyoScanNameTime", &S::ScanNameTime, 2),
      Int("KankyoScanOcrName", &S::ScanOcrName, 0),
      Int("KankyoScanDeskew", &S::ScanDeskew, 0),
      Int("KankyoScanDespeckle", &S::ScanDespeckle, 0),
      Int("KankyoScanSpin", &S::ScanSpin, 0),
      Int("KankyoScanSpinR", &S::ScanSpinR, 0),
      Int("KankyoScanInvert", &S::ScanInvert, 0),
      Int("KankyoScanTopdf", &S::ScanTopdf, 0),
      Int("KankyoScanJpegComp", &S::ScanJpegComp, 2),
      Int("KankyoScanFormat1", &S::ScanFormat1, 2),
      Int("KankyoScanFormat2", &S::ScanFormat2, 1),
      Int("KankyoScanFormat3", &S::ScanFormat3, 1),
      Int("KankyoScanFormat4", &S::ScanFormat4, 1),
      Int("KankyoScanAutoOcr", &S::ScanAutoOcr, 1),
      Int("KankyoScanOcrLng", &S::ScanOcrLng, 0),
      Int("KankyoScanTopdfMode", &S::ScanTopdfMode, 0),
      Int("KankyoScanTopdfSize", &S::ScanTopdfSize, 0),
      Int("KankyoScanTopdfQuality", &S::ScanTopdfQuality, 1),
      Int("KankyoImportAutoOcr", &S::ImportAutoOcr, 1),
      Int("KankyoImportOcrLng", &S::ImportOcrLng, 0),
      Int("KankyoImportMakeDocThumb", &S::ImportMakeDocThumb, 0),
      Int("KankyoImportAutoRotate", &S::ImportAutoRotate, 1),
      Int("KankyoImportBmpRes", &S::ImportBmpRes, 400),
      Int("KankyoImportFormat1", &S::ImportFormat1, 2),
      Int("KankyoImportFormat2", &S::ImportFormat2, 1),
      Int("KankyoImportFormat3", &S::ImportFormat3, 1),
      Int("KankyoImportFormat4", &S::ImportFormat4, 1),
      Int("KankyoImportJpegComp", &S::ImportJpegComp, 2),
      Int("KankyoImportMultiPage", &S::ImportMultiPage, 0),
      Int("KankyoShowExtMode", &S::ShowExtMode, 0),
      Int("KankyoShowFolderMax2000", &S::ShowFolderMax2000, 2000, 10, 2000),
      Int("KankyoShowFontSize", &S::ShowFontSize, 120),
      Int("KankyoShowExpand", &S::ShowExpand, 1),
      Int("KankyoShowRightPaneDefault", &S::ShowRightPaneDefault, 1),
      Int("KankyoShowRightPaneDefault2", &S::ShowRightPaneDefault2, 4096),
      Int("KankyoShowAutoReg", &S::ShowAutoReg, 1),
      Int("KankyoShowBackColor", &S::ShowBackColor, 16777215),
      Int("KankyoShowItemColor", &S::ShowItemColor, -1),
      Int("KankyoShowGradient1", &S::ShowGradient1, 16775159),
      Int("KankyoShowGradient2", &S::ShowGradient2, 12427941),
      Int("KankyoViewerConfirm", &S::ViewerConfirm, 0),
      Int("KankyoViewerSearchEngine", &S::ViewerSearchEngine, 0),
      Int("KankyoViewerWebServer", &S::ViewerWebServer, 1),
      Int("KankyoDBBackUp", &S::DBBackUp, 1),
      Int("KankyoDBTiming", &S::DBTiming, 0),
      Int("KankyoDBInterval", &S::DBInterval, 1),
      Int("KankyoPdfFactorySpaceX", &S::PdfFactorySpaceX, 0),
      Int("KankyoPdfFactorySpaceY", &S::PdfFactorySpaceY, 0),
      Int("KankyoPdfFactoryRotate", &S::PdfFactoryRotate, 1),
      Int("KankyoPdfFactoryFit", &S::PdfFactoryFit, 1),
      Int("KankyoPdfFactoryAnn", &S::PdfFactoryAnn, 1),
      Int("KankyoPdfFactoryImage", &S::PdfFactoryImage, 1),
      Int("KankyoPdfFactoryUserSelect", &S::PdfFactoryUserSelect, 1),
      Str("KankyoPdfFactoryFileExt", &S::PdfFactoryFileExt, kDefaultPrintExtensions),
      Str("KankyoPdfFactoryPrinter", &S::PdfFactoryPrinter, "pdfFactory 2"),
      Int("KankyoFinePrintSpaceX", &S::FinePrintSpaceX, 0),
      Int("KankyoFinePrintSpaceY", &S::FinePrintSpaceY, 0),
      Int("KankyoFinePrintRotate", &S::FinePrintRotate, 1),
      Int("KankyoFinePrintFit", &S::FinePrintFit, 1),
      Int("KankyoFinePrintAnn", &S::FinePrintAnn, 1),
      Int("KankyoFinePrintImage", &S::FinePrintImage, 1),
      Int("KankyoFinePrintUserSelect", &S::FinePrintUserSelect, 1),
      Str("KankyoFinePrintFileExt", &S::FinePrintFileExt, kDefaultPrintExtensions),
      Str("KankyoFinePrintPrinter", &S::FinePrintPrinter, "FinePrint 5"),
      Int("KankyoPrintTimeoutTime", &S::PrintTimeoutTime, 60),
      Int("KankyoPrintTimeoutBmp", &S::PrintTimeoutBmp, 0),
      Int("KankyoPrintTimeoutTime2", &S::PrintTimeoutTime2, 0),
      Int("KankyoPrintTimeoutTime3", &S::PrintTimeoutTime3, 0),
      Str("KankyoThumbExt", &S::ThumbExt, kThumbnailExtensions),
      Int("KankyoFolderFirstMode", &S::FolderFirstMode, 0),
      Str("KankyoFolderFirstPath", &S::FolderFirstPath, ""),
      Str("KankyoFolderImportPath", &S::FolderImportPath, ""),
      Str("KankyoFolderWebPath", &S::FolderWebPath, ""),
      Int("KankyoFolderFirstCheck", &S::FolderFirstCheck, 1),
      Int("KankyoFolderImportCheck", &S::FolderImportCheck, 0),
      Int("KankyoFolderWebCheck", &S::FolderWebCheck, 0),
      Int("ADABFACABC", &S::HiddenSettings, 0),
  };
}

// The page thumbnail list for this system: the fixed list lower-cased, empty
// on NT 3 and NT 4 and on a kind that could not be recognised.
std::string ThumbnailListForSystem() {
  // Codes 0 to 6 and 9 to 11 get the list. An empty result also tells SaveSettings to store an
  // empty list.
  int kind = GetWindowsVersionCode();
  if (kind == 7 || kind == 8 || kind < 0 || kind > 11) return {};
  return MakeLowerSjis(kThumbnailExtensions);
}

// A system colour has the form 0x00BBGGRR and is never negative as an int, so it cannot be
// mistaken for the -1 that stands for "system colour" in the profile.
int ButtonFaceColor() { return static_cast<int>(GetSysColor(COLOR_BTNFACE)); }

// Run on load and on save, so the lists are lower-case in memory and in the profile. The Shift-JIS
// routine matters because the second byte of a character can equal an ASCII capital, which plain
// byte-wise lowering would change.
void LowerCaseLists(AppSettings& s) {
  s.PrintFileExt = MakeLowerSjis(s.PrintFileExt);
  s.PdfFactoryFileExt = MakeLowerSjis(s.PdfFactoryFileExt);
  s.FinePrintFileExt = MakeLowerSjis(s.FinePrintFileExt);
}

// Two digits at least: "HistItemNo" with 3 gives "HistItemNo03". Loading and saving must both
// build their names here to find the same slots.
std::string Numbered(const char* name, int i) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%02d", name, i);
  return buffer;
}

}  // namespace

// Built at the first call and shared afterwards; the reference stays valid for the life of the
// program.
const std::vector<SettingDescriptor>& SettingsTable() {
  static const std::vector<SettingDescriptor> table = MakeTable();
  return table;
}

// Fills all members named in the table, then adjusts those that are not used as stored. The
// adjustments have to follow the loop, which would overwrite them.
void LoadSettings(const CProfile& profile, AppSettings& settings) {
  for (const SettingDescriptor& d : SettingsTable()) {
    if (d.type == SettingType::Int) {
      // A missing entry gives the row's default. With the range 10 to 2000 for the document limit,
      // a stored 5 and a stored 5000 both become 2000; they are not moved to the nearer bound.
      int value = profile.GetProfileInt(kBrowserSection, d.name, d.intDefault);
      // A value outside its range takes the default (the only range is the
      // per-folder document limit, whose default is its maximum).
      if (d.minimum != d.maximum && (value < d.minimum || value > d.maximum)) value = d.intDefault;
      settings.*d.intMember = value;
    } else {
      settings.*d.stringMember = profile.GetProfileString(kBrowserSection, d.name, d.stringDefault);
    }
  }
  LowerCaseLists(settings);
  // The flag is taken before the -1 is replaced by the real colour. Without it SaveSettings could
  // not tell a followed system colour from a chosen one of the same value.
  settings.ShowItemColorIsSystem = settings.ShowItemColor == -1;
  if (settings.ShowItemColorIsSystem) settings.ShowItemColor = ButtonFaceColor();
  // Replaces what the loop just read, so a list edited in the profile has no effect on the running
  // program.
  settings.ThumbExt = ThumbnailListForSystem();
  // Reduced to 0 or 1, so a stored 5 counts as 1, and then passed to the program-wide switch that
  // SaveSettings reads back.
  settings.HiddenSettings = settings.HiddenSettings != 0 ? 1 : 0;
  SetHiddenSettingsEnabled(settings.HiddenSettings != 0);
}

// Changes the caller's structure too: lists are lower-cased and the thumbnail list and
// hidden-settings member are refreshed before anything is written.
void SaveSettings(CProfile& profile, AppSettings& settings) {
  LowerCaseLists(settings);
  settings.ThumbExt =
      ThumbnailListForSystem().empty() ? std::string() : MakeLowerSjis(settings.ThumbExt);
  // The program-wide switch decides, not the member, so a change made through the switch since
  // loading is what gets stored.
  settings.HiddenSettings = IsHiddenSettingsEnabled() ? 1 : 0;
  // The colour still counts as the system's only if it was loaded that way and has not been
  // changed since. Writing -1 then keeps it following the system; writing the number would fix
  // today's colour for good.
  const bool itemColorIsSystem =
      settings.ShowItemColorIsSystem && settings.ShowItemColor == ButtonFaceColor();
  for (const SettingDescriptor& d : SettingsTable()) {
    // Comparing member pointers finds the one special row without its name. String rows hold a
    // null pointer here and cannot match.
    if (d.intMember == &AppSettings::ShowItemColor && itemColorIsSystem)
      profile.WriteProfileInt(kBrowserSection, d.name, -1);
    else if (d.type == SettingType::Int)
      profile.WriteProfileInt(kBrowserSection, d.name, settings.*d.intMember);
    else
      profile.WriteProfileString(kBrowserSection, d.name, (settings.*d.stringMember).c_str());
  }
}

// Reads the search options and rebuilds the history from its numbered slots; the history held
// before is dropped.
void LoadSearchSettings(const CProfile& profile, SearchSettings& state, CFilingStore& store) {
  state.searchFolderExtFlag = profile.GetProfileInt(kBrowserSection, "SearchFolderExtFlag", 0);
  LONG kind = profile.GetProfileInt(kBrowserSection, "LastSearchDesktopType6", 0);
  LONG number = profile.GetProfileInt(kBrowserSection, "LastSearchDesktopNum", 0);
  // Goes to the store, from which SaveSearchSettings fetches it again; `state` has no copy.
  store.SetRememberedDesktop(kind, number);
  state.lastSort = profile.GetProfileInt(kBrowserSection, "LastSort", 0);
  state.showQuickProperty = profile.GetProfileInt(kBrowserSection, "ShowQuickProperty", 1);
  state.sizeQuickProperty = profile.GetProfileInt(kBrowserSection, "SizeQuickProperty", 120);
  state.history.clear();
  for (int i = 0; i < kHistoryMax; ++i) {
    HistoryEntry entry;
    entry.itemNo = profile.GetProfileInt(kBrowserSection, Numbered("HistItemNo", i).c_str(), -1);
    // -1 marks an unused slot. Gaps are skipped rather than ending the loop, so with slots 00 and
    // 02 filled the history gets two entries, and the next save puts them in 00 and 01.
    if (entry.itemNo == -1) continue;
    entry.dbPath = profile.GetProfileString(kBrowserSection, Numbered("HistDBPath", i).c_str(), "");
    entry.text = profile.GetProfileString(kBrowserSection, Numbered("HistString", i).c_str(), "");
    state.history.push_back(std::move(entry));
  }
}

// Writes the names LoadSearchSettings reads; the two must be changed together.
void SaveSearchSettings(CProfile& profile, const SearchSettings& state, const CFilingStore& store) {
  profile.WriteProfileInt(kBrowserSection, "SearchFolderExtFlag", state.searchFolderExtFlag);
  LONG kind = 0, number = 0;
  store.GetRememberedDesktop(&kind, &number);
  profile.WriteProfileInt(kBrowserSection, "LastSearchDesktopType6", kind);
  profile.WriteProfileInt(kBrowserSection, "LastSearchDesktopNum", number);
  profile.WriteProfileInt(kBrowserSection, "LastSort", state.lastSort);
  profile.WriteProfileInt(kBrowserSection, "ShowQuickProperty", state.showQuickProperty);
  profile.WriteProfileInt(kBrowserSection, "SizeQuickProperty", state.sizeQuickProperty);
  // All slots are written, also those past the end of the history. Otherwise entries of an
  // earlier, longer history would stay in the profile and come back at the next load. Entries
  // beyond kHistoryMax are not stored.
  for (int i = 0; i < kHistoryMax; ++i) {
    bool present = i < static_cast<int>(state.history.size());
    // Stands in for a missing entry, so unused slots get their texts blanked. Being const like the
    // entries of `state`, it lets the choice below bind a reference without copying.
    const HistoryEntry empty;
    const HistoryEntry& entry = present ? state.history[i] : empty;
    // An unused slot gets an explicit -1, the mark the loader tests, so nothing depends on the
    // number a fresh HistoryEntry holds.
    profile.WriteProfileInt(kBrowserSection, Numbered("HistItemNo", i).c_str(),
                            present ? entry.itemNo : -1);
    profile.WriteProfileString(kBrowserSection, Numbered("HistDBPath", i).c_str(),
                               entry.dbPath.c_str());
    profile.WriteProfileString(kBrowserSection, Numbered("HistString", i).c_str(),
                               entry.text.c_str());
  }
}

// Stores this one flag at once under the name that the full load and save use, without touching
// the history or the other options.
void SaveSearchFolderExtFlag(CProfile& profile, LONG flag) {
  profile.WriteProfileInt(kBrowserSection, "SearchFolderExtFlag", flag);
}

// Stores the search form's fields as they are, dates split into year, month and day, with no check
// of their values.
void SaveSearchRequest(CProfile& profile, const SearchRequestState& r) {
  profile.WriteProfileString(kBrowserSection, "SearchString", r.searchString.c_str());
  // A new numeric field needs just one more pair here. The names are literals, so the pointers
  // stay valid through the loop below.
  const std::pair<const char*, int> values[] = {
      {"SearchTitle", r.title},       {"SearchComment", r.comment},
      {"SearchRange", r.range},       {"SearchDateRange", r.dateRange},
      {"SearchDateInai", r.dateInai}, {"SearchDateStartY", r.startY},
      {"SearchDateStartM", r.startM}, {"SearchDateStartD", r.startD},
      {"SearchDateEndY", r.endY},     {"SearchDateEndM", r.endM},
      {"SearchDateEndD", r.endD},
  };
  for (const auto& [name, value] : values) profile.WriteProfileInt(kBrowserSection, name, value);
}
