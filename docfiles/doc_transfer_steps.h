// The steps the document transfers share: messages, paths, the same-name
// checks and putting files back. Used by the transfer sources only.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"
#include "store/records.h"

class CDesktopDb;
class CIntentRecord;
class IFileOpProgress;

namespace doc_transfer {

// A message of the transfer, with the caption of the one under way.
void Tell(const std::string& text);
// While it stands, the transfer's messages carry `caption` (the
// operation's word, as its progress window does).
class CTellCaption {
 public:
  explicit CTellCaption(std::string caption);
  ~CTellCaption();
  CTellCaption(const CTellCaption&) = delete;
  CTellCaption& operator=(const CTellCaption&) = delete;

 private:
  std::string m_previous;
};
// `format` holds one "%s".
void TellName(const char* format, const std::string& name);
// `format` holds one "%d".
void TellNumber(const char* format, int number);
// "エラーが発生しました。..." with the database's error text.
void TellDbError(const CDesktopDb& db);

constexpr const char* kNotFoundText = "文書「 %s 」を発見できませんでした。\n処理を中止します。";
constexpr const char* kErrorText = "エラーが発生しました。\n処理を中止します。";
constexpr const char* kLimitText = "データの登録は、各フォルダ %d 件までです。\n処理を中止します。";
constexpr const char* kStackLimitText =
    "登録可能数を超えました。\nデータの登録は、各フォルダ %d 件までです。\n処理を中止します。";
constexpr const char* kSameDocumentText =
    "フォルダ内に同名の文書「 %s 」が存在します。\n処理を中止します。";

// The directory with a trailing "\" (a "\" that is the second byte of a
// double-byte character does not count).
std::string WithSlash(const std::string& dir);
bool FileExists(const std::string& path);
std::string FileName(const ItemRecord& item);

// The same-name checks of one file against the destination folder's rows
// (in `destination`) and directory; true when it may go, else false with
// the result in *result after the message.
bool NameIsFree(CDesktopDb& destination, const ItemRecord& item, LONG destFolderNo,
                const std::string& destDir, int* result);

// Undoes the file moves or copies of `names` made so far, newest first.
void UndoFiles(bool move, const std::string& sourceDir, const std::string& destDir,
               const std::vector<std::string>& names);

// Writes the item's thumbnail position (0, 0), adding the row when missing.
bool PlaceAtOrigin(CDesktopDb& db, LONG itemNo);

// The pages of a stack in page order; false when the cursor cannot be
// opened (*opened false) or a page cannot be read.
bool ReadStackPages(CDesktopDb& db, LONG stackNo, std::vector<ItemRecord>& pages, bool* opened);

// Writes the intent record of moving or copying `item` (a document, or a
// stack with its page files `names` in `sourceDir`) into the folder
// `destFolderNo` of `destination`: into the destination desktop, and for a
// move into the source desktop as well, with what each file is before it
// moves. False (told) when it cannot be written; nothing may move then.
bool AnnounceTransfer(CIntentRecord& intent, CDesktopDb& source, CDesktopDb& destination, bool move,
                      const ItemRecord& item, bool stack, const std::string& sourceDir,
                      LONG destFolderNo, const std::vector<std::string>& names);

// Moves (renames) or copies one file of the transfer announced in
// `intent`. A copy, or a move that has to copy across volumes, writes the
// new file's identity into the record before the source goes; a move takes
// the file's text away when `dropText` (IsTextBesideDocument). 0, or the error
// after its message.
int TransferFile(CIntentRecord& intent, IFileOpProgress* dialog, const std::string& sourceDir,
                 const std::string& destDir, const std::string& name, bool copy, bool dropText);

// The checks of a stack before any of its files moves, and the moves: the
// stack row of `source`, the destination folder's limit and a stack of the
// same title there, its pages (`cursorError` / `shortError`: the messages
// when the pages cannot be opened or fewer come back), each page's file
// and name; then the transfer announced in `intent` and every page file
// moved or copied in page order (the moves made so far are undone when one
// fails). TRANSFER_DONE with the stack, its pages and the moved file names,
// else the result after its message.
int CheckAndMoveStackFiles(CDesktopDb& source, CDesktopDb& destination, bool move,
                           IFileOpProgress* dialog, const std::string& sourceDir, LONG itemNo,
                           LONG destFolderNo, const std::string& destDir, int limit,
                           const char* cursorError, const char* shortError, ItemRecord& stack,
                           std::vector<ItemRecord>& pages, std::vector<std::string>& names,
                           CIntentRecord& intent);

// The same for one document: its row of `source`, its file, the
// destination folder's limit and its name there; then the transfer
// announced in `intent` and its file moved or copied. TRANSFER_DONE with
// the document's row, else the result after its message.
int CheckAndMoveDocumentFile(CDesktopDb& source, CDesktopDb& destination, bool move,
                             IFileOpProgress* dialog, const std::string& sourceDir, LONG itemNo,
                             LONG destFolderNo, const std::string& destDir, int limit,
                             ItemRecord& item, CIntentRecord& intent);

}  // namespace doc_transfer
