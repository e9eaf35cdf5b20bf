// What the two thumbnail views share of their stack operations besides the
// database work (store/stack_changes.h): the messages of a refused change
// or a lock held elsewhere, a drop stacked under the documents' locks, the
// name of a new stack and the page order a user chooses. The views only
// keep their own display in step.
#pragma once

#include <string>
#include <vector>

#include "store/records.h"
#include "store/stack_locks.h"

class wxWindow;
class IThumbViewHost;
struct ThumbItem;

// "スタックの変更に失敗しました。" with the database's reason.
void ReportStackFailure(wxWindow* owner, IThumbViewHost* host);

// Takes the locks of the documents a change touches; on a lock held
// elsewhere the user is told who holds it (and, when a document is gone,
// the folder is shown again) and false comes back. The lock is held until
// `lock` goes.
bool LockForStackChange(wxWindow* owner, IThumbViewHost* host, CStackChangeLock& lock,
                        const std::vector<StackLockItem>& items);

// A drop of the selected documents of `items` (the displayed collection)
// onto `targetId`: every document the stack changes is locked, then the
// host stacks them.
void StackDropUnderLocks(wxWindow* owner, IThumbViewHost* host, int targetId);

// The name of a stack made from the menu; false when the user cancelled or
// entered only blanks (which is said).
bool AskNewStackName(wxWindow* owner, IThumbViewHost* host, std::string* name);

// The stack's pages read and the new order asked (the stack displayed as
// `itemId`). On OK: the pages' new numbers and the page to show; false
// when the pages cannot be read (said), the user cancelled, or the stack
// left the view while the dialog ran.
bool AskStackPageOrder(wxWindow* owner, IThumbViewHost* host, int itemId,
                       std::vector<LONG>* numbers, LONG* pageNo);

// A displayed document read again for a refresh: its shown row (kept as it
// is when it cannot be read: false), its thumbnail row (an empty one dated
// now when it has none) and the size it shows at (a stack's largest page
// thumbnail, else `fallback` for a stack whose pages cannot be measured).
bool RereadShownItem(ThumbItem* item, ThumbRecord* thumb, SIZE* size, SIZE fallback);
