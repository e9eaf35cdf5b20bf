// The document list's context menus and commands, and the page order of a
// stack started from it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"
#include "store/records.h"

class wxMenu;
class wxWindow;
class CDesktopDb;
class CFilingStore;
struct ThumbItem;

constexpr int kListSelectAll = 32794;
constexpr int kListSortTitle = 32795;
constexpr int kListSortIssueDate = 32796;
constexpr int kListSortReferenceDate = 32912;

// What the menus depend on.
struct ListMenuState {
  LONG nodeKind = 0;
  bool readOnly = false;
  int selectedCount = 0;
  int imageCount = 0;        // selected documents OCR takes
  int convertibleCount = 0;  // selected documents that convert to images
  bool encrypted = false;    // some selected document or page is encrypted
  bool plain = false;        // some selected document or page is not
  int rowCount = 0;
  int sortSetting = 0;
  bool canPaste = false;
};

// The menu of a row (a stack's or a document's) and of the empty space.
wxMenu* BuildListItemMenu(bool stack, const ListMenuState& state,
                          const std::vector<std::string>& launchNames);
wxMenu* BuildListViewMenu(const ListMenuState& state);

// The data pane operation of a list command (0 none) and whether it carries
// the first selected document's id.
int ListCommandOperation(int command);
bool ListCommandTakesId(int command);

// Whether the selection holds encrypted and plain documents; a stack
// counts by each of its pages.
void CountEncryption(CFilingStore& store, const std::vector<ThumbItem*>& items, bool* encrypted,
                     bool* plain);

// Asks the new page order of a stack and the page to show (the page order
// dialog); false when cancelled.
using PageOrderAsk = std::function<bool(const std::vector<ItemRecord>& pages, int current,
                                        std::vector<unsigned>* order, int* chosen)>;
bool AskListPageOrder(wxWindow* owner, const std::vector<ItemRecord>& pages, int current,
                      bool showExtension, std::vector<unsigned>* order, int* chosen);
// Renumbers the pages of the displayed stack `id` in the order asked and
// shows the chosen page; on a database failure the stack is read again
// and the failure reported. False when nothing was changed.
bool ReorderStackPages(CDesktopDb& db, HWND owner, const std::string& caption, int id,
                       const PageOrderAsk& ask);
