#include "app/awaiting_commands.h"

#include "resources/quillary/command_ids.h"

namespace {

using namespace resources::cmd;

struct IdRange {
  int first;
  int last;
};

// One table for the whole program: the frame's and the browser window's
// commands alike. A command the browser window takes before the frame is
// never looked up here.
constexpr IdRange kAwaiting[] = {
    // File menu
    {ID_OPEN, ID_OPEN},                   // open
    {ID_EXPORT, ID_EXPORT},               // export
    {ID_SCAN, ID_SELECT_SCANNER},         // scan, choose the scanner
    {ID_PROPERTIES, ID_PROPERTIES},       // properties of the selected document
    // Edit menu
    {ID_CHANGE_TITLE, ID_DELETE},                 // title change, delete
    {ID_DUPLICATE, ID_DUPLICATE},                 // duplicate
    {ID_EDIT_SELECT_ALL, ID_EDIT_SELECT_ALL},     // select all
    {ID_STACK, ID_STACK},                         // stack
    {ID_UNSTACK_ONE_PAGE, ID_UNSTACK_ALL_PAGES},  // release one page, all pages
    {ID_PAGE_ORDER, ID_PAGE_ORDER},               // page order
    {ID_ROTATE_180, ID_ROTATE_RIGHT},             // rotation
    {ID_ENCRYPT, ID_ENCRYPT},                     // encrypt
    {ID_DECRYPT, ID_DECRYPT},                     // decrypt
    // View menu
    {ID_AUTO_ARRANGE, ID_SORT_ISSUE_DATE},             // auto arrange, title and issue-date order
    {ID_SORT_REFERENCE_DATE, ID_SORT_REFERENCE_DATE},  // reference-date order
    {ID_ARRANGE_EVENLY, ID_ARRANGE_EVENLY},            // arrange evenly
    {ID_CATEGORY_JUMP, ID_CATEGORY_JUMP},              // move to a category
    {ID_UPDATE_THUMBNAILS, ID_UPDATE_THUMBNAILS},      // update the selected thumbnails
    // Tools menu
    {ID_JOIN_IMAGES, ID_JOIN_IMAGES},                  // join images
    {ID_LAUNCH_ENTRY_FIRST, ID_LAUNCH_ENTRY_LAST},     // launch entries of the Tools menu
    {ID_LAUNCH_BUTTON_FIRST, ID_LAUNCH_BUTTON_LAST},   // launch buttons of the application bar
    // Help menu
    {ID_UPDATE_CHECK, ID_UPDATE_CHECK},  // automatic update
    // Viewer: ids of its ranges that no menu, bar or key uses and that
    // have no work
    {3024, 3029},
    {3036, 3037},
    {3067, 3067},
    {3132, 3133},
};

}  // namespace

bool IsCommandAwaitingItsWork(int id) {
  for (const IdRange& range : kAwaiting) {
    if (id >= range.first && id <= range.last) return true;
  }
  return false;
}
