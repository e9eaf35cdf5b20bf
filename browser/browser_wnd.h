// The browser window: the main frame's client. It lays out the tree-mode
// combo box and the folder tree on the left, the data pane with the quick
// property pane below it on the right and a splitter between them (the
// viewer window replaces them all in viewer mode), keeps the splitter
// position and the auto-sort flag in the profile, and turns each selection
// of the folder tree into what the data pane shows.
#pragma once

#include <wx/window.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/frame_client.h"
#include "browser/browser_command_rules.h"
#include "browser/data_pane.h"
#include "browser/pane_views.h"
#include "platform/ui/drag.h"
#include "viewer/viewer_wnd.h"

class CTreeModeCombo;
struct LaunchTarget;
class CProfile;

// Control ids of the browser's children.
constexpr int IDC_DATA_PANE = 2001;
constexpr int IDC_FOLDER_TREE = 2002;
constexpr int IDC_TREE_MODE_COMBO = 2007;

// The refresh commands.
using resources::cmd::ID_REFRESH;
using resources::cmd::ID_REFRESH_ADDED_DESKTOP;
using resources::cmd::ID_UPDATE_ALL_THUMBNAILS;
// The clipboard commands of the documents (Ctrl+C and Ctrl+V).
constexpr int ID_COPY_DOCUMENTS = resources::cmd::ID_COPY;
constexpr int ID_PASTE_DOCUMENTS = resources::cmd::ID_PASTE;
constexpr int ID_SEARCH_COMMAND = resources::cmd::ID_SEARCH;
constexpr int ID_KEYWORD_SEARCH = resources::cmd::ID_KEYWORD_SEARCH;
constexpr int ID_SEND_MAIL = resources::cmd::ID_SEND_MAIL;
constexpr int ID_OCR_DOCUMENTS = resources::cmd::ID_OCR;  // "OCR(&O)..."
// The searchable PDF conversion of the selected documents.
constexpr int ID_CONVERT_TO_PDF = resources::cmd::ID_TO_PDF;
// The selected documents turned into page images, one after another.
constexpr int ID_CONVERT_TO_IMAGES = resources::cmd::ID_TO_IMAGES;
// The jumps to a category heading: group n is command ID_CATEGORY_FIRST + n.
constexpr int ID_CATEGORY_FIRST = resources::cmd::ID_CATEGORY_GROUP_FIRST;
constexpr int ID_CATEGORY_LAST = resources::cmd::ID_CATEGORY_GROUP_LAST;
// The View menu's bar items, which viewer mode takes over.
constexpr int ID_TOGGLE_MAIN_BAR = 32854;
constexpr int ID_TOGGLE_EDIT_BAR = 32985;
constexpr int ID_TOGGLE_ANN_BAR = 32986;
constexpr int ID_TOGGLE_IMAGE_BAR = 32987;

// What the browser asks of the main frame and the preferences. Unset
// entries take the defaults named.
struct BrowserHost {
  std::function<bool()> autoRegister;          // "KankyoShowAutoReg"; unset: on
  std::function<COLORREF()> backgroundColour;  // "KankyoShowGradient1"
  std::function<int()> quickPropertyHeight;    // 0 when the pane is hidden
  std::function<void(LONG itemId)> updateQuickProperty;
  // The quick property pane resized by its edge and closed by its box.
  std::function<void(int height)> setQuickPropertyHeight;
  std::function<void()> hideQuickProperty;
  std::function<std::string()> thumbExtensions;  // "KankyoThumbExt"
  // Renders a thumbnail of a document's file (the thumbnail update).
  std::function<bool(ThumbRecord& thumb, const ItemRecord& item, const std::string& path)>
      renderThumbnail;
  wxWindow* frame = nullptr;  // the main frame (message-box owner, dialogs)
  DataPaneHost pane;
  // Viewer mode: the frame's menu (true: the viewer's), its top-level items
  // by position, its bars by child id, the locking of its painting.
  std::function<void(bool viewer)> switchMenu;
  std::function<void(int position, bool enable)> enableTopMenu;
  std::function<void(int childId, bool show)> showBar;
  std::function<bool(int childId)> isBarVisible;
  std::function<void(bool lock)> lockFrameUpdates;
  // The frame's last sort code (the sort commands' check marks).
  std::function<int()> lastSort;
  std::function<void(int key)> setLastSort;
  // The frame's launch entry `entry` (0-based) for the send to an
  // application; false when there is no such entry.
  std::function<bool(int entry, LaunchTarget& target)> launchEntry;
  // The keyword search: the web search engine preference, and the frame's
  // search command started with the words in its sheet.
  std::function<int()> searchEngine;
  std::function<void(const std::string& words)> startSearch;
  ViewerHost viewer;
};

// The profile the browser's settings live in (section "Browser").
CProfile& BrowserProfile();

class CBrowserWnd : public wxWindow, public IBrowserWindow {
 public:
  CBrowserWnd();
  ~CBrowserWnd() override;

  // Creates the window and its children (the frame's client pane).
  bool Create(wxWindow* parent, int id, BrowserHost host);

  // ---- IBrowserWindow ----
  wxWindow* Window() override { return this; }
  bool IsViewerMode() const override { return m_viewerMode; }
  void LeaveViewerMode() override;
  void OpenInViewer(LONG itemNo, const std::string& password, bool fromHistory) override;
  bool CanUndo() const override;
  int GetTreeMode() const override { return GetComboSelItemData(); }
  void RebuildFolderTree(int mode, bool reload) override;
  void SelectDesktopNode(LONG kind, const std::string& path, LONGLONG id) override;
  void ShowFolderNode(const FolderRecord& folder) override;
  void SelectSearchResultsNode() override;
  std::vector<LONG> GetPrintableSelection(const std::string& printExtensions, bool images,
                                          bool others, int* selected) override;
  void SendToApplication(int entry) override;
  void SelectDocument(LONG itemNo) override;
  std::vector<LONG> GetSelectedDocuments() override;
  void SelectDocuments(const std::vector<LONG>& itemNos) override;
  bool IsQuickPropertyShown() const override;
  HWND GetQuickPropertyHwnd() const override;

  // ---- parts ----
  CDataShowPane* GetDataPane() { return m_pane; }
  CViewerWnd* GetViewer() { return m_viewer; }
  IFolderTree* GetFolderTree() { return m_tree.get(); }
  wxWindow* GetQuickPropertyPane() { return m_quickProperty; }
  int GetComboSelItemData() const;
  // The auto-registration flag (cleared while a desktop's nodes are added).
  void SetAutoRegistration(bool on) { m_autoRegistration = on; }
  bool GetAutoRegistration() const { return m_autoRegistration; }

  // ---- layout ----
  int GetSplitterPos() const { return m_splitterPos; }
  void SetSplitterPos(int pos) { m_splitterPos = pos; }
  void LoadSplitterPos();
  void RecalcLayout();
  // Whether a client point lies on the splitter.
  bool IsOnSplitter(int x, int y) const;
  void ShowSplitBar(int x);
  void CancelSplitterDrag();
  void EndSplitterBar();
  void SaveSettings();

  // ---- the selected node ----
  void OnTreeSelChanged();
  void OnFolderSelected();
  bool CheckRefreshTarget();
  void RunRefresh();
  void RefreshFolder();
  // After a refresh of a removable desktop: the registration takes the
  // medium's label, and loses its read-only flag once the medium can be
  // written; true when it changed.
  bool UpdateMediumRegistration(const TreeNodeInfo& info);
  bool RebuildTree();
  void UpdateAllThumbnails();
  // Whether an extension is in the preference list ".ext|..." (any case).
  static bool IsThumbnailExtension(const std::string& list, const std::string& extension);

 private:
  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnSetCursor(wxSetCursorEvent& event);
  void OnWindowDestroy(wxWindowDestroyEvent& event);
  void OnDisplayCommand(wxCommandEvent& event);
  void OnUpdateDisplayCommand(wxUpdateUIEvent& event);
  void OnRefreshCommand(wxCommandEvent& event);
  void OnClipboardCommand(wxCommandEvent& event);
  void OnOcrCommand(wxCommandEvent& event);
  void OnConvertToPdfCommand(wxCommandEvent& event);     // browser_output.cpp
  void OnConvertToImagesCommand(wxCommandEvent& event);  // browser_output.cpp
  void OnKeywordSearchCommand(wxCommandEvent& event);
  void KeywordSearch();
  void OnSendMailCommand(wxCommandEvent& event);
  void OnRefreshAddedDesktopCommand(wxCommandEvent& event);
  void OnUpdateAllThumbnailsCommand(wxCommandEvent& event);
  void OnJumpToCategory(wxCommandEvent& event);
  // The document commands (browser_commands.cpp).
  BrowserCommandFacts GatherCommandFacts();
  void OnDocumentCommand(wxCommandEvent& event);
  void OnUpdateDocumentCommand(wxUpdateUIEvent& event);
  void MoveToCategory();
  void ShowRecord(FolderRecord record, NodeLocation* condition);
  void ShowEmpty(NodeLocation* condition = nullptr);
  void RunAutoRegistration(FolderRecord& record);
  // Shows a node under the folder lock of a shared desktop; false when
  // another user holds the lock (nothing shown).
  bool ShowLocked(FolderRecord record, NodeLocation* condition);
  std::string Caption() const;
  void ProcessImportQueue();
  // Viewer mode.
  void OnViewerCommand(wxCommandEvent& event);
  void OnUpdateViewerCommand(wxUpdateUIEvent& event);
  // The image canvas's commands (tools, fits, edits, annotations), or in
  // browse view the view commands the preview pane shares with it.
  void OnCanvasCommand(int id);
  void OnUpdateCanvasCommand(wxUpdateUIEvent& event);
  void ShowViewerBars();
  void EnableViewerMenus();
  static int ViewerBarId(int bar);

  BrowserHost m_host;
  bool m_viewerMode = false;
  bool m_autoRegistration = true;
  CTreeModeCombo* m_combo = nullptr;
  std::unique_ptr<IFolderTree> m_tree;
  CDataShowPane* m_pane = nullptr;
  wxWindow* m_quickProperty = nullptr;
  CViewerWnd* m_viewer = nullptr;
  // Viewer mode: the main and application bars were shown at the entry;
  // the five viewer bars' flags.
  bool m_mainBarWasShown = false;
  bool m_appBarWasShown = false;
  std::array<int, 5> m_viewerBars{1, 1, 1, 1, 1};
  int m_splitterPos = 0;
  bool m_dragging = false;
  int m_dragPos = 0;
  platform::ui::CSplitterBar m_splitBar;
  platform::ui::CDrag m_splitterDrag{[this] { CancelSplitterDrag(); }};
  bool m_settingsSaved = false;
  // A node is being shown; another selection arrived meanwhile.
  bool m_showingNode = false;
  bool m_selectionPending = false;

  wxDECLARE_EVENT_TABLE();
};

// The selection condition of a date node (condition kind 4 issue dates, 5
// reference dates); false for a level outside 1 to 3.
bool DateConditionOf(const TreeNodeDate& date, LONG conditionKind, NodeLocation* condition);
