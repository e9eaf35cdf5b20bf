// The browser window's output commands: the selected stacks and image
// documents converted into searchable PDF files of the current folder, and
// the selected documents turned into page images.
#include <algorithm>

#include "app/requests.h"
#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "browser/doc_pane_ops.h"
#include "browser/doc_to_images.h"
#include "output/ui/pdf_convert_dlg.h"
#include "store/filing_store.h"

void CBrowserWnd::OnConvertToPdfCommand(wxCommandEvent&) {
  if (!m_pane) return;
  const int room = std::max(1, DisplayedItems().GetSize());
  std::vector<ThumbItem*> items(static_cast<size_t>(room));
  const int count = std::max(0, m_pane->GetSelectedItems(items.data(), room));
  std::vector<LONG> itemNos;
  for (int i = 0; i < count; ++i) {
    const ThumbItem* item = items[static_cast<size_t>(i)];
    // A stack is converted as a whole under its own number, not that of the page it shows. A
    // single document is taken only when its type is 5; others in the selection are left out
    // without a message.
    if (item->IsStack) {
      itemNos.push_back(item->StackRecord.ItemNo);
    } else if (item->ShownRecord.ItemType == 5) {
      itemNos.push_back(item->ShownRecord.ItemNo);
    }
  }
  if (itemNos.empty()) return;
  CFilingStore& store = TheFilingStore();
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
  // A desktop without a registration counts as writable. On a read-only one the conversion still
  // runs, but nothing is queued for import and the folder is not shown again.
  const bool readOnly = registration && registration->ReadOnly;
  const std::vector<std::string> created = RunPdfConversionCommand(this, itemNos, readOnly);
  if (readOnly || created.empty()) return;
  // The files lie in the current folder: the import queue registers them.
  for (const std::string& path : created) {
    // The quotes keep a path with spaces together as one argument.
    TheRequestQueues().commandLine.push_back("/current \"" + path + "\"");
  }
  if (m_pane->Host().processImportQueue) m_pane->Host().processImportQueue();
  FolderRecord folder;
  NodeLocation condition;
  store.GetCurrentRecords(&folder, &condition);
  m_pane->ShowFolder(folder, &condition, 0, false);
}

void CBrowserWnd::OnConvertToImagesCommand(wxCommandEvent&) {
  if (!m_pane) return;
  const int count = CountSelected(*m_pane, 0xFFF0);
  if (count <= 0) return;
  // The ids are copied out before the first conversion, so the loop does not depend on the
  // selection while it runs. Only the entries actually returned are read.
  std::vector<int> ids(static_cast<size_t>(count));
  const int got = m_pane->GetSelectedIds(ids.data(), count);
  for (int i = 0; i < got; ++i) ConvertToImage(*m_pane, ids[static_cast<size_t>(i)]);
}
