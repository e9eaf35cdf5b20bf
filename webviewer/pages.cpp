#include "webviewer/pages.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/sjis_scan.h"
#include "platform/db/mapped_reading.h"
#include "platform/fs/confined.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/held_folder.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/sys/crypto.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "webviewer/office_convert.h"
#include "webviewer/web_server.h"
#include "webviewer/web_settings.h"

namespace {

std::string g_filesFolder;
std::string g_conversionAddress = "/cache/";

// The HTML pieces the document list puts into its cells and links.
const char* const kPieceA = "<IMG SRC=\"Files/Noimage.jpg\" BORDER=\"1\" WIDTH=";
const char* const kPieceB = "<IMG SRC=\"Files/Lock.gif\"  BORDER=\"1\" WIDTH=";
const char* const kPieceC = "\"32\"";
const char* const kPieceD = "<IMG SRC=\"";
const char* const kPieceE = "\" BORDER=\"1\" WIDTH=\"";
const char* const kPieceF = "\" BORDER=\"1\" HEIGHT=\"";
const char* const kPieceG = " STYLE=\"cursor: pointer; border-color:blue\" ";
const char* const kPieceH =
    "<SPAN STYLE=\"width: 100%; padding: 5px; filter: dropshadow(color=gray, offx=5, offy=5);\">";
const char* const kPieceI = "<a href=\"/?sid=%lld&did=%d&iid=%d\" target=\"_blank\">";
const char* const kPieceJ =
    "<SPAN STYLE=\"width: 100%; padding: 5px; filter: "
    "Shadow(color=gray,direction=135,strength=3);\">";
const char* const kPieceK = "<IMG SRC=\"Files/StackIcon.gif\" WIDTH=\"20\"/>";
const char* const kPieceL = "<a href=\"/?sid=%lld&did=%d&iid=%d&we=1\" target=\"_blank\">";
const char* const kPieceM = "<br><IMG SRC=Files/html.gif BORDER=\"0\" ></IMG>";
const char* const kPieceN = "<IMG SRC=\"Files/";
const char* const kPieceO = "\" BORDER=\"0\">前へ</IMG>";
const char* const kPieceP = "\" BORDER=\"0\">次へ</IMG>";

const char* const kSortLabels[6] = {"参照日 - 降順",     "参照日 - 昇順",   "正式発行日 - 降順",
                                    "正式発行日 - 昇順", "タイトル - 降順", "タイトル - 昇順"};
const char* const kSortOrders[6] = {"accessDateTime DESC", "accessDateTime ASC",
                                    "ItemDateTime DESC",   "ItemDateTime ASC",
                                    "title DESC",          "title ASC"};
const char* const kViewItems[6] = {"サムネイル - 小", "サムネイル - 中", "サムネイル - 大",
                                   "リスト - 小",     "リスト - 中",     "リスト - 大"};

// After the name of a desktop that cannot be opened, in the tree.
const char* const kDesktopUnavailableMark = "（開けません）";

// Copies a document file that lies inside `folder` to `copy`; false (with a
// log line) when it cannot be read or lies outside.
bool CopyDocumentFile(const std::string& folder, const std::string& path, const std::string& copy) {
  HANDLE in = OpenDocumentFile(folder, path);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = CreateFile(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = out != INVALID_HANDLE_VALUE;
  std::vector<char> buffer(256 * 1024);
  while (ok) {
    DWORD got = 0, written = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    ok = WriteFile(out, buffer.data(), got, &written, nullptr) && written == got;
  }
  CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!ok) DeleteFile(copy.c_str());
  return ok;
}

// While it lives, the connection reads its file with read calls: a scan of
// a whole table (a list, a search) touches every page of a large desktop
// once, and the pages of a mapping would stay in the program's memory for
// as long as the pooled connection keeps it.
class CScanReading {
 public:
  explicit CScanReading(CAdoConnection& connection) : m_connection(connection) {
    platform::db::SetMappedReading(m_connection, false);
  }
  ~CScanReading() { platform::db::SetMappedReading(m_connection, true); }
  CScanReading(const CScanReading&) = delete;
  CScanReading& operator=(const CScanReading&) = delete;

 private:
  CAdoConnection& m_connection;
};

bool DateOf(CAdoRecordset& rs, const char* name, double& day) {
  CDbValue v = rs.GetField(name);
  return v.AsDate(&day);
}

}  // namespace

HANDLE OpenDocumentFile(const std::string& folder, const std::string& path) {
  HANDLE file = platform::fs::OpenFileInsideFolder(folder.c_str(), path.c_str());
  if (file != INVALID_HANDLE_VALUE) return file;
  if (GetLastError() == ERROR_ACCESS_DENIED) {
    WebLog(
        "quillweb: the document file \"%s\" lies outside its desktop's folder \"%s\" or is no "
        "file; it is not sent",
        platform::fs::PathForUser(path).c_str(), platform::fs::PathForUser(folder).c_str());
  } else {
    WebLog("quillweb: the document file \"%s\" cannot be read",
           platform::fs::PathForUser(path).c_str());
  }
  return INVALID_HANDLE_VALUE;
}

std::string RequestTooLargeText() {
  return PageHead(kWebAppTitle) +
         "<p>送信されたデータが大きすぎるため、処理できませんでした。</p>"
         "<p>検索する文字を短くして、もう一度お試しください。</p></body></html>\n";
}

std::string ServerBusyText() {
  return PageHead(kWebAppTitle) +
         "<p>サーバーが混み合っています。</p>"
         "<p>しばらくしてから再試行してください。</p></body></html>\n";
}

std::string TooManyDownloadsText() {
  return PageHead(kWebAppTitle) +
         "<p>同時にダウンロードできる数を超えています。</p>"
         "<p>ほかのダウンロードが終わってから、もう一度お試しください。</p></body></html>\n";
}

void SetWebFilesFolder(const std::string& folder) { g_filesFolder = folder; }
const std::string& WebFilesFolder() { return g_filesFolder; }
void SetConversionAddress(const std::string& address) { g_conversionAddress = address; }

std::string PageHead(const std::string& title) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
         "</title>\n<style>body{margin:0;font-family:sans-serif;font-size:9pt}"
         ".bar{background:#E5EBF9}.lnk{color:blue;font-size:9pt;text-decoration:underline;"
         "cursor:pointer}.lnkoff{color:black;font-size:9pt}.tree div{white-space:nowrap}"
         ".tree a{color:black;text-decoration:none;cursor:pointer}</style></head>\n<body>\n";
}

std::string FormStart(const TWebSession& session) {
  return "<form id=\"f\" method=\"post\" action=\"/\" accept-charset=\"utf-8\">"
         "<input type=\"hidden\" name=\"qs\" value=\"" +
         session.Key +
         "\"><input type=\"hidden\" name=\"ev\" id=\"ev\" value=\"submit\">"
         "<input type=\"hidden\" name=\"arg\" id=\"arg\" value=\"\">\n";
}

std::string FormEnd(const TWebSession& session) {
  return "</form>\n<script>\nfunction fire(e,a){document.getElementById('ev').value=e;"
         "document.getElementById('arg').value=(a===undefined?'':a);"
         "document.getElementById('f').submit();return false;}\n"
         "setInterval(function(){var x=new XMLHttpRequest();x.open('POST','/');"
         "x.setRequestHeader('Content-Type','application/x-www-form-urlencoded');"
         "x.send('qs=" +
         session.Key + "&ev=keepalive');},500000);\n</script>\n</body></html>\n";
}

// ---- the main page ----

struct TIWMainFrm::ItemRow {
  LONG ItemNo = 0;
  LONG FolderNo = 0;
  LONG MotherItemNo = 0;
  LONG PageNo = 0;
  LONG ExtFlag = 0;
  std::string Title;
  std::string Ext;
  std::string Creator;
  std::string Comment;
  std::string AccessText;
  std::string IssueText;
  // The dates as read (the texts are made for the rows shown only).
  double AccessDay = 0, IssueDay = 0;
  bool HasAccess = false, HasIssue = false;
  void FormatDates() {
    AccessText = FormatDateTimeText(AccessDay, HasAccess);
    IssueText = FormatDateTimeText(IssueDay, HasIssue);
  }
};

namespace {
void ReadItemRow(CAdoRecordset& rs, LONG& itemNo, LONG& folderNo, LONG& mother, LONG& pageNo,
                 LONG& extFlag, std::string& title, std::string& ext, std::string& creator,
                 std::string& comment, std::string& access, std::string& issue) {
  itemNo = rs.GetField("ItemNo").AsLong();
  folderNo = rs.GetField("FolderNo").AsLong();
  mother = rs.GetField("MotherItemNo").AsLong();
  pageNo = rs.GetField("PageNo").AsLong();
  extFlag = rs.GetField("ExtFlag").AsLong();
  title = rs.GetField("Title").AsText();
  ext = rs.GetField("Ext").AsText();
  creator = rs.GetField("Creator").AsText();
  comment = rs.GetField("Comment").AsText();
  double day = 0;
  const bool a = DateOf(rs, "AccessDateTime", day);
  access = FormatDateTimeText(day, a);
  const bool i = DateOf(rs, "ItemDateTime", day);
  issue = FormatDateTimeText(day, i);
}
// What changes whenever the database file's contents change: its size and
// the change counter of its header (bytes 24 to 27, counted up by every
// writer at each commit), and the file's number. False when the file
// cannot be read.
bool ReadDatabaseStamp(const std::string& path, std::string& stamp) {
  // A regular file only (a pipe put in its place never holds the request).
  HANDLE file = platform::fs::OpenRegularFile(path.c_str());
  if (file == INVALID_HANDLE_VALUE) return false;
  char header[28] = {};
  DWORD read = 0;
  LARGE_INTEGER size{};
  const bool ok = ReadFile(file, header, sizeof header, &read, nullptr) && read == sizeof header &&
                  GetFileSizeEx(file, &size);
  CloseHandle(file);
  if (!ok) return false;
  stamp.assign(header + 24, 4);
  stamp += std::to_string(size.QuadPart);
  // The file itself too: another file renamed into its place may have the
  // same count and size.
  platform::fs::FileIdentity identity;
  if (!platform::fs::ReadFileIdentity(path, identity)) return false;
  stamp += "." + std::to_string(identity.inode);
  return true;
}

// The columns of the document list's query, read by their places.
const char* const kListColumns =
    "ItemNo, FolderNo, MotherItemNo, PageNo, ExtFlag, Title, Ext, Creator, Comment, "
    "AccessDateTime, ItemDateTime";
}  // namespace

TIWMainFrm::~TIWMainFrm() = default;

TIWMainFrm::TIWMainFrm(TWebSession& session)
    : m_session(session), m_user(session.User) {
  m_itemGrid.Clear(4);
  m_pageGrid.Clear(2);
}

void TIWMainFrm::IWAppFormCreate() {
  std::string footer;
  m_footer = ReadFileBytes(g_filesFolder + "link.txt", footer) ? footer : std::string();
  std::string logo;
  m_logoVisible = false;
  m_logoWidth = m_logoHeight = 0;
  m_logoTick = GetTickCount();
  if (ReadFileBytes(g_filesFolder + "logo.jpg", logo)) {
    platform::imaging::FileInfo info;
    if (platform::imaging::GetMemoryInfo(reinterpret_cast<const std::uint8_t*>(logo.data()),
                                         logo.size(), 0, info) == 0 &&
        info.width > 0) {
      m_logoVisible = true;
      m_logoWidth = info.width;
      m_logoHeight = info.height;
    }
  }
  m_sortIndex = 0;
  m_desktops = ReadDesktopList();
  m_desktopIndex = m_desktops.empty() ? -1 : 0;
  DesktopChange();
}

void TIWMainFrm::DesktopChange() {
  if (m_desktops.empty() || m_desktopIndex < 0 ||
      m_desktopIndex >= static_cast<int>(m_desktops.size())) {
    return;
  }
  m_desktopUnavailable = false;
  bool opened = false;
  try {
    opened = m_user.OpenDesktop(m_desktops[m_desktopIndex].Path);
  } catch (const std::exception&) {
    // A damaged desktop (or one that cannot be opened now) is shown as
    // such; the other desktops stay reachable from the list.
    m_user.ReleaseConnection();
    m_desktopUnavailable = true;
    m_currentDid = m_desktops[m_desktopIndex].Did;
    ShowUnavailableDesktop();
    return;
  }
  if (!opened) return;
  m_currentDid = m_desktops[m_desktopIndex].Did;
  BuildFolderTree();
  if (!m_tree.empty()) FolderNodeClick(0);
}

void TIWMainFrm::ShowUnavailableDesktop() {
  m_tree.clear();
  std::string name = FolderOfPathWithSlash(m_desktops[m_desktopIndex].Path);
  if (common::EndsWithCharSjis(name, '\\')) name.pop_back();
  TreeNode root;
  root.Caption = LastComponent(name) + kDesktopUnavailableMark;
  root.Tag = -1;
  m_tree.push_back(root);
  m_titleText = "　" + root.Caption;
  m_user.CurrentFolder = -1;
  m_user.FilterFolder = -1;
  m_pageIndex = 0;
  CloseStack();
  m_itemGrid.Clear(4);
  m_total = 0;
  m_prevEnabled = m_nextEnabled = false;
}

void TIWMainFrm::BuildFolderTree() {
  m_tree.clear();
  std::string folder = m_user.DesktopFolder;
  std::string name = folder;
  if (common::EndsWithCharSjis(name, '\\')) name.pop_back();
  TreeNode root;
  root.Caption = LastComponent(name);
  root.Tag = -1;
  m_tree.push_back(root);
  std::vector<std::pair<std::string, LONG>> rows;  // Path, FolderNo
  try {
    CAdoRecordset rs;
    if (!m_user.Connection() ||
        !rs.Open("SELECT FolderNo, Path, Desktop FROM FolderMST ORDER BY FolderNo",
                 *m_user.Connection(), adOpenStatic, adLockReadOnly, adCmdText)) {
      return;
    }
    bool rootFound = false;
    while (!rs.IsEOF()) {
      const LONG no = rs.GetField("FolderNo").AsLong();
      const std::string path = rs.GetField("Path").AsText();
      const bool desktop = rs.GetField("Desktop").AsLong() != 0;
      if (!rootFound && (path.empty() || desktop)) {
        m_tree[0].Tag = no;
        rootFound = true;
      }
      rows.emplace_back(path, no);
      rs.MoveNext();
    }
    rs.Close();
    AddFolderNodes(folder, 1, rows);
  } catch (...) {
  }
  m_tree[0].HasChildren = m_tree.size() > 1;
}

void TIWMainFrm::AddFolderNodes(const std::string& folder, int depth,
                                const std::vector<std::pair<std::string, LONG>>& rows) {
  std::vector<std::pair<std::string, LONG>> kept;
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile((folder + "*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string entry = data.cFileName;
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry == "." || entry == "..") {
        continue;
      }
      const std::string wanted = LowerAscii(folder + entry);
      for (const auto& [path, no] : rows) {
        if (LowerAscii(m_user.DesktopFolder + path) == wanted) {
          kept.emplace_back(entry, no);
          break;
        }
      }
    } while (FindNextFile(find, &data));
    FindClose(find);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return NaturalCompare(a.first, b.first) < 0;
  });
  for (const auto& [entry, no] : kept) {
    TreeNode node;
    node.Caption = entry;
    node.Tag = no;
    node.Depth = depth;
    const size_t index = m_tree.size();
    m_tree.push_back(node);
    AddFolderNodes(folder + entry + "\\", depth + 1, rows);
    m_tree[index].HasChildren = m_tree.size() > index + 1;
  }
}

void TIWMainFrm::FolderNodeClick(size_t node) {
  if (node >= m_tree.size() || m_desktopUnavailable) return;
  m_user.SetSearchText("");
  m_titleText = "　フォルダ - " + m_tree[node].Caption;
  m_pageIndex = 0;
  ShowFolder(m_tree[node].Tag);
}

void TIWMainFrm::ShowFolder(LONG folderNo) {
  m_user.CurrentFolder = folderNo;
  m_user.FilterFolder = folderNo;
  ApplySort();
}

void TIWMainFrm::ApplySort() {
  try {
    ShowItems();
  } catch (const std::exception& e) {
    WebLog("quillweb: listing failed (%s)", LogText(e.what()).c_str());
  }
}

void TIWMainFrm::RefreshItems() {
  if (m_user.CurrentFolder == -1) {
    ApplySort();
  } else {
    ShowFolder(m_user.CurrentFolder);
  }
}

std::string TIWMainFrm::SearchBoxText(const std::string& text) {
  size_t end = 0;
  for (size_t chars = 0; end < text.size() && chars < kSearchBoxChars; ++chars) {
    end += common::CharLengthAt(text, end);
  }
  return text.substr(0, end);
}

void TIWMainFrm::Search(const std::string& text) {
  m_searchText = text;
  if (!text.empty()) {
    m_user.SetSearchText(text);
    m_user.CurrentFolder = -1;
    m_titleText = "　検索 - " + text;
    m_pageIndex = 0;
  }
  RefreshItems();
}

void TIWMainFrm::SortChange(int index) {
  if (index >= 0 && index < 6) m_sortIndex = index;
  m_pageIndex = 0;
  RefreshItems();
}

void TIWMainFrm::PageChange(int index) {
  if (index >= 0 && index < PageCount()) m_pageIndex = index;
  RefreshItems();
}

void TIWMainFrm::ViewLink(int tag) {
  if (tag < 0 || tag > 5) return;
  m_viewIndex = tag;
  RefreshItems();
}

void TIWMainFrm::PrevNext(bool next) {
  if (!next && m_pageIndex > 0) --m_pageIndex;
  if (next && m_pageIndex < PageCount() - 1) ++m_pageIndex;
  RefreshItems();
}

void TIWMainFrm::CloseStack() {
  m_stackVisible = false;
  m_pageGridWidth = 1;
}

std::vector<LONG> TIWMainFrm::ComputeHits() {
  std::vector<LONG> hits;
  if (m_user.SearchText.empty() || !m_user.Connection()) return hits;
  std::string normal = NormalizeForSearch(m_user.SearchText);
  for (size_t pos; (pos = normal.find("  ")) != std::string::npos;) normal.replace(pos, 2, ",");
  std::vector<std::string> keywords;
  for (auto& k : SplitCommaText(normal)) {
    if (!k.empty()) keywords.push_back(k);
  }
  if (keywords.empty()) return hits;
  CScanReading scan(*m_user.Connection());
  CAdoRecordset rs;
  if (!rs.Open("SELECT ItemMST.ItemNo, ItemMST.MotherItemNo, ItemMST.PageNo, ItemMST.Title, "
               "ItemMST.Ext, ItemMST.Creator, ItemMST.Comment, TextMST.TextData FROM ItemMST "
               "LEFT JOIN TextMST ON ItemMST.ItemNo = TextMST.ItemNo",
               *m_user.Connection(), adOpenForwardOnly, adLockReadOnly, adCmdText)) {
    return hits;
  }
  while (!rs.IsEOF()) {
    const LONG itemNo = rs.GetField(0L).AsLong();
    const LONG mother = rs.GetField(1L).AsLong();
    const LONG pageNo = rs.GetField(2L).AsLong();
    const bool stackRow = mother == 0 && pageNo != 0;
    std::string texts[5];
    texts[0] = NormalizeForSearch(rs.GetField(3L).AsText());
    texts[1] = "." + NormalizeForSearch(rs.GetField(4L).AsText());
    texts[2] = NormalizeForSearch(rs.GetField(5L).AsText());
    texts[3] = NormalizeForSearch(rs.GetField(6L).AsText());
    CDbValue body = rs.GetField(7L);
    std::string bodyText(body.Data());
    const size_t nul = bodyText.find('\0');
    if (nul != std::string::npos) bodyText.resize(nul);
    texts[4] = NormalizeForSearch(bodyText);
    bool matched = false;
    for (const auto& k : keywords) {
      for (const auto& t : texts) {
        if (t.find(k) != std::string::npos) {
          matched = true;
          break;
        }
      }
      if (matched) break;
    }
    if (matched && !stackRow) {
      hits.push_back(itemNo);
      if (mother != 0) hits.push_back(mother);
    }
    rs.MoveNext();
  }
  rs.Close();
  // Each once, in the order of their numbers (a set that takes 4 bytes a
  // document, however many documents a search finds).
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return hits;
}

bool TIWMainFrm::ReadItem(LONG itemNo, ItemRow& item) {
  if (!m_user.Connection()) return false;
  CAdoRecordset rs;
  const std::string sql = "SELECT * FROM ItemMST WHERE ItemNo=" + std::to_string(itemNo);
  if (!rs.Open(sql.c_str(), *m_user.Connection(), adOpenStatic, adLockReadOnly, adCmdText) ||
      rs.IsEOF()) {
    return false;
  }
  ReadItemRow(rs, item.ItemNo, item.FolderNo, item.MotherItemNo, item.PageNo, item.ExtFlag,
              item.Title, item.Ext, item.Creator, item.Comment, item.AccessText, item.IssueText);
  return true;
}

bool TIWMainFrm::ReadThumb(LONG itemNo, LONG& sizeX, LONG& sizeY, std::string& data) {
  // The rows are read from the desktop's thumbnail file itself, not through
  // the link in the main file, which may still name another file.
  CAdoConnection* thumbs = m_user.ThumbConnection();
  if (!thumbs) return false;
  CAdoRecordset rs;
  const std::string sql = "SELECT ThumbSizeX, ThumbSizeY, ThumbData FROM ThumbMST WHERE ItemNo=" +
                          std::to_string(itemNo);
  if (!rs.Open(sql.c_str(), *thumbs, adOpenStatic, adLockReadOnly, adCmdText) || rs.IsEOF()) {
    return false;
  }
  sizeX = rs.GetField(0L).AsLong();
  sizeY = rs.GetField(1L).AsLong();
  data = std::string(rs.GetField(2L).Data());  // all its bytes, zero bytes too
  return true;
}

std::string TIWMainFrm::ThumbHtml(const ItemRow& item) {
  std::string html = std::string(kPieceA) + kPieceC;
  if (item.ExtFlag & 1) return std::string(kPieceB) + kPieceC;
  try {
    // The row is read each time: the main program may have made the
    // picture again since the session wrote its file.
    LONG sizeX = 0, sizeY = 0;
    std::string data;
    if (!ReadThumb(item.ItemNo, sizeX, sizeY, data)) return html;
    const std::pair<LONG, LONG> key(m_currentDid, item.ItemNo);
    const std::string digest = platform::sys::MessageTag(
        "thumbnail", std::to_string(sizeX) + "x" + std::to_string(sizeY) + ":" + data);
    auto known = m_thumbFiles.find(key);
    // A picture this session put in its folder lately as it is now is not
    // written again.
    if (known == m_thumbFiles.end() || known->second.Digest != digest) {
      ThumbFile file;
      bool before = false;
      if (!WriteThumbFile(item.ItemNo, sizeX, sizeY, data, file, before)) return html;
      file.Digest = digest;
      // Written again under the same name (a picture made again, or one
      // forgotten since): its address changes with the picture, so that
      // neither the browser nor the server's memory keeps another one.
      if (before) {
        static const char kHex[] = "0123456789abcdef";
        for (size_t i = 0; i < 8 && i < digest.size(); ++i) {
          const auto c = static_cast<unsigned char>(digest[i]);
          file.Version += kHex[c >> 4];
          file.Version += kHex[c & 15];
        }
      }
      if (known == m_thumbFiles.end() && m_thumbFiles.size() >= kMostThumbFiles) {
        m_thumbFiles.erase(std::min_element(
            m_thumbFiles.begin(), m_thumbFiles.end(),
            [](const auto& a, const auto& b) { return a.second.Shown < b.second.Shown; }));
      }
      known = m_thumbFiles.insert_or_assign(key, std::move(file)).first;
    }
    ThumbFile& file = known->second;
    file.Shown = ++m_thumbsShown;
    html = std::string(kPieceD) + "/sc/" + m_session.CacheId + "/" + file.Name +
           (file.Version.empty() ? std::string() : "?v=" + file.Version) +
           (file.Height < file.Width ? kPieceE : kPieceF) + std::to_string(m_thumbSize) + "\"";
  } catch (...) {
    html = std::string(kPieceA) + kPieceC;
  }
  return html;
}

bool TIWMainFrm::WriteThumbFile(LONG itemNo, LONG sizeX, LONG sizeY, const std::string& data,
                                ThumbFile& file, bool& before) {
  const std::string base = std::to_string(m_currentDid) + "_" + std::to_string(itemNo);
  platform::imaging::FileInfo info;
  const bool known = !data.empty() && platform::imaging::GetMemoryInfo(
                                          reinterpret_cast<const std::uint8_t*>(data.data()),
                                          data.size(), 0, info) == 0;
  std::string fileName;
  LONG width = sizeX, height = sizeY;
  if (known && (info.format == platform::imaging::kFormatJpeg ||
                info.format == platform::imaging::kFormatJpeg411 ||
                info.format == platform::imaging::kFormatJpeg422)) {
    fileName = base + ".jpg";
  } else if (known && info.format == platform::imaging::kFormatPng) {
    fileName = base + ".png";
  }
  if (!fileName.empty()) {
    width = info.width;
    height = info.height;
  } else {
    fileName = base;  // neither JPEG nor PNG: the raw bytes
  }
  // Written beside it and put in its place at once: a request for the
  // file meanwhile reads the old picture or the new one, whole. The
  // session's folder is made when its first thumbnail needs it.
  const std::string path = m_session.CacheFolder + fileName;
  const std::string written = m_session.CacheFolder + "." + fileName + ".new";
  const bool placed = m_session.WriteInFolder([&] {
    before = GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!WriteFileBytes(written, data)) return false;
    if (!MoveFileEx(written.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      DeleteFile(written.c_str());
      return false;
    }
    return true;
  });
  if (!placed) return false;
  file.Name = fileName;
  file.Width = width;
  file.Height = height;
  return true;
}

void TIWMainFrm::RenderItemCell(const ItemRow& item, const ItemRow* stack, int column, int row,
                                TGrid& grid, bool itemGrid) {
  const bool locked = (item.ExtFlag & 1) != 0;
  const bool download = TWebSettings::Instance().DownloadAllowed();
  std::string image = ThumbHtml(item);
  if (!locked && (stack || download)) image += kPieceG;
  image += " />";
  char link[256];
  if (stack) {
    image = std::string(kPieceH) + image + "</span>";
  } else if (download && !locked) {
    std::snprintf(link, sizeof link, kPieceI, m_user.Sid, static_cast<int>(m_currentDid),
                  static_cast<int>(item.ItemNo));
    image = link + image + "</a>";
  }
  image = std::string(kPieceJ) + image + "</span>";

  const std::string& issue = stack ? stack->IssueText : item.IssueText;
  std::string hint = item.Title + "." + item.Ext + "\r\n" + "参照日： " + item.AccessText + "\r\n" +
                     "正式発行日： " + issue;
  if (!item.Comment.empty()) hint += "\r\n" + std::string("コメント：\r\n") + item.Comment;
  if (stack) hint = stack->Title + "\r\n" + hint;

  std::string caption = HtmlEscape(item.Title + "." + item.Ext);
  if (stack)
    caption = std::string(kPieceK) + "<B>" + HtmlEscape(stack->Title) + "</B><br>" + caption;

  const std::string lowExt = LowerAscii(item.Ext);
  if (!locked && download && (lowExt == "doc" || lowExt == "xls")) {
    std::snprintf(link, sizeof link, kPieceL, m_user.Sid, static_cast<int>(m_currentDid),
                  static_cast<int>(item.ItemNo));
    image += std::string("<br>") + link + kPieceM + "</a>";
  }

  if (m_listMode) {
    TGridCell& cell = grid.Cell(row, column);
    cell.Html = image;
    cell.Hint = hint;
    cell.Tag = item.ItemNo;
    cell.Centred = true;
    cell.Clickable = !locked && (stack || download);
    TGridCell& captionCell = grid.Cell(row, column + 1);
    captionCell.Html = caption;
    captionCell.Wrap = true;
    if (itemGrid) {
      grid.Cell(row, column + 2).Html = HtmlEscape(item.AccessText);
      grid.Cell(row, column + 3).Html = HtmlEscape(issue);
    }
  } else {
    TGridCell& captionCell = grid.Cell(row, column);
    captionCell.Html = "<br>" + caption;
    captionCell.Centred = true;
    captionCell.Wrap = true;
    captionCell.Hint = hint;
    TGridCell& cell = grid.Cell(row + 1, column);
    cell.Html = image;
    cell.Hint = hint;
    cell.Tag = item.ItemNo;
    cell.Centred = true;
    cell.Clickable = stack && !locked;
  }
}

void TIWMainFrm::AdvanceGridCell(int& column, int& row) {
  if (m_listMode) {
    ++row;
  } else if (++column >= m_itemGrid.ColumnCount()) {
    column = 0;
    row += 2;
  }
}

// The document lists read lately, shared by every session: the numbers of
// the top-level documents of a folder (or of a search's hits) in one order,
// and the hits of a search, as the desktop's database file held them at
// one state. A session keeps none of them between its requests, nor
// anything else that grows with them (a table full of sessions on a folder
// of a hundred thousand documents would otherwise hold as many copies):
// its page reads the rows it shows when it is made. A list is found again
// by a digest of what it was read for and that state (the desktop, its
// state, and the folder, the order and the search text, or the search text
// alone), and the lists used least lately go once what they hold, their
// digests and the cache's own records counted with them, passes
// kMostSharedListBytes.
struct TIWMainFrm::ListCache {
  struct List {
    std::vector<LONG> Items;
  };

  static ListCache& Shared() {
    // Never destroyed: request threads may still use it at the end.
    static ListCache* lists = new ListCache;
    return *lists;
  }
  // The digest under which the list read for `key` is kept: a keyed hash,
  // so no client can make two keys meet, nor many keys share a bucket of
  // the index.
  std::string Digest(const std::string& key) const {
    return platform::sys::MessageTag(m_secret, key);
  }
  void Add(const std::string& digest, std::shared_ptr<const List> list) {
    const size_t bytes = BytesOf(digest, *list);
    // A list that would take a good part of the bound is read again each
    // time rather than push out every other.
    if (bytes > kMostSharedListBytes / 4) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto old = m_index.find(digest); old != m_index.end()) Drop(old->second);
    m_lists.push_front(TEntry{digest, std::move(list), bytes});
    m_index.emplace(digest, m_lists.begin());
    m_bytes += bytes;
    while (m_bytes > kMostSharedListBytes) Drop(std::prev(m_lists.end()));
  }
  size_t Bytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
  }
  // The list kept under `digest`, else the one `read` makes, kept then
  // (`digest` empty: read, and not kept). While one request reads a list,
  // another that wants it waits for it instead of reading it too: a full
  // table's visitors of one large folder read it once, not once for each
  // request under way. When the reading fails, each reads it itself.
  std::shared_ptr<const List> FindOrRead(const std::string& digest,
                                         const std::function<std::shared_ptr<List>()>& read) {
    if (digest.empty()) return read();
    std::shared_ptr<TReading> reading;
    bool mine = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto found = m_index.find(digest);
      if (found != m_index.end()) {
        m_lists.splice(m_lists.begin(), m_lists, found->second);
        return found->second->list;
      }
      auto under = m_reading.find(digest);
      if (under != m_reading.end()) {
        reading = under->second;
      } else {
        reading = std::make_shared<TReading>();
        m_reading.emplace(digest, reading);
        mine = true;
      }
    }
    if (!mine) {
      std::unique_lock<std::mutex> lock(reading->mutex);
      reading->read.wait(lock, [&] { return reading->done; });
      if (reading->list) return reading->list;
      return read();
    }
    std::shared_ptr<const List> list;
    try {
      list = read();
    } catch (...) {
      Finish(digest, *reading, nullptr);
      throw;
    }
    Add(digest, list);
    Finish(digest, *reading, list);
    return list;
  }

 private:
  ListCache() : m_secret(32, '\0') { platform::sys::RandomBytes(m_secret.data(), m_secret.size()); }
  struct TEntry {
    std::string digest;
    std::shared_ptr<const List> list;
    size_t bytes = 0;
  };
  // A list being read, for those who wait for it.
  struct TReading {
    std::mutex mutex;
    std::condition_variable read;
    bool done = false;
    std::shared_ptr<const List> list;  // null when the reading failed
  };
  void Finish(const std::string& digest, TReading& reading, std::shared_ptr<const List> list) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_reading.erase(digest);
    }
    {
      std::lock_guard<std::mutex> lock(reading.mutex);
      reading.done = true;
      reading.list = std::move(list);
    }
    reading.read.notify_all();
  }
  using TEntries = std::list<TEntry>;

  // What the allocator takes for a block of `size` bytes (its header, in
  // steps of 16 bytes), and for the text of a string beyond the string
  // itself.
  static constexpr size_t Block(size_t size) { return (size + 8 + 15) / 16 * 16; }
  static size_t TextOf(const std::string& text) {
    return text.capacity() > 15 ? Block(text.capacity() + 1) : 0;
  }
  // What a list, its digest and its records in the cache take.
  static size_t BytesOf(const std::string& digest, const List& list) {
    // The list with its control block, the entry in the list of entries and
    // the one in the index (with its part of the index's buckets), each
    // with a copy of the digest.
    size_t bytes =
        Block(sizeof(List) + 16) + Block(2 * sizeof(void*) + sizeof(TEntry)) +
        Block(sizeof(void*) + sizeof(std::string) + sizeof(TEntries::iterator) + sizeof(size_t)) +
        2 * sizeof(void*) + 2 * TextOf(digest);
    if (list.Items.capacity()) bytes += Block(list.Items.capacity() * sizeof(LONG));
    return bytes;
  }
  void Drop(TEntries::iterator entry) {
    m_bytes -= entry->bytes;
    m_index.erase(entry->digest);
    m_lists.erase(entry);
  }
  std::string m_secret;  // random, the key of the digests
  mutable std::mutex m_mutex;
  // The one used last first, and the index by digest.
  TEntries m_lists;
  std::unordered_map<std::string, TEntries::iterator> m_index;
  size_t m_bytes = 0;
  // The lists being read, by digest.
  std::unordered_map<std::string, std::shared_ptr<TReading>> m_reading;
};

size_t TIWMainFrm::SharedListBytes() { return ListCache::Shared().Bytes(); }

namespace {

// The top-level documents of the session's folder, or those of `hits`
// (with a search; in the order of their numbers), in the chosen order. Throws when the desktop
// cannot be listed.
void ReadListOrder(TIWUserSession& user, int sortIndex, const std::vector<LONG>* hits,
                   std::vector<LONG>& order) {
  if (!user.Connection()) throw std::runtime_error("no desktop");
  const std::string sortLabel = kSortLabels[sortIndex];
  // The names only where the order needs them, and for this query only.
  const bool byTitle = sortLabel.find("タイトル") != std::string::npos;
  std::string sql = byTitle ? "SELECT ItemNo, Title, Ext" : "SELECT ItemNo";
  sql += " FROM ItemMST WHERE MotherItemNo=0";
  if (user.SearchText.empty()) sql += " AND FolderNo=" + std::to_string(user.FilterFolder);
  sql += std::string(" ORDER BY ") + kSortOrders[sortIndex] + ", ItemNo";
  // Walked as it is read, and closed at once: the rows of a large folder
  // are never held together.
  CScanReading scan(*user.Connection());
  CAdoRecordset rs;
  if (!rs.Open(sql.c_str(), *user.Connection(), adOpenForwardOnly, adLockReadOnly, adCmdText)) {
    throw std::runtime_error("listing");
  }
  std::vector<std::pair<std::string, LONG>> named;
  while (!rs.IsEOF()) {
    const LONG itemNo = rs.GetField(0L).AsLong();
    if (!hits || std::binary_search(hits->begin(), hits->end(), itemNo)) {
      if (byTitle) {
        std::string name = rs.GetField(1L).AsText();
        const std::string ext = rs.GetField(2L).AsText();
        if (!ext.empty()) name += "." + ext;
        named.emplace_back(std::move(name), itemNo);
      } else {
        order.push_back(itemNo);
      }
    }
    rs.MoveNext();
  }
  rs.Close();
  if (byTitle) {
    const bool ascending = sortLabel.find("昇順") != std::string::npos;
    std::stable_sort(named.begin(), named.end(), [ascending](const auto& a, const auto& b) {
      return ascending ? NaturalCompare(a.first, b.first) < 0
                       : NaturalCompareDesc(a.first, b.first) < 0;
    });
    order.reserve(named.size());
    for (const auto& entry : named) order.push_back(entry.second);
  }
}

// The rows of the documents `items` (a page of a list), by their numbers;
// a document gone since its list was read has none. Throws when the desktop
// cannot be read.
template <typename Row>
void ReadPageRows(TIWUserSession& user, const LONG* items, size_t count,
                  std::unordered_map<LONG, Row>& rows) {
  if (count == 0) return;
  if (!user.Connection()) throw std::runtime_error("no desktop");
  // One query for the page: the cells need the whole rows, and one query
  // costs far less than one for each cell.
  std::string sql = std::string("SELECT ") + kListColumns + " FROM ItemMST WHERE ItemNo IN (";
  for (size_t i = 0; i < count; ++i) {
    if (i) sql += ',';
    sql += std::to_string(items[i]);
  }
  sql += ")";
  CAdoRecordset rs;
  if (!rs.Open(sql.c_str(), *user.Connection(), adOpenStatic, adLockReadOnly, adCmdText)) {
    throw std::runtime_error("listing");
  }
  while (!rs.IsEOF()) {
    const LONG itemNo = rs.GetField(0L).AsLong();
    Row& item = rows[itemNo];
    item.ItemNo = itemNo;
    item.FolderNo = rs.GetField(1L).AsLong();
    item.MotherItemNo = rs.GetField(2L).AsLong();
    item.PageNo = rs.GetField(3L).AsLong();
    item.ExtFlag = rs.GetField(4L).AsLong();
    item.Title = rs.GetField(5L).AsText();
    item.Ext = rs.GetField(6L).AsText();
    item.Creator = rs.GetField(7L).AsText();
    item.Comment = rs.GetField(8L).AsText();
    item.HasAccess = rs.GetField(9L).AsDate(&item.AccessDay);
    item.HasIssue = rs.GetField(10L).AsDate(&item.IssueDay);
    rs.MoveNext();
  }
  rs.Close();
}

}  // namespace

std::shared_ptr<const std::vector<LONG>> TIWMainFrm::SearchHits(const std::string& desktopPath,
                                                                const std::string& stamp) {
  ListCache& lists = ListCache::Shared();
  const std::string digest =
      stamp.empty()
          ? std::string()
          : lists.Digest("hits\n" + desktopPath + "\n" + stamp + "\n" + m_user.SearchText);
  std::shared_ptr<const ListCache::List> list;
  try {
    list = lists.FindOrRead(digest, [&] {
      auto found = std::make_shared<ListCache::List>();
      found->Items = ComputeHits();
      found->Items.shrink_to_fit();
      return found;
    });
  } catch (...) {
    // Hits cut short by a failure are not kept for the other sessions: the
    // search finds nothing this time.
    list = std::make_shared<ListCache::List>();
  }
  return std::shared_ptr<const std::vector<LONG>>(list, &list->Items);
}

void TIWMainFrm::ShowItems() {
  m_listMode = m_viewIndex >= 3;
  m_thumbSize = m_viewIndex < 3 ? m_viewIndex * 90 + 50 : m_viewIndex * 90 - 220;
  int column = 0, row = 0;
  CloseStack();
  m_itemGrid.Clear(4);
  if (m_listMode) {
    m_itemGrid.SetRowCount(1);
    m_itemGrid.Cell(0, 1).Html = "ファイル名";
    m_itemGrid.Cell(0, 2).Html = "参照日";
    m_itemGrid.Cell(0, 3).Html = "正式発行日";
    AdvanceGridCell(column, row);
  }
  // A list is read again only when the desktop's database changed since it
  // was read (another page of it, another view of it, a folder or a search
  // of a moment ago, of this session or another, read nothing); the rows
  // shown are read for the page.
  const std::string desktopPath =
      m_desktopIndex >= 0 && m_desktopIndex < static_cast<int>(m_desktops.size())
          ? m_desktops[m_desktopIndex].Path
          : std::string();
  std::string stamp;
  if (desktopPath.empty() || !ReadDatabaseStamp(desktopPath, stamp)) stamp.clear();
  long total = 0;
  try {
    std::shared_ptr<const std::vector<LONG>> hits;
    if (!m_user.SearchText.empty()) hits = SearchHits(desktopPath, stamp);
    ListCache& lists = ListCache::Shared();
    const std::string digest =
        stamp.empty() ? std::string()
                      : lists.Digest("list\n" + desktopPath + "\n" + stamp + "\n" +
                                     std::to_string(m_user.FilterFolder) + "\n" +
                                     std::to_string(m_sortIndex) + "\n" + m_user.SearchText);
    std::shared_ptr<const ListCache::List> list = lists.FindOrRead(digest, [&] {
      auto read = std::make_shared<ListCache::List>();
      ReadListOrder(m_user, m_sortIndex, hits.get(), read->Items);
      read->Items.shrink_to_fit();
      return read;
    });
    const std::vector<LONG>& order = list->Items;
    total = static_cast<long>(order.size());
    // A page beyond the list (it became shorter) shows its last page.
    const int pages = total > 0 ? static_cast<int>((total + 19) / 20) : 1;
    if (m_pageIndex >= pages) m_pageIndex = pages - 1;
    if (m_pageIndex < 0) m_pageIndex = 0;
    const size_t first = static_cast<size_t>(m_pageIndex) * 20;
    const size_t count = first < order.size() ? std::min<size_t>(20, order.size() - first) : 0;
    std::unordered_map<LONG, ItemRow> rows;
    ReadPageRows(m_user, order.data() + first, count, rows);
    for (size_t i = first; i < first + count; ++i) {
      auto found = rows.find(order[i]);
      if (found == rows.end()) continue;
      m_itemGrid.SetRowCount(std::max(m_itemGrid.RowCount(), row + 2));
      ItemRow& item = found->second;
      item.FormatDates();
      if (item.PageNo != 0) {
        ItemRow page;
        CAdoRecordset pages;
        const std::string pageSql =
            "SELECT ItemNo FROM ItemMST WHERE MotherItemNo=" + std::to_string(item.ItemNo) +
            " AND PageNo=" + std::to_string(item.PageNo);
        LONG pageItemNo = 0;
        if (pages.Open(pageSql.c_str(), *m_user.Connection(), adOpenStatic, adLockReadOnly,
                       adCmdText) &&
            !pages.IsEOF()) {
          pageItemNo = pages.GetField(0L).AsLong();
        }
        if (pageItemNo == 0 || !ReadItem(pageItemNo, page)) {
          page = ItemRow();
          page.ItemNo = 0;
        }
        RenderItemCell(page, &item, column, row, m_itemGrid, true);
      } else {
        RenderItemCell(item, nullptr, column, row, m_itemGrid, true);
      }
      AdvanceGridCell(column, row);
    }
  } catch (const std::exception& e) {
    WebLog("quillweb: the document list stopped (%s)", LogText(e.what()).c_str());
  }
  if (!m_listMode) {
    while (column != 0) {
      m_itemGrid.Cell(row, column).Html = " ";
      m_itemGrid.Cell(row + 1, column).Html = " ";
      AdvanceGridCell(column, row);
    }
  }
  m_total = total;
  if (m_pageIndex >= PageCount()) m_pageIndex = PageCount() - 1;
  m_prevEnabled = m_pageIndex > 0;
  m_nextEnabled = m_pageIndex < PageCount() - 1;
}

void TIWMainFrm::ShowStack(const ItemRow& stack) {
  m_stackTitle = "　　スタック - " + stack.Title;
  m_pageGrid.Clear(2);
  int row = 0;
  try {
    CAdoRecordset rs;
    const std::string sql =
        "SELECT ItemNo FROM ItemMST WHERE MotherItemNo=" + std::to_string(stack.ItemNo) +
        " ORDER BY PageNo";
    if (rs.Open(sql.c_str(), *m_user.Connection(), adOpenStatic, adLockReadOnly, adCmdText)) {
      std::vector<LONG> pages;
      while (!rs.IsEOF()) {
        pages.push_back(rs.GetField(0L).AsLong());
        rs.MoveNext();
      }
      for (LONG pageNo : pages) {
        m_pageGrid.SetRowCount(row + 2);
        ItemRow page;
        if (ReadItem(pageNo, page)) RenderItemCell(page, nullptr, 0, row, m_pageGrid, false);
        row += m_listMode ? 1 : 2;
      }
      if (m_listMode) m_pageGrid.SetRowCount(row);
    }
  } catch (...) {
  }
  m_pageGridWidth = m_thumbSize + (m_listMode ? 130 : 100);
  m_stackVisible = true;
}

void TIWMainFrm::CellClick(int grid, int row, int column, TWebResponse& response) {
  TGrid& g = grid == 2 ? m_pageGrid : m_itemGrid;
  if (row < 0 || column < 0 || row >= g.RowCount() || column >= g.ColumnCount()) return;
  const TGridCell& cell = g.Cell(row, column);
  // Only the cells the page made clickable answer a click.
  if (!cell.Clickable) return;
  ItemRow item;
  if (!ReadItem(cell.Tag, item)) return;
  if (item.MotherItemNo > 0 && grid == 1) {
    ItemRow stack;
    if (ReadItem(item.MotherItemNo, stack)) ShowStack(stack);
    return;
  }
  if (!TWebSettings::Instance().DownloadAllowed() || (item.ExtFlag & 1)) return;
  CAdoRecordset rs;
  const std::string sql =
      "SELECT Path FROM FolderMST WHERE FolderNo=" + std::to_string(item.FolderNo);
  if (!rs.Open(sql.c_str(), *m_user.Connection(), adOpenStatic, adLockReadOnly, adCmdText) ||
      rs.IsEOF()) {
    return;
  }
  const std::string folderPath = rs.GetField(0L).AsText();
  std::string path = m_user.DesktopFolder;
  if (!folderPath.empty()) path += folderPath + "\\";
  DownloadFile(path + item.Title, LowerAscii(item.Ext), response);
}

void TIWMainFrm::DownloadFile(const std::string& pathWithoutExt, const std::string& ext,
                              TWebResponse& response) {
  const std::string full = ext.empty() ? pathWithoutExt : pathWithoutExt + "." + ext;
  HANDLE file = OpenDocumentFile(m_user.DesktopFolder, full);
  if (file == INVALID_HANDLE_VALUE) {
    response.What = TWebResponse::kPage;
    response.Status = 404;
    return;
  }
  CloseHandle(file);
  // The server streams the file: a document is never held whole. It opens
  // it again under the same rule.
  response.What = TWebResponse::kFile;
  response.FilePath = full;
  response.RootFolder = m_user.DesktopFolder;
  response.ContentType = ContentTypeOf(ext);
  response.FileName = LastComponent(full);
}

void TIWMainFrm::HandleEvent(const TWebRequest& request, TWebResponse& response) {
  // The controls' values travel with every post.
  const std::string& ev = request.Event;
  // The search box takes kSearchBoxChars characters: a longer text, which
  // no browser sends from it, is cut as the box cuts it.
  const bool searchSent = request.HasField("search");
  const std::string searchText =
      searchSent ? SearchBoxText(request.Field("search")) : std::string();
  auto intArg = [&](const std::string& text, int fallback) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return (end && *end == '\0' && !text.empty()) ? static_cast<int>(v) : fallback;
  };
  if (searchSent) m_searchText = searchText;
  if (ev == "desk") {
    const int index = intArg(request.Field("desk"), -1);
    if (index >= 0 && index < static_cast<int>(m_desktops.size())) {
      m_desktopIndex = index;
      DesktopChange();
    }
  } else if (ev == "node") {
    FolderNodeClick(static_cast<size_t>(intArg(request.Arg, -1)));
  } else if (ev == "search" || ev == "submit") {
    Search(m_searchText);
  } else if (ev == "sort") {
    SortChange(intArg(request.Field("sort"), m_sortIndex));
  } else if (ev == "page") {
    PageChange(intArg(request.Field("page"), m_pageIndex));
  } else if (ev == "view") {
    ViewLink(intArg(request.Arg, m_viewIndex));
  } else if (ev == "viewcombo") {
    ViewLink(intArg(request.Field("view"), m_viewIndex));
  } else if (ev == "prev" || ev == "next") {
    PrevNext(ev == "next");
  } else if (ev == "close") {
    CloseStack();
  } else if (ev == "cell") {
    int grid = 0, row = 0, column = 0;
    if (std::sscanf(request.Arg.c_str(), "%d,%d,%d", &grid, &row, &column) == 3) {
      CellClick(grid, row, column, response);
    }
  }
}

std::string TIWMainFrm::RenderTree() const {
  std::string html = "<div class=\"tree\">";
  for (size_t i = 0; i < m_tree.size(); ++i) {
    const TreeNode& node = m_tree[i];
    html += "<div style=\"padding-left:" + std::to_string(node.Depth * 16 + 2) + "px\">";
    html += node.HasChildren ? "<img src=\"/Files/folder_open.gif\">"
                             : "<img src=\"/Files/folder.gif\">";
    html += " <a id=\"node" + std::to_string(i) + "\" title=\"" + HtmlAttrEscape(node.Caption) +
            "\" onclick=\"return fire('node','" + std::to_string(i) + "')\">" +
            HtmlEscape(node.Caption) + "</a></div>";
  }
  return html + "</div>";
}

std::string TIWMainFrm::RenderGrid(const TGrid& grid, int gridNo, bool itemGrid) const {
  std::string html;
  if (itemGrid) {
    html =
        "<table id=\"grid1\" border=\"10\" frame=\"box\" rules=\"none\" cellpadding=\"5\" "
        "cellspacing=\"0\" style.zoom=0.5>";
  } else {
    html =
        "<table id=\"grid2\" border=\"10\" frame=\"box\" rules=\"none\" cellpadding=\"0\" "
        "cellspacing=\"20\">";
  }
  html.reserve(16384);
  const std::string grid_ = std::to_string(gridNo);
  for (int r = 0; r < grid.RowCount(); ++r) {
    bool shaded = false;
    if (itemGrid) shaded = m_listMode ? (r % 2 == 1) : ((r / 2) % 2 == 1);
    html += shaded ? "<tr style=\"background:#F0F8FF\">" : "<tr>";
    const std::string row = std::to_string(r);
    for (int c = 0; c < grid.ColumnCount(); ++c) {
      const TGridCell& cell = grid.Cell(r, c);
      const std::string column = std::to_string(c);
      html += "<td id=\"g";
      html += grid_;
      html += '_';
      html += row;
      html += '_';
      html += column;
      html += '"';
      if (cell.Centred) html += " align=\"center\" valign=\"middle\"";
      if (!cell.Hint.empty()) {
        html += " title=\"";
        html += HtmlAttrEscape(cell.Hint);
        html += '"';
      }
      if (!cell.Wrap) html += " nowrap";
      if (cell.Clickable) {
        html += " style=\"cursor:pointer\" onclick=\"fire('cell','";
        html += grid_;
        html += ',';
        html += row;
        html += ',';
        html += column;
        html += "')\"";
      }
      html += '>';
      html += cell.Html;
      html += "</td>";
    }
    html += "</tr>\n";
  }
  html += "</table>";
  return html;
}

std::string TIWMainFrm::Render() {
  std::string h = PageHead(kWebAppTitle);
  h += "<div style=\"border-top:1px solid blue\"></div>\n";
  h += FormStart(m_session);
  // Top bar.
  h += "<table class=\"bar\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"height:" +
       std::to_string(m_logoHeight) + "px\"><tr>";
  if (m_logoVisible) {
    h += "<td id=\"logo\" align=\"center\" valign=\"middle\" width=\"" +
         std::to_string(m_logoWidth) +
         "\">&nbsp;<IMG SRC=\"Files/logo.JPG?d=" + std::to_string(m_logoTick) +
         "\" border=\"0\" /> </td>";
  }
  h += "<td valign=\"middle\" nowrap>&nbsp;<input type=\"text\" name=\"search\" id=\"search\" "
       "maxlength=\"" +
       std::to_string(kSearchBoxChars) + "\" title=\"" +
       HtmlAttrEscape("以下の項目を検索します。\r\nテキスト本文、タイトル、作成者、コメント") +
       "\" value=\"" + HtmlEscape(m_searchText) + "\">";
  h += " <input type=\"button\" id=\"searchButton\" value=\"検索\" onclick=\"fire('search')\">";
  h += " 表示順：<select name=\"sort\" id=\"sort\" onchange=\"fire('sort')\">";
  for (int i = 0; i < 6; ++i) {
    h += "<option value=\"" + std::to_string(i) + "\"" + (i == m_sortIndex ? " selected" : "") +
         ">" + kSortLabels[i] + "</option>";
  }
  h += "</select>";
  h += "<select name=\"view\" id=\"view\" style=\"display:none\" onchange=\"fire('viewcombo')\">";
  for (int i = 0; i < 6; ++i) {
    h += "<option value=\"" + std::to_string(i) + "\"" + (i == m_viewIndex ? " selected" : "") +
         ">" + kViewItems[i] + "</option>";
  }
  h += "</select>";
  const char* sizes[3] = {"小", "中", "大"};
  for (int group = 0; group < 2; ++group) {
    h += group == 0 ? "&nbsp; サムネイル：" : "&nbsp; リスト：";
    for (int i = 0; i < 3; ++i) {
      const int tag = group * 3 + i;
      if (tag == m_viewIndex) {
        h += " <span class=\"lnkoff\" id=\"IWLink" + std::to_string(tag + 1) + "\">" + sizes[i] +
             "</span>";
      } else {
        h += " <a class=\"lnk\" id=\"IWLink" + std::to_string(tag + 1) +
             "\" onclick=\"return fire('view','" + std::to_string(tag) + "')\">" + sizes[i] +
             "</a>";
      }
    }
  }
  h += "</td></tr></table>\n";
  // Left column, centre, right.
  h += "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>";
  h += "<td valign=\"top\" style=\"width:177px;min-width:177px\"><div class=\"bar\">"
       "<select name=\"desk\" id=\"desk\" style=\"width:170px\" onchange=\"fire('desk')\">";
  for (size_t i = 0; i < m_desktops.size(); ++i) {
    const std::string folder = FolderOfPathWithSlash(m_desktops[i].Path);
    std::string name = folder;
    if (!name.empty()) name.pop_back();
    h += "<option value=\"" + std::to_string(i) + "\"" +
         (static_cast<int>(i) == m_desktopIndex ? " selected" : "") + ">" +
         HtmlEscape(LastComponent(name)) + "</option>";
  }
  h += "</select></div>" + RenderTree() + "</td>\n";
  h += "<td valign=\"top\"><div class=\"bar\" id=\"titlebar\">" + HtmlEscape(m_titleText) +
       "</div>\n";
  h += RenderGrid(m_itemGrid, 1, true);
  h += "\n<div class=\"bar\" id=\"bottombar\">";
  h += std::string(" <a id=\"prev\"") +
       (m_prevEnabled ? " class=\"lnk\" onclick=\"return fire('prev')\"" : " class=\"lnkoff\"") +
       ">" + kPieceN + (m_prevEnabled ? "prev.gif" : "prevG.gif") + kPieceO + "</a>";
  h += std::string(" <a id=\"next\"") +
       (m_nextEnabled ? " class=\"lnk\" onclick=\"return fire('next')\"" : " class=\"lnkoff\"") +
       ">" + kPieceN + (m_nextEnabled ? "next.gif" : "nextG.gif") + kPieceP + "</a>";
  h += " <select name=\"page\" id=\"page\" onchange=\"fire('page')\">";
  // The page choices, made from the number of documents as they are sent.
  const int pages = PageCount();
  char choice[128];
  for (int i = 0; i < pages; ++i) {
    if (m_total == 0) {
      std::snprintf(choice, sizeof choice, "レコードなし");
    } else {
      std::snprintf(choice, sizeof choice, "%ld 件中 %ld-%ld 件目", m_total, i * 20L + 1,
                    std::min(m_total, i * 20L + 20));
    }
    h += "<option value=\"" + std::to_string(i) + "\"" + (i == m_pageIndex ? " selected" : "") +
         ">" + HtmlEscape(choice) + "</option>";
  }
  h += "</select></div></td>\n";
  if (m_stackVisible) {
    h += "<td valign=\"top\" id=\"stackpanel\" style=\"width:" +
         std::to_string(m_pageGridWidth + 30) + "px\"><div class=\"bar\" id=\"stacktitle\">" +
         HtmlEscape(m_stackTitle) + "</div>" + RenderGrid(m_pageGrid, 2, false) +
         "<a class=\"lnk\" id=\"closestack\" onclick=\"return fire('close')\">"
         "<IMG SRC=\"Files/close.gif\" BORDER=\"0\">閉じる</IMG></a></td>";
  } else {
    h += "<td style=\"width:1px\"></td>";
  }
  h += "</tr></table>\n<div id=\"footer\">" + m_footer + "</div>\n";
  h += "<div style=\"border-bottom:1px solid blue\"></div>\n";
  h += FormEnd(m_session);
  return h;
}

// ---- the password page ----

bool TIWPasswordFrm::CheckEntry(const std::string& entry) {
  return TWebSettings::Instance().CheckPassword(entry);
}

bool TIWPasswordFrm::Check(const std::string& entry) {
  const bool passed = CheckEntry(entry);
  ShowResult(passed);
  return passed;
}

void TIWPasswordFrm::ShowResult(bool passed) {
  if (passed) {
    m_error.clear();
  } else {
    m_error = "パスワードが違います。";
  }
}

void TIWPasswordFrm::ShowUnchecked() {
  m_error = "パスワードを確認できませんでした。しばらくしてから、もう一度入力してください。";
}

std::string TIWPasswordFrm::Render() {
  std::string h = PageHead(kWebAppTitle);
  h += FormStart(m_session);
  h += "<div style=\"text-align:center;margin-top:120px\">"
       "<div>パスワードを入力してください</div>"
       "<div style=\"margin:8px\"><input type=\"password\" name=\"password\" id=\"password\" "
       "autofocus> <input type=\"submit\" id=\"ok\" value=\"OK\"></div>"
       "<div id=\"error\" style=\"color:red;font-size:10pt\">" +
       HtmlEscape(m_error) + "</div></div>\n";
  h += FormEnd(m_session);
  return h;
}

// ---- the document window ----

const char* NoticeText(int kind) {
  switch (kind) {
    case kNoticeNotFound:
      return "アイテムが見つかりません。変更または削除されています。";
    case kNoticeConverting:
      return "HTML変換処理中です。しばらくお待ちください。";
    case kNoticeNoOffice:
      return "指定したファイルをHTMLに変換できませんでした。HTMLに変換できるのはWord、Excel、"
             "PowerPointの文書で、サーバー側にLibreOfficeがインストールされている必要があります。";
    default:
      return "";
  }
}

void TIWSubFrm::ShowNotice(int kind) {
  m_notice = kind;
  m_endAfterRender = kind == kNoticeNotFound || kind == kNoticeNoOffice;
}

void TIWSubFrm::IWAppFormRender() {
  if (m_timerOn || m_busy) return;
  m_busy = true;
  m_endAfterRender = false;
  ShowNotice(kNoticeNotFound);
  try {
    TIWUserSession& user = m_session.User;
    for (const auto& desktop : ReadDesktopList()) {
      if (desktop.Did != user.Did) continue;
      if (user.OpenDesktop(desktop.Path) && user.Iid != -1) PrepareItem(user.Iid);
      break;
    }
  } catch (const std::exception& e) {
    WebLog("quillweb: the document window failed (%s)", LogText(e.what()).c_str());
  }
}

void TIWSubFrm::PrepareItem(LONG itemNo) {
  TIWUserSession& user = m_session.User;
  CAdoRecordset rs;
  std::string sql = "SELECT * FROM ItemMST WHERE ItemNo=" + std::to_string(itemNo);
  if (!rs.Open(sql.c_str(), *user.Connection(), adOpenStatic, adLockReadOnly, adCmdText) ||
      rs.IsEOF()) {
    return;
  }
  const LONG folderNo = rs.GetField("FolderNo").AsLong();
  const std::string title = rs.GetField("Title").AsText();
  const std::string ext = rs.GetField("Ext").AsText();
  const LONG extFlag = rs.GetField("ExtFlag").AsLong();
  const LONG pageNo = rs.GetField("PageNo").AsLong();
  const LONG mother = rs.GetField("MotherItemNo").AsLong();
  rs.Close();
  // Encrypted documents are never linked and never sent; neither is any
  // document while downloads are switched off. A stack's own row has no
  // file.
  if ((extFlag & 1) || !TWebSettings::Instance().DownloadAllowed() ||
      (mother == 0 && pageNo != 0)) {
    m_refused = true;
    WebLog("quillweb: document %d refused (encrypted, a stack or downloads off)",
           static_cast<int>(itemNo));
    return;
  }
  sql = "SELECT Path FROM FolderMST WHERE FolderNo=" + std::to_string(folderNo);
  if (!rs.Open(sql.c_str(), *user.Connection(), adOpenStatic, adLockReadOnly, adCmdText) ||
      rs.IsEOF()) {
    return;
  }
  const std::string folderPath = rs.GetField(0L).AsText();
  std::string path = user.DesktopFolder;
  if (!folderPath.empty()) path += folderPath + "\\";
  path += title;
  if (!ext.empty()) path += "." + LowerAscii(ext);
  m_documentPath = path;
  m_documentFolder = user.DesktopFolder;
  if (user.We == 1) {
    ShowNotice(kNoticeConverting);
    m_timerTag = 0;
  } else {
    ShowNotice(kNoticeNone);
    m_timerTag = 1;
  }
  m_timerOn = true;
}

void TIWSubFrm::HandleEvent(const TWebRequest& request, TWebResponse& response) {
  if (request.Event != "timer1" || !m_timerOn) return;
  m_timerOn = false;
  if (m_timerTag == 0) {
    ConvertAndRedirect(response);
  } else {
    SendItemFile(response);
  }
}

void TIWSubFrm::SendItemFile(TWebResponse& response) {
  const std::string name = LastComponent(m_documentPath);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  HANDLE file = OpenDocumentFile(m_documentFolder, m_documentPath);
  if (file == INVALID_HANDLE_VALUE) {
    response.What = TWebResponse::kPage;
    response.Status = 404;
    ShowNotice(kNoticeNotFound);
    m_busy = false;
    return;
  }
  CloseHandle(file);
  response.What = TWebResponse::kFile;
  response.FilePath = m_documentPath;
  response.RootFolder = m_documentFolder;
  response.ContentType = ContentTypeOf(ext);
  response.FileName = name;
  m_busy = false;
}

void TIWSubFrm::ConvertAndRedirect(TWebResponse& response) {
  try {
    // The page goes into the folder of the top session whose link opened
    // this window: it is served to that session's client alone and goes
    // with the session.
    TWebSession* top = m_session.Top.get();
    const std::string folderName = RandomHex(8);
    const std::string folder = top ? top->CacheFolder + folderName + "\\" : std::string();
    const std::string destination = folder + "index.html";
    // The converter reads a copy made from the document file that was
    // found inside the desktop's folder, never a path a row names. The copy
    // has a plain name: the converter names the page's pictures after it,
    // and their addresses hold plain names only.
    const std::string name = LastComponent(m_documentPath);
    const size_t dot = name.rfind('.');
    const std::string source =
        folder + "document" + (dot == std::string::npos ? std::string() : name.substr(dot));
    bool copied = false;
    if (!top || !top->WriteInFolder([&] {
          if (!CreateDirectory(folder.c_str(), nullptr)) return false;
          copied = CopyDocumentFile(m_documentFolder, m_documentPath, source);
          return true;
        })) {
      ShowNotice(kNoticeNoOffice);
      return;
    }
    const bool converted = copied && ConvertToHtml(source, destination);
    if (copied) DeleteFile(source.c_str());
    if (!copied) {
      ShowNotice(kNoticeNotFound);
      m_busy = false;
      return;
    }
    if (converted) {
      for (int i = 0; i < 10 && !FileExists(destination); ++i) Sleep(1000);
      if (FileExists(destination)) {
        response.What = TWebResponse::kRedirect;
        response.Location = g_conversionAddress + top->CacheId + "/" + folderName + "/index.html";
        response.EndSession = true;
        m_busy = false;
        return;
      }
    }
    // The log names the document, never the folder of its conversion.
    WebLog("quillweb: the document \"%s\" could not be converted",
           platform::fs::PathForUser(m_documentPath).c_str());
    ShowNotice(kNoticeNoOffice);
  } catch (const std::exception& e) {
    WebLog("quillweb: the conversion failed (%s)", LogText(e.what()).c_str());
    ShowNotice(kNoticeNoOffice);
  }
}

std::string TIWSubFrm::Render() {
  std::string h = PageHead(kWebAppTitle);
  h += FormStart(m_session);
  h += "<table width=\"100%\" style=\"height:90vh\" cellpadding=\"50\"><tr><td id=\"notice\" "
       "align=\"center\" valign=\"middle\"";
  if (m_notice == kNoticeNoOffice) h += " style=\"color:red\"";
  h += ">" + HtmlEscape(NoticeText(m_notice)) + "</td></tr></table>\n";
  if (m_timerOn) h += "<script>setTimeout(function(){fire('timer1');},500);</script>\n";
  h += FormEnd(m_session);
  return h;
}

std::string RequestErrorText() {
  return PageHead(kWebAppTitle) +
         "<script>alert('サーバーでエラーが発生しました。');</script>"
         "<p>サーバーでエラーが発生しました。</p></body></html>\n";
}
