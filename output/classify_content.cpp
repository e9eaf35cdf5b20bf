/*
 * Sorts a folder's displayed documents into groups by their words. ClassifyByContent first tries
 * the saved grouping; failing that, it settles the number of groups, gathers the texts, has code
 * files written for the changed ones, builds or reloads the model's vectors and clusters them.
 * CollectClassifyTexts supplies the texts, and the ids taken from them decide whether saved
 * vectors still fit. The stages depend on their order, since the model reads files written by the
 * stage before.
 */
#include "output/classify_content.h"

#include <algorithm>
#include <cmath>

#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "docfiles/text_extract.h"
#include "output/classify_engine.h"
#include "output/classify_files.h"
#include "platform/morph/morph.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

bool IsFileTextKind(LONG itemType) {
  return itemType == 2 || itemType == 3 || itemType == 4 || itemType == 8 || itemType == 12;
}

// have is false when neither the file nor the database gave a text. extracted calls for a new code
// file whatever the dates say.
struct FoundText {
  bool have = false;
  std::string text;
  bool extracted = false;  // (re)extracted from the file now
  double date = 0;         // the row's TextDateTime
};

// One document's text as the classification finds it: extracted and
// stored when the file is a text kind on a local or network desktop and
// the row is missing or older than the file; else the stored row.
FoundText FindDocumentText(CDesktopDb& db, const ItemRecord& item, bool fileDesktop,
                           const std::string& folderDir) {
  FoundText found;
  TextRecord row;
  row.ItemNo = item.ItemNo;
  LONG have = 0;
  db.ReadText(row, &have);
  if (fileDesktop && IsFileTextKind(item.ItemType) && !folderDir.empty()) {
    const std::string file = folderDir + "\\" + item.Title + "." + item.Ext;
    COleDateTime written;
    const bool haveTime =
        GetFileLastWriteTime(file, written) && written.GetStatus() == COleDateTime::valid;
    // If the file's time cannot be read, an existing row is kept.
    if (!have || (haveTime && row.TextDateTime.m_dt < written.m_dt)) {
      std::string text;
      if (ExtractDocumentTextToString(file.c_str(), text)) {
        TextRecord fresh;
        fresh.ItemNo = item.ItemNo;
        // The row takes the file's time, not the present one, so the next run finds the two equal
        // and does not extract again.
        fresh.TextDateTime = haveTime ? written : COleDateTime();
        fresh.TextData = text;
        db.WriteText(fresh);
        found.have = true;
        found.text = std::move(text);
        found.extracted = true;
        found.date = fresh.TextDateTime.m_dt;
        return found;
      }
      // When extraction fails, an outdated row still serves; without a row the document has no
      // text.
      if (!have) return found;
    }
  }
  if (have) {
    found.have = true;
    found.text = row.TextData;
    found.date = row.TextDateTime.m_dt;
  }
  return found;
}

// True when the code file named by the id is missing or older than `date`.
bool CodeFileStale(const std::string& workDir, LONG id, double date) {
  COleDateTime written;
  if (!GetFileLastWriteTime(workDir + "\\" + std::to_string(static_cast<long>(id)), written) ||
      written.GetStatus() != COleDateTime::valid)
    return true;
  // Equal times count as up to date. A code file of day 100.5 serves a text dated 100.25, but not
  // one dated 100.75.
  return written.m_dt < date;
}

}  // namespace

int ProposedGroupCount(int count) {
  // Grows with the square root of a fifth of the count: 3 documents give 2 + 0 = 2 groups, 100
  // give 2 + 4 = 6.
  const int proposal = 2 + static_cast<int>(std::sqrt(count * 0.2));
  return std::clamp(proposal, 2, 999);
}

int CollectClassifyTexts(IClassifyUi& ui, const FolderRecord& folder, CFilingStore& store,
                         CThumbItemArray& items, const std::string& workDir,
                         std::vector<ClassifyText>& texts) {
  texts.clear();
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  const bool fileDesktop = (kind & (NODE_PLACE_LOCAL | NODE_PLACE_NETWORK)) != 0;
  std::string folderDir;
  if (fileDesktop) {
    const int resolved = store.ResolveFolderPath(folder, &folderDir, false);
    if (resolved != 0) return resolved;
    // FindDocumentText adds its own separator. The test has to know Shift-JIS, because the second
    // byte of a character can equal the backslash.
    if (common::EndsWithCharSjis(folderDir, '\\')) folderDir.pop_back();
  }
  CDesktopDb& db = store.Db();
  std::vector<const ThumbItem*> stacks;
  for (int i = 0; i < items.GetSize(); ++i) {
    const ThumbItem* item = items.GetAt(i);
    if (item->IsStack) {
      stacks.push_back(item);
      continue;
    }
    ui.Step();
    if (ui.Cancelled()) return -1;
    const ItemRecord& doc = item->ShownRecord;
    if (doc.ExtFlag & 1) continue;
    const FoundText found = FindDocumentText(db, doc, fileDesktop, folderDir);
    ClassifyText text;
    text.id = doc.ItemNo;
    if (found.have) {
      text.text = found.text;
      text.changed = found.extracted || CodeFileStale(workDir, doc.ItemNo, found.date);
    }
    // A document without text is still entered, with an empty text that the caller passes over.
    texts.push_back(std::move(text));
  }
  for (const ThumbItem* stack : stacks) {
    const LONG stackNo = stack->StackRecord.ItemNo;
    std::vector<ItemRecord> pages;
    // The pages are read and the cursor is closed before FindDocumentText works on the same
    // database.
    if (db.OpenStackPages(stackNo)) {
      ItemRecord page;
      LONG end = 0;
      while (db.FetchItem(page, &end) && end == 0) pages.push_back(page);
      db.CloseItemCursor();
    }
    ClassifyText text;
    text.id = stackNo;
    double newest = 0;
    for (const ItemRecord& page : pages) {
      ui.Step();
      if (ui.Cancelled()) return -1;
      if (page.ExtFlag & 1) continue;
      const FoundText found = FindDocumentText(db, page, fileDesktop, folderDir);
      if (!found.have) continue;
      text.text += found.text;
      text.changed = text.changed || found.extracted;
      newest = std::max(newest, found.date);
    }
    // One code file holds the whole stack, so it is measured against the newest page: pages dated
    // 10 and 12 need a code file of 12 or later.
    if (!text.text.empty()) text.changed = text.changed || CodeFileStale(workDir, stackNo, newest);
    texts.push_back(std::move(text));
  }
  return 0;
}

int ClassifyByContent(const FolderRecord& folder, bool reclassify, CFilingStore& store,
                      CThumbItemArray& items, IClassifyUi& ui) {
  const std::string workDir = GetClassifyWorkDir(store, folder.FolderNo);
  if (workDir.empty()) return CLASSIFY_NO_WORK_FOLDER;
  const std::string assort = workDir + "\\AssortData.dat";
  // A saved grouping that can be applied ends the work here, with no dialog and no progress
  // display.
  if (!reclassify && ApplyAssortData(assort, items, store) == 0) return CLASSIFY_OK;

  CDesktopDb& db = store.Db();
  int groups = reclassify ? 0 : ReadLastCategoryCount(workDir);
  if (groups == 0) {
    LONG count = 0;
    if (!db.CountFolderTexts(folder.FolderNo, &count)) return CLASSIFY_COUNT_TEXTS_FAILED;
    if (count < 3) return CLASSIFY_TOO_FEW;
    int chosen = 0;
    // The maximum is one below the count, so with 3 documents both the proposal and the maximum
    // are 2.
    if (!ui.AskGroupCount(ProposedGroupCount(static_cast<int>(count)), static_cast<int>(count) - 1,
                          &chosen))
      return CLASSIFY_CANCELLED;
    groups = chosen;
    WriteLastCategoryCount(workDir, groups);
  }

  ui.StartProgress();
  // Ends the progress display on every return from here on, errors and cancels included.
  struct Ender {
    IClassifyUi& ui;
    ~Ender() { ui.EndProgress(); }
  } ender{ui};
  ui.SetRange(0, 100);
  ui.SetPos(0);
  if (ui.Cancelled()) return CLASSIFY_CANCELLED;
  // Comes after the dialog, so that cancelling there skips the cleanup.
  if (reclassify) CleanupClassifyWorkFiles(workDir, items);

  LONG documents = 0;
  if (!db.CountFolderDocuments(folder.FolderNo, &documents)) return CLASSIFY_COUNT_DOCUMENTS_FAILED;
  ui.SetMessage("文書内容を取得中...");
  ui.SetRange(0, static_cast<int>(documents));
  ui.SetPos(0);
  std::vector<ClassifyText> texts;
  const int collected = CollectClassifyTexts(ui, folder, store, items, workDir, texts);
  if (collected != 0) return collected;

  std::vector<LONG> ids;
  bool anyChanged = false;
  for (const ClassifyText& text : texts) {
    if (text.text.empty()) continue;
    ids.push_back(text.id);
    anyChanged = anyChanged || text.changed;
  }
  // A remembered group count skips the earlier test, and the texts really found may be fewer than
  // the database counted, so the minimum of three is tested here.
  if (ids.size() < 3) return CLASSIFY_TOO_FEW;
  // The analyser and its dictionary are the set-up of the analysis.
  if (!platform::morph::IsAnalyzerAvailable()) return 3;
  if (ui.Cancelled()) return CLASSIFY_CANCELLED;

  ui.SetMessage("単語コードに変換中...");
  ui.SetRange(0, static_cast<int>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) {
    // From here on a cancel is returned as the failure code of the stage it interrupts.
    if (ui.Cancelled()) return CLASSIFY_CONVERT_FAILED;
    ui.SetPos(static_cast<int>(i));
    // Unchanged code files stay from an earlier run; Normalize reads them along with the new ones.
    if (texts[i].changed && !texts[i].text.empty() &&
        !CClassifyModel::WriteCodeFile(workDir, texts[i].id, texts[i].text))
      return CLASSIFY_CONVERT_FAILED;
  }

  CClassifyModel model;
  // Saved vectors fit only when no text changed and the same ids come in the same order. One
  // document more or less can alter the weights in the others, which calls for a full rebuild.
  const bool reuse = !anyChanged && model.LoadVectors(workDir) == static_cast<int>(ids.size()) &&
                     model.Ids() == ids;
  if (!reuse) {
    auto step = [&ui](int position) {
      if (ui.Cancelled()) return true;
      ui.SetPos(position);
      return false;
    };
    ui.SetMessage("類似度の計算中...");
    ui.SetRange(0, static_cast<int>(ids.size()) - 1);
    if (!model.Normalize(workDir, ids, step)) return CLASSIFY_NORMALIZE_FAILED;
    ui.SetMessage("類似度の判定中...");
    ui.SetRange(0, 100);
    if (!model.BuildVectors(workDir, step)) return CLASSIFY_VECTORS_FAILED;
  }

  ui.SetMessage("分類中...");
  ui.SetRange(0, static_cast<int>(ids.size()));
  const int made = model.Cluster(groups, [&ui](int) { return ui.Cancelled(); });
  if (made <= 0) return CLASSIFY_CLUSTER_FAILED;
  // Done only once clustering has succeeded, so a failure before this leaves the present groups
  // alone. Items in no cluster, such as those without text, stay at -1.
  for (int i = 0; i < items.GetSize(); ++i) items.GetAt(i)->Group = -1;
  store.GroupNames().clear();
  store.GroupCounts().clear();
  store.GroupList2().clear();
  store.GroupList3().clear();
  for (size_t g = 0; g < model.Clusters().size(); ++g) {
    const std::vector<LONG>& members = model.Clusters()[g];
    for (LONG id : members) {
      if (ui.Cancelled()) return CLASSIFY_CLUSTER_FAILED;
      ui.Step();
      for (int i = 0; i < items.GetSize(); ++i) {
        ThumbItem* item = items.GetAt(i);
        if (item->OwnRecord().ItemNo == id) item->Group = static_cast<int>(g);
      }
    }
    std::string heading;
    for (const std::string& key : model.ClusterKeys(g))
      heading += (heading.empty() ? "" : ", ") + key;
    // The four lists grow together, so that entry g belongs to the items whose Group is g.
    store.GroupNames().push_back(heading);
    store.GroupCounts().push_back(static_cast<DWORD>(members.size()));
    store.GroupList2().push_back(1);
    store.GroupList3().push_back(0);
  }
  SaveAssortData(assort, items, store);
  return CLASSIFY_OK;
}
