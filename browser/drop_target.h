// The data pane's drop target: documents of the program (the private block,
// also from another running copy of the program) and files or folders from
// other programs (a file list). Dragged thumbnails of the pane's own drag
// are placed freely or stacked by the thumbnail view; everything else is
// copied, moved or linked into the displayed folder by the document-file
// code, or imported. A drag with the right mouse button asks by a menu what
// to do.
#pragma once

#include <wx/dnd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class CDataShowPane;
struct FolderRecord;
class IFileOpProgress;

// Drop codes: the program's own values, also in the drop menu and in the
// effects a drag of the pane offers.
constexpr int DROP_NONE = 0;
constexpr int DROP_COPY = 1;
constexpr int DROP_STANDARD_MOVE = 2;  // the standard move effect (no menu item)
constexpr int DROP_SHORTCUT = 4;
constexpr int DROP_MOVE = 16;
constexpr int DROP_PLACE = 32;
constexpr int DROP_STACK = 64;

// Key state bit of the right mouse button.
constexpr DWORD DROP_KEY_RBUTTON = 0x0002;

// What a drag offers.
struct DropOffer {
  bool documents = false;  // the private block
  bool files = false;      // a file list
};

// The data a document drop target offers to take: the private block
// (preferred) and the file list.
wxDataObject* MakeDocumentDropFormats();
// What the drag over `target` offers; afterwards the target asks for the
// private block when offered, else the file list.
DropOffer ProbeDropOffer(wxDropTarget& target);
// A drop code as the toolkit's drag result: the program's own moves,
// placements and stacks of documents as the copy that a drag of documents
// offers the toolkit.
wxDragResult DropCodeToToolkit(int code);

// What was dropped: the private block's bytes, or the files (Windows paths).
struct DroppedData {
  bool documents = false;
  std::vector<std::uint8_t> block;
  std::vector<std::string> files;
};

// What the drop target needs of the view it serves in view modes 1 to 5
// (the thumbnail view). Points are the view's client coordinates.
class IDropView {
 public:
  virtual ~IDropView() = default;
  virtual wxWindow* Window() = 0;
  // 64 over a document that is not dragged, 32 where dragged thumbnails
  // may be placed freely, else 0; draws the drag frames and highlight.
  virtual int TrackDragOver(int x, int y) = 0;
  virtual void EndDragOver() = 0;
  virtual void HideDragFrames(int x, int y) = 0;
  // Moves the dragged (selected) thumbnails from the drag's start to the
  // point, each taken with the scroll position of its moment, and stores
  // their positions.
  virtual void MoveDraggedItems(int x, int y) = 0;
  // The document the view marked as drop target (0 none).
  virtual int DropTargetId() = 0;
  virtual POINT ScrollPosition() = 0;
  virtual bool HasVScroll() = 0;
  virtual bool HasHScroll() = 0;
};

// Stacks the dragged documents onto the displayed document `targetId`;
// false when nothing was stacked. Set by the program (the thumbnail view's
// stacking); unset, a stacking drop does nothing.
using DropStackHook = std::function<bool(CDataShowPane* pane, int targetId)>;
void SetDropStackHook(DropStackHook hook);

// One item of the drop menu (a separator has command -1 and no text).
struct DropMenuItem {
  int command = 0;
  std::string text;  // CP932
};
// The menu of the allowed effects: an item per code 1, 4, 16, 32, 64
// present, a separator and "キャンセル" (command 0); empty when no code is
// present.
std::vector<DropMenuItem> BuildDropMenu(int allowedEffects);
// Tests choose the menu's command here instead of a shown menu (of the
// pane and of the folder tree). Without a chooser, a menu while message
// boxes are scripted answers 0.
using DropMenuChooser = std::function<int(const std::vector<DropMenuItem>& items)>;
void SetDropMenuChooserForTesting(DropMenuChooser chooser);

// ---- shared by the document drop targets (the pane and the folder tree) ----

// Whether the running drag is one of this program's document drags (the
// drop tells its source what was carried out); any other drag is another
// program's, whose source hears only whether its data was taken.
bool IsOwnDocumentDrag();
// The effects the running drag offers: a document drag of this program its
// own set, any other drag what another program offers for `offer`
// (documents copy or move; files copy, move or link).
int DragSourceEffects(const DropOffer& offer);
// The effect a drop carries out among the effects the target takes
// (`takenEffects`) and the drag allows: with the right button held when
// the drag entered, the one the user picks from the drop menu shown over
// `window` at `point` (its client coordinates), DROP_CANCELLED when the
// menu offers nothing or nothing is picked; otherwise the default effect.
constexpr int DROP_CANCELLED = -1;
int ChooseDropEffect(wxWindow* window, POINT point, DWORD entryKeys, int defaultEffect,
                     int allowedEffects, int takenEffects);
// The document code's operation for a drop effect: copy, move or
// shortcut; 0 for any other effect.
int DropOperationOf(int effect);
// Hands the drop to the document code: the documents are copied, moved or
// linked into `folder`, the files imported there (at `position` of a freely
// arranged view when given). False when the documents' block names no
// document of ours (told).
bool TransferDrop(int operation, const FolderRecord& folder, const DroppedData& data,
                  const POINT* position = nullptr);
// What the toolkit hands the target at the drop: the private block or the
// file list.
DroppedData ReadDroppedData(wxDropTarget& target);

class CDataPaneDropTarget : public wxDropTarget {
 public:
  // The target of `window` (the pane or one of its views); `view` is the
  // thumbnail view the target sits on, when it does.
  CDataPaneDropTarget(CDataShowPane* pane, wxWindow* window, std::unique_ptr<IDropView> view);
  ~CDataPaneDropTarget() override;

  // ---- the drag, as the toolkit's callbacks run it; points are client
  // coordinates of the target's window ----
  // Keeps the key state and the offer, then answers as DragOver.
  int DragEnter(DWORD keyState, const DropOffer& offer, POINT point);
  // The drop code (0 none).
  int DragOver(const DropOffer& offer, POINT point);
  void DragLeave();
  // Scrolls the current view one line when the point is near its edge;
  // always 0.
  int DragScroll(POINT point);
  // The drop: the effect carried out in the view (32 or 64), else 0.
  int DropEx(int defaultEffect, int allowedEffects, POINT point, const DroppedData& data);
  DWORD KeyState() const { return m_keyState; }
  // Whether something was copied, moved, linked, imported, placed or
  // stacked by the last drop.
  bool DropWasCarriedOut() const { return m_carriedOut; }
  // The effects a drag offers when it is not the pane's own: documents of
  // another window or program copy or move; files copy, move or link.
  static int ForeignAllowedEffects(const DropOffer& offer);
  IDropView* OwnView() const { return m_view.get(); }

  // ---- the toolkit ----
  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
  void OnLeave() override;
  bool OnDrop(wxCoord x, wxCoord y) override;
  wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

 private:
  IDropView* ActiveView() const;
  bool IsOwnDrag() const;
  POINT ToView(POINT point) const;
  wxWindow* ScrollWindow() const;
  DropOffer ProbeOffer();
  void Refuse(const char* text);
  int CarryOutInView(int effect, POINT point);
  void ExpandTreeAndShowFolder();

  CDataShowPane* m_pane;
  wxWindow* m_window;
  std::unique_ptr<IDropView> m_view;
  DWORD m_keyState = 0;
  DropOffer m_offer;
  int m_lastCode = 0;
  bool m_carriedOut = false;
  bool m_leavePending = false;
  bool m_dropping = false;
};

// Installs the drop target on the pane and on its views of modes 6 and 7
// (the thumbnail view installs its own with itself as the view).
void InstallDataPaneDropTargets(CDataShowPane* pane);
// The thumbnail view's drop view of a pane (null when it has none).
IDropView* ThumbDropViewOf(CDataShowPane* pane);

// After documents or files came into the current folder: the folder
// tree's selected node reads its children again (new folders show).
void ExpandSelectedTreeNodeAgain(CDataShowPane* pane);
