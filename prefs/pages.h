// The built-in pages of the preferences sheet.
#pragma once

#include <functional>

#include "prefs/pref_page.h"

// ---- file import and scanner import ----

class CDlgKankyoImport : public CPrefPage {
 public:
  explicit CDlgKankyoImport(wxWindow* parent);
  void LoadValues(const AppSettings& s) override;
  void StoreValues(AppSettings& s) override;

 private:
  void UpdateStates();
};

class CDlgKankyoScan : public CPrefPage {
 public:
  explicit CDlgKankyoScan(wxWindow* parent);
  void LoadValues(const AppSettings& s) override;
  bool CheckValues() override;
  void StoreValues(AppSettings& s) override;

 private:
  void OnPdfClicked();
  void UpdateStates();
};

// ---- display ----

// The four colours of the display, which take effect while the sheet is
// open.
struct DisplayColours {
  int back = 0, item = 0, gradient1 = 0, gradient2 = 0;
};

class CDlgKankyoShow : public CPrefPage {
 public:
  // `apply` puts changed colours into the frame at once.
  CDlgKankyoShow(wxWindow* parent, std::function<void(const DisplayColours&)> apply);
  void LoadValues(const AppSettings& s) override;
  bool CheckValues() override;
  void StoreValues(AppSettings& s) override;

  // Whether "全てのフォルダに適用" was used during this run.
  bool FoldersWereReset() const { return m_foldersReset; }
  const DisplayColours& Colours() const { return m_colours; }
  // Shows the folder limit, as the hidden-settings gesture does.
  void RevealFolderLimit();
  void ChooseScheme(int index);
  void RestoreDefaultColours();
  // The colour dialog on button 1094 or 1095.
  void ChooseColour(int buttonId);
  void ResetAllFolders();

 private:
  void OnRightButton(wxMouseEvent& event);
  void OnPaintPreview(wxPaintEvent& event);
  void ApplyColours();
  void ShowColours();

  std::function<void(const DisplayColours&)> m_apply;
  DisplayColours m_colours;
  int m_expand = 1;
  bool m_foldersReset = false;
  wxWindow* m_preview = nullptr;
  unsigned long m_custom[16] = {};
};

// The colour schemes of the display page.
struct ColourScheme {
  const char* name;
  int first, second;  // -1: the system's button-face colour
};
extern const ColourScheme kColourSchemes[11];
// The scheme whose pair is (first, second), or -1.
int FindColourScheme(int first, int second);

// ---- viewer, folders, management file, thumbnails, debug ----

class CDlgKankyoViewer : public CPrefPage {
 public:
  explicit CDlgKankyoViewer(wxWindow* parent);
  void LoadValues(const AppSettings& s) override;
  void StoreValues(AppSettings& s) override;
};

class CDlgKankyoFolder : public CPrefPage {
 public:
  explicit CDlgKankyoFolder(wxWindow* parent);
  void LoadValues(const AppSettings& s) override;
  bool CheckValues() override;
  void StoreValues(AppSettings& s) override;
  // The folder browser of button 1128, 1133 or 1136.
  void Browse(int buttonId);

 private:
  void UpdateStates();
};

class CDlgKankyoDB : public CPrefPage {
 public:
  explicit CDlgKankyoDB(wxWindow* parent);
  void LoadValues(const AppSettings& s) override;
  void StoreValues(AppSettings& s) override;
  void BackupNow();
};

class CDlgKankyoThumb : public CPrefPage {
 public:
  explicit CDlgKankyoThumb(wxWindow* parent);
  void LoadValues(const AppSettings& s) override;
  bool CheckValues() override;
  void StoreValues(AppSettings& s) override;
  void BrowseExtensions(int buttonId);

 private:
  std::string m_list;  // the stored form of edit 1030
};

class CDlgKankyoDebug : public CPrefPage {
 public:
  explicit CDlgKankyoDebug(wxWindow* parent);
  void LoadValues(const AppSettings& s) override;
  void StoreValues(AppSettings& s) override;
};

// Whether a folder (Windows path) lies in a registered local desktop, or
// with `withNetwork` also in a network desktop; letter case is ignored.
bool IsFolderInRegisteredDesktop(const std::string& path, bool withNetwork);

// The frame's colours while the sheet is open (set by the command).
void SetDisplayColourSink(std::function<void(const DisplayColours&)> sink);
