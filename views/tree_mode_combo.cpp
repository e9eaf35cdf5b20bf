/*
 * Offers the tree modes in a drop-down and turns a choice into calls on its host. Each mode
 * travels as its entry's client data, so reading it back depends on neither label nor position. A
 * choice reads the current node, rebuilds the tree and then selects the desktop's node; a host
 * function that is not set is skipped.
 */
#include "views/tree_mode_combo.h"

#include "platform/ui/wx_text.h"
#include "store/filing_store.h"

namespace {

struct ModeEntry {
  const char* text;
  DWORD mode;
};
constexpr ModeEntry kModes[] = {{"フォルダ", 0x70001},
                                {"種類", 0x70002},
                                {"拡張子", 0x70004},
                                {"正式発行日", 0x70010},
                                {"参照日", 0x70020}};

}  // namespace

CTreeModeCombo::CTreeModeCombo() = default;

CTreeModeCombo::CTreeModeCombo(wxWindow* parent, int id) { Create(parent, id); }

CTreeModeCombo::~CTreeModeCombo() = default;

bool CTreeModeCombo::Create(wxWindow* parent, int id) {
  if (!wxChoice::Create(parent, id)) return false;
  Bind(wxEVT_CHOICE, &CTreeModeCombo::OnChoice, this);
  return true;
}

void CTreeModeCombo::FillModes() {
  Clear();
  // The client data is the mode number itself cast to a pointer, so it must not be dereferenced or
  // freed.
  for (const ModeEntry& entry : kModes)
    Append(platform::ui::ToWx(entry.text),
           reinterpret_cast<void*>(static_cast<uintptr_t>(entry.mode)));
  SetSelection(0);
}

void CTreeModeCombo::SetFontCopy(const wxFont& font) {
  m_font = std::make_unique<wxFont>(font);
  SetFont(*m_font);
  Refresh();
}

DWORD CTreeModeCombo::GetSelectedMode() const {
  const int selection = GetSelection();
  if (selection == wxNOT_FOUND) return 0;
  return static_cast<DWORD>(
      reinterpret_cast<uintptr_t>(GetClientData(static_cast<unsigned>(selection))));
}

void CTreeModeCombo::OnChoice(wxCommandEvent&) { OnSelChange(); }

void CTreeModeCombo::OnSelChange() {
  const DWORD mode = GetSelectedMode();
  if (mode == 0) return;
  LONG kind = 0, number = 0;
  // Asked before the rebuild, which may change the current node. Without this function `kind`
  // stays 0 and no desktop is selected.
  if (m_host.currentNode) m_host.currentNode(&kind, &number);
  if (m_host.rebuild) m_host.rebuild(mode);
  // A node of a desktop: select that desktop's node in the new grouping;
  // when it has none there, the tree keeps what the rebuild selected.
  const bool desktopNode = kind != 0 && !(kind & NODE_SEARCH) && !(kind & NODE_LEVEL_ROOT);
  if (desktopNode && m_host.selectDesktop)
    m_host.selectDesktop((kind & NODE_PLACE_MASK) | NODE_GROUP_FOLDERS | NODE_LEVEL_DESKTOP,
                         number);
}
