// The browser window's output commands: the selected stacks and image
// documents converted into searchable PDF files of the current folder.
#include <algorithm>

#include "app/import_requests.h"
#include "app/main_frame.h"
#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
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
  const bool readOnly = registration && registration->ReadOnly;
  const std::vector<std::string> created = RunPdfConversionCommand(this, itemNos, readOnly);
  CMainFrame* frame = GetMainFrame();
  if (readOnly || created.empty() || !frame) return;
  ImportFiles(*frame, created, nullptr);
}
