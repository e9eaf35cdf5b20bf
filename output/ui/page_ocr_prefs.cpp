/*
 * Builds four radio groups from the kGroups table and translates between them and the stored
 * settings. A button's position in its table row is its value, so reordering a row changes what is
 * stored. Load checks which products are usable, settles the engine and fills the groups; Save
 * writes the positions back. Clicks on engine or language go to UpdateStates, which disables the
 * groups that don't apply.
 */
#include "output/ui/page_ocr_prefs.h"

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "app/settings.h"
#include "output/ocr_outside.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/ocr_ids.h"

using namespace resources::ocr;

namespace {

// An id of 0 marks a missing third button, as in the mode group; code that walks such a group has
// to skip it or stop there.
struct Group {
  const char* title;
  int ids[3];
  const char* labels[3];
};

// The four groups in their order on the page; the first button of each holds value 0.
constexpr Group kGroups[] = {
    {"OCRプログラム",
     {IDC_PREF_OCR_BASIC, IDC_PREF_OCR_SCRIPTORA, IDC_PREF_OCR_GLYPHRA},
     {"基本機能", "Scriptora v.8.0以降", "Glyphra PRO v.10.0以降"}},
    {"認識モード",
     {IDC_PREF_OCR_FAST, IDC_PREF_OCR_ACCURATE, 0},
     {"高速認識", "高精度認識", nullptr}},
    {"認識言語",
     {IDC_PREF_OCR_JAPANESE, IDC_PREF_OCR_ENGLISH, IDC_PREF_OCR_LAST_LANGUAGE},
     {"日本語", "英語", "直前の設定"}},
    {"出力文字",
     {IDC_PREF_OCR_FULL, IDC_PREF_OCR_HALF, IDC_PREF_OCR_LAST_WIDTH},
     {"全角", "半角", "直前の設定"}},
};

// Null when the page has no radio button with this id, so callers must pass ids that the
// constructor created.
wxRadioButton* Button(const wxWindow* page, int id) {
  return dynamic_cast<wxRadioButton*>(page->FindWindow(id));
}

int Chosen(const wxWindow* page, const Group& group) {
  for (int i = 0; i < 3; ++i)
    if (group.ids[i] && Button(page, group.ids[i])->GetValue()) return i;
  return 0;
}

void Choose(wxWindow* page, const Group& group, int value) {
  const int count = group.ids[2] ? 3 : 2;
  // In the two-button mode group a stored 2 becomes 0 instead of reaching the missing id.
  if (value < 0 || value >= count) value = 0;
  Button(page, group.ids[value])->SetValue(true);
}

}  // namespace

// An empty function is replaced by the program's own detection. The versions are asked for in
// Load, not here.
CPageOcrPreferences::CPageOcrPreferences(wxWindow* parent, std::function<double()> scriptoraVersion,
                                         std::function<double()> glyphraVersion)
    : wxPanel(parent, wxID_ANY),
      m_scriptoraVersion(scriptoraVersion
                             ? std::move(scriptoraVersion)
                             : std::function<double()>([] { return GetScriptoraVersion(); })),
      m_glyphraVersion(glyphraVersion ? std::move(glyphraVersion) : std::function<double()>([] {
        return GetGlyphraVersion();
      })) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  for (const Group& group : kGroups) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, platform::ui::ToWx(group.title));
    // wxRB_GROUP on the first button starts a new exclusive group.
    for (int i = 0; i < 3 && group.ids[i]; ++i)
      box->Add(
          new wxRadioButton(box->GetStaticBox(), group.ids[i], platform::ui::ToWx(group.labels[i]),
                            wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0),
          0, wxALL, 3);
    column->Add(box, 0, wxEXPAND | wxALL, 6);
  }
  SetSizerAndFit(column);
  for (int id : kGroups[0].ids)
    Bind(wxEVT_RADIOBUTTON, &CPageOcrPreferences::OnEngineClick, this, id);
  for (int id : kGroups[2].ids)
    Bind(wxEVT_RADIOBUTTON, &CPageOcrPreferences::OnLanguageClick, this, id);
}

int CPageOcrPreferences::Engine() const { return Chosen(this, kGroups[0]); }
int CPageOcrPreferences::Mode() const { return Chosen(this, kGroups[1]); }
int CPageOcrPreferences::Language() const { return Chosen(this, kGroups[2]); }
int CPageOcrPreferences::Width() const { return Chosen(this, kGroups[3]); }

void CPageOcrPreferences::Load(const AppSettings& settings) {
  m_scriptoraUsable = m_scriptoraVersion() != 0;
  m_glyphraUsable = m_glyphraVersion() >= 10;
  int engine = settings.OCRProgram;
  // -1 is the automatic choice, and Scriptora is tried first. With only Glyphra usable, -1 passes
  // the first two tests and becomes 2; with neither it ends as 0. A stored product that isn't
  // usable also falls back to 0.
  if (m_scriptoraUsable && engine == -1) engine = 1;
  if (!m_scriptoraUsable && engine == 1) engine = 0;
  if (m_glyphraUsable && engine == -1) engine = 2;
  if (!m_glyphraUsable && engine == 2) engine = 0;
  if (engine != 1 && engine != 2) engine = 0;
  Button(this, IDC_PREF_OCR_SCRIPTORA)->Enable(m_scriptoraUsable);
  Button(this, IDC_PREF_OCR_GLYPHRA)->Enable(m_glyphraUsable);
  // With neither product usable there is no alternative to choose, so the basic button is disabled
  // too.
  Button(this, IDC_PREF_OCR_BASIC)->Enable(m_scriptoraUsable || m_glyphraUsable);
  Choose(this, kGroups[0], engine);
  Choose(this, kGroups[1], settings.OCRMode);
  Choose(this, kGroups[2], settings.OCRLanguage);
  Choose(this, kGroups[3], settings.OCRStringType);
  // SetValue sends no wxEVT_RADIOBUTTON, so the states are refreshed here, once the groups are
  // set.
  UpdateStates();
}

void CPageOcrPreferences::Save(AppSettings& settings) const {
  settings.OCRProgram = Engine();
  settings.OCRMode = Mode();
  settings.OCRLanguage = Language();
  settings.OCRStringType = Width();
}

void CPageOcrPreferences::UpdateStates() {
  const bool basic = Engine() == 0;
  // The mode can be changed for the basic engine alone; disabled buttons keep their value, so Save
  // still stores it.
  Button(this, IDC_PREF_OCR_FAST)->Enable(basic);
  Button(this, IDC_PREF_OCR_ACCURATE)->Enable(basic);
  const bool english = Language() == 1;
  for (int id : kGroups[3].ids) Button(this, id)->Enable(!english);
}

void CPageOcrPreferences::OnEngineClick(wxCommandEvent& event) {
  event.Skip();
  UpdateStates();
}

void CPageOcrPreferences::OnLanguageClick(wxCommandEvent& event) {
  event.Skip();
  UpdateStates();
}
