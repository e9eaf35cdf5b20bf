// The database side of the stack changes a view makes in place: a stack
// made from documents, the shown page taken out, a stack dissolved into its
// pages, its pages reordered and its shown page turned. Each function does
// every read and write of its change and hands back what the view needs to
// show; the view only moves its windows. Where a change is refused the
// database keeps the reason (CDesktopDb::GetErrorText).
#pragma once

#include <string>
#include <vector>

#include "store/records.h"

class CDesktopDb;
class CFilingStore;

// A stack as a view shows it: its row, its shown page with that page's
// thumbnail (an empty one dated now when the page has none) and the largest
// thumbnail among its pages.
struct ShownStack {
  ItemRecord stack;
  ItemRecord page;
  ThumbRecord thumb;
  SIZE size{0, 0};
};

// The stack's row read again, then its shown page. False when the stack is
// gone, is no longer a stack or cannot be read.
bool ReadShownStack(CDesktopDb& db, LONG stackNo, ShownStack& shown);

// The pages of a stack in page order. False when they cannot be listed;
// `pages` then holds those read before the failure.
bool ReadStackPages(CDesktopDb& db, LONG stackNo, std::vector<ItemRecord>& pages);

// ---- making a stack ----

struct StackRequest {
  // The documents and stacks to gather, in order; with `drop` the last one
  // is the target they are dropped on, whose stack (if it is one) takes
  // them in.
  std::vector<LONG> itemNos;
  bool drop = false;
  // The title a dropped stack takes; with `titleMustBeFree` the first of
  // "(2)", "(3)" ... that names no stack of the folder is used instead.
  std::string title;
  bool titleMustBeFree = false;
  // The name entered for a stack made from the menu (used when not `drop`).
  std::string name;
  POINT position{0, 0};  // where the new stack is placed
};

enum class StackMade {
  kRefused,     // nothing changed
  kUnreadable,  // made, but not readable back: show the folder as stored
  kMade,
};

// Makes the stack in the current folder. With kMade, `shown` is the new
// stack and `position` its stored place.
StackMade MakeStack(CFilingStore& store, const StackRequest& request, ShownStack& shown,
                    ThumbPosRecord& position);

// ---- taking pages out ----

// How pages leaving a stack are placed, from the stack's own place: the
// k-th moves k pixels right, or 20·k pixels down and right where items lie
// where they are put and the view does not arrange itself. Their stored
// place is written only where items lie where they are put.
struct PagePlacement {
  bool freePlacement = false;
  bool autoArrange = true;
};

// A page that left its stack, as the database now holds it, and where the
// view shows it.
struct PlacedPage {
  ItemRecord page;
  ThumbRecord thumb;
  POINT shownAt{0, 0};
};

enum class StackChange {
  kRefused,        // nothing changed: show the stack as the database holds it
  kGoneElsewhere,  // the stack changed elsewhere and is gone: show the folder
  kPartly,         // changed, but a later write or read failed: show the folder
  kDone,
};

// Takes the shown page `page` out of the stack `stack` (the view's copy of
// its row, updated in place: its shown page and page count). `stackAt` is
// the stack's place, `rest` what the stack shows afterwards (with kDone).
StackChange TakeOutShownPage(CFilingStore& store, ItemRecord& stack, const ItemRecord& page,
                             const PagePlacement& placement, PlacedPage& taken, POINT& stackAt,
                             ShownStack& rest);

// How the pages of a dissolved stack are laid out.
enum class DissolveLayout {
  kFanOut,     // page n at step n - 1
  kShownAside  // the page the stack showed at step 1, the others at step 0
};

// Dissolves the stack into its first `count` pages, read before anything
// changes; `pages` comes back in page order. With kRefused nothing changed
// (the pages could not be read or the stack not dissolved).
StackChange DissolveStackIntoPages(CFilingStore& store, const ItemRecord& stack, int count,
                                   DissolveLayout layout, const PagePlacement& placement,
                                   std::vector<PlacedPage>& pages);

// ---- page order and the shown page ----

// The new page numbers of a stack's pages (one per page in the present
// order) from the order a page-order dialog answered: `order[i]` is the
// present index of the page that comes i-th. Pages the order leaves out
// get 0.
std::vector<LONG> PageNumbersOfOrder(const std::vector<unsigned>& order, size_t pageCount);

// Gives the stack's pages the new page numbers `numbers` (one per page in
// the present order) and shows page `pageNo`; `shown` is the stack then.
// False when the database refused or cannot be read back.
bool ApplyStackPageOrder(CDesktopDb& db, const ItemRecord& stack, std::vector<LONG> numbers,
                         LONG pageNo, ShownStack& shown);

// Stores `stack.PageNo` as the shown page and reads that page and its
// thumbnail (left as they are when the page cannot be read).
void ShowStackPage(CDesktopDb& db, const ItemRecord& stack, ItemRecord& page, ThumbRecord& thumb);
