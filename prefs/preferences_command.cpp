/*
 * Runs the preferences sheet over the frame's settings and carries the outcome into the program.
 * The sheet works from a snapshot, `start`; on OK the pages write into a copy of it, and comparing
 * the two decides which follow-up actions run. The result then replaces the live settings and is
 * saved. Colours are the exception: they change in the live settings while the sheet is open, so
 * Cancel has to put them back.
 */
#include "prefs/preferences_command.h"

#include "app/app_globals.h"
#include "app/main_frame.h"
#include "common/file_utils.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/winuser.h"
#include "prefs/pages.h"
#include "prefs/pref_sheet.h"
#include "store/filing_store.h"

namespace {

// Empty until an applier is installed, so it is tested before it is called.
std::function<void(int)>& TheFontApplier() {
  static std::function<void(int)> applier;
  return applier;
}

void LowerLists(AppSettings& s) {
  for (std::string* list :
       {&s.PrintFileExt, &s.PdfFactoryFileExt, &s.FinePrintFileExt, &s.ThumbExt}) {
    *list = MakeLowerSjis(*list);
  }
}

// Systems on which documents get no page thumbnails.
bool HasNoThumbnailPrinting(int osKind) {
  // 7, 8 and values outside 0 to 11 give true: 6 and 9 are false, -1 and 12 true.
  return osKind == 7 || osKind == 8 || osKind < 0 || osKind > 11;
}

}  // namespace

void SetDisplayFontApplier(std::function<void(int)> applier) {
  TheFontApplier() = std::move(applier);
}

PrefSheetContext CurrentPrefSheetContext() {
  PrefSheetContext context;
  // GetKeyState sets the high bit while the key is down, which makes its signed result negative.
  context.firstHiddenKey = GetKeyState(VK_SHIFT) < 0;
  context.secondHiddenKey = GetKeyState(VK_CONTROL) < 0;
  context.osKind = GetWindowsVersionCode();
  return context;
}

int RunPreferencesCommand(CMainFrame& frame, const PrefSheetContext& context) {
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  AppSettings& settings = frame.Settings();
  LowerLists(settings);
  AppSettings start = settings;
  // This switch is kept outside the settings, so it is copied in for the pages and written back on
  // OK.
  start.HiddenSettings = IsHiddenSettingsEnabled() ? 1 : 0;
  // The display page shows colour changes in the frame at once.
  SetDisplayColourSink([&frame](const DisplayColours& c) {
    AppSettings& live = frame.Settings();
    live.ShowBackColor = c.back;
    live.ShowItemColor = c.item;
    live.ShowGradient1 = c.gradient1;
    live.ShowGradient2 = c.gradient2;
    frame.RedrawAllBars();
  });
  int result = IDCANCEL;
  {
    CPrefSheet sheet(&frame, start, context);
    const int code = sheet.ShowModal();
    // The sink refers to the frame, so it is removed as soon as the sheet stops running, whatever
    // the result.
    SetDisplayColourSink({});
    if (code == wxID_OK) {
      result = IDOK;
      // Fields of pages never shown stay equal to `start`, so the comparisons below do not react
      // to them.
      AppSettings values = start;
      sheet.StoreValues(values);
      bool refresh = false;
      LowerLists(values);
      if (values.ShowExtMode != start.ShowExtMode ||
          values.ShowRightPaneDefault != start.ShowRightPaneDefault ||
          values.ShowRightPaneDefault2 != start.ShowRightPaneDefault2) {
        refresh = true;
      }
      auto* show = dynamic_cast<CDlgKankyoShow*>(sheet.FindPage("表示"));
      if (show && show->FoldersWereReset()) refresh = true;
      const bool fontChanged = values.ShowFontSize != start.ShowFontSize;
      if (fontChanged) refresh = true;
      if (HasNoThumbnailPrinting(context.osKind)) values.ThumbExt.clear();
      // No built-in page shows the web viewer switch; a page that changes
      // it starts or ends the server, hidden.
      if (values.ViewerWebServer != start.ViewerWebServer) {
        CMainFrame::ShellOpenFile(StandardFolders().program + "quillweb.exe",
                                  values.ViewerWebServer ? "" : "/terminate", SW_HIDE);
      }
      // The flag survives only if it was set and the item colour is unchanged; it is never set
      // here.
      values.ShowItemColorIsSystem =
          settings.ShowItemColorIsSystem && values.ShowItemColor == start.ShowItemColor;
      SetHiddenSettingsEnabled(values.HiddenSettings != 0);
      // This copy must come before the save, which writes the live object.
      settings = values;
      if (fontChanged && TheFontApplier()) TheFontApplier()(values.ShowFontSize);
      if (refresh) TheFilingStore().NotifyCurrentChanged(0, false);
      SaveSettings(FrameProfile(), settings);
    } else {
      // Undo what the display page showed at once.
      settings.ShowBackColor = start.ShowBackColor;
      settings.ShowItemColor = start.ShowItemColor;
      settings.ShowGradient1 = start.ShowGradient1;
      settings.ShowGradient2 = start.ShowGradient2;
      frame.RedrawAllBars();
    }
  }
  // The sheet is already destroyed here, since its scope ended above.
  focus.Restore();
  frame.ProcessImportQueue();
  return result;
}

void InstallPreferencesCommand() {
  // The context is read when the command runs, not at installation, so the keys held at that
  // moment count.
  CMainFrame::SetPreferencesCommand(
      [](CMainFrame& frame) { RunPreferencesCommand(frame, CurrentPrefSheetContext()); });
}
