/*
 * Decides, for a command id and a snapshot of the browser's state, how its menu item should look
 * and what running it comes to. BrowserCommandRule answers the first question and
 * PlanBrowserCommand the second; both are plain switches that touch no window and keep no state
 * between calls. The plan does not consult the rule, so it tests again those conditions it depends
 * on, such as the view mode or a first selected id. The node-kind tests feed the rule alone, while
 * the view-mode test serves both.
 */
#include "browser/browser_command_rules.h"

#include "browser/list_view_menu.h"
#include "common/node_kinds.h"
#include "common/system_utils.h"
#include "resources/quillary/command_ids.h"

using namespace resources::cmd;

namespace {

// Mode 7, the document list, falls outside the range, and so does 0.
bool ThumbOrListMode(int mode) { return mode >= 1 && mode <= 6; }

// Folders whose documents can be written: a folder of the tree, neither
// kind 0, a root nor search results.
bool IsWritableFolder(LONG kind) {
  return kind != 0 && IsRealFolderNode(kind) && !IsRootNode(kind) && !IsSearchNode(kind);
}

// Sets only the enable half. It returns a fresh state, so a case that also wants a check mark must
// add it after this call or lose it.
BrowserCommandUi Enable(bool on) {
  BrowserCommandUi ui;
  ui.setEnable = true;
  ui.enable = on;
  return ui;
}

// The roots whose documents keep no sort order of their own.
bool IsPlainRoot(LONG kind) { return kind == 273 || kind == 289 || kind == 321; }

// Several sort codes belong to one command: a last sort of 8 checks the issue date and neither of
// the others. Every id but the first two is taken as the reference date, so pass only the three
// sort commands.
bool SortChecked(int id, int lastSort) {
  if (id == ID_SORT_TITLE) return lastSort >= 0 && lastSort <= 2;
  if (id == ID_SORT_ISSUE_DATE) return lastSort == 7 || lastSort == 8;
  return lastSort == 11 || lastSort == 12;
}

}  // namespace

// The casts leave only the low 16 bits of the kind to be compared.
bool IsRealFolderNode(LONG kind) {
  return MatchNodeKind(static_cast<WORD>(kind), static_cast<WORD>(NODE_GROUP_FOLDERS), 0);
}
bool IsSearchNode(LONG kind) { return (kind & NODE_SEARCH) != 0; }
// The search bit wins: a kind carrying both bits counts as search results and not as a root, so
// callers that want neither must test both.
bool IsRootNode(LONG kind) { return !IsSearchNode(kind) && (kind & NODE_LEVEL_ROOT) != 0; }

// Fills a local state and copies it out only for a command it knows; on false, `out` keeps its
// former content. `out` may be null when only the return value matters.
bool BrowserCommandRule(int id, const BrowserCommandFacts& f, BrowserCommandUi* out) {
  BrowserCommandUi ui;
  const LONG kind = f.nodeKind;
  const bool search = IsSearchNode(kind);
  const bool real = IsRealFolderNode(kind);
  switch (id) {
    case ID_DELETE:
    case ID_EXPORT:
    case ID_COPY:
    case ID_SEND_MAIL:
    case ID_UPDATE_THUMBNAILS:
      ui = Enable(f.selected > 0);
      break;
    case ID_PROPERTIES:
    case ID_OPEN:
    case ID_CHANGE_TITLE:
      ui = Enable(f.selected == 1);
      break;
    case ID_DUPLICATE:
      ui = Enable(!search && real && f.selected > 0);
      break;
    case ID_STACK:
      ui = Enable(ThumbOrListMode(f.viewMode) && f.selected >= 2);
      break;
    case ID_ROTATE_RIGHT:
    case ID_ROTATE_180:
    case ID_ROTATE_LEFT:
      ui = Enable(ThumbOrListMode(f.viewMode) && f.images >= 1);
      break;
    case ID_OCR:
      ui = Enable(f.images >= 1);
      break;
    case ID_TO_PDF:
      ui = Enable(!search && real && f.images >= 1);
      break;
    case ID_TO_IMAGES:
      ui = Enable(!search && real && f.officeWebPdf >= 1);
      break;
    case ID_JOIN_IMAGES:
      // Both counts are needed: two images among three selected documents do not qualify.
      ui = Enable(!search && f.selected == 2 && f.images == 2);
      break;
    case ID_UNSTACK_ONE_PAGE:
    case ID_UNSTACK_ALL_PAGES:
      ui = Enable(!search && ThumbOrListMode(f.viewMode) && f.selected == 1 && f.singleStack);
      break;
    case ID_PAGE_ORDER:
      ui = Enable(f.selected == 1 && f.singleStack);
      break;
    case ID_KEYWORD_SEARCH:
      ui = Enable(f.searchable >= 1);
      break;
    case ID_ENCRYPT:
      // A mixed selection enables both this command and ID_DECRYPT.
      ui = Enable(f.anyPlain);
      break;
    case ID_DECRYPT:
      ui = Enable(f.anyEncrypted);
      break;
    case ID_ARRANGE_EVENLY:
      // In a real folder only mode 1 with something displayed enables this; modes 2 to 7 disable
      // it. In another mode nothing is set, yet the function still returns true.
      if (search || !real) {
        ui = Enable(false);
      } else if (f.viewMode >= 1 && f.viewMode <= 7) {
        ui = Enable(f.viewMode == 1 && f.displayed > 0);
      }
      break;
    case ID_AUTO_ARRANGE:
      ui = Enable(f.freePositioning);
      ui.setCheck = true;
      ui.check = f.autoSort;
      break;
    case ID_EDIT_SELECT_ALL:
      ui = Enable(f.displayed > 0 && IsWritableFolder(kind));
      break;
    case ID_PASTE:
      ui = Enable(IsWritableFolder(kind) && f.canPaste);
      break;
    case ID_REFRESH:
      ui = Enable(kind != 0 && !search && !IsRootNode(kind) && real);
      break;
    case ID_UPDATE_ALL_THUMBNAILS:
      // Unlike ID_REFRESH, a search kind is not ruled out here as long as it matches the folder
      // group.
      ui = Enable(kind != 0 && !IsRootNode(kind) && real);
      break;
    case ID_SORT_TITLE:
    case ID_SORT_ISSUE_DATE:
    case ID_SORT_REFERENCE_DATE:
      ui = Enable(f.displayed > 1);
      // For kind 0 and the plain roots setCheck stays false, so the rule gives no verdict on the
      // mark. Elsewhere mode 1 clears it: with last sort 7, the issue date is checked in mode 3
      // but not in mode 1.
      if (kind != 0 && !IsPlainRoot(kind)) {
        ui.setCheck = true;
        ui.check = f.viewMode >= 2 && f.viewMode <= 7 && SortChecked(id, f.lastSort);
      }
      break;
    case ID_CATEGORY_JUMP:
      // A category mode other than these four leaves the enable state unset.
      if (f.categoryMode == 0x1000 || f.categoryMode == 0x2000 || f.categoryMode == 0x3000) {
        ui = Enable(false);
      } else if (f.categoryMode == 0x4000) {
        ui = Enable(f.filledGroups >= 2);
      }
      break;
    default:
      return false;
  }
  if (out) *out = ui;
  return true;
}

// Keep this list in step with the cases of PlanBrowserCommand. Some commands have a state rule but
// no plan, such as ID_COPY, ID_PASTE and ID_OCR, and give false here.
bool IsPlannedBrowserCommand(int id) {
  switch (id) {
    case ID_DELETE:
    case ID_EDIT_SELECT_ALL:
    case ID_EXPORT:
    case ID_PROPERTIES:
    case ID_DUPLICATE:
    case ID_UNSTACK_ONE_PAGE:
    case ID_UNSTACK_ALL_PAGES:
    case ID_STACK:
    case ID_ROTATE_RIGHT:
    case ID_ROTATE_180:
    case ID_ROTATE_LEFT:
    case ID_UPDATE_THUMBNAILS:
    case ID_PAGE_ORDER:
    case ID_ARRANGE_EVENLY:
    case ID_ENCRYPT:
    case ID_DECRYPT:
    case ID_OPEN:
    case ID_CHANGE_TITLE:
    case ID_JOIN_IMAGES:
    case ID_CATEGORY_JUMP:
    case ID_AUTO_ARRANGE:
    case ID_SORT_TITLE:
    case ID_SORT_ISSUE_DATE:
    case ID_SORT_REFERENCE_DATE:
      return true;
    default:
      return false;
  }
}

// Starts from a plan whose action is None, so a case whose condition fails simply leaves it that
// way. `first` is the document id, with 0 meaning none.
BrowserCommandPlan PlanBrowserCommand(int id, const BrowserCommandFacts& f, int first) {
  BrowserCommandPlan plan;
  auto op = [&](int code, int argument) {
    plan.action = BrowserAction::PaneOperation;
    plan.code = code;
    plan.argument = argument;
  };
  // An operation on the first selected document; nothing when none.
  auto opOnFirst = [&](int code) {
    if (first != 0) op(code, first);
  };
  const int mode = f.viewMode;
  switch (id) {
    case ID_DELETE:
      op(1, 0);
      break;
    case ID_EDIT_SELECT_ALL:
      plan.action = BrowserAction::FocusAndSelectAll;
      // The code is filled in although the action is not PaneOperation.
      plan.code = 2;
      break;
    case ID_EXPORT:
      op(6, 0);
      break;
    case ID_PROPERTIES:
      opOnFirst(7);
      break;
    case ID_DUPLICATE:
      op(10, 0);
      break;
    case ID_UNSTACK_ONE_PAGE:
      if (ThumbOrListMode(mode)) opOnFirst(3);
      break;
    case ID_UNSTACK_ALL_PAGES:
      if (ThumbOrListMode(mode)) opOnFirst(4);
      break;
    case ID_STACK:
      if (ThumbOrListMode(mode)) op(33, 0);
      break;
    case ID_ROTATE_RIGHT:
    case ID_ROTATE_180:
    case ID_ROTATE_LEFT:
      // A tool-bar button can reach here in the list's mode, where
      // nothing turns.
      if (ThumbOrListMode(mode) && f.images >= 1)
        op(id == ID_ROTATE_RIGHT ? 32 : (id == ID_ROTATE_180 ? 31 : 30), 0);
      break;
    case ID_UPDATE_THUMBNAILS:
      opOnFirst(34);
      break;
    case ID_PAGE_ORDER:
      // The dispatcher finds no document for 0 and does nothing.
      op(11, first);
      break;
    case ID_ARRANGE_EVENLY:
      if (mode >= 1 && mode <= 5) op(14, 0);
      break;
    case ID_ENCRYPT:
      opOnFirst(40);
      break;
    case ID_DECRYPT:
      opOnFirst(41);
      break;
    case ID_OPEN:
      if (first != 0) {
        plan.action = BrowserAction::OpenDocument;
        plan.argument = first;
      }
      break;
    case ID_CHANGE_TITLE:
      // The plan carries no document id here, so whoever carries it out has to find the document
      // itself.
      plan.action = BrowserAction::ChangeTitle;
      break;
    case ID_JOIN_IMAGES:
      plan.action = BrowserAction::MergeImages;
      break;
    case ID_CATEGORY_JUMP:
      plan.action = BrowserAction::MoveToCategory;
      break;
    case ID_AUTO_ARRANGE:
      plan.action = BrowserAction::ForwardToThumbnails;
      plan.command = id;
      break;
    case ID_SORT_TITLE:
    case ID_SORT_ISSUE_DATE:
    case ID_SORT_REFERENCE_DATE:
      // The same command takes three routes by view mode: modes 1 to 5 pass the id on unchanged, 6
      // turns it into a sort code and 7 into the list's own command. Any other mode plans nothing.
      if (mode >= 1 && mode <= 5) {
        plan.action = BrowserAction::ForwardToThumbnails;
        plan.command = id;
      } else if (mode == 6) {
        plan.action = BrowserAction::SortThumbList;
        // Each code lies in the range SortChecked accepts for the same command, for example 1
        // within 0 to 2 for the title.
        plan.code = id == ID_SORT_TITLE ? 1 : (id == ID_SORT_ISSUE_DATE ? 7 : 11);
      } else if (mode == 7) {
        plan.action = BrowserAction::ForwardToDocList;
        plan.command = id == ID_SORT_TITLE ? kListSortTitle
                                           : (id == ID_SORT_ISSUE_DATE ? kListSortIssueDate
                                                                       : kListSortReferenceDate);
      }
      break;
    default:
      break;
  }
  return plan;
}
