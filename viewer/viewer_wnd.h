// The document viewer: one child window of the browser window that takes
// its place in viewer mode. It holds the image canvas, two preview panes
// (browse view, and the two pages of a spread), the information pane and
// the thumbnail strip, lays them out by the pane mode, opens documents by
// item number (under the item lock of a shared desktop, decrypting an
// encrypted page into a private work file), holds the shown file against
// writers and saves what was changed whenever the shown document is left.
#pragma once

#include <wx/cursor.h>
#include <wx/window.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/fs/media_lock.h"
#include "platform/ui/drag.h"
#include "resources/quillary/command_ids.h"
#include "store/records.h"
#include "viewer/page_read_ahead.h"

class CViewerImageWnd;

// The shown document's file, open for reading with writers denied.
struct HeldFile {
  void* handle = nullptr;
  ~HeldFile();
};
class CViewerPreviewWnd;
class CViewerInfoPane;
class CViewerThumbPane;

// Opens a document: wParam the ItemNo (-1 empties the target spread pane).
constexpr UINT WM_VIEWER_OPEN_DOCUMENT = 0x0400 + 5;

// The viewer's commands.
constexpr int ID_VIEWER_IMAGE_MODE = 10552;
constexpr int ID_VIEWER_TEXT_MODE = 10553;
constexpr int ID_VIEWER_TILE_MODE = 10555;
constexpr int ID_VIEWER_THUMB_PANE = 32866;
constexpr int ID_VIEWER_LEFT_BINDING = 32916;
constexpr int ID_VIEWER_RIGHT_BINDING = 32917;
constexpr int ID_VIEWER_TURN_LEFT = 32918;
constexpr int ID_VIEWER_TURN_RIGHT = 32919;
constexpr int ID_VIEWER_BROWSE_VIEW = 32923;
constexpr int ID_VIEWER_SPREAD_VIEW = 32924;
constexpr int ID_VIEWER_EDIT_VIEW = 32931;
constexpr int ID_VIEWER_MAIL_PAGE = resources::cmd::ID_VIEWER_MAIL;
constexpr int ID_VIEWER_PRINT_PAGE = resources::cmd::ID_VIEWER_PRINT;
constexpr int ID_VIEWER_SMOOTH_VIEW = resources::cmd::ID_VIEWER_SMOOTH_VIEW;
constexpr int ID_VIEWER_WHOLE_PAGE_OCR = resources::cmd::ID_VIEWER_PAGE_OCR;

// Indexes of the viewer's bars in the remembered visibility.
enum ViewerBar { kViewerMainBar, kViewerSpreadBar, kViewerImageBar, kViewerAnnBar, kViewerEditBar };

// What the viewer asks of the main frame. Unset entries do nothing or give
// the defaults named.
struct ViewerHost {
  std::function<void(int paneId, const std::string& text)> setStatusText;
  // Bars by ViewerBar index.
  std::function<void(int bar, bool show)> showBar;
  std::function<bool(int bar)> isBarVisible;
  // Enables a top-level item of the viewer menu by position.
  std::function<void(int position, bool enable)> enableMenu;
  std::function<unsigned long()> backgroundColour;  // 0xFFF7F7
  std::function<bool()> confirmSave;                // off
  std::function<int()> jpegQualityChoice;           // 0
  std::function<bool()> showEffect;                 // off
  std::function<bool()> showExtension;              // off
  std::function<void(LONG itemNo)> openWithApplication;
  wxWindow* owner = nullptr;  // message boxes
};

class CViewerWnd : public wxWindow {
 public:
  CViewerWnd();
  ~CViewerWnd() override;
  bool Create(wxWindow* parent, int id, ViewerHost host);

  // ---- settings, layout ----
  bool LoadViewerSettings();
  void SaveViewerSettings();
  void RecalcPaneLayout();
  bool HitSeparator(int x, int y) const;
  void SetImageMode();
  void SetTextMode();
  void SetTileMode();
  void SetSpreadMode();
  void ShowThumbPane(bool show);
  void SetSpreadType(int type);
  void SetEditView();
  void SetBrowseView();
  void SetSpreadView();
  void GoNextPage();
  void GoPreviousPage();
  void ShowPageInPane(int offset);
  LONG GetCurrentItemType();

  // ---- documents ----
  void OnOpenDocument(LONG itemNo);
  void LoadDocumentImage(const ItemRecord& record, const std::string& folderPath,
                         const std::string& password, bool readOnly);
  void LoadSecondSpreadPage(const ItemRecord& record, const std::string& folderPath,
                            const std::string& password);
  void SaveAndCloseDocument();
  void HoldDocumentFile();
  void ReleaseDocumentFile();
  void RefreshOpenRecord(LONG itemNo);
  // Renames the shown document (or its stack) from a recognised text.
  void ChangeTitle(const std::string& text);
  bool IsDocumentFileHeld() const { return m_heldFile != nullptr; }

  // ---- the page's commands ----
  // Mail (3130), print (3131), the smooth view of browse view (3057) and
  // the whole-page OCR (3066): whether each can run now, and running it.
  bool IsPageCommandEnabled(int id, bool* checked);
  void RunPageCommand(int id);
  // Recognises the shown page into the attached text.
  void RunPageOcr();
  void PrintPage();
  void SendPageByMail();
  bool GetShowEffect() const;
  void SetShowEffect(bool on);
  // Keeps the medium of a removable desktop in its drive while one of its
  // documents is open (best effort; nothing for other desktops).
  void LockMediumOf(const std::string& folderPath);
  void UnlockMedium() { m_mediaLock.Unlock(); }
  bool IsMediumLocked() const { return m_mediaLock.IsLocked(); }
  bool HoldsMediumDevice() const { return m_mediaLock.HoldsDevice(); }
  // The copy of the page last handed to the mail program.
  const std::string& GetMailPath() const { return m_mailPath; }

  // ---- state ----
  int GetPaneMode() const { return m_paneMode; }
  int GetSpreadType() const { return m_spreadType; }
  bool IsBrowseView() const { return m_browse != 0; }
  bool IsThumbPaneShown() const { return m_showThumbPane != 0; }
  int GetSeparatorValue() const { return m_separator; }
  void SetSeparatorValue(int value) { m_separator = value; }
  void SetTargetPane(int pane) { m_targetPane = pane; }
  LONG GetOpenItemNo() const { return m_openItemNo; }
  const ItemRecord& GetOpenDocument() const { return m_document; }
  const ItemRecord& GetOpenStack() const { return m_stack; }
  bool IsReadOnly() const { return m_readOnly; }
  std::array<int, 5>& BarFlags() { return m_barFlags; }
  // The private folder decrypted pages are written to, made when missing.
  static std::string GetWorkFolder();
  // The decrypted copy of the shown page, while it may be saved; empty
  // otherwise.
  const std::string& GetWorkPath() const { return m_workPath; }

  // ---- panes ----
  CViewerImageWnd* GetCanvas() { return m_canvas; }
  CViewerInfoPane* GetInfoPane() { return m_info; }
  CViewerThumbPane* GetThumbPane() { return m_thumbs; }
  CViewerPreviewWnd* GetPreview(int pane) { return pane == 0 ? m_preview1 : m_preview2; }
  const ViewerHost& Host() const { return m_host; }

  // Edit commands go to the information pane while it has the focus.
  bool CanUndo() const;

 private:
  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnCommand(wxCommandEvent& event);
  void OnUpdateCommand(wxUpdateUIEvent& event);
  void ShowSplitterBar(int offset);
  void CancelSeparatorDrag();
  void DeleteWorkFile();
  void DeleteMailFile();
  int AvailableWidth() const;
  void ShowBar(int bar, bool show);
  void EnableMenus(bool edit, bool view, bool image, bool annotation);
  // Saves the changed page image; false with the reason when it failed.
  bool SavePageImage(std::string* reason);
  // Loads page 1 of a document file into a control (a picture of the
  // rarer kinds under a progress dialog whose Cancel ends the read); the
  // load's result, 0 when loaded.
  int LoadPageInto(class CImagingCtrl& control, const std::string& path,
                   const std::string& workName, const std::string& password, std::string* workPath);
  int Message(const std::string& text, const char* caption = nullptr, long style = 0);
  // Starts a view change: saves and closes, keeps what is needed to show the
  // document again.
  struct Reopen {
    ItemRecord record;
    std::string folder, password;
    bool readOnly = false;
  };
  Reopen BeginViewChange();
  void ReturnFromSpread();

  ViewerHost m_host;
  CViewerImageWnd* m_canvas = nullptr;
  CViewerInfoPane* m_info = nullptr;
  CViewerThumbPane* m_thumbs = nullptr;
  CViewerPreviewWnd* m_preview2 = nullptr;
  CViewerPreviewWnd* m_preview1 = nullptr;
  int m_layoutInProgress = 0;
  LONG m_openItemNo = 0;
  std::unique_ptr<HeldFile> m_heldFile;
  bool m_readOnly = false;
  int m_paneMode = 3;
  int m_spreadType = 1;
  int m_showThumbPane = 1;
  ItemRecord m_document;
  ItemRecord m_stack;
  std::string m_password;
  std::string m_folderPath;
  short m_fileFormat = 0;
  short m_bitsPerPixel = 0;
  int m_separator = 500;
  bool m_dragging = false;
  int m_dragOffset = 0;
  int m_separatorBefore = 500;  // while the separator is dragged
  platform::ui::CSplitterBar m_separatorBar;
  platform::ui::CDrag m_separatorDrag{[this] { CancelSeparatorDrag(); }};
  wxCursor m_sizeCursor;
  int m_targetPane = 0;
  int m_returnMode = 3;
  int m_browse = 1;
  std::array<int, 5> m_barFlags{1, 1, 1, 1, 1};
  int m_resizing = 0;
  int m_savedTool = 1;
  std::string m_workPath;
  std::string m_mailPath;
  platform::fs::CMediaRemovalLock m_mediaLock;
  bool m_showEffect = false;
  CPageReadAhead m_readAhead;
};
