// The pages of the web viewer: the main page with its folder tree and
// document list, the password page and the document window. Each page
// keeps its state between requests, handles the events its form posts and
// renders itself as HTML (CP932 here; the server sends UTF-8).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"
#include "webviewer/web_session.h"
#include "webviewer/web_util.h"

// One request to a page: the event its form posted and the form's fields
// (CP932).
struct TWebRequest {
  std::string Event;
  std::string Arg;
  std::map<std::string, std::string> Fields;
  std::string Field(const std::string& name) const {
    auto it = Fields.find(name);
    return it == Fields.end() ? std::string() : it->second;
  }
  bool HasField(const std::string& name) const { return Fields.count(name) != 0; }
};

// What a request answers: the page, a file as an attachment, or a
// redirection.
struct TWebResponse {
  enum Kind { kPage, kFile, kRedirect, kNone };
  Kind What = kPage;
  int Status = 200;
  std::string Body;      // page HTML (CP932) or file bytes
  std::string FilePath;  // a file answered from disk, streamed (Body unused)
  // The folder the file must lie in, every link resolved (the desktop's
  // folder): rows name the file, and anyone who can write a row could
  // otherwise name any file the server can read.
  std::string RootFolder;
  std::string ContentType;
  std::string FileName;  // CP932
  std::string Location;
  bool EndSession = false;
};

// A grid cell as the page puts it in: raw HTML (built from escaped texts),
// a hint, a tag and whether a click on it posts an event.
struct TGridCell {
  std::string Html;
  std::string Hint;
  LONG Tag = 0;
  bool Clickable = false;
  bool Centred = false;
  bool Wrap = false;
};

class TGrid {
 public:
  void Clear(int columns) {
    m_columns = columns;
    m_cells.clear();
  }
  void SetRowCount(int rows) { m_cells.resize(rows, std::vector<TGridCell>(m_columns)); }
  int RowCount() const { return static_cast<int>(m_cells.size()); }
  int ColumnCount() const { return m_columns; }
  TGridCell& Cell(int row, int column) {
    if (row >= RowCount()) SetRowCount(row + 1);
    return m_cells[row][column];
  }
  const TGridCell& Cell(int row, int column) const { return m_cells[row][column]; }

 private:
  int m_columns = 0;
  std::vector<std::vector<TGridCell>> m_cells;
};

// Common HTML of the pages: head, the form with the session key, the
// script that posts events and the keep-alive timer.
std::string PageHead(const std::string& title);
std::string FormStart(const TWebSession& session);
std::string FormEnd(const TWebSession& session);

class TIWMainFrm {
 public:
  explicit TIWMainFrm(TWebSession& session);
  ~TIWMainFrm();
  // Page creation.
  void IWAppFormCreate();
  // An event of the page's form; may answer a file instead of the page.
  void HandleEvent(const TWebRequest& request, TWebResponse& response);
  std::string Render();

  // The page's state, read by tests through the rendered page and here.
  struct TreeNode {
    std::string Caption;
    LONG Tag = -1;
    int Depth = 0;
    bool HasChildren = false;
  };
  const std::vector<TreeNode>& Tree() const { return m_tree; }
  // The number of pages of the list shown (20 documents to a page; one,
  // "レコードなし", for an empty list).
  int PageCount() const { return m_total > 0 ? static_cast<int>((m_total + 19) / 20) : 1; }
  int PageIndex() const { return m_pageIndex; }
  const TGrid& ItemGrid() const { return m_itemGrid; }
  const TGrid& PageGrid() const { return m_pageGrid; }
  const std::string& TitleText() const { return m_titleText; }
  bool PrevEnabled() const { return m_prevEnabled; }
  bool NextEnabled() const { return m_nextEnabled; }
  const std::vector<WebDesktop>& Desktops() const { return m_desktops; }

  // Operations of the page (public for the server's tests).
  void DesktopChange();
  void BuildFolderTree();
  void FolderNodeClick(size_t node);
  void ShowFolder(LONG folderNo);
  void ApplySort();
  void RefreshItems();
  void ShowItems();
  void Search(const std::string& text);
  void SortChange(int index);
  void PageChange(int index);
  void ViewLink(int tag);
  void PrevNext(bool next);
  void CloseStack();
  // A click on a cell of the item grid (grid 1) or of the page grid (2).
  void CellClick(int grid, int row, int column, TWebResponse& response);

  // The characters the search box takes, and a text as the box takes it
  // (its first kSearchBoxChars characters).
  static constexpr size_t kSearchBoxChars = 256;
  static std::string SearchBoxText(const std::string& text);
  // What the document lists shared by the sessions hold at most, with
  // what finds them, and what they hold now (bytes).
  static constexpr size_t kMostSharedListBytes = 32 << 20;
  static size_t SharedListBytes();

 private:
  struct ItemRow;
  struct ListCache;
  void AddFolderNodes(const std::string& folder, int depth,
                      const std::vector<std::pair<std::string, LONG>>& rows);
  // The hits of the session's search in the desktop as it is now (`stamp`
  // its state; empty when it cannot be read): from the lists shared by the
  // sessions, found again there while the desktop did not change.
  std::shared_ptr<const std::vector<LONG>> SearchHits(const std::string& desktopPath,
                                                      const std::string& stamp);
  std::vector<LONG> ComputeHits();
  void RenderItemCell(const ItemRow& item, const ItemRow* stack, int column, int row, TGrid& grid,
                      bool itemGrid);
  void AdvanceGridCell(int& column, int& row);
  void ShowStack(const ItemRow& stack);
  // The tree and list of a desktop that cannot be opened.
  void ShowUnavailableDesktop();
  void DownloadFile(const std::string& pathWithoutExt, const std::string& ext,
                    TWebResponse& response);
  bool ReadItem(LONG itemNo, ItemRow& item);
  bool ReadThumb(LONG itemNo, LONG& sizeX, LONG& sizeY, std::string& data);
  std::string ThumbHtml(const ItemRow& item);
  struct ThumbFile;
  // Writes the picture of a thumbnail row into the session's folder under
  // the name of the current desktop and the document (`before`: a file of
  // that name was there); false when it cannot.
  bool WriteThumbFile(LONG itemNo, LONG sizeX, LONG sizeY, const std::string& data, ThumbFile& file,
                      bool& before);
  std::string RenderTree() const;
  std::string RenderGrid(const TGrid& grid, int gridNo, bool itemGrid) const;

  TWebSession& m_session;
  TIWUserSession& m_user;
  std::vector<WebDesktop> m_desktops;
  int m_desktopIndex = -1;
  bool m_desktopUnavailable = false;
  LONG m_currentDid = 0;
  std::vector<TreeNode> m_tree;
  std::string m_titleText = "タイトル";
  std::string m_searchText;
  int m_sortIndex = 0;
  int m_pageIndex = 0;
  // The documents of the list shown when its page was made (its page
  // choices are made from it as the page is rendered).
  long m_total = 0;
  int m_viewIndex = 1;
  bool m_prevEnabled = false;
  bool m_nextEnabled = false;
  TGrid m_itemGrid;
  TGrid m_pageGrid;
  bool m_listMode = false;
  int m_thumbSize = 140;
  bool m_stackVisible = false;
  std::string m_stackTitle = "スタック";
  int m_pageGridWidth = 1;
  std::string m_footer;
  int m_logoWidth = 0;
  int m_logoHeight = 0;
  bool m_logoVisible = false;
  DWORD m_logoTick = 0;
  // The thumbnails this session wrote to its folder lately, by desktop
  // (did) and document (their names hold both): the picture's size, a
  // digest of the row it was written from, the part of its address that
  // changes when it is written again, and when it was last shown. At most
  // kMostThumbFiles: those shown least lately are forgotten (their files
  // stay, and are written again when they are shown again).
  struct ThumbFile {
    std::string Name;
    LONG Width = 0;
    LONG Height = 0;
    std::string Digest;
    std::string Version;
    unsigned long long Shown = 0;
  };
  static constexpr size_t kMostThumbFiles = 128;
  std::map<std::pair<LONG, LONG>, ThumbFile> m_thumbFiles;
  unsigned long long m_thumbsShown = 0;
};

class TIWPasswordFrm {
 public:
  explicit TIWPasswordFrm(TWebSession& session) : m_session(session) {}
  // The check of an entry (a costly hash; it touches no session and may
  // run on any thread); true when it passed.
  static bool CheckEntry(const std::string& entry);
  // The check of the entry with its result shown; true when it passed (the
  // session then shows the main page).
  bool Check(const std::string& entry);
  // The page after a check: nothing to say when it passed; after a wrong
  // entry the wrong-password text.
  void ShowResult(bool passed);
  void ShowFailure() { ShowResult(false); }
  // The page after an entry that was not checked (the client must wait
  // after its failures, or too many entries wait): to be sent again later.
  void ShowUnchecked();
  std::string Render();

 private:
  TWebSession& m_session;
  std::string m_error;
};

// Notices of the document window.
enum TNoticeKind {
  kNoticeNotFound = 0,
  kNoticeConverting = 1,
  kNoticeNoOffice = 2,
  kNoticeNone = 3
};
const char* NoticeText(int kind);

class TIWSubFrm {
 public:
  explicit TIWSubFrm(TWebSession& session) : m_session(session) {}
  // Before each sending of the page.
  void IWAppFormRender();
  std::string Render();
  void HandleEvent(const TWebRequest& request, TWebResponse& response);
  bool EndAfterRender() const { return m_endAfterRender; }
  int Notice() const { return m_notice; }
  // Where the page refuses a document that exists (download off, an
  // encrypted document): answered with 403.
  bool Refused() const { return m_refused; }

 private:
  void PrepareItem(LONG itemNo);
  void ShowNotice(int kind);
  void SendItemFile(TWebResponse& response);
  void ConvertAndRedirect(TWebResponse& response);

  TWebSession& m_session;
  bool m_timerOn = false;
  int m_timerTag = 1;
  bool m_busy = false;
  bool m_endAfterRender = false;
  bool m_refused = false;
  int m_notice = kNoticeNotFound;
  std::string m_documentPath;
  std::string m_documentFolder;  // the desktop's folder, which holds it
};

// The page of a request whose form was larger than the server takes (CP932).
std::string RequestTooLargeText();
// The page of a request the server cannot take now (too many connections,
// too many answers waiting for one address): try again in a moment (CP932).
std::string ServerBusyText();
// The page of a download refused because its client's address (or
// network) downloads as many documents at once as it may (CP932).
std::string TooManyDownloadsText();

// Opens the file `path` for reading when, every link resolved, it lies
// inside `folder`; a file outside it is logged. INVALID_HANDLE_VALUE when it
// cannot be read or lies outside.
HANDLE OpenDocumentFile(const std::string& folder, const std::string& path);

// Where the server finds the program's "Files" folder (Windows path with
// "\"); set once at start.
void SetWebFilesFolder(const std::string& folder);
const std::string& WebFilesFolder();
// The address under which the converted documents are served, followed by
// the top session's cache id and the conversion's folder.
void SetConversionAddress(const std::string& address);
