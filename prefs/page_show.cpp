// The display page: titles, default view and grouping, the colours of the
// thumbnail views and bars, the reset of every folder's view, and the
// hidden folder limit.
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/system_utils.h"
#include "dialogs/edit_limits.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "prefs/folder_views_reset.h"
#include "prefs/pages.h"
#include "prefs/pref_controls.h"
#include "store/filing_store.h"
#include "views/small_controls.h"

using namespace prefs;

// Runs the display page, whose colour choices take effect before the settings are saved.
// LoadValues fills the controls and m_colours from AppSettings; the colour handlers then change
// m_colours, redraw with ShowColours and pass the result on with ApplyColours. CheckValues
// validates the two typed numbers, and StoreValues converts controls and colours back into the
// form LoadValues reads. Resetting the folder views also acts at once, apart from that cycle. The
// table's order is the order of the scheme list, and its colours are 0xBBGGRR, with -1 standing
// for a system colour.
const ColourScheme kColourSchemes[11] = {
    {"標準", -1, -1},
    {"ブルー", 0xFFF0F0, 0xD2875A},
    {"ワインレッド", 0xF0F0FF, 0x875AD2},
    {"グリーン", 0xF0FFF0, 0x78D278},
    {"イエロー", 0xF0FFFF, 0x78E6E6},
    {"シルバーパープル", 0xFFF7F7, 0xBDA2A5},
    {"オリーブグリーン", 0xEFFFFF, 0xA5D3C6},
    {"ブルーXP", 0xFFF0F0, 0xDC8764},
    {"シルバーXP", 0xFFF0F0, 0xC1B6AD},
    {"ピンク", 0xF0F0FF, 0xF080F0},
    {"オレンジ", 0xF0F0FF, 0x1C6AE2},
};

namespace {

// Both constants are positions in kColourSchemes, so inserting or moving a row changes what they
// select: 5 is シルバーパープル, 4 is イエロー.
constexpr int kDefaultScheme = 5;
constexpr int kUnmatchedScheme = 4;

// Looks the system colour up at the time of the call. What the page holds and saves is therefore a
// real colour and not -1.
int SchemeColour(int value) {
  return value < 0 ? static_cast<int>(GetSysColor(COLOR_BTNFACE)) : value;
}

// A COLORREF has red in its low byte: 0xD2875A gives red 0x5A, green 0x87 and blue 0xD2.
wxColour ToColour(int colorref) {
  return wxColour(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

std::function<void(const DisplayColours&)>& TheColourSink() {
  // A local static is created on first use, so the sink can be set from anywhere without depending
  // on the order in which globals are initialised.
  static std::function<void(const DisplayColours&)> sink;
  return sink;
}

// The order is that of choice 1026, whose positions LoadValues and StoreValues turn into setting
// values; a new entry in the middle would shift the ones after it.
const char* const kViewModes[] = {"サムネイル 混在", "サムネイル 小",   "サムネイル 中",
                                  "サムネイル 大",   "サムネイル 特大", "サムネイル付きリスト表示",
                                  "リスト"};

}  // namespace

// Replaces any sink set before; passing an empty function switches the reporting off, because
// ApplyColours tests for it.
void SetDisplayColourSink(std::function<void(const DisplayColours&)> sink) {
  TheColourSink() = std::move(sink);
}

int FindColourScheme(int first, int second) {
  for (int i = 0; i < 11; ++i) {
    // Table colours are resolved before comparing, since the caller passes real colours. 標準
    // therefore matches only while both colours equal the present button face; colours saved under
    // a different system colour no longer find it.
    if (SchemeColour(kColourSchemes[i].first) == first &&
        SchemeColour(kColourSchemes[i].second) == second) {
      return i;
    }
  }
  return -1;
}

CDlgKankyoShow::CDlgKankyoShow(wxWindow* parent, std::function<void(const DisplayColours&)> apply)
    : CPrefPage(parent, "表示", "::/「表示」タブ.htm"), m_apply(std::move(apply)) {
  AddCheck(this, Column(), 1061, "クリック時に表示フォルダを最新の情報に更新");
  wxStaticBoxSizer* ext = AddGroup(this, Column(), "タイトルの拡張子表示");
  AddRadio(this, ext, 10170, "表示しない", true);
  AddRadio(this, ext, 10171, "表示する", false);
  AddEdit(this, Column(), 10172, "サムネイル表示のタイトルの表示フォントサイズ", 4);
  wxStaticBoxSizer* view = AddGroup(this, Column(), "サムネイルの初期表示状態");
  AddChoice(this, view, 1026, nullptr,
            {kViewModes[0], kViewModes[1], kViewModes[2], kViewModes[3], kViewModes[4],
             kViewModes[5], kViewModes[6]});
  AddChoice(this, view, 1028, nullptr,
            {"分類なし", "拡張子で分類", "種類で分類", "文書内容で分類"});
  AddButton(this, view, 1027, "全てのフォルダに適用")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    ResetAllFolders();
  });
  wxStaticBoxSizer* colours = AddGroup(this, Column(), "配色");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  colours->Add(row);
  row->Add(new wxStaticText(this, wxID_ANY, platform::ui::ToWx("背景色")), 0, wxALL, 3);
  row->Add(new CColorButton(this, 1094), 0, wxALL, 3);
  row->Add(new wxStaticText(this, wxID_ANY, platform::ui::ToWx("アイテムの余白")), 0, wxALL, 3);
  row->Add(new CColorButton(this, 1095), 0, wxALL, 3);
  // A bare window with nothing of its own to show; the paint handler bound below draws the
  // gradient into it.
  m_preview = new wxWindow(this, 1096, wxDefaultPosition, wxSize(160, 24));
  colours->Add(m_preview, 0, wxALL, 3);
  auto* schemes = new wxChoice(this, 1097);
  for (const ColourScheme& scheme : kColourSchemes)
    schemes->Append(platform::ui::ToWx(scheme.name));
  colours->Add(schemes, 0, wxALL, 3);
  AddButton(this, colours, 1098, "初期状態に戻す")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    RestoreDefaultColours();
  });
  auto* limit = new wxBoxSizer(wxHORIZONTAL);
  Column()->Add(limit, 0, wxALL, 3);
  limit->Add(new wxStaticText(this, 1000, platform::ui::ToWx("１フォルダの最大登録可能数")), 0,
             wxRIGHT, 6);
  auto* edit = new wxTextCtrl(this, 10173);
  // Four bytes are enough for 2000, the highest limit CheckValues accepts.
  LimitTextBytes(edit, 4);
  limit->Add(edit);
  // Shown after the hidden gesture only. Hidden without laying the page out:
  // the page has no size of its own yet (the sheet fits it later), and a
  // layout into that would squeeze the controls below what they need.
  for (int id : {1000, 10173}) FindWindow(id)->Hide();

  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { ChooseColour(1094); }, 1094);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { ChooseColour(1095); }, 1095);
  schemes->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { ChooseScheme(e.GetSelection()); });
  m_preview->Bind(wxEVT_PAINT, &CDlgKankyoShow::OnPaintPreview, this);
  Bind(wxEVT_RIGHT_DOWN, &CDlgKankyoShow::OnRightButton, this);
  // The second press of a double click arrives as its own event type and not as another
  // button-down, so both are bound to the one handler.
  Bind(wxEVT_RIGHT_DCLICK, &CDlgKankyoShow::OnRightButton, this);
}

void CDlgKankyoShow::LoadValues(const AppSettings& s) {
  SetCheck(this, 1061, s.ShowAutoReg);
  SetRadio(this, {10170, 10171}, s.ShowExtMode);
  char text[32];
  // The size is stored in tenths of a unit: 105 is shown as 10.5, and 90 as 9, because %g drops
  // trailing zeros.
  std::snprintf(text, sizeof text, "%g", s.ShowFontSize * 0.1);
  SetText(this, 10172, text);
  const int mode = s.ShowRightPaneDefault;
  // Settings 2 to 7 are list positions 1 to 6, so 4 selects サムネイル 大; any other value falls back to
  // the first entry.
  SetChoice(this, 1026, mode >= 2 && mode <= 7 ? mode - 1 : 0);
  const int group = s.ShowRightPaneDefault2;
  SetChoice(this, 1028, group == 8192 ? 1 : group == 12288 ? 2 : group == 16384 ? 3 : 0);
  std::snprintf(text, sizeof text, "%d", s.ShowFolderMax2000);
  SetText(this, 10173, text);
  // No control shows this value. It is kept so that StoreValues can write it back unchanged.
  m_expand = s.ShowExpand;
  m_colours = {s.ShowBackColor, s.ShowItemColor, s.ShowGradient1, s.ShowGradient2};
  ShowColours();
  const int scheme = FindColourScheme(m_colours.gradient1, m_colours.gradient2);
  // Sets the list alone and does not go through ChooseScheme, so colours that match no scheme stay
  // as they were saved even though the list shows an entry.
  SetChoice(this, 1097, scheme >= 0 ? scheme : kUnmatchedScheme);
}

void CDlgKankyoShow::ShowColours() {
  // The cast gives null if the id belongs to some other kind of window, and that button is then
  // left out.
  if (auto* b = dynamic_cast<CColorButton*>(FindWindow(1094))) b->SetColor(m_colours.back);
  if (auto* b = dynamic_cast<CColorButton*>(FindWindow(1095))) b->SetColor(m_colours.item);
  Refresh();
  m_preview->Refresh();
}

// Either receiver may be missing, and both are called when both are set. They get the four colours
// together, so m_colours must be complete before the call.
void CDlgKankyoShow::ApplyColours() {
  if (m_apply) m_apply(m_colours);
  if (TheColourSink()) TheColourSink()(m_colours);
}

void CDlgKankyoShow::ChooseColour(int buttonId) {
  m_custom[0] = static_cast<unsigned long>(m_colours.back);
  m_custom[8] = static_cast<unsigned long>(m_colours.item);
  // Slots 0 and 8 offer the two current colours and the rest a ramp of greys in steps of 8 per
  // channel: 0x868686 to 0xB6B6B6 in slots 1 to 7, 0xC6C6C6 to 0xF6F6F6 in 9 to 15. The slots are
  // refilled on every call.
  for (int n = 1; n <= 7; ++n) m_custom[n] = 0x868686 + (n - 1) * 0x080808;
  for (int n = 9; n <= 15; ++n) m_custom[n] = 0xC6C6C6 + (n - 9) * 0x080808;
  COLORREF custom[16];
  // Copied one by one because unsigned long can be wider than COLORREF on some platforms.
  for (int i = 0; i < 16; ++i) custom[i] = static_cast<COLORREF>(m_custom[i]);
  // A reference, so the chosen colour lands directly in m_colours; on cancel nothing has been
  // changed.
  int& target = buttonId == 1094 ? m_colours.back : m_colours.item;
  CColorDialogCustomize dialog(static_cast<COLORREF>(target), this, custom);
  if (dialog.DoModal() != IDOK) return;
  target = static_cast<int>(dialog.GetColor());
  ShowColours();
  ApplyColours();
}

void CDlgKankyoShow::ChooseScheme(int index) {
  // Also turns away the -1 that a list reports when nothing is selected.
  if (index < 0 || index >= 11) return;
  // Needed when the call comes from RestoreDefaultColours, where the user has not picked the entry
  // in the list.
  SetChoice(this, 1097, index);
  m_colours.gradient1 = SchemeColour(kColourSchemes[index].first);
  m_colours.gradient2 = SchemeColour(kColourSchemes[index].second);
  ApplyColours();
  ShowColours();
}

void CDlgKankyoShow::RestoreDefaultColours() {
  // Set before ChooseScheme, which fills in the gradient and then applies the four colours in one
  // go. In the other order the frame would receive the old background and item colours.
  m_colours.item = static_cast<int>(GetSysColor(COLOR_BTNFACE));
  m_colours.back = 0xFFFFFF;
  ShowColours();
  ChooseScheme(kDefaultScheme);
}

void CDlgKankyoShow::OnPaintPreview(wxPaintEvent&) {
  // The handler runs on the page, but the event belongs to the preview, so the device context must
  // be made for that window.
  wxPaintDC dc(m_preview);
  const wxSize size = m_preview->GetClientSize();
  dc.GradientFillLinear(wxRect(size), ToColour(m_colours.gradient1), ToColour(m_colours.gradient2),
                        wxEAST);
  dc.SetPen(*wxBLACK_PEN);
  // DrawLine leaves out its end point, so a line to size.x still ends on the last visible pixel,
  // size.x - 1.
  dc.DrawLine(0, 0, size.x, 0);
  dc.DrawLine(0, 0, 0, size.y);
  dc.SetPen(wxPen(wxColour(0x80, 0x80, 0x80)));
  dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
  dc.DrawLine(size.x - 1, 0, size.x - 1, size.y);
}

void CDlgKankyoShow::OnRightButton(wxMouseEvent& event) {
  const UINT flags = platform::ui::MouseKeyFlags(event);
  // A double click and a single click have separate tests of the keys held down. An event that
  // passes neither is skipped, so normal handling goes on.
  const bool reveal = event.GetEventType() == wxEVT_RIGHT_DCLICK ? IsHiddenSettingsGesture(flags)
                                                                 : IsHiddenSettingsClick(flags);
  if (reveal) {
    RevealFolderLimit();
  } else {
    event.Skip();
  }
}

void CDlgKankyoShow::RevealFolderLimit() { ShowIds(this, {1000, 10173}, true); }

void CDlgKankyoShow::ResetAllFolders() {
  FolderResetResult result;
  {
    wxBusyCursor wait;
    // Set before the work starts, so FoldersWereReset reports that the command was used, even if
    // some desktops could not be reset.
    m_foldersReset = true;
    CFilingStore& store = TheFilingStore();
    result = ResetAllFolderViews(store);
    // The inner block ends after this, which removes the busy cursor before a message box waits
    // for the user.
    store.RefreshCurrentFolder();
  }
  if (result.notReset.empty()) {
    MessageBox(platform::ui::GetHwnd(this), "全てのフォルダの表示を初期状態にしました。",
               "全てのフォルダに適用", MB_OK);
    return;
  }
  // Say which desktops kept their folders' own views rather than claim
  // success for all of them.
  std::string text = "次のデスクトップのフォルダは初期状態にできませんでした。\n";
  for (const std::string& name : result.notReset) text += "\n" + name;
  MessageBox(platform::ui::GetHwnd(this), text.c_str(), "全てのフォルダに適用",
             MB_OK | MB_ICONEXCLAMATION);
}

namespace {

// A whole text that reads as a number.
bool ParseNumber(const std::string& text, double* value) {
  const std::string trimmed = TrimSjisBlanks(text);
  if (trimmed.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(trimmed.c_str(), &end);
  // The number must reach the end of the text, so "9pt" is refused. The value is written even
  // then, so callers must look at the result first.
  return end && *end == '\0';
}

bool ParseWhole(const std::string& text, long* value) {
  const std::string trimmed = TrimSjisBlanks(text);
  if (trimmed.empty()) return false;
  char* end = nullptr;
  *value = std::strtol(trimmed.c_str(), &end, 10);
  return end && *end == '\0';
}

}  // namespace

bool CDlgKankyoShow::CheckValues() {
  // The limit is checked even while its field is hidden, as LoadValues fills it in either case.
  // The checks stop at the first failure.
  long limit = 0;
  if (!ParseWhole(GetText(this, 10173), &limit)) {
    Warn("整数を入力してください。");
    FocusEdit(this, 10173);
    return false;
  }
  if (limit < 10 || limit > 2000) {
    Warn("10 から 2000 までの整数を入力してください。");
    FocusEdit(this, 10173);
    return false;
  }
  double size = 0;
  if (!ParseNumber(GetText(this, 10172), &size)) {
    Warn("数字を入力してください。");
    FocusEdit(this, 10172);
    return false;
  }
  if (size < 2 || size > 12) {
    Warn("2 から 12 までの数字を入力してください。");
    FocusEdit(this, 10172);
    return false;
  }
  // Compares with a tolerance because tenths are not exact in binary: 2.3 passes although 2.3 * 10
  // may fall just short of 23, while 10.25 gives 102.5, which is 0.5 from a whole number, and is
  // refused.
  if (std::fabs(size * 10 - std::round(size * 10)) > 1e-6) {
    Warn("フォントサイズは小数点以下１桁まで有効です。");
    FocusEdit(this, 10172);
    return false;
  }
  return true;
}

void CDlgKankyoShow::StoreValues(AppSettings& s) {
  s.ShowAutoReg = GetCheck(this, 1061);
  s.ShowExtMode = GetRadio(this, {10170, 10171});
  double size = 0;
  // The check allows one decimal only, so rounding gives the tenths typed
  // (cutting 2.3 * 10 would give 22).
  if (ParseNumber(GetText(this, 10172), &size))
    s.ShowFontSize = static_cast<int>(std::lround(size * 10));
  const int view = GetChoice(this, 1026);
  // Reverses the mapping in LoadValues: positions 1 to 6 become 2 to 7, and the first entry is
  // stored as 1.
  s.ShowRightPaneDefault = view >= 1 && view <= 6 ? view + 1 : 1;
  const int group = GetChoice(this, 1028);
  // The first entry, 分類なし, is stored as 4096, a value LoadValues brings back to position 0 through
  // its fallback.
  s.ShowRightPaneDefault2 = group == 1 ? 8192 : group == 2 ? 12288 : group == 3 ? 16384 : 4096;
  long limit = 0;
  // Text that does not parse leaves the earlier limit in the settings.
  if (ParseWhole(GetText(this, 10173), &limit)) s.ShowFolderMax2000 = static_cast<int>(limit);
  s.ShowExpand = m_expand;
  s.ShowBackColor = m_colours.back;
  s.ShowItemColor = m_colours.item;
  s.ShowGradient1 = m_colours.gradient1;
  s.ShowGradient2 = m_colours.gradient2;
}
