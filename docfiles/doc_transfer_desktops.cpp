// Documents and stacks carried into a folder of another desktop. The files
// go first; then every row of the destination is written in one transaction
// of the destination's database, so a failure leaves no row behind; only
// when that transaction is committed does a move delete the source rows,
// and when that deletion fails the destination rows go again and the files
// come back.
#include <vector>

#include "common/file_transfer.h"
#include "docfiles/doc_transfer.h"
#include "docfiles/doc_transfer_steps.h"
#include "store/desktop_db.h"
#include "store/intent_record.h"
#include "store/records.h"

using namespace doc_transfer;

namespace {

// The rows one entry writes to the destination: one transaction on its
// main file. The user's own thumbnail and position rows of a network
// desktop live in another file that no transaction of the main file holds;
// a roll-back deletes those of the new items by hand.
class CDestinationRows {
 public:
  explicit CDestinationRows(CDesktopDb& db) : m_db(db) {}
  ~CDestinationRows() { Rollback(); }
  CDestinationRows(const CDestinationRows&) = delete;
  CDestinationRows& operator=(const CDestinationRows&) = delete;

  // False (the database's error set) when no transaction can begin, for
  // instance while another program holds the file's write lock.
  bool Begin() {
    CAdoConnection* connection = m_db.MainConnection();
    if (!connection || !connection->IsOpen()) {
      m_db.SetError(CAdoError{-1, 0, kDbNotOpenText, ""});
      return false;
    }
    m_level = connection->BeginTrans();
    if (m_level == 0) {
      TakeConnectionError();
      return false;
    }
    return true;
  }
  void Added(LONG itemNo) { m_added.push_back(itemNo); }
  const std::vector<LONG>& AddedItems() const { return m_added; }

  bool Commit() {
    if (m_level == 0) return false;
    CAdoConnection* connection = m_db.MainConnection();
    if (connection->GetTransactionLevel() != m_level) return false;
    if (!connection->CommitTrans()) {
      TakeConnectionError();
      return false;
    }
    m_level = 0;
    return true;
  }

  void Rollback() {
    if (m_level == 0) return;
    CAdoConnection* connection = m_db.MainConnection();
    if (connection && connection->IsOpen() && connection->GetTransactionLevel() == m_level)
      connection->RollbackTrans();
    m_level = 0;
    if (m_db.GetUseLocal()) {
      for (LONG itemNo : m_added) {
        m_db.DeleteLocalThumbnail(itemNo);
        m_db.DeleteLocalThumbPos(itemNo);
      }
    }
  }

 private:
  void TakeConnectionError() {
    CAdoConnection* connection = m_db.MainConnection();
    if (connection && !connection->GetErrors().empty()) {
      m_db.SetError(connection->GetErrors().front());
      connection->ClearErrors();
    }
  }

  CDesktopDb& m_db;
  long m_level = 0;
  std::vector<LONG> m_added;
};

// Copies the annotation lines, the text and the thumbnail of `from` (in
// `source`) to the new item `to` (in `destination`) and places the new item
// at the origin. Null on success, else the database whose step failed.
CDesktopDb* CopyItemExtras(CDesktopDb& source, CDesktopDb& destination, LONG from, LONG to) {
  AnnRecord annotations;
  annotations.ItemNo = from;
  if (!source.ReadAnnotations(annotations)) return &source;
  if (!annotations.Lines.empty()) {
    annotations.ItemNo = to;
    if (!destination.WriteAnnotations(annotations)) return &destination;
  }
  TextRecord text;
  text.ItemNo = from;
  LONG found = 0;
  if (!source.ReadText(text, &found)) return &source;
  if (found) {
    text.ItemNo = to;
    if (!destination.WriteText(text)) return &destination;
  }
  ThumbRecord thumb;
  thumb.ItemNo = from;
  found = 0;
  if (!source.ReadThumbnail(thumb, &found)) return &source;
  if (found) {
    thumb.ItemNo = to;
    if (!destination.DeleteThumbnail(to) || !destination.WriteThumbnail(thumb)) return &destination;
  }
  if (!PlaceAtOrigin(destination, to)) return &destination;
  return nullptr;
}

// Deletes committed destination rows again (a stack's rows with its pages),
// in one transaction; false when they could not be deleted.
bool RemoveDestinationRows(CDesktopDb& db, const std::vector<LONG>& itemNos) {
  CDestinationRows removal(db);
  if (!removal.Begin()) return false;
  for (LONG itemNo : itemNos) {
    if (!db.DeleteItem(itemNo) || !db.DeleteText(itemNo) || !db.DeleteAnnotations(itemNo))
      return false;
  }
  if (!removal.Commit()) return false;
  if (db.GetUseLocal()) {
    for (LONG itemNo : itemNos) {
      db.DeleteLocalThumbnail(itemNo);
      db.DeleteLocalThumbPos(itemNo);
    }
  }
  return true;
}

// After the destination was committed: a move deletes the source item. When
// that fails, the destination rows go again and the files come back, so
// the document stays where it was; the failure is told.
int FinishMove(CDesktopDb& source, CDesktopDb& destination, LONG itemNo,
               const std::vector<LONG>& added, const std::string& sourceDir,
               const std::string& destDir, const std::vector<std::string>& names) {
  if (source.DeleteItem(itemNo)) return TRANSFER_DONE;
  const std::string error = source.GetErrorText();
  // Rows that cannot be deleted keep their files: the copy at the
  // destination stays whole rather than pointing at nothing.
  if (RemoveDestinationRows(destination, added)) UndoFiles(true, sourceDir, destDir, names);
  Tell(std::string(kErrorText) + "\n" + error);
  return TRANSFER_ERROR;
}

}  // namespace

int TransferDocumentToOtherDesktop(CDesktopDb& source, CDesktopDb& destination, bool move,
                                   IFileOpProgress* dialog, const std::string& sourceDirIn,
                                   LONG itemNo, LONG destFolderNo, const std::string& destDirIn,
                                   int limit) {
  const std::string sourceDir = WithSlash(sourceDirIn), destDir = WithSlash(destDirIn);
  ItemRecord item;
  CIntentRecord intent;
  const int checked = CheckAndMoveDocumentFile(source, destination, move, dialog, sourceDir, itemNo,
                                               destFolderNo, destDir, limit, item, intent);
  if (checked != TRANSFER_DONE) return checked;
  const std::vector<std::string> names = {FileName(item)};

  CDestinationRows rows(destination);
  auto fail = [&](const CDesktopDb* failed, const char* text) {
    rows.Rollback();
    UndoFiles(move, sourceDir, destDir, names);
    if (text)
      Tell(text);
    else
      TellDbError(*failed);
    return TRANSFER_ERROR;
  };
  if (!rows.Begin()) return fail(&destination, nullptr);
  ItemRecord copy = item;
  copy.ItemNo = 0;
  copy.FolderNo = destFolderNo;
  if (!destination.AddTopLevelItem(copy)) return fail(nullptr, "エラー：CITADB(1)");
  rows.Added(copy.ItemNo);
  if (CDesktopDb* failed = CopyItemExtras(source, destination, itemNo, copy.ItemNo))
    return fail(failed, nullptr);
  if (!rows.Commit()) return fail(&destination, nullptr);
  if (!move) return TRANSFER_DONE;
  return FinishMove(source, destination, itemNo, rows.AddedItems(), sourceDir, destDir, names);
}

int TransferStackToOtherDesktop(CDesktopDb& source, CDesktopDb& destination, bool move,
                                IFileOpProgress* dialog, const std::string& sourceDirIn,
                                LONG itemNo, LONG destFolderNo, const std::string& destDirIn,
                                int limit) {
  const std::string sourceDir = WithSlash(sourceDirIn), destDir = WithSlash(destDirIn);
  ItemRecord stack;
  std::vector<ItemRecord> pages;
  std::vector<std::string> names;
  CIntentRecord intent;
  const int checked = CheckAndMoveStackFiles(source, destination, move, dialog, sourceDir, itemNo,
                                             destFolderNo, destDir, limit, "エラー：CSTADB(1)",
                                             "エラー：CSTADB(2)", stack, pages, names, intent);
  if (checked != TRANSFER_DONE) return checked;

  CDestinationRows rows(destination);
  auto fail = [&](const CDesktopDb* failed, const char* text) {
    rows.Rollback();
    UndoFiles(move, sourceDir, destDir, names);
    if (text)
      Tell(text);
    else
      TellDbError(*failed);
    return TRANSFER_ERROR;
  };
  if (!rows.Begin()) return fail(&destination, nullptr);
  std::vector<LONG> newPages;
  for (const ItemRecord& page : pages) {
    ItemRecord copy = page;
    copy.ItemNo = 0;
    copy.FolderNo = destFolderNo;
    if (!destination.AddTopLevelItem(copy)) return fail(nullptr, "エラー：CSTADB(3)");
    rows.Added(copy.ItemNo);
    newPages.push_back(copy.ItemNo);
    if (CDesktopDb* failed = CopyItemExtras(source, destination, page.ItemNo, copy.ItemNo))
      return fail(failed, nullptr);
  }
  ItemRecord newStack = stack;
  newStack.ItemNo = 0;
  newStack.FolderNo = destFolderNo;
  newStack.PageCount = 0;
  if (!destination.StackItems(newPages.data(), static_cast<LONG>(newPages.size()), newStack))
    return fail(&destination, nullptr);
  rows.Added(newStack.ItemNo);
  if (!PlaceAtOrigin(destination, newStack.ItemNo)) return fail(&destination, nullptr);
  if (!rows.Commit()) return fail(&destination, nullptr);
  if (!move) return TRANSFER_DONE;
  return FinishMove(source, destination, itemNo, rows.AddedItems(), sourceDir, destDir, names);
}
