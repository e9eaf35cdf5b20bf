/*
 * Gathers the number and the sizes of the document files in a folder or a whole desktop and shows
 * them in a dialog. ShowProperties resolves the node to a directory and runs Collect under a
 * progress window; RunDialog then has MakeFolderPropertyTexts turn the figures into texts and
 * states, which CDlgFolderProperty lays out. Collect adds to the collector's counters without
 * resetting them, so a collector serves one run. The figures may be read only after Collect has
 * returned 1, since a cancelled walk leaves partial ones behind.
 */
#include "foldertree/folder_info.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdio>

#include "app/app_globals.h"
#include "app/frame_access.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "dialogs/dlg_work_progress.h"
#include "foldertree/folder_tree.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"

namespace {

// The size in bytes, or 0 when the path is missing or is a directory. The two 32-bit halves are
// joined, so a file with high part 1 and low part 0 counts as 4,294,967,296 bytes.
uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesEx(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "C:\d\qx7.mdb" gives "C:\d\qx7thumb.mdb".
std::string ThumbnailFileOf(const std::string& main) {
  const size_t slash = common::FindLastSjis(main, '\\');
  const size_t dot = common::FindLastSjis(main, '.');
  // A dot in a directory name is not an extension: "C:\a.b\qx7" has its last dot before the last
  // backslash and becomes "C:\a.b\qx7thumb".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return main + "thumb";
  return main.substr(0, dot) + "thumb" + main.substr(dot);
}

}  // namespace

std::string FormatGroupedNumber(uint64_t value) {
  std::string digits = std::to_string(value);
  // Commas go in from the right, so the positions still to come are not shifted: the seven digits
  // of 1234567 get one at 4 and then one at 1. Stopping above 0 keeps "123" free of a leading
  // comma.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

std::string FormatByteSize(uint64_t value) {
  const std::string exact = FormatGroupedNumber(value);
  // The unit is chosen by the exact value, not by the rounded one, so 1,048,575 bytes is still
  // shown in KB, as "1024.00 KB". Below 1,024 the exact number stands alone.
  if (value < 1024) return exact + " バイト";
  const char* unit = "GB";
  double scaled = static_cast<double>(value) / 1073741824.0;
  if (value < 1048576) {
    unit = "KB";
    scaled = static_cast<double>(value) / 1024.0;
  } else if (value < 1073741824) {
    unit = "MB";
    scaled = static_cast<double>(value) / 1048576.0;
  }
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f %s (", scaled, unit);
  return text + exact + " バイト)";
}

int CFolderInfoCollector::Collect(const std::string& base, LONG desktopKind,
                                  const DesktopRegistration& registration, LONG number,
                                  LONG nodeKind, const std::string& scope,
                                  const Progress& progress) {
  // The arguments are kept because the dialog texts are made later from the collector alone and
  // need the scope and the node kind.
  m_base = base;
  m_desktopKind = desktopKind;
  m_registration = registration;
  m_number = number;
  m_nodeKind = nodeKind;
  m_scope = scope;
  CDesktopSession session;
  if (session.Open(desktopKind, number) != 0) return 0;
  CDesktopDb* db = session.GetDb();
  const std::string root = common::EndsWithCharSjis(base, '\\') ? base : base + "\\";
  const std::string scopeWith = common::EndsWithCharSjis(scope, '\\') ? scope : scope + "\\";
  std::vector<FolderRecord> folders;
  if (db->OpenFolderCursor()) {
    FolderRecord row;
    LONG end = 0;
    while (db->FetchFolder(row, &end) && !end) {
      const std::string directory = row.Path.empty() ? root : root + row.Path + "\\";
      // With both paths ending in a backslash this takes in the scope folder itself and what lies
      // below it, but not a neighbour whose name merely starts the same.
      if (directory.rfind(scopeWith, 0) == 0) folders.push_back(row);
    }
    db->CloseFolderCursor();
  }
  // The rows are read first: the walk below only looks at the disk.
  std::vector<std::vector<ItemRecord>> items(folders.size());
  int total = 0;
  for (size_t i = 0; i < folders.size(); ++i) {
    // When the rows of a folder cannot be read, the folder is still counted as a folder and adds
    // no documents.
    if (!db->OpenFolderItems(folders[i].FolderNo)) continue;
    ItemRecord item;
    LONG end = 0;
    while (db->FetchItem(item, &end) && !end) items[i].push_back(item);
    db->CloseItemCursor();
    total += static_cast<int>(items[i].size());
  }
  int done = 0;
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string& path = folders[i].Path;
    ++m_subfolders;
    m_folders.push_back(path);
    const std::string directory = path.empty() ? root : root + path + "\\";
    for (const ItemRecord& item : items[i]) {
      const std::string name = item.Title + "." + item.Ext;
      // The figures gathered up to a cancel stay in the members; the 0 returned tells the caller
      // not to show them.
      if (progress && !progress(done, total, name)) return 0;
      ++done;
      const std::string file = directory + name;
      if (!IsFile(file)) continue;  // a row without its file counts for nothing
      m_totalSize += FileSize(file);
      ++m_fileCount;
      // Paths are stored relative to the desktop's folder: a document in the top folder is its
      // bare name, one in "A\B" is "A\B\name.ext".
      m_files.push_back(
          path.empty() ? name : (common::EndsWithCharSjis(path, '\\') ? path : path + "\\") + name);
    }
  }
  if (m_subfolders > 0) --m_subfolders;  // the scope folder's own row
  // The database named by the registration and its thumbnail file are measured for these four node
  // kinds. The dialog texts use the sizes for 274 and 322 and show a dash for 276 and 324.
  if (nodeKind == 274 || nodeKind == 276 || nodeKind == 322 || nodeKind == 324) {
    m_managementSize = FileSize(registration.Path);
    m_thumbnailSize = FileSize(ThumbnailFileOf(registration.Path));
  }
  return 1;
}

// Frees the two lists only; the counts and sizes keep their values.
void CFolderInfoCollector::Clear() {
  m_folders.clear();
  m_files.clear();
}

int CFolderInfoCollector::RunDialog(int mode) {
  CDlgFolderProperty dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr,
                            MakeFolderPropertyTexts(*this, mode));
  return dialog.ShowModal();
}

// Works out what the dialog shows without opening a window. Modes other than 1 and 2 give the
// plain properties, where the OK button stays hidden because okShown keeps its default.
FolderPropertyTexts MakeFolderPropertyTexts(const CFolderInfoCollector& info, int mode) {
  FolderPropertyTexts t;
  const bool desktop = info.m_nodeKind == 274 || info.m_nodeKind == 322;
  t.outputLabel = "合計サイズ：";
  t.cancelText = "閉じる";
  if (mode == 1) {
    t.caption = "リムーバブルデスクトップCD/DVD作成";
    t.message = "CD/DVD出力情報は以下の通りです。";
    t.outputLabel = "CD/DVD出力サイズ：";
    t.okText = "CD/DVD出力";
    t.okShown = true;
    t.cancelText = "ｷｬﾝｾﾙ";
    t.noteShown = true;
    t.note =
        "※リムーバブルデスクトップCD/DVD作成は分割出力できません。\n"
        "　出力サイズを確認してからCD/DVDに出力してください。";
    // The colour is stored as 0x00BBGGRR, so this is blue and the 0x0000FF of the backup is red.
    t.noteColour = 0xFF0000;
  } else if (mode == 2) {
    t.caption = "バックアップ";
    t.message = "バックアップするデスクトップの情報は以下の通りです。";
    t.outputLabel = "バックアップサイズ：";
    t.okText = "ﾊﾞｯｸｱｯﾌﾟ";
    t.okShown = true;
    t.cancelText = "ｷｬﾝｾﾙ";
    t.noteColour = 0x0000FF;
    // Files and subfolders are counted together; a sum of 65000 still passes, while 65001 shows
    // the note and disables the button.
    if (info.m_fileCount + info.m_subfolders > 65000) {
      t.noteShown = true;
      t.okEnabled = false;
      t.note =
          "※ﾌｧｲﾙとｻﾌﾞﾌｫﾙﾀﾞの数が65000個を超えているためﾊﾞｯｸｱｯﾌﾟできません。\n"
          "　 ﾌｧｲﾙを削除または他のﾃﾞｽｸﾄｯﾌﾟへ移動してから行なってください。";
    }
  } else if (desktop) {
    t.caption = "デスクトップのプロパティ";
    t.message = "デスクトップの情報は以下の通りです。";
  } else {
    t.caption = "フォルダのプロパティ";
    t.message = "フォルダの情報は以下の通りです。";
  }
  // Where it is, as the user knows the place: its path on this system.
  t.location = platform::fs::PathForUser(info.m_scope);
  char count[32];
  std::snprintf(count, sizeof(count), "%d個", info.m_fileCount);
  t.documents = count;
  std::snprintf(count, sizeof(count), "%d個", info.m_subfolders);
  t.subfolders = count;
  const uint64_t management = info.m_managementSize + info.m_thumbnailSize;
  t.fileSize = FormatByteSize(info.m_totalSize);
  // For these kinds the management files are not part of the figures, so both the management size
  // and the total carry a dash in place of a number.
  if (info.m_nodeKind == 276 || info.m_nodeKind == 324) {
    t.managementSize = t.outputSize = "―";
  } else {
    t.managementSize = FormatByteSize(management);
    t.outputSize = FormatByteSize(info.m_totalSize + management);
  }
  return t;
}

CDlgFolderProperty::CDlgFolderProperty(wxWindow* parent, const FolderPropertyTexts& texts)
    : wxDialog(parent, wxID_ANY, platform::ui::ToWx(texts.caption)), m_texts(texts) {
  using platform::ui::ToWx;
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, 1105, ToWx(texts.message)), 0, wxALL, 8);
  auto* grid = new wxFlexGridSizer(2, 4, 12);
  // The caption gets no identifier of its own, the value gets the given one. The output size is
  // added by hand below because its caption changes with the mode and has the identifier 1112.
  auto row = [&](const char* label, int id, const std::string& value) {
    grid->Add(new wxStaticText(this, wxID_ANY, ToWx(label)));
    grid->Add(new wxStaticText(this, id, ToWx(value)));
  };
  row("場所：", 1122, texts.location);
  row("ファイルサイズ：", 1107, texts.fileSize);
  row("管理ファイルサイズ：", 1108, texts.managementSize);
  grid->Add(new wxStaticText(this, 1112, ToWx(texts.outputLabel)));
  grid->Add(new wxStaticText(this, 1109, ToWx(texts.outputSize)));
  row("文書数：", 1110, texts.documents);
  row("サブフォルダ数：", 1111, texts.subfolders);
  top->Add(grid, 0, wxLEFT | wxRIGHT, 8);
  auto* note = new wxStaticText(this, 1116, ToWx(texts.note));
  // Takes the packed colour apart, lowest byte first: red, green, blue.
  note->SetForegroundColour(wxColour(texts.noteColour & 0xFF, (texts.noteColour >> 8) & 0xFF,
                                     (texts.noteColour >> 16) & 0xFF));
  // Hidden controls take no room in a sizer, so the visibility of the note and of the OK button
  // has to be settled before the dialog is fitted at the end.
  note->Show(texts.noteShown);
  top->Add(note, 0, wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, ToWx(texts.okText));
  ok->Show(texts.okShown);
  ok->Enable(texts.okEnabled);
  buttons->Add(ok, 0, wxRIGHT, 8);
  buttons->Add(new wxButton(this, wxID_CANCEL, ToWx(texts.cancelText)));
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizerAndFit(top);
}

// ---- the properties command ----

bool CFolderTree::ShowProperties(const wxTreeItemId& node) {
  FolderNodeInfo info;
  if (!node.IsOk() || GetNodeInfo(node, &info) != 0) return false;
  const LONG kind = info.ownKind;
  // The same kinds of node are turned away as for the export; they do not stand for a directory
  // whose contents can be added up.
  if ((kind & NODE_SEARCH) || (kind & NODE_LEVEL_ROOT) || (kind & NODE_PLACE_NETWORK) ||
      !(kind & NODE_GROUP_FOLDERS))
    return false;
  std::string scope;
  if (TheFilingStore().ResolveFolderPath(NodeFolderRecord(info), &scope, true) != 0) return false;
  // Cutting the relative path off the end leaves the desktop's folder, against which Collect
  // builds the directory of each row.
  const std::string base = scope.substr(0, scope.size() - info.relativePath.size());
  if (GetFolderState(base) != 0) {
    MessageBox(nullptr, "デスクトップが見つかりません。", nullptr, MB_OK);
    return false;
  }
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  CFolderInfoCollector collector;
  int finished = 0;
  {
    const bool desktop = kind == 274 || kind == 322;
    CDlgWorkProgress window;
    window.Create(this);
    window.SetWindowText(desktop ? "デスクトップのプロパティ" : "フォルダのプロパティ");
    window.SetMessage(desktop ? "デスクトップの情報を収集しています。"
                              : "フォルダの情報を収集しています。");
    window.SetPos(0);
    finished = collector.Collect(base, info.desktopKind, info.registration, info.number, kind,
                                 scope, [&](int done, int total, const std::string& name) {
                                   if (done == 0) window.SetRange32(0, total);
                                   window.SetMessage(name);
                                   window.SetPos(done);
                                   return !window.IsCancelled();
                                 });
    window.DestroyWindow();
  }
  // By now the progress window is gone. A cancelled walk, or a database that did not open, skips
  // the dialog and makes the method return false.
  if (finished) collector.RunDialog(0);
  collector.Clear();
  focus.Restore();
  if (!ProcessFrameImportQueue(this)) AppBusy = 0;
  return finished != 0;
}
