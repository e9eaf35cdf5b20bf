/*
 * Keeps the user's launch programs in the "Browser" section of the profile and lets a dialog edit
 * them. The dialog works on copies: the registered entries come from the profile, the offers from
 * the text of "AppReg.dat", and the registered list goes back only through PressOk. Selecting a
 * row fills the fields and m_code; adding or updating reads them back and passes them through
 * CheckEntry, which also settles the path and the code. A code below zero marks a built-in target,
 * while zero and above is an ordinary program whose code packs the two radio groups.
 */
#include "prefs/launch_settings.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/app_globals.h"
#include "app/main_frame.h"
#include "common/file_utils.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "output/outside_programs.h"
#include "platform/fs/path_map.h"
#include "platform/process/program_lookup.h"
#include "platform/registry/profile.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "prefs/pref_controls.h"

using platform::ui::FromWx;
using platform::ui::ToWx;

namespace {

// The program field shows and takes the user's own paths: an absolute path
// of the program as the system names it; a bare program name stays as it
// is (it is looked for in the program folders).
std::string ProgramForUser(const std::string& stored) {
  return platform::fs::NameOrPathForUser(stored);
}
// Only a text that begins with "/" or "~" is converted. Other texts, and those whose conversion
// fails, go on as typed, so that FindProgramFile can still look up a bare name.
std::string ProgramFromUser(const std::string& typed) {
  std::string windows;
  if ((typed.rfind('/', 0) == 0 || typed.rfind('~', 0) == 0) &&
      platform::fs::PathFromUser(typed, windows))
    return windows;
  return typed;
}

constexpr char kCaption[] = "アプリケーションの登録";

std::string SlotName(const char* base, int slot) { return base + std::to_string(slot); }

// Looks for a real backslash in Shift-JIS text. A lead byte takes its trail byte with it, because
// a trail byte may be 0x5C too: "表" is 0x95 0x5C and must not make a bare name look like a path.
bool HasBackslash(const std::string& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      ++i;
    } else if (c == '\\') {
      return true;
    }
  }
  return false;
}

void Tell(wxWindow* owner, const std::string& text) {
  MessageBox(nullptr, text.c_str(), kCaption, MB_OK);
  (void)owner;
}

}  // namespace

std::vector<LaunchEntry> LoadLaunchEntries(const CProfile& profile) {
  std::vector<LaunchEntry> entries;
  for (int slot = 0; slot < kLaunchSlots; ++slot) {
    LaunchEntry entry;
    entry.menu = profile.GetProfileString("Browser", SlotName("MenuString", slot).c_str(), "");
    // The list has no stored count, so the first empty menu text ends it; slots behind a gap are
    // not read.
    if (entry.menu.empty()) break;
    entry.path = profile.GetProfileString("Browser", SlotName("AppName", slot).c_str(), "");
    entry.code = profile.GetProfileInt("Browser", SlotName("DropImage", slot).c_str(), -100);
    // -100 is both the default for a missing value and the mark of an unused slot. Beside a menu
    // text it becomes 0, an ordinary program, since a negative code would make the entry a
    // built-in target.
    if (entry.code == -100) entry.code = 0;
    entries.push_back(entry);
  }
  return entries;
}

// Goes through every slot, not just the used ones, so that a shorter list leaves nothing of a
// longer one behind. With 3 entries, slots 3 to 13 are emptied, and the empty menu text of slot 3
// ends the next load. Entries past kLaunchSlots would not be written; Add keeps the list within
// that number.
void SaveLaunchEntries(CProfile& profile, const std::vector<LaunchEntry>& entries) {
  for (int slot = 0; slot < kLaunchSlots; ++slot) {
    const bool used = slot < static_cast<int>(entries.size());
    profile.WriteProfileString("Browser", SlotName("MenuString", slot).c_str(),
                               used ? entries[slot].menu.c_str() : "");
    profile.WriteProfileString("Browser", SlotName("AppName", slot).c_str(),
                               used ? entries[slot].path.c_str() : "");
    profile.WriteProfileInt("Browser", SlotName("DropImage", slot).c_str(),
                            used ? entries[slot].code : -100);
  }
}

std::vector<LaunchEntry> ParseAppRegData(const std::string& data,
                                         const std::vector<LaunchEntry>& registered) {
  std::vector<LaunchEntry> offers;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t cr = data.find('\r', pos);
    if (cr == std::string::npos) break;  // a last line without CR
    const std::string line = data.substr(pos, cr - pos);
    pos = cr + 1;
    if (pos < data.size() && data[pos] == '\n') ++pos;
    const size_t first = line.find(',');
    // Without a first comma the search for the second is skipped and `second` is npos as well, so
    // the one test below covers both cases.
    const size_t second = first == std::string::npos ? first : line.find(',', first + 1);
    if (line.empty() || second == std::string::npos) break;
    LaunchEntry entry;
    entry.menu = line.substr(0, first);
    // In "Memo,C:\a.exe,260" the commas are at 4 and 13, so the path is the 8 characters from 5
    // and the code is 260. Neither menu text nor path can hold a comma.
    entry.path = line.substr(first + 1, second - first - 1);
    // Reading stops at the first character that is no digit, and a text without a number gives 0.
    entry.code = static_cast<int>(std::strtol(line.c_str() + second + 1, nullptr, 10));
    bool known = false;
    for (const LaunchEntry& r : registered) {
      // The comparison is with the registered entries only; two lines of the data with the same
      // menu text are both offered.
      if (MakeLowerSjis(r.menu) == MakeLowerSjis(entry.menu)) known = true;
    }
    if (!known) offers.push_back(entry);
  }
  return offers;
}

// The low four bits hold the start mode as 2, 4 or 8, and one bit from 0x100 to 0x800 holds the
// conversion. Start 2 with conversion 1 gives 8 + 0x200 = 0x208. Without a valid conversion the
// start mode is dropped as well.
int BuildLaunchCode(int start, int conversion) {
  if (conversion < 0 || conversion > 3) return 0x100;
  const int startPart = start == 0 ? 2 : start == 2 ? 8 : 4;
  return startPart + (0x100 << conversion);
}

// The reverse of BuildLaunchCode: 0x208 gives start 2 and conversion 1. Parts it does not know
// fall back to start 1 and conversion 0, so code 0 shows as 1 and 0.
void SplitLaunchCode(int code, int* start, int* conversion) {
  const int startPart = code & 0xF;
  *start = startPart == 2 ? 0 : startPart == 8 ? 2 : 1;
  const int conv = code & 0xF00;
  *conversion = conv == 0x200 ? 1 : conv == 0x400 ? 2 : conv == 0x800 ? 3 : 0;
}

// Changes `path` only on success; a caller can still show the old text after a failure.
bool FindProgramFile(std::string& path) {
  if (path.empty()) return false;
  if (HasBackslash(path)) {
    if (GetFileState(path) != 0) return false;
    // An application entry chosen in the file dialog stands for its program.
    const std::string lower = MakeLowerSjis(path);
    // More than 8 characters are asked for, so there must be something in front of ".desktop"; the
    // size test also keeps the subtraction from wrapping on short paths.
    if (lower.size() > 8 && lower.compare(lower.size() - 8, 8, ".desktop") == 0) {
      std::string program;
      if (!platform::process::FindProgramOfEntry(path, program)) return false;
      path = program;
    }
    return true;
  }
  // A bare name: only where programs are installed, never a walk over
  // every disk.
  std::string found;
  if (!platform::process::FindProgramByName(path, found)) return false;
  path = found;
  return true;
}

std::string MissingBuiltInTarget(int code) {
  struct Target {
    int code;
    const char* name;
  };
  // The sibling products have no form on this system: their tests never
  // find them.
  static constexpr Target kMissing[] = {
      {-9001, "Scriptora"},
      {-9002, "Cardwise"},
      {-9004, "Quillform Pro"},
      {-9005, "Quillform 編集・校正用"},
      {-9006, "Quillform フォーム入力用"},
  };
  // These codes are answered from the table alone, without a search, and so never reach the
  // switch.
  for (const Target& target : kMissing) {
    if (target.code == code) return std::string(target.name) + " を発見できませんでした。";
  }
  switch (code) {
    // A PDF printer is there when its dispatcher is registered or a printer
    // with its driver exists.
    case -13:
      return IsPdfFactoryInstalled() != 0 || FindPdfFactoryPrinter()
                 ? std::string()
                 : "pdfFactory を発見できませんでした。";
    case -14:
      return IsFinePrintInstalled() || FindFinePrintPrinter()
                 ? std::string()
                 : "FinePrint を発見できませんでした。";
    case -9003: {
      std::string path = "GL_HAND.EXE";
      // The path found goes into a local variable and is dropped; only whether the lookup
      // succeeded counts here.
      return FindProgramFile(path) ? std::string() : "Glyphra Hand を発見できませんでした。";
    }
    case -11:
    case -9021:
      return GetWordExePath().empty() ? "Word を発見できませんでした。" : "";
    case -12:
    case -9022:
      return GetExcelExePath().empty() ? "Excel を発見できませんでした。" : "";
    case -9023:
      return GetJxwExePath().empty() ? "一太郎 を発見できませんでした。" : "";
    // Codes without a test count as present, among them -3 and -5, the mail and PDF targets.
    default:
      return {};
  }
}

// ---- the dialog ----

CDlgAppRegister::CDlgAppRegister(wxWindow* parent, CProfile& profile, const std::string& appRegData)
    : wxDialog(parent, wxID_ANY, ToWx("起動アプリケーションの設定")), m_profile(profile) {
  m_entries = LoadLaunchEntries(profile);
  // Needs m_entries loaded first, because offers that are already registered are filtered out
  // against it.
  m_offers = ParseAppRegData(appRegData, m_entries);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* lists = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(lists, 1, wxEXPAND);
  wxStaticBoxSizer* reg = prefs::AddGroup(this, lists, "メニュー登録リスト");
  m_registered = new wxListBox(this, 10042, wxDefaultPosition, wxSize(200, 160));
  reg->Add(m_registered, 1, wxEXPAND);
  wxStaticBoxSizer* off = prefs::AddGroup(this, lists, "メニュー未登録リスト");
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  off->Add(buttons);
  prefs::AddButton(this, buttons, 10046, "追加");
  prefs::AddButton(this, buttons, 10045, "削除");
  prefs::AddButton(this, buttons, 10044, "参照...");
  m_offered = new wxListBox(this, 10043, wxDefaultPosition, wxSize(200, 120));
  off->Add(m_offered, 1, wxEXPAND);
  wxStaticBoxSizer* app = prefs::AddGroup(this, sizer, "アプリケーション設定");
  prefs::AddEdit(this, app, 10033, "アプリケーション名", MAX_PATH - 1);
  prefs::AddEdit(this, app, 10034, "メニュー項目名", 0);
  wxStaticBoxSizer* conv = prefs::AddGroup(this, app, "画像ファイルの変換");
  prefs::AddRadio(this, conv, 10035, "変換なし", true);
  prefs::AddRadio(this, conv, 10036, "BMP画像にする", false);
  // 10038 stands before 10037 on purpose: the position in the group is the conversion number, 0
  // none, 1 BMP, 2 black and white BMP, 3 OCR. The id lists given to SetRadio and GetRadio follow
  // the same order and must change together with it.
  prefs::AddRadio(this, conv, 10038, "白黒BMP画像にする", false);
  prefs::AddRadio(this, conv, 10037, "OCR処理  テキストファイルにする", false);
  wxStaticBoxSizer* start = prefs::AddGroup(this, app, "複数ファイルの起動");
  prefs::AddRadio(this, start, 10039, "不可", true);
  prefs::AddRadio(this, start, 10040, "複数回に分けて起動", false);
  prefs::AddRadio(this, start, 10041, "一度に起動可能", false);
  // The image options of the mail and PDF targets, shown with them only.
  wxStaticBoxSizer* options = prefs::AddGroup(this, app, "画像ファイルの変換");
  // The box needs an id of its own so that ShowEntry can show and hide the frame together with its
  // controls.
  options->GetStaticBox()->SetId(1058);
  prefs::AddChoice(this, options, 1072, "サイズ設定", {"100%", "50%", "25%"});
  prefs::AddRadio(this, options, 1068, "付加する", true);
  prefs::AddRadio(this, options, 1076, "付加しない", false);
  prefs::AddCheck(this, options, 1073, "変換時にダイアログを表示する");
  prefs::AddButton(this, app, 10047, "更新");
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->AddStretchSpacer();
  bottom->Add(new wxButton(this, wxID_OK, ToWx("終了")), 0, wxALL, 4);
  bottom->Add(new wxButton(this, wxID_CANCEL, ToWx("キャンセル")), 0, wxALL, 4);
  sizer->Add(bottom, 0, wxEXPAND);
  SetSizerAndFit(sizer);

  // Row n of each list box is element n of its vector. The selection handlers index the vectors by
  // row, so each insertion or removal has to be made in both.
  for (const LaunchEntry& e : m_entries) m_registered->Append(ToWx(e.menu));
  for (const LaunchEntry& e : m_offers) m_offered->Append(ToWx(e.menu));
  prefs::EnableIds(this, {10046, 10045}, false);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Add(); }, 10046);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); }, 10045);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { PressOk(); }, wxID_OK);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        // Programs and application entries; there are no ".exe" files here.
        // It opens at the root of the program folder's drive.
        const std::string program = StandardFolders().program;
        // The first three characters are the drive and its backslash, as in "C:\".
        const std::string root = program.size() >= 3 ? program.substr(0, 3) : std::string();
        wxFileDialog dialog(this, ToWx("登録ファイルの選択"), ToWx(platform::fs::PathForUser(root)),
                            wxString(),
                            ToWx("すべてのファイル|*|アプリケーション (*.desktop)|*.desktop"),
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK) return;
        std::string path;
        if (!platform::fs::ToWindowsPath(std::string(dialog.GetPath().utf8_str()), path)) return;
        prefs::SetText(this, 10033, ProgramForUser(path));
        // A browsed file is an ordinary program, even if a built-in target was shown before. With
        // its negative code left in place, CheckEntry would ignore the chosen path.
        m_code = 0;
        prefs::EnableIds(this, {10033, 10035, 10036, 10037, 10038, 10039, 10040, 10041}, true);
        prefs::EnableIds(this, {10046}, !prefs::GetText(this, 10034).empty());
      },
      10044);
  m_registered->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnRegisteredSelected(); });
  m_offered->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnOfferedSelected(); });
  for (int id : {10033, 10034}) {
    Bind(
        wxEVT_TEXT,
        [this](wxCommandEvent&) {
          prefs::EnableIds(
              this, {10046},
              !prefs::GetText(this, 10033).empty() && !prefs::GetText(this, 10034).empty());
        },
        id);
  }
}

// The numbers are positions in the radio groups, as BuildLaunchCode takes them. Setting m_code to
// 0 makes the next check treat the fields as an ordinary program.
void CDlgAppRegister::SetFields(const std::string& path, const std::string& menu, int start,
                                int conversion) {
  prefs::SetText(this, 10033, ProgramForUser(path));
  prefs::SetText(this, 10034, menu);
  prefs::SetRadio(this, {10039, 10040, 10041}, start);
  prefs::SetRadio(this, {10035, 10036, 10038, 10037}, conversion);
  m_code = 0;
}

void CDlgAppRegister::ShowEntry(const LaunchEntry& entry) {
  prefs::SetText(this, 10033, ProgramForUser(entry.path));
  prefs::SetText(this, 10034, entry.menu);
  // Kept because the fields cannot show a built-in target's code; Add and UpdateEntry take it from
  // here.
  m_code = entry.code;
  // The PDF and mail targets replace the radio groups with image options, whose values come from
  // the profile and not from the entry. The choice whether to attach, 1068 and 1076, belongs to
  // PDF alone.
  const bool pdf = entry.code == -5, mail = entry.code == -3;
  prefs::ShowIds(this, {10035, 10036, 10037, 10038, 10039, 10040, 10041}, !pdf && !mail);
  prefs::ShowIds(this, {1058, 1072, 1073}, pdf || mail);
  prefs::ShowIds(this, {1068, 1076}, pdf);
  if (pdf) {
    prefs::SetChoice(this, 1072, m_profile.GetProfileInt("Browser", "AppRegPDFImageSize", 0));
    prefs::SetRadio(this, {1068, 1076}, m_profile.GetProfileInt("Browser", "AppRegPDFImageAnn", 0));
    prefs::SetCheck(this, 1073, m_profile.GetProfileInt("Browser", "AppRegPDFImageSizeCheck", 1));
  } else if (mail) {
    prefs::SetChoice(this, 1072, m_profile.GetProfileInt("Browser", "AppRegMLImageSize", 0));
    prefs::SetCheck(this, 1073, m_profile.GetProfileInt("Browser", "AppRegMLImageSizeCheck", 1));
  }
  const bool program = entry.code >= 0;
  // A built-in target is not started through a path of the user's, so its path and radios are
  // locked while the menu text stays open to editing.
  prefs::EnableIds(this, {10033, 10035, 10036, 10037, 10038, 10039, 10040, 10041}, program);
  if (program) {
    int start = 0, conversion = 0;
    SplitLaunchCode(entry.code, &start, &conversion);
    prefs::SetRadio(this, {10039, 10040, 10041}, start);
    prefs::SetRadio(this, {10035, 10036, 10038, 10037}, conversion);
  }
}

void CDlgAppRegister::OnRegisteredSelected() {
  const int index = m_registered->GetSelection();
  if (index == wxNOT_FOUND) return;
  ShowEntry(m_entries[index]);
  // Only one list keeps a selection. Add removes the selected offer, so one left over from earlier
  // would be taken out by mistake.
  m_offered->SetSelection(wxNOT_FOUND);
  // Set after ShowEntry, so this state holds even if filling the edits has run the text handler,
  // which can enable the same button.
  prefs::EnableIds(this, {10046}, false);
  prefs::EnableIds(this, {10045, 10047}, true);
}

void CDlgAppRegister::OnOfferedSelected() {
  const int index = m_offered->GetSelection();
  if (index == wxNOT_FOUND) return;
  ShowEntry(m_offers[index]);
  m_registered->SetSelection(wxNOT_FOUND);
  prefs::EnableIds(this, {10046}, true);
  prefs::EnableIds(this, {10045, 10047}, false);
}

// Works on the caller's copy of the entry and changes it on the way: for an ordinary program it
// puts in the path found and a code built from the radios. Callers store the copy only when the
// result is true.
bool CDlgAppRegister::CheckEntry(LaunchEntry& entry, int self, bool fullChecks) {
  if (entry.menu.empty()) {
    Tell(this, "文字が入力されていません。");
    return false;
  }
  for (size_t i = 0; i < m_entries.size(); ++i) {
    // `self` is the row being updated, which may keep its own name; Add passes -1, which matches
    // no row. Letter case counts here, unlike in ParseAppRegData.
    if (static_cast<int>(i) != self && m_entries[i].menu == entry.menu) {
      Tell(this, "同名の項目が登録されています。");
      return false;
    }
  }
  // A built-in target keeps its code and path as they are; the path and radio steps below are for
  // ordinary programs.
  if (entry.code < 0) {
    const std::string missing = fullChecks ? MissingBuiltInTarget(entry.code) : std::string();
    if (!missing.empty()) {
      Tell(this, missing);
      return false;
    }
    return true;
  }
  if (entry.path.empty()) {
    Tell(this, "ファイル名が入力されていません。");
    return false;
  }
  // The search runs on a copy, so the message can name the path as it was entered.
  std::string found = entry.path;
  if (!FindProgramFile(found)) {
    Tell(this, (fullChecks ? "ファイルが見つかりません。\n" : "ファイルが見つかりません\n") +
                   ProgramForUser(entry.path));
    return false;
  }
  entry.path = found;
  if (fullChecks) {
    // The program itself, compared as long names without regard to case.
    char self[MAX_PATH] = {}, chosen[MAX_PATH] = {};
    std::snprintf(chosen, sizeof chosen, "%s", found.c_str());
    // If one of these calls fails, the comparison is skipped and the entry is accepted.
    if (GetModuleFileName(nullptr, self, sizeof self) && ExpandLongPathName(self, sizeof self) &&
        ExpandLongPathName(chosen, sizeof chosen) && MakeLowerSjis(self) == MakeLowerSjis(chosen)) {
      Tell(this, "Quillaryは登録できません。");
      return false;
    }
  }
  // The code is always rebuilt from the radios here. An offer with code 0 shows as start 1 and
  // conversion 0 and, left unchanged, is registered as 4 + 0x100 = 0x104.
  entry.code = BuildLaunchCode(prefs::GetRadio(this, {10039, 10040, 10041}),
                               prefs::GetRadio(this, {10035, 10036, 10038, 10037}));
  return true;
}

bool CDlgAppRegister::Add() {
  // Tested before the fields are read, since SaveLaunchEntries has no slot for a fifteenth entry.
  if (m_entries.size() >= static_cast<size_t>(kLaunchSlots)) {
    Tell(this, "登録可能数を超えます。\n登録をキャンセルします。");
    return false;
  }
  LaunchEntry entry;
  entry.path = ProgramFromUser(prefs::GetText(this, 10033));
  entry.menu = prefs::GetText(this, 10034);
  entry.code = m_code;
  if (!CheckEntry(entry, -1, true)) return false;
  m_entries.push_back(entry);
  m_registered->SetSelection(m_registered->Append(ToWx(entry.menu)));
  const int offered = m_offered->GetSelection();
  if (offered != wxNOT_FOUND) {
    // The registered offer leaves both the list box and the vector, at the same index, to keep
    // them in step.
    m_offered->Delete(offered);
    m_offers.erase(m_offers.begin() + offered);
  }
  prefs::EnableIds(this, {10046}, false);
  prefs::EnableIds(this, {10045, 10047}, true);
  return true;
}

bool CDlgAppRegister::UpdateEntry() {
  const int index = m_registered->GetSelection();
  if (index == wxNOT_FOUND) return false;
  LaunchEntry entry;
  entry.path = ProgramFromUser(prefs::GetText(this, 10033));
  entry.menu = prefs::GetText(this, 10034);
  entry.code = m_code;
  // Without the full checks, an update tests neither whether a built-in target is present nor
  // whether the program is this one. An ordinary program must still be found.
  if (!CheckEntry(entry, index, false)) return false;
  m_entries[index] = entry;
  m_registered->SetString(index, ToWx(entry.menu));
  prefs::EnableIds(this, {10046, 10045, 10047}, false);
  // Comes after the entry has passed its checks, so a refused update writes no image options.
  WriteImageOptions(entry.code);
  return true;
}

// The image options of the mail and PDF targets are written at once, even
// when the dialog is cancelled afterwards.
void CDlgAppRegister::WriteImageOptions(int code) {
  if (code == -5) {
    m_profile.WriteProfileInt("Browser", "AppRegPDFImageAnn", prefs::GetRadio(this, {1068, 1076}));
    m_profile.WriteProfileInt("Browser", "AppRegPDFImageSize", prefs::GetChoice(this, 1072));
    m_profile.WriteProfileInt("Browser", "AppRegPDFImageSizeCheck", prefs::GetCheck(this, 1073));
  } else if (code == -3) {
    m_profile.WriteProfileInt("Browser", "AppRegMLImageSize", prefs::GetChoice(this, 1072));
    m_profile.WriteProfileInt("Browser", "AppRegMLImageSizeCheck", prefs::GetCheck(this, 1073));
  }
}

void CDlgAppRegister::Delete() {
  const int index = m_registered->GetSelection();
  if (index == wxNOT_FOUND) return;
  if (MessageBox(nullptr, "登録を削除します。\nよろしいですか？", kCaption, MB_OKCANCEL) != IDOK) {
    return;
  }
  m_registered->Delete(index);
  // The entry leaves the dialog's copy only; the profile keeps it until PressOk saves the list. It
  // is not put back among the offers.
  m_entries.erase(m_entries.begin() + index);
  prefs::EnableIds(this, {10046, 10045, 10047}, false);
  // Empties the fields and returns the radios to several starts and no conversion. It also resets
  // m_code, so the code of a deleted built-in target cannot pass to the next entry.
  SetFields("", "", 1, 0);
  prefs::EnableIds(this, {10033, 10035, 10036, 10037, 10038, 10039, 10040, 10041}, true);
}

void CDlgAppRegister::PressOk() {
  SaveLaunchEntries(m_profile, m_entries);
  // EndModal may be called only while the dialog runs modally; shown or driven otherwise, it just
  // records the result.
  if (IsModal())
    EndModal(wxID_OK);
  else
    SetReturnCode(wxID_OK);
}

void InstallLaunchSettingsCommand() {
  CMainFrame::SetLaunchSettingsCommand([](CMainFrame& frame) {
    AppBusy = 1;
    std::string data;
    std::string posix;
    // If the path cannot be mapped or the file cannot be read, `data` stays empty and the dialog
    // opens without offers.
    if (platform::fs::ToPosixPath(StandardFolders().program + "AppReg.dat", posix)) {
      std::ifstream in(posix, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      data = text.str();
    }
    CDlgAppRegister dialog(&frame, FrameProfile(), data);
    if (dialog.ShowModal() == wxID_OK) {
      // The menu is built again only after OK, when the profile holds the new list.
      frame.BuildLauncherMenu();
      frame.UpdateUndoMenu();
    }
    // Runs after OK and after cancel alike.
    frame.ProcessImportQueue();
  });
}
