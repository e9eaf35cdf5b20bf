// The tree-mode combo box above the folder tree: five entries, each naming
// the tree mode it shows ("フォルダ", "種類", "拡張子", "正式発行日",
// "参照日"). Choosing one rebuilds the tree in that mode and selects the
// current desktop's own node again.
#pragma once

#include <wx/choice.h>

#include <functional>
#include <memory>

#include "platform/win/wintypes.h"

// What the combo box asks of the folder tree beside it.
struct TreeModeComboHost {
  // Rebuilds the tree in the mode (without reading the registrations).
  std::function<void(DWORD mode)> rebuild;
  // Selects a desktop's own node (kind 274, 290, 322 or 386, number).
  std::function<void(LONG kind, LONG number)> selectDesktop;
  // The filing store's current node kind and desktop number.
  std::function<void(LONG* kind, LONG* number)> currentNode;
};

class CTreeModeCombo : public wxChoice {
 public:
  CTreeModeCombo();
  CTreeModeCombo(wxWindow* parent, int id);
  ~CTreeModeCombo() override;

  bool Create(wxWindow* parent, int id);
  void SetHost(TreeModeComboHost host) { m_host = std::move(host); }
  // Empties the list, adds the five entries and selects the first (no
  // rebuild happens).
  void FillModes();
  // Sets a copy of the font owned by the combo box.
  void SetFontCopy(const wxFont& font);
  // The tree mode of the selected entry, 0 with none.
  DWORD GetSelectedMode() const;
  // What a user's choice does (also called by the selection event).
  void OnSelChange();

 private:
  void OnChoice(wxCommandEvent& event);

  TreeModeComboHost m_host;
  std::unique_ptr<wxFont> m_font;
};
