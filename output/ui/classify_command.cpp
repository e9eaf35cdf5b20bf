/*
 * Runs the grouping of the displayed items by content and gives it its dialogs. The entry function
 * finds the item list and hands ClassifyByContent an adapter, through which the work can ask for
 * the group count, report progress and learn of a cancel. The progress window exists between
 * StartProgress and EndProgress; outside that span the progress calls leave the screen alone.
 */
#include "output/ui/classify_command.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <memory>

#include "dialogs/dlg_classify_count.h"
#include "dialogs/dlg_work_progress.h"
#include "output/classify_content.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

class CClassifyDialogs : public IClassifyUi {
 public:
  bool AskGroupCount(int proposal, int maximum, int* chosen) override {
    CDlgClassifyCount dialog(Owner());
    dialog.m_count = proposal;
    dialog.m_max = maximum;
    // On a cancel *chosen stays as it was.
    if (dialog.DoModal() != IDOK) return false;
    *chosen = dialog.m_count;
    return true;
  }
  void StartProgress() override {
    m_progress = std::make_unique<CDlgWorkProgress>();
    m_progress->Create(Owner());
    m_progress->SetWindowText("文書分類");
    m_progress->SetMessage("分類準備中...");
  }
  void SetMessage(const std::string& text) override {
    if (m_progress) m_progress->SetMessage(text);
  }
  void SetRange(int low, int high) override {
    if (m_progress) m_progress->SetRange32(low, high);
  }
  void SetPos(int pos) override {
    // The position is kept here because Step counts on from it.
    m_pos = pos;
    if (m_progress) m_progress->SetPos(pos);
  }
  void Step() override { SetPos(m_pos + 1); }
  bool Cancelled() override { return m_progress && m_progress->IsCancelled(); }
  void EndProgress() override {
    if (m_progress) m_progress->DestroyWindow();
    m_progress.reset();
  }

 private:
  static wxWindow* Owner() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }
  std::unique_ptr<CDlgWorkProgress> m_progress;
  int m_pos = 0;
};

}  // namespace

int ClassifyShownFolderByContent(const FolderRecord& folder, bool reclassify) {
  wxBusyCursor wait;
  CFilingStore& store = TheFilingStore();
  auto* items = dynamic_cast<CThumbItemArray*>(store.DisplayedItems());
  // A null list or one of another type ends here, before a dialog opens.
  if (!items) return CLASSIFY_TOO_FEW;
  CClassifyDialogs ui;
  return ClassifyByContent(folder, reclassify, store, *items, ui);
}
