// The folder tree as a drop target: documents of the program (the private
// block) and files from other programs dropped on a desktop or folder node
// are copied, moved or linked into that folder, or imported. The node
// under the cursor is highlighted, the tree scrolls near its edges, and a
// drag with the right mouse button asks by a menu.
#pragma once

#include <wx/dnd.h>
#include <wx/treebase.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/drop_target.h"
#include "platform/win/wintypes.h"

class CFolderTree;

// Key state bits as the drag reports them.
constexpr DWORD TREE_DROP_KEY_SHIFT = 0x0004;
constexpr DWORD TREE_DROP_KEY_CONTROL = 0x0008;

class CFolderTreeDropTarget : public wxDropTarget {
 public:
  explicit CFolderTreeDropTarget(CFolderTree* tree);

  // ---- the drag; points are the tree's client coordinates ----
  int DragEnter(DWORD keyState, const DropOffer& offer, POINT point);
  // The effect (0 none, 1 copy, 0x10 move of documents) among those the
  // drag allows; highlights the node under the point (the selected node
  // over empty space).
  int DragOver(DWORD keyState, const DropOffer& offer, POINT point);
  void DragLeave();
  // One line of scrolling near the top or bottom edge, at most every
  // 300 ms; always 0.
  int DragScroll(POINT point);
  // The effect carried out, or 0 (refusals are told).
  int DropEx(int defaultEffect, int allowedEffects, POINT point, const DroppedData& data);
  // Lets the next DragScroll scroll at once.
  void AllowScrollStep() { m_lastScroll = 0; }

  // ---- the toolkit ----
  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
  void OnLeave() override;
  bool OnDrop(wxCoord x, wxCoord y) override;
  wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

 private:
  DropOffer ProbeOffer();
  void Highlight(const wxTreeItemId& item);

  CFolderTree* m_tree;
  DWORD m_entryKeys = 0;
  DWORD m_keys = 0;
  DropOffer m_offer;
  int m_lastEffect = 0;
  wxTreeItemId m_highlighted;
  long long m_lastScroll = 0;
};
