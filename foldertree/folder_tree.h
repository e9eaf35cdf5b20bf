// The folder tree: the left half of the browser window. It shows the
// registered desktops (local, network, removable, and the memo and
// favourites desktops) under root categories, one set per grouping of the
// tree mode, with their folders, document kinds, extensions, creators and
// dates below them, read when a node is expanded and dropped again when it
// is collapsed. The browser reaches it through IFolderTree (made by the
// factory InstallFolderTree installs); the main frame's desktop
// registration reaches it through the hooks of app/desktop_registration.h.
#pragma once

#include <wx/menu.h>
#include <wx/treectrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/pane_views.h"
#include "common/node_kinds.h"
#include "platform/ui/drag.h"
#include "platform/ui/window.h"
#include "platform/win/wintypes.h"
#include "resources/quillary/command_ids.h"
#include "store/folder_transfer.h"
#include "store/records.h"

// ---- tree modes: which root sets and special nodes the tree shows ----
constexpr DWORD TREE_MODE_FOLDERS = 0x00001;
constexpr DWORD TREE_MODE_KINDS = 0x00002;
constexpr DWORD TREE_MODE_EXTENSIONS = 0x00004;
constexpr DWORD TREE_MODE_CREATORS = 0x00008;
constexpr DWORD TREE_MODE_ISSUE_DATES = 0x00010;
constexpr DWORD TREE_MODE_REFERENCE_DATES = 0x00020;
constexpr DWORD TREE_MODE_SEARCH = 0x10000;
constexpr DWORD TREE_MODE_MEMO = 0x20000;
constexpr DWORD TREE_MODE_FAVORITES = 0x40000;

// The commands of the tree's context menu and keys.
constexpr int ID_TREE_NEW_FOLDER = 32778;
constexpr int ID_FILE_NEW_FOLDER = 32797;  // the File menu's, sent to the browser window
constexpr int ID_TREE_DELETE = 32779;
constexpr int ID_TREE_COLOR = 32864;
constexpr int ID_TREE_RENAME = 32867;
constexpr int ID_TREE_ENCRYPT = 32908;
constexpr int ID_TREE_DECRYPT = 32909;
constexpr int ID_TREE_BACKUP = 32906;
constexpr int ID_TREE_RESTORE = 32907;
constexpr int ID_TREE_MAKE_DISC = 32910;
constexpr int ID_TREE_EXPORT = 32921;
constexpr int ID_TREE_PROPERTIES = 32904;
// The frame's commands the tree's menu shows too.
using resources::cmd::ID_ADD_DESKTOP;
using resources::cmd::ID_ADD_NETWORK_DESKTOP;

// What the tree knows of a node (GetNodeInfo).
class CFolderInfoCollector;

struct FolderNodeInfo {
  LONG desktopKind = 0;
  LONG number = 0;
  DesktopRegistration registration;
  LONG ownKind = 0;
  std::string rootText;    // "D:", "\\srv\share", or the Volume
  std::string folderText;  // the rest of the desktop folder ("\Docs\Desk")
  std::string relativePath;
};

// One item of the context menu as it is shown (for tests and the popup).
struct TreeMenuItem {
  int id = 0;
  std::string text;
  bool enabled = true;
};

class CFolderTree : public wxTreeCtrl, public IFolderTree {
 public:
  CFolderTree(wxWindow* parent, int id, std::function<void()> onSelChanged);
  ~CFolderTree() override;

  // ---- IFolderTree ----
  wxWindow* Window() override { return this; }
  bool GetSelectedData(DWORD* data) override;
  bool GetSelectedInfo(TreeNodeInfo* info) override;
  std::string GetSelectedText() override;
  bool GetSelectedDate(TreeNodeDate* date) override;
  void Rebuild(int mode, bool reload) override { RebuildTree(static_cast<DWORD>(mode), reload); }
  void SelectDesktopNode(LONG kind, const std::string& path, LONGLONG id) override;
  void SelectFolderNode(const FolderRecord& folder) override;
  void RemoveVanishedNodes() override;
  void SelectSearchResultsNode() override;

  // ---- population ----
  // 0, or 1 when the registrations could not be read (tree unchanged). The
  // same mode without reload changes nothing: pass 0 first to force it.
  int RebuildTree(DWORD mode, bool reload);
  DWORD GetTreeMode() const { return m_mode; }
  // Inserts a node; with lookUp an existing child of the same text (any
  // case) is returned instead. An invalid id for an unknown icon kind.
  wxTreeItemId InsertNode(const wxTreeItemId& parent, const std::string& text, int iconKind,
                          int colour, bool clearDropHighlight, DWORD data, bool lookUp);
  void UpdateChildrenFlag(const wxTreeItemId& item, bool test);
  // 1 children, 0 none, -1 removable desktop not current, -2 network
  // folder unreachable, -3 local or extended folder missing.
  int TestForChildren(LONG desktopKind, LONG number, LONG ownKind, const std::string& rootText,
                      const std::string& folderText, const std::string& relativePath);
  // 0 the desktop node, 1 year, 2 month, 3 day, -1 no date node.
  int GetNodeDate(const wxTreeItemId& item, int* year, int* month, int* day);
  // What filling a node's children came to.
  enum class Expansion {
    kFilled,
    kNoNode,             // not a desktop or folder node, or its registration is gone
    kShareUnreachable,   // the network share could not be connected
    kDesktopUnopened,    // the desktop's database could not be opened
    kFolderUnreadable,   // the folder on disk could not be listed
    kFoldersUnresolved,  // the folders' rows could not be read or made
  };
  // Fills the node's children (the expansion).
  Expansion ExpandNodeWorker(const wxTreeItemId& item);
  void RenumberAfterRemoval(LONG kind, LONG removed);
  // After a folder refresh: removable desktop nodes take their
  // registrations' labels again, and their pictures the colour of their
  // root folder rows (the read-only picture for a read-only medium).
  void RefreshDesktopLabels() override;
  void RefreshRemovableIcons() override;
  void SaveDesktopRegistrations() override;

  // ---- nodes ----
  DWORD GetNodeData(const wxTreeItemId& item) const;
  std::string GetNodeText(const wxTreeItemId& item) const;
  // 0, 2 not a desktop or folder node, 3 registration missing.
  int GetNodeInfo(const wxTreeItemId& item, FolderNodeInfo* info) const;
  // 0 when the node was found and selected, 1 when not.
  int FindDesktopNode(LONG kind, LONG number, const std::string& path);
  int FindLocalDesktopNode(const std::string& fullPath);
  int FindNetworkDesktopNode(const std::string& fullPath);
  int FindRemovableDesktopNode(LONG mediaId, const std::string& path);
  int FindExtendedDesktopNode(LONG number, const std::string& path);
  int FindNodeByPath(const wxTreeItemId& desktopNode, const std::string& relativePath);
  bool IsCurrentImportTarget();
  bool IsCurrentLocalImportTarget();
  // -1 when the desktop is not the current one; 1 when the current
  // database has a folder row of the path, else 0.
  int IsFolderRegistered(LONG kind, LONG number, const std::string& path);

  // ---- import target, folder mode, pruning ----
  // 1 when a folder that can take imports is current (and selected)
  // afterwards: the current one, else the current desktop in a real-folder
  // mode, else the first writable desktop (local, network, removable with
  // its medium in), opened. 0 when none could be had.
  int SelectImportTarget(bool localOnly);
  // 1 when the current desktop's root node is selected in a real-folder
  // mode (the mode combo switched when needed), else 0.
  int EnsureFolderMode(bool localOnly);
  // 0 when the folder's node was found and selected (real-folder mode).
  int ShowFolderNode(LONG kind, LONG number, const std::string& path);
  // Removes the nodes of folders that vanished and lists every expanded
  // node again; always 0.
  int PruneMissingFolders();

  // ---- folder commands ----
  // Makes a subfolder of `parent` named `*name`, or with " (2)", " (3)" ...
  // added when that is taken; `*name` receives the name used.
  bool CreateNewFolder(const wxTreeItemId& parent, std::string* name);
  bool CreateNewFolder(std::string* name);  // below the selected node
  // Deletes a folder node's directory (to the trash, or for good after a
  // second question) and, through pruning, its rows and those below it.
  enum { DELETE_DONE = 0, DELETE_DECLINED = 1, DELETE_FAILED = 2, DELETE_STOPPED = 3 };
  int DeleteFolder(const wxTreeItemId& node, bool forGood);
  // Colours a folder or desktop with the number `choose` returns (0 to 8;
  // anything else cancels); the colour set, or -1.
  int ChangeColour(const wxTreeItemId& node, const std::function<int()>& choose);
  void SetNodeColour(const wxTreeItemId& node, int colour);
  // Moves the dragged folder node's folder below the target node, within
  // its desktop or into another one, after the refusals and the question.
  enum { MOVE_DONE = 0, MOVE_NOTHING = 1, MOVE_REFUSED = 2, MOVE_DECLINED = 3, MOVE_FAILED = 4 };
  int MoveFolderNode(const wxTreeItemId& dragged, const wxTreeItemId& target);
  // Copies the document files of the node's folder (or whole desktop) and
  // every folder below it into `output`\<folder name>\..., one directory
  // per folder row, empty ones too.
  // Told before each document (its number from 0, the total, its file
  // name); false stops the work there.
  using FolderProgress = std::function<bool(int done, int total, const std::string& name)>;
  enum { EXPORT_DONE = 0, EXPORT_STOPPED = 1, EXPORT_FAILED = 2 };
  int ExportFolder(const wxTreeItemId& node, const std::string& output,
                   const FolderProgress& progress = nullptr);
  // Encrypts (or decrypts) every document of the current folder, and of
  // the folders below it with `subfolders`, that is not so already; the
  // number converted.
  // Collects the node's figures under a progress window and shows them
  // in the properties dialog; false when nothing was shown.
  bool ShowProperties(const wxTreeItemId& node);
  int EncryptCurrentFolder(bool encrypt, const std::string& password, bool subfolders,
                           const FolderProgress& progress);

  // ---- a whole desktop handed on (local or removable desktop nodes) ----
  enum { OUTPUT_DONE = 0, OUTPUT_STOPPED = 1, OUTPUT_FAILED = 2 };
  // Counts the desktop, shows the figures (mode 1 disc, 2 backup) and
  // writes its backup to the file `chooseFile` gives (the file dialog when
  // null; empty cancels).
  int BackupDesktopNode(const wxTreeItemId& node,
                        const std::function<std::string()>& chooseFile = nullptr);
  // Counts the desktop, shows the figures, copies its documents and its two
  // database files into the staging folder and writes that to a disc.
  int MakeRemovableDisc(const wxTreeItemId& node);

  // ---- registrations ----
  // Inserts the new desktop's node under each root of its place and selects
  // it; true (nothing done) when the tree has no root of that place.
  bool AddDesktopNode(LONG kind, LONG number);
  // Has the browser show the selected node, as a click on it would: a node
  // selected while the tree was being filled (AddDesktopNode) was not shown.
  void ShowSelectedNode();
  // Asks, then removes the registration, its nodes and its local database.
  void RemoveDesktopRegistration(const wxTreeItemId& node, LONG kind, LONG number);

  // ---- context menu and keys ----
  // The items of the context menu for a node as they would be shown; empty
  // when the node gets no menu.
  std::vector<TreeMenuItem> BuildContextMenu(const wxTreeItemId& node);
  // The popup of those items; its items' states stay the tree's while it
  // is shown. Null when the node gets no menu.
  std::unique_ptr<wxMenu> MakeContextMenu(const wxTreeItemId& node);
  // The Delete key on the command node: a refusal message, or the delete
  // command posted to the tree.
  void HandleDeleteKey(const wxTreeItemId& node);
  wxTreeItemId GetCommandNode() const { return m_commandNode; }

  // ---- renaming, drags and tips ----
  // Whether a node's label may be edited: folders of the real-folder
  // grouping while the window is enabled.
  bool CanEditLabel(const wxTreeItemId& item) const;
  // Renames the node's folder on disk and in the desktop's rows to the
  // edited text, telling the user why when it cannot: RENAME_DONE (renamed,
  // or the name was the same), RENAME_REFUSED (a name to correct: the edit
  // opens again), RENAME_STOPPED.
  enum { RENAME_DONE = 0, RENAME_REFUSED = 1, RENAME_STOPPED = 2 };
  int RenameFolder(const wxTreeItemId& item, const std::string& text);
  // Whether a dragged folder could be dropped on a node (the cursor shows
  // it).
  bool CanTakeFolder(const wxTreeItemId& item) const;
  bool IsDraggingFolder() const { return m_dragNode.IsOk(); }
  // Ends a folder drag with nothing moved: the drop highlight goes, the
  // dragged node is shown selected again (when the selection did not move
  // meanwhile) and the mouse is let go. What the window layer calls when
  // anything but the release cancels the drag (Escape, another button, a
  // menu, the loss of the mouse, ...).
  void CancelFolderDrag();
  wxTreeItemId GetDropNode() const { return m_dropNode; }
  // The drag shows the no-drop cursor (else the arrow).
  bool IsNoDropShown() const { return m_noDropShown; }
  wxTreeItemId GetEditNode() const { return m_editNode; }
  // Whether the item is still a node of the tree.
  bool HasNodeItem(const wxTreeItemId& item) const { return HasNode(item); }
  // The tip of a node: a desktop's Volume, empty for other nodes.
  std::string GetInfoTip(const wxTreeItemId& item) const;

  // The tree's mode-combo source: the mode the browser's combo box holds.
  void SetComboModeSource(std::function<DWORD()> source) { m_comboMode = std::move(source); }
  // While off, selection changes are not passed to the browser.
  void EnableSelectionNotify(bool on) { m_notify = on; }

 private:
  void OnSelChanged(wxTreeEvent& event);
  void OnItemExpanding(wxTreeEvent& event);
  void OnItemCollapsed(wxTreeEvent& event);
  void OnRightClick(wxTreeEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnDeleteCommand(wxCommandEvent& event);
  void OnNewFolderCommand(wxCommandEvent& event);
  void OnFileNewFolder(wxCommandEvent& event);
  void OnUpdateFileNewFolder(wxUpdateUIEvent& event);
  void OnColourCommand(wxCommandEvent& event);
  void OnExportCommand(wxCommandEvent& event);
  void OnEncryptCommand(wxCommandEvent& event);
  // The node a command acts on: the one its menu was opened for, else the
  // selected one.
  wxTreeItemId CommandTarget() const;
  bool IsDescendant(const wxTreeItemId& ancestor, const wxTreeItemId& item) const;
  wxTreeItemId NextShownNode(const wxTreeItemId& node, bool enter) const;
  // Selects the first real-folder entry of the browser's mode combo box
  // (rebuilding the tree) unless one is selected; false when it cannot.
  bool SwitchToFolderMode();
  void OnForwardToFrame(wxCommandEvent& event);
  void BindEditHandlers();
  void OnBeginLabelEdit(wxTreeEvent& event);
  void OnEndLabelEdit(wxTreeEvent& event);
  void ReopenLabelEdit(const wxTreeItemId& item);
  bool HasNode(const wxTreeItemId& item) const;
  void OnBeginDrag(wxTreeEvent& event);
  void OnEndDrag(wxTreeEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  // Gives the tree back the tip it had before its context menu.
  void RestoreTipAfterMenu();
  void OnGetInfoTip(wxTreeEvent& event);
  void OnRenameCommand(wxCommandEvent& event);
  void OnRestoreCommand(wxCommandEvent& event);
  void OnPropertiesCommand(wxCommandEvent& event);
  void OnBackupCommand(wxCommandEvent& event);
  void OnMakeDiscCommand(wxCommandEvent& event);
  int CollectDesktopForOutput(const wxTreeItemId& node, int mode, CFolderInfoCollector& collector);
  int StageRemovableDisc(const wxTreeItemId& node, CFolderInfoCollector& collector);
  void OnUpdateMenuItem(wxUpdateUIEvent& event);
  // Whether the tree carries out a command of its menu for the command
  // node (the others are shown disabled).
  bool IsCarriedCommand(int id) const;
  void SetNodeData(const wxTreeItemId& item, DWORD data);
  wxTreeItemId FindChildByText(const wxTreeItemId& parent, const std::string& text);
  std::vector<wxTreeItemId> Children(const wxTreeItemId& parent) const;
  void ExpandChildren(const wxTreeItemId& item);
  void SelectNode(const wxTreeItemId& item);
  bool ConnectShareForExpansion(const FolderNodeInfo& info);
  // The expansion, one function per kind of node.
  struct NodeExpansion;
  Expansion ExpandDiskFolders(NodeExpansion& expansion);
  Expansion ExpandRemovableFolders(NodeExpansion& expansion);
  Expansion ExpandValueGroup(NodeExpansion& expansion);
  Expansion ExpandDateGroup(NodeExpansion& expansion);
  void InsertGroupChild(NodeExpansion& expansion, const std::string& text);

  std::function<void()> m_onSelChanged;
  std::function<DWORD()> m_comboMode;
  DWORD m_mode = 0;
  bool m_notify = true;
  bool m_filling = false;
  wxTreeItemId m_commandNode;
  wxTreeItemId m_editNode;  // the node whose label is edited
  // The edit is ended by a command (platform/ui/focus_keeper.h): a refused
  // name is not offered again.
  bool m_endingForCommand = false;
  wxTreeItemId m_dragNode;  // the folder being dragged
  wxTreeItemId m_dropNode;  // the node under the dragged folder
  bool m_noDropShown = false;
  platform::ui::CDrag m_folderDrag{[this] { CancelFolderDrag(); }};
  // The items of the context menu while it is shown.
  std::vector<TreeMenuItem> m_menuItems;
  // The tip taken off for the context menu, until the pointer moves.
  wxString m_tipAfterMenu;
};

// The folder record through which a node's directory is resolved.
FolderRecord NodeFolderRecord(const FolderNodeInfo& info);
// The folder row a node stands for, as the database holds it: its path,
// kind and registration, and for a desktop's own node the medium's identity
// and label as registered.
FolderRecord FolderRecordOfNode(const FolderNodeInfo& info);
// Deletes a directory with everything in it: to the desktop's trash, or
// for good. 0 on success.
int DeleteFolderTree(const std::string& directory, bool forGood);
// Locks the folder rows of `relativePath` and below on a shared desktop
// (nothing to do on others); false, with this client's locks released, when
// a row cannot be read or (then *refused) another user holds one.
class CDesktopDb;
bool LockFolderAndBelow(CDesktopDb* db, const std::string& relativePath, bool* refused);

// The display texts of the nodes below a desktop of the kind grouping.
const std::vector<std::string>& DocumentKindNodeTexts();

// Makes the folder tree the browser's tree (its factory) and connects the
// main frame's desktop registration with it.
void InstallFolderTree();
// The tree the browser made last (null when none).
CFolderTree* TheFolderTree();
