#include "browser/launch_bar_drop.h"

#include <wx/aui/auibar.h>

#include "docfiles/doc_clipboard.h"

namespace {
constexpr int kLaunchButtonFirst = 10701;
constexpr int kLaunchButtonCount = 14;
}  // namespace

CLaunchBarDropTarget::CLaunchBarDropTarget(wxAuiToolBar* bar, std::function<void(int)> launch)
    : wxDropTarget(new wxCustomDataObject(DocumentClipboardFormat())),
      m_bar(bar),
      m_launch(std::move(launch)) {}

int CLaunchBarDropTarget::ButtonAt(const wxPoint& point) const {
  if (!m_bar || !m_bar->IsShown()) return -1;
  for (int i = 0; i < kLaunchButtonCount; ++i) {
    const int id = kLaunchButtonFirst + i;
    if (!m_bar->FindTool(id)) continue;
    if (m_bar->GetToolRect(id).Contains(point)) return i;
  }
  return -1;
}

void CLaunchBarDropTarget::HighlightButton(int index) {
  if (index == m_highlighted) return;
  // The bar draws a sticky button with the hot frame.
  if (m_highlighted >= 0) m_bar->SetToolSticky(kLaunchButtonFirst + m_highlighted, false);
  m_highlighted = index;
  if (index >= 0) m_bar->SetToolSticky(kLaunchButtonFirst + index, true);
  m_bar->Refresh();
  m_bar->Update();
}

wxDragResult CLaunchBarDropTarget::Track(bool documents, const wxPoint& point) {
  if (!documents) return wxDragNone;
  const int button = ButtonAt(point);
  HighlightButton(button);
  return button >= 0 ? wxDragCopy : wxDragNone;
}

bool CLaunchBarDropTarget::Drop(const wxPoint& point) {
  // The toolkit tells the target the drag left it just before the drop:
  // the button is the one under the drop, not the one framed last.
  const int button = ButtonAt(point);
  HighlightButton(-1);
  if (button < 0) return false;
  if (m_launch) m_launch(button);
  return true;
}

void CLaunchBarDropTarget::Leave() { HighlightButton(-1); }

bool CLaunchBarDropTarget::OffersDocuments() {
  return GetMatchingPair() != wxFormatInvalid;
}

wxDragResult CLaunchBarDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult) {
  return Track(OffersDocuments(), wxPoint(x, y));
}

wxDragResult CLaunchBarDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult) {
  return Track(OffersDocuments(), wxPoint(x, y));
}

void CLaunchBarDropTarget::OnLeave() { Leave(); }

bool CLaunchBarDropTarget::OnDrop(wxCoord x, wxCoord y) { return ButtonAt(wxPoint(x, y)) >= 0; }

wxDragResult CLaunchBarDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def) {
  // The dragged documents are the pane's selection: the data itself is
  // not needed.
  return Drop(wxPoint(x, y)) ? (def == wxDragNone ? wxDragCopy : def) : wxDragNone;
}

void InstallLaunchBarDropTarget(wxAuiToolBar* bar, std::function<void(int)> launch) {
  if (bar) bar->SetDropTarget(new CLaunchBarDropTarget(bar, std::move(launch)));
}
