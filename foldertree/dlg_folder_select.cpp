/*
 * Lets the user pick one folder of a registered desktop from a tree built out of the desktop's
 * database. Loading reads the folder rows into two parallel lists, paths and folder numbers, and
 * then builds the nodes level by level from those lists. Selecting a node only remembers its
 * folder number; accepting looks that number up in the lists to get the path. The lists must
 * therefore stay in step and unchanged after loading.
 */
#include "foldertree/dlg_folder_select.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "foldertree/node_pictures.h"
#include "platform/fs/path_map.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"

namespace {

// Carries the folder number on a tree item. The tree control owns the object and deletes it with
// the item. The number 0 marks the desktop itself.
class CFolderNo : public wxTreeItemData {
 public:
  explicit CFolderNo(LONG number) : value(number) {}
  LONG value;
};

struct Pictures {
  int folder = 0, openFolder = 0, desktop = 0;
};

}  // namespace

// Only builds the controls; the database is not touched before Load.
CDlgFolderSelect::CDlgFolderSelect(wxWindow* parent, LONG desktopKind, LONG number)
    : wxDialog(parent, wxID_ANY, platform::ui::ToWx("フォルダ指定")),
      m_kind(desktopKind),
      m_number(number) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  m_tree = new wxTreeCtrl(this, 1037, wxDefaultPosition, wxSize(300, 260),
                          wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE);
  top->Add(m_tree, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 8);
  buttons->Add(new wxButton(this, wxID_CANCEL, platform::ui::ToWx("ｷｬﾝｾﾙ")));
  top->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(top);
  // An item without data counts as the desktop, number 0.
  m_tree->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& event) {
    auto* data = dynamic_cast<CFolderNo*>(m_tree->GetItemData(event.GetItem()));
    m_selected = data ? data->value : 0;
  });
  // The event is not skipped, so the dialog's own OK handling does not run and Accept has to end
  // the dialog itself.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); }, wxID_OK);
}

int CDlgFolderSelect::ShowModal() {
  // A caller that has already run Load does not get the tree filled a second time.
  if (!m_loaded && !Load()) return wxID_CANCEL;
  return wxDialog::ShowModal();
}

bool CDlgFolderSelect::Load() {
  m_loaded = true;
  CFilingStore& store = TheFilingStore();
  const DesktopRegistration* registration = store.GetDesktopRegistration(m_kind, m_number);
  CDesktopSession session;
  if (!registration || session.Open(m_kind, m_number) != 0 || !session.GetDb()) {
    MessageBox(nullptr, "データベースを開けませんでした。", nullptr, MB_ICONERROR);
    return false;
  }
  // A record without a Path stands for the desktop's own folder, so resolving it gives the
  // directory that the rows' paths are relative to.
  FolderRecord desktop;
  desktop.MediaID = registration->MediaID;
  desktop.Label = registration->Volume;
  desktop.Desktop = 1;
  desktop.ReadOnly = registration->ReadOnly;
  desktop.NodeKind = m_kind;
  desktop.RegistrationNo = m_number;
  std::string folder;
  // A medium that is not in a drive cannot be looked at: every row counts.
  const bool test = store.ResolveFolderPath(desktop, &folder, false) == 0;
  CDesktopDb* db = session.GetDb();
  bool firstReadOnly = false;
  if (db->OpenFolderCursor()) {
    FolderRecord row;
    LONG end = 0;
    bool first = true;
    // A failed read ends the loop like the end of the rows does; the rows read so far are kept.
    while (db->FetchFolder(row, &end) && !end) {
      // Taken before the row can be skipped, because it chooses the removable desktop's picture (9
      // or 8) further down.
      if (first) firstReadOnly = row.ReadOnly != 0;
      first = false;
      const std::string entry = "\\" + row.Path;
      // The row with an empty Path is the desktop itself and is not checked on disk.
      if (test && !row.Path.empty() && GetFolderState(folder + entry) != 0) continue;
      m_paths.push_back(entry);
      m_numbers.push_back(row.FolderNo);
    }
    db->CloseFolderCursor();
  }

  m_images = MakeNodeImageList();
  Pictures pictures;
  int unused = 0;
  int desktopIcon = 2;
  if (m_kind & NODE_PLACE_NETWORK) desktopIcon = 5;
  if (m_kind & NODE_PLACE_REMOVABLE) desktopIcon = firstReadOnly ? 9 : 8;
  NodeImagesOf(3, 0, &pictures.folder, &pictures.openFolder);
  NodeImagesOf(desktopIcon, 0, &pictures.desktop, &unused);
  if (m_images) m_tree->SetImageList(m_images.get());

  // A desktop of a folder is named by the folder as the user knows it.
  std::string text = registration->Volume;
  if (m_kind & (NODE_PLACE_LOCAL | NODE_PLACE_NETWORK)) {
    const size_t cut = common::FindLastSjis(registration->Path, '\\');
    text = platform::fs::PathForUser(cut == std::string::npos ? registration->Path
                                                              : registration->Path.substr(0, cut));
  }
  const wxTreeItemId root = m_tree->AddRoot(platform::ui::ToWx(text), pictures.desktop,
                                            pictures.desktop, new CFolderNo(0));
  // Starts with the top level only: "\a" gets a node here, "\a\b" is left to the recursion, and
  // the lone "\" of the desktop row is passed over because the root already stands for it.
  for (size_t i = 0; i < m_paths.size(); ++i) {
    const std::string& entry = m_paths[i];
    if (entry.size() <= 1 || common::FindSjis(entry, '\\', 1) != std::string::npos) continue;
    InsertFolderNodes(root, entry, entry.substr(1), m_numbers[i]);
  }
  m_tree->Expand(root);
  m_result.clear();
  // Cleared after the tree is filled, so that selection events raised meanwhile leave no choice
  // behind.
  m_selected = 0;
  return true;
}

// Inserts one folder in name order and then calls itself for its direct children, scanning the
// whole path list each time. A folder is reached only through its parent's entry, so the spelling
// of the parent part must match byte for byte.
void CDlgFolderSelect::InsertFolderNodes(const wxTreeItemId& parent, const std::string& entry,
                                         const std::string& name, LONG folderNo) {
  // Before the first child whose name sorts after this one.
  wxTreeItemIdValue cookie;
  wxTreeItemId before;
  for (wxTreeItemId child = m_tree->GetFirstChild(parent, cookie); child.IsOk();
       child = m_tree->GetNextChild(parent, cookie)) {
    // Only a strictly greater name stops the search, so an equal name goes behind the existing
    // one.
    if (CompareNamesNatural(platform::ui::FromWx(m_tree->GetItemText(child)), name) > 0) {
      before = child;
      break;
    }
  }
  int folderPicture = 0, openPicture = 0;
  NodeImagesOf(3, 0, &folderPicture, &openPicture);
  wxTreeItemId node;
  if (!before.IsOk()) {
    node = m_tree->AppendItem(parent, platform::ui::ToWx(name), folderPicture, openPicture,
                              new CFolderNo(folderNo));
  } else {
    // InsertItem places the new item after a given sibling, so the one before the target is
    // needed; when there is none the item goes to the front.
    const wxTreeItemId previous = m_tree->GetPrevSibling(before);
    node = previous.IsOk() ? m_tree->InsertItem(parent, previous, platform::ui::ToWx(name),
                                                folderPicture, openPicture, new CFolderNo(folderNo))
                           : m_tree->PrependItem(parent, platform::ui::ToWx(name), folderPicture,
                                                 openPicture, new CFolderNo(folderNo));
  }
  // The closing backslash keeps "\ab" from passing as a child of "\a".
  const std::string prefix = entry + "\\";
  for (size_t i = 0; i < m_paths.size(); ++i) {
    const std::string& other = m_paths[i];
    if (other.size() <= prefix.size() || other.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = other.substr(prefix.size());
    // A further backslash means a grandchild: below "\a", "\a\b" leaves "b" and is taken, while
    // "\a\b\c" leaves "b\c" and waits for the call for "\a\b".
    if (common::FindSjis(rest, '\\') != std::string::npos) continue;
    InsertFolderNodes(node, other, rest, m_numbers[i]);
  }
}

void CDlgFolderSelect::Accept() {
  // For the desktop itself nothing is looked up, and the result stays empty as Load left it.
  if (m_selected != 0) {
    for (size_t i = 0; i < m_numbers.size(); ++i) {
      if (m_numbers[i] == m_selected) {
        m_result = m_paths[i];
        break;
      }
    }
  }
  // Outside a modal run only the result is set, since EndModal is valid only while the dialog is
  // modal.
  if (IsModal()) EndModal(wxID_OK);
}
