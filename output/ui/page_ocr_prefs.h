// The OCR page of the preferences: the OCR engine and its recognition
// mode, language and output width. The page offers the two outside OCR
// products only when a usable version of them is installed; a stored
// automatic choice opens as the product that would be chosen, and the page
// never hands the automatic value back.
#pragma once

#include <wx/panel.h>

#include <functional>

struct AppSettings;

class CPageOcrPreferences : public wxPanel {
 public:
  // The installed versions of the products (0: not installed); the
  // program's detection when not given.
  CPageOcrPreferences(wxWindow* parent, std::function<double()> scriptoraVersion = {},
                      std::function<double()> glyphraVersion = {});

  // Fills the controls from the settings ("KankyoOCRProgram", "KankyoOCRMode",
  // "KankyoOCRLanguage", "KankyoOCRStringType").
  void Load(const AppSettings& settings);
  // Writes the controls' choices into the settings.
  void Save(AppSettings& settings) const;

  // The values the controls hold: engine 0 basic, 1 and 2 the products;
  // mode 0 fast, 1 accurate; language and width 0, 1 or 2 the last used.
  int Engine() const;
  int Mode() const;
  int Language() const;
  int Width() const;

 private:
  void UpdateStates();
  void OnEngineClick(wxCommandEvent& event);
  void OnLanguageClick(wxCommandEvent& event);

  std::function<double()> m_scriptoraVersion, m_glyphraVersion;
  bool m_scriptoraUsable = false, m_glyphraUsable = false;
};
