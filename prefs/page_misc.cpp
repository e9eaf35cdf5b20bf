// The viewer, folder, management file, thumbnail and debug pages, and the
// list of built-in pages.
#include <wx/dirdlg.h>

#include "app/main_frame.h"
#include "common/file_utils.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "dialogs/chooser_start.h"
#include "platform/fs/path_map.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "prefs/ext_list.h"
#include "prefs/pages.h"
#include "prefs/pref_controls.h"
#include "store/desktop_db.h"
#include "store/filing_store.h"

using namespace prefs;

namespace {

// Builds five pages of the preferences sheet and the table from which the built-in pages are
// created. A page's constructor lays out controls under fixed numeric ids, LoadValues copies
// AppSettings into them and StoreValues copies them back; the folder and thumbnail pages also have
// a CheckValues that can refuse the input. The ids are the link between these methods, so an id
// changed in a constructor has to change in the others too. IsFolderInRegisteredDesktop is the one
// rule behind both the folder browser and the folder check. The backup button acts at once and
// does not wait for StoreValues.
constexpr const char kOutsideAnyDesktop[] =
    "Quillaryのローカルデスクトップかネットワークデスクトップに登録されているフォルダを指定してく"
    "ださい。";
// Used for the web and import folders, which may not lie in a network desktop.
constexpr const char kOutsideLocalDesktop[] =
    "Quillaryのローカルデスクトップに登録されているフォルダを指定してください。";

// The folder fields show and take the user's own paths; the settings keep
// the program's form. A text that names no place is kept as typed, so the
// check below refuses it.
std::string FolderForField(const std::string& stored) { return platform::fs::PathForUser(stored); }
// Inverse of FolderForField: blank text gives an empty path, text that converts gives the Windows
// path, and the rest comes back as typed. Browse, CheckValues and StoreValues read the fields
// through it, so the path that is checked has the same form as the one that is saved.
std::string FolderOfField(const std::string& typed) {
  std::string windows;
  if (typed.find_first_not_of(" \t") == std::string::npos) return {};
  return platform::fs::PathFromUser(typed, windows) ? windows : typed;
}

// The length up to and with the last backslash (0 when there is none), walking
// by characters so that a trail byte 0x5C is not taken for one.
size_t AfterLastBackslash(const std::string& path) {
  // For "C:\表" the result is 3: 表 is the bytes 0x95 0x5C in Shift-JIS, and a plain byte search
  // would stop at its second byte and give 5.
  size_t after = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      // Skips the trail byte. A lead byte at the very end moves i past the size, which simply ends
      // the loop.
      ++i;
    } else if (c == '\\') {
      after = i + 1;
    }
  }
  return after;
}

}  // namespace

// ---- viewer ----

CDlgKankyoViewer::CDlgKankyoViewer(wxWindow* parent)
    : CPrefPage(parent, "ビューワー", "::/「ビューワー」タブ.htm") {
  wxStaticBoxSizer* viewer = AddGroup(this, Column(), "イメージビューワー");
  wxStaticBoxSizer* confirm = AddGroup(this, viewer, "変更時の上書き確認");
  AddRadio(this, confirm, 1040, "確認しない", true);
  AddRadio(this, confirm, 1041, "確認する", false);
  wxStaticBoxSizer* search = AddGroup(this, viewer, "Web検索");
  AddRadio(this, search, 1024, "Yahoo! JAPAN", true);
  AddRadio(this, search, 1025, "infoseek", false);
  AddRadio(this, search, 1026, "goo", false);
  // The web viewer server is switched from the frame's menu; this page
  // leaves its setting alone.
}

// A radio setting is the position of the chosen id in the list, so the lists here and in
// StoreValues must keep the same order, or saved settings change their meaning.
void CDlgKankyoViewer::LoadValues(const AppSettings& s) {
  SetRadio(this, {1040, 1041}, s.ViewerConfirm);
  SetRadio(this, {1024, 1025, 1026}, s.ViewerSearchEngine);
}

void CDlgKankyoViewer::StoreValues(AppSettings& s) {
  s.ViewerConfirm = GetRadio(this, {1040, 1041});
  s.ViewerSearchEngine = GetRadio(this, {1024, 1025, 1026});
}

// ---- folders ----

bool IsFolderInRegisteredDesktop(const std::string& path, bool withNetwork) {
  const std::string folder = MakeUpperSjis(path + "\\");
  CFilingStore& store = TheFilingStore();
  std::vector<LONG> kinds = {KIND_LOCAL_DESKTOP};
  if (withNetwork) kinds.push_back(KIND_NETWORK_DESKTOP);
  for (LONG kind : kinds) {
    const int count = store.GetDesktopCount(kind);
    // Registrations are numbered from 1, so the count itself is a valid number; a number without a
    // registration is passed over.
    for (LONG number = 1; number <= count; ++number) {
      const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
      if (!registration) continue;
      char buffer[MAX_PATH] = {};
      std::string prefix = registration->Path;
      // A path that would not fit the buffer with its terminator is compared as registered, not
      // cut short. The buffer also replaces the prefix only when the expansion succeeds, so a
      // failure leaves the registered spelling in use.
      if (prefix.size() < sizeof buffer) {
        std::snprintf(buffer, sizeof buffer, "%s", prefix.c_str());
        if (ExpandLongPathName(buffer, sizeof buffer)) prefix = buffer;
      }
      // The registration names the desktop's management file: its folder
      // (up to and with the last backslash) holds the desktop.
      prefix = prefix.substr(0, AfterLastBackslash(prefix));
      // Every string starts with the empty string, so without this line a registration that has no
      // backslash would accept any folder at all.
      if (prefix.empty()) continue;
      // Searching backwards from position 0 tests the start of the string alone. Both sides are
      // upper-cased by the same function, which is what makes letter case irrelevant.
      if (folder.rfind(MakeUpperSjis(prefix), 0) == 0) return true;
    }
  }
  return false;
}

CDlgKankyoFolder::CDlgKankyoFolder(wxWindow* parent)
    : CPrefPage(parent, "フォルダ指定", "::/「フォルダ指定」タブ.htm") {
  AddCheck(this, Column(), 1127, "起動時に特定のフォルダを開く");
  AddRadio(this, Column(), 1129, "前回終了時のフォルダ", true);
  auto* first = new wxBoxSizer(wxHORIZONTAL);
  Column()->Add(first, 0, wxEXPAND);
  AddRadio(this, first, 1130, "", false);
  AddEdit(this, first, 1126, nullptr, MAX_PATH - 1);
  AddButton(this, first, 1128, "参照");
  AddCheck(this, Column(), 1134, "ＩＥからのWebページと画像保存先");
  auto* web = new wxBoxSizer(wxHORIZONTAL);
  Column()->Add(web, 0, wxEXPAND);
  AddEdit(this, web, 1132, nullptr, MAX_PATH - 1);
  AddButton(this, web, 1133, "参照");
  AddCheck(this, Column(), 1137, "外部インポート保存先");
  auto* import = new wxBoxSizer(wxHORIZONTAL);
  Column()->Add(import, 0, wxEXPAND);
  AddEdit(this, import, 1135, nullptr, MAX_PATH - 1);
  AddButton(this, import, 1136, "参照");
  // Command events travel from a control up to its parent, so the page can bind them by id without
  // keeping pointers to the controls.
  for (int id : {1127, 1134, 1137}) {
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateStates(); }, id);
  }
  for (int id : {1129, 1130}) {
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateStates(); }, id);
  }
  for (int id : {1128, 1133, 1136}) {
    // The id is captured by value because the handler runs long after the loop variable is gone.
    Bind(
        wxEVT_BUTTON, [this, id](wxCommandEvent&) { Browse(id); }, id);
  }
}

void CDlgKankyoFolder::LoadValues(const AppSettings& s) {
  SetCheck(this, 1127, s.FolderFirstCheck);
  SetRadio(this, {1129, 1130}, s.FolderFirstMode);
  SetText(this, 1126, FolderForField(s.FolderFirstPath));
  SetCheck(this, 1134, s.FolderWebCheck);
  SetText(this, 1132, FolderForField(s.FolderWebPath));
  SetCheck(this, 1137, s.FolderImportCheck);
  SetText(this, 1135, FolderForField(s.FolderImportPath));
  // Has to come last, since it derives the enabled state from the check boxes and radios set
  // above.
  UpdateStates();
}

// The startup path needs two conditions, its check box ticked and the second radio chosen; the
// other two paths depend on their own check box alone. Disabling a field leaves its text in place,
// so ticking the box again brings the old path back.
void CDlgKankyoFolder::UpdateStates() {
  const bool first = GetCheck(this, 1127) != 0;
  EnableIds(this, {1129, 1130}, first);
  EnableIds(this, {1126, 1128}, first && GetRadio(this, {1129, 1130}) == 1);
  EnableIds(this, {1132, 1133}, GetCheck(this, 1134) != 0);
  EnableIds(this, {1135, 1136}, GetCheck(this, 1137) != 0);
}

void CDlgKankyoFolder::Browse(int buttonId) {
  // Maps a browse button to its edit: 1128 to 1126, 1133 to 1132, and the remaining 1136 to 1135.
  const int edit = buttonId == 1128 ? 1126 : buttonId == 1133 ? 1132 : 1135;
  wxDirDialog dialog(this, platform::ui::ToWx("インポート先のフォルダを選択してください。"),
                     ChooserStartFolder(FolderOfField(GetText(this, edit))),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  std::string path;
  // The dialog returns a path of the running system, while the desktops are registered with
  // Windows paths, so it is converted before the test. If that fails, the field keeps its old
  // text.
  if (!platform::fs::ToWindowsPath(std::string(dialog.GetPath().utf8_str()), path)) return;
  const bool any = buttonId == 1128;
  if (!IsFolderInRegisteredDesktop(path, any)) {
    AfxMessageBox(any ? kOutsideAnyDesktop : kOutsideLocalDesktop, MB_OK);
    return;
  }
  SetText(this, edit, FolderForField(path));
}

bool CDlgKankyoFolder::CheckValues() {
  // One row per path field: whether its options are in use, which edit holds it, and whether a
  // network desktop is acceptable.
  struct Rule {
    bool active;
    int edit;
    bool withNetwork;
  };
  const Rule rules[] = {
      {GetCheck(this, 1127) != 0 && GetRadio(this, {1129, 1130}) == 1, 1126, true},
      {GetCheck(this, 1137) != 0, 1135, false},
      {GetCheck(this, 1134) != 0, 1132, false},
  };
  // Rows are tried in order and the first bad one ends the check, so the user sees one message
  // with the focus on the field it concerns. An inactive row is not tested: with 1127 ticked but
  // the radio on 1129, field 1126 may hold anything.
  for (const Rule& rule : rules) {
    if (!rule.active ||
        IsFolderInRegisteredDesktop(FolderOfField(GetText(this, rule.edit)), rule.withNetwork)) {
      continue;
    }
    AfxMessageBox(rule.withNetwork ? kOutsideAnyDesktop : kOutsideLocalDesktop, MB_OK);
    FocusEdit(this, rule.edit);
    return false;
  }
  return true;
}

// Paths are saved even when their check box is clear, so a switched-off folder is still there the
// next time the page is loaded.
void CDlgKankyoFolder::StoreValues(AppSettings& s) {
  s.FolderFirstCheck = GetCheck(this, 1127);
  s.FolderFirstMode = GetRadio(this, {1129, 1130});
  s.FolderFirstPath = FolderOfField(GetText(this, 1126));
  s.FolderWebCheck = GetCheck(this, 1134);
  s.FolderWebPath = FolderOfField(GetText(this, 1132));
  s.FolderImportCheck = GetCheck(this, 1137);
  s.FolderImportPath = FolderOfField(GetText(this, 1135));
}

// ---- management file ----

CDlgKankyoDB::CDlgKankyoDB(wxWindow* parent)
    : CPrefPage(parent, "管理ファイル", "::/「管理ファイル」タブ.htm") {
  AddCheck(this, Column(), 1044, "管理ファイルのバックアップをとる")
      ->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        // The button 1052 is not in this set, so a backup by hand stays possible while the regular
        // one is switched off.
        EnableIds(this, {1045, 1046, 1047}, GetCheck(this, 1044) != 0);
      });
  AddRadio(this, Column(), 1045, "開始時", true);
  AddRadio(this, Column(), 1046, "終了時", false);
  AddChoice(this, Column(), 1047, "バックアップ間隔", {"３日", "１週間", "２週間"});
  AddButton(this, Column(), 1052, "いますぐバックアップをとる")
      ->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BackupNow(); });
}

void CDlgKankyoDB::LoadValues(const AppSettings& s) {
  SetCheck(this, 1044, s.DBBackUp);
  SetRadio(this, {1045, 1046}, s.DBTiming);
  SetChoice(this, 1047, s.DBInterval);
}

void CDlgKankyoDB::StoreValues(AppSettings& s) {
  s.DBBackUp = GetCheck(this, 1044);
  s.DBTiming = GetRadio(this, {1045, 1046});
  // The interval is stored as a list position, not as days: 0 is three days, 1 is one week and 2
  // is two weeks.
  s.DBInterval = GetChoice(this, 1047);
}

void CDlgKankyoDB::BackupNow() {
  // The current desktop's files are copied closed, then opened again as
  // they were; a file too big to keep is not warned about on the way.
  CDesktopDb& db = TheFilingStore().Db();
  const bool wasOpen = db.IsOpen();
  // Copies taken before Close, because the reopening below needs the same paths and mode whatever
  // closing does to the object.
  const std::string local = db.GetLocalDbPath(), main = db.GetMainDbPath();
  const bool useLocal = db.GetUseLocal();
  if (wasOpen) db.Close();
  // Without a main frame the backup is skipped, but the database is still opened again below.
  if (CMainFrame* frame = GetMainFrame()) frame->BackupManagementFiles(-1);
  if (wasOpen) {
    SetDbSizeWarningSuppressed(true);
    db.OpenDesktopDb(local, main, useLocal);
    // Switched back right after the open, so that the suppression covers this one reopening.
    SetDbSizeWarningSuppressed(false);
  }
  // Then every local and extended desktop's file is checked for its size.
  CFilingStore& store = TheFilingStore();
  for (LONG kind : {KIND_LOCAL_DESKTOP, KIND_EXTENDED_DESKTOP}) {
    for (LONG number = 1; number <= store.GetDesktopCount(kind); ++number) {
      if (const DesktopRegistration* r = store.GetDesktopRegistration(kind, number)) {
        WarnIfDatabaseTooLarge(r->Path, 2);
      }
    }
  }
}

// ---- thumbnails ----

CDlgKankyoThumb::CDlgKankyoThumb(wxWindow* parent)
    : CPrefPage(parent, "サムネイル", "::/Quillaryhelp00000074.htm") {
  AddGroup(this, Column(), "仮想印刷機能によってサムネイルを作る文書の拡張子");
  AddEdit(this, Column(), 1030, nullptr, 0);
  AddButton(this, Column(), 1031, "参照 ...")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    BrowseExtensions(1031);
  });
  // A second list, checked like the first; nothing stores it.
  AddEdit(this, Column(), 1032, nullptr, 0);
  AddButton(this, Column(), 1033, "参照 ...")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    BrowseExtensions(1033);
  });
}

void CDlgKankyoThumb::LoadValues(const AppSettings& s) {
  // The setting's stored form and the text in the field differ; ExtensionListToText and
  // ExtensionTextToList convert between them.
  m_list = s.ThumbExt;
  SetText(this, 1030, ExtensionListToText(m_list));
}

// The dialog starts from the text now in the field, so extensions typed but not yet saved are
// carried into it. Cancelling leaves the field alone.
void CDlgKankyoThumb::BrowseExtensions(int buttonId) {
  const int edit = buttonId == 1031 ? 1030 : 1032;
  CDlgExtensionList dialog(this, "サムネイルを作る文書の拡張子", ExtensionListKind::Thumbnail,
                           GetText(this, edit));
  if (dialog.ShowModal() == wxID_OK) SetText(this, edit, dialog.ListText());
}

bool CDlgKankyoThumb::CheckValues() {
  // Both fields must parse before the sheet can accept the page, but m_list follows field 1030
  // alone.
  for (int edit : {1030, 1032}) {
    std::string list;
    if (ExtensionTextToList(GetText(this, edit), &list)) {
      if (edit == 1030) m_list = list;
      continue;
    }
    Warn("対象ファイルの拡張子が不正です。");
    FocusEdit(this, edit);
    return false;
  }
  return true;
}

void CDlgKankyoThumb::StoreValues(AppSettings& s) {
  std::string list;
  // Parses the field afresh and does not rely on m_list; text that does not parse leaves the saved
  // list as it was.
  if (ExtensionTextToList(GetText(this, 1030), &list)) s.ThumbExt = list;
}

// ---- debug ----

CDlgKankyoDebug::CDlgKankyoDebug(wxWindow* parent) : CPrefPage(parent, "", "::/Quillaryhelp00000074.htm") {
  AddCheck(this, Column(), 572, "簡易デバッグコマンド");
}

void CDlgKankyoDebug::LoadValues(const AppSettings& s) { SetCheck(this, 572, s.HiddenSettings); }
void CDlgKankyoDebug::StoreValues(AppSettings& s) { s.HiddenSettings = GetCheck(this, 572); }

// ---- the built-in pages ----

std::vector<PrefPageEntry> BuiltInPreferencePages() {
  auto always = PrefPageCondition();
  // Ties pages 12 and 13 to the second hidden key of the sheet's context.
  auto second = [](const PrefSheetContext& c) { return c.secondHiddenKey; };
  // An entry holds a function that makes the page, so no page is built until that function is
  // called with a parent window, which then owns the page as wx parents do. The display page gets
  // an empty apply function here, so its colour changes reach the frame through the colour sink.
  return {
      {1, [](wxWindow* p) -> CPrefPage* { return new CDlgKankyoImport(p); }, always},
      {2, [](wxWindow* p) -> CPrefPage* { return new CDlgKankyoScan(p); }, always},
      {3, [](wxWindow* p) -> CPrefPage* { return new CDlgKankyoShow(p, {}); }, always},
      {6, [](wxWindow* p) -> CPrefPage* { return new CDlgKankyoViewer(p); }, always},
      {7, [](wxWindow* p) -> CPrefPage* { return new CDlgKankyoFolder(p); }, always},
      {8, [](wxWindow* p) -> CPrefPage* { return new CDlgKankyoDB(p); }, always},
      {12, [](wxWindow* p) -> CPrefPage* { return new CDlgKankyoThumb(p); }, second},
      {13, [](wxWindow* p) -> CPrefPage* { return new CDlgKankyoDebug(p); }, second},
  };
}
