/*
 * Builds popup menus out of one resource and sends the chosen commands on. A build loads a popup,
 * then greys, checks, relabels or inserts entries to suit the node shown, the desktop, the host's
 * state or the pressed document. A chosen id can then be offered to the data-pane lookup, the
 * passing on to other windows and the sort and arrange handler; each returns false for an id that
 * is not its own. The end of an in-place title edit goes through the host as well.
 */
#include "views/thumb_view_menus.h"

#include <wx/app.h>
#include <wx/event.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdio>

#include "common/system_utils.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/command_ids.h"
#include "resources/quillary/view_ids.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "store/stack_changes.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_view_host.h"

namespace {

using namespace resources::cmd;

struct CommandOp {
  int command;
  int code;
  // False gives the operation the argument 0, whichever document was pressed, as for copy and
  // delete.
  bool withId;
};

// The menus' commands and the operation each posts to the data pane.
constexpr CommandOp kCommands[] = {
    {ID_COPY, 15, false},
    {ID_ITEM_DELETE, 1, false},
    {ID_STACK_CHANGE_TITLE, 12, true},
    {ID_ITEM_CHANGE_TITLE, 12, true},
    {ID_ITEM_OCR, 5, true},
    {ID_ITEM_ROTATE_LEFT, 30, true},
    {ID_ITEM_ROTATE_180, 31, true},
    {ID_ITEM_ROTATE_RIGHT, 32, true},
    {ID_STACK_DUPLICATE_ALL, 8, true},
    {ID_STACK_DUPLICATE_PAGE, 9, true},
    {ID_ITEM_DUPLICATE, 10, true},
    {ID_ITEM_STACK, 33, false},
    {ID_STACK_PAGE_ORDER, 11, true},
    {ID_STACK_UNSTACK_ONE_PAGE, 3, true},
    {ID_STACK_UNSTACK_ALL, 4, true},
    {ID_ITEM_PROPERTIES, 7, true},
    {ID_ITEM_EXPORT, 6, false},
    {ID_ITEM_DEBUG_DETAILS, 29, true},
    {ID_ITEM_CONVERT_FORMAT, 35, true},
    {ID_UPDATE_THUMBNAILS, 34, true},
    {ID_ITEM_GO_TO_FOLDER, 25, true},
    {ID_ITEM_ENCRYPT, 40, true},
    {ID_ITEM_DECRYPT, 41, true},
    {ID_ITEM_ENCRYPT_WITH_PASSWORD, 39, true},
    {ID_ITEM_ROTATE_VIDEO, 50, true},
    {ID_ITEM_TO_IMAGES, 43, true},
    {ID_PANE_SELECT_ALL, 2, false},
    {ID_PASTE, 16, false},
};

// The order matters: view modes 1 to 6 index this table as mode - 1, so mode 3 is ID_VIEW_MEDIUM.
// The last entry is greyed and passed on with the others but has no mode that checks it.
constexpr int kModes[] = {ID_VIEW_MIXED,       ID_VIEW_SMALL,      ID_VIEW_MEDIUM, ID_VIEW_LARGE,
                          ID_VIEW_EXTRA_LARGE, ID_VIEW_THUMB_LIST, ID_VIEW_LIST};
// Ordered by category value: 0x1000 is the first entry and 0x4000 the last, found as category /
// 0x1000 - 1.
constexpr int kCategories[] = {ID_CATEGORY_NONE, ID_CATEGORY_EXTENSION, ID_CATEGORY_KIND,
                               ID_CATEGORY_CONTENT};

// The popups do not all hold the same entries, and wxMenu::Enable asserts on an unknown id, so a
// missing entry is passed over. FindItem looks into submenus too.
void Grey(wxMenu* menu, int id) {
  if (menu->FindItem(id)) menu->Enable(id, false);
}

// wxMenuItem::Check asserts on an entry that is not checkable, hence the test before it.
void Check(wxMenu* menu, int id) {
  if (wxMenuItem* item = menu->FindItem(id))
    if (item->IsCheckable()) item->Check(true);
}

// A desktop without a registration counts as writable.
bool ReadOnlyDesktop() {
  CFilingStore& store = TheFilingStore();
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
  return registration && registration->ReadOnly;
}

// The launch applications replace the popup's placeholders; each is greyed
// by its flags word.
void FillLaunchEntries(IThumbViewHost* host, wxMenu* menu, int selected) {
  // The submenu is found by position, so this has to run before anything is inserted above it.
  wxMenuItem* launchItem = menu->FindItemByPosition(7);
  wxMenu* launch = launchItem ? launchItem->GetSubMenu() : nullptr;
  if (!launch) return;
  const int count = host->LaunchEntryCount();
  if (count == 0) {
    launchItem->Enable(false);
    return;
  }
  // The placeholders use the same ids as the real entries, so they must go before the first
  // Append.
  for (int id = ID_LAUNCH_ENTRY_FIRST; id <= ID_LAUNCH_ENTRY_PLACEHOLDER_LAST; ++id)
    if (launch->FindItem(id)) launch->Destroy(id);
  for (int i = 1; i <= count; ++i) {
    std::string name = host->LaunchEntryName(i - 1);
    if (name.find('&') == std::string::npos) {
      char suffix[16];
      // A name without a mnemonic gets a digit: the first entry \"(&1)\", the ninth \"(&9)\", and
      // the tenth and later ones \"(&0)\".
      snprintf(suffix, sizeof suffix, "(&%d)", i >= 10 ? 0 : i);
      name += suffix;
    }
    launch->Append(ID_LAUNCH_ENTRY_FIRST - 1 + i, platform::ui::ToWx(name));
    const DWORD flags = host->LaunchEntryFlags(i - 1);
    bool grey = false;
    // The tests run in order of precedence: with the high bit set the two low bits are ignored,
    // and the entry is greyed only when nothing is selected. Bit 1 greys it outright; bit 2 greys
    // it unless exactly one document is selected.
    if (flags & 0x80000000u)
      grey = selected == 0;
    else if (flags & 1)
      grey = true;
    else if (flags & 2)
      grey = selected != 1;
    if (grey) launch->Enable(ID_LAUNCH_ENTRY_FIRST - 1 + i, false);
  }
}

// Encryption entries by what the selection holds, a stack by every page.
void GreyEncryption(wxMenu* menu, const ItemMenuRequest& request) {
  // With no selection both entries stay as the resource has them. A mixed selection sets both
  // flags and leaves both usable, while a purely encrypted one loses only the encrypt entry.
  const std::vector<ThumbItem*>& docs = request.selection;
  if (docs.empty()) return;
  bool anyEncrypted = false, anyPlain = false;
  if (request.listRules && docs.size() == 1) {
    ((request.item->ShownRecord.ExtFlag & 1) ? anyEncrypted : anyPlain) = true;
  } else {
    for (ThumbItem* doc : docs) {
      if (doc->IsStack) {
        // The pages read before a failure still count.
        std::vector<ItemRecord> pages;
        ReadStackPages(TheFilingStore().Db(), doc->StackRecord.ItemNo, pages);
        for (const ItemRecord& page : pages) ((page.ExtFlag & 1) ? anyEncrypted : anyPlain) = true;
      } else {
        ((doc->ShownRecord.ExtFlag & 1) ? anyEncrypted : anyPlain) = true;
      }
    }
  }
  if (!anyEncrypted) Grey(menu, ID_ITEM_DECRYPT);
  if (!anyPlain) Grey(menu, ID_ITEM_ENCRYPT);
}

}  // namespace

// The search bit is tested apart from the group match, because a search node can match the folder
// group and still hold only results.
bool IsRealFolderNodeShown() {
  const LONG kind = TheFilingStore().CurrentFolder().NodeKind;
  return MatchNodeKind(static_cast<WORD>(kind), static_cast<WORD>(NODE_GROUP_FOLDERS), 0) &&
         !(kind & NODE_SEARCH);
}

wxMenu* BuildThumbItemMenu(IThumbViewHost* host, const ItemMenuRequest& request) {
  ThumbItem* item = request.item;
  if (!item) return nullptr;
  const LONG nodeKind = TheFilingStore().CurrentFolder().NodeKind;
  const bool search = (nodeKind & NODE_SEARCH) != 0;
  const bool virtualNode = IsVirtualNodeShown();
  const bool readOnly = ReadOnlyDesktop();
  // Capped at 2, so from here on 0, 1 and 2 mean none, one and several.
  const int selected = std::min(host->CountSelected(0xFFF2), 2);
  const bool image = host->CountSelected(0x81) > 0;
  const bool stack = item->IsStack != 0;
  wxMenu* menu = platform::ui::LoadPopupMenu(
      resources::view::IDR_THUMB_MENUS,
      stack ? resources::view::kStackPopup : resources::view::kDocumentPopup);
  if (!menu) return nullptr;
  FillLaunchEntries(host, menu, selected);
  // The stack and document popups have different title commands; the rules below grey whichever
  // one this popup has.
  const int titleId = stack ? ID_STACK_CHANGE_TITLE : ID_ITEM_CHANGE_TITLE;
  if (readOnly)
    for (int id :
         {ID_ITEM_DELETE, titleId, ID_ITEM_ROTATE_RIGHT, ID_ITEM_ROTATE_180, ID_ITEM_ROTATE_LEFT})
      Grey(menu, id);
  if (selected >= 2) {
    Grey(menu, titleId);
    if (stack) Grey(menu, ID_STACK_DUPLICATE_PAGE);
  }
  if (!image) {
    Grey(menu, ID_ITEM_OCR);
    // The rotate submenu is reached by position, which holds only until the search entry is
    // inserted at 5 further down.
    if (wxMenuItem* rotate = menu->FindItemByPosition(9)) rotate->Enable(false);
  }
  // Duplicating adds a document to the folder shown, so it needs a real folder on a writable
  // desktop.
  if (virtualNode || readOnly) {
    if (stack) {
      Grey(menu, ID_STACK_DUPLICATE_PAGE);
      Grey(menu, ID_STACK_DUPLICATE_ALL);
    } else {
      Grey(menu, ID_ITEM_DUPLICATE);
    }
  }
  if (selected <= 1) Grey(menu, ID_ITEM_STACK);
  if (stack && (virtualNode || selected >= 2))
    for (int id : {ID_STACK_PAGE_ORDER, ID_STACK_UNSTACK_ONE_PAGE, ID_STACK_UNSTACK_ALL})
      Grey(menu, id);
  if (selected >= 2) Grey(menu, ID_ITEM_PROPERTIES);
  // The entry is inserted after all lookups by position are done, since it moves every entry from
  // position 5 on down by one.
  if (search) {
    menu->Insert(5, ID_ITEM_GO_TO_FOLDER, platform::ui::ToWx("フォルダに移動(&F)"));
    if (selected >= 2) menu->Enable(ID_ITEM_GO_TO_FOLDER, false);
  }
  const DWORD type = item->ShownRecord.ItemType;
  if (type == 7 || type == 0) {
    // The dot and the bar make the search match a whole extension: \"PDF\" becomes \".pdf|\", and
    // \".doc|\" does not match inside \".docx|\".
    std::string pattern = "." + item->ShownRecord.Ext + "|";
    std::transform(pattern.begin(), pattern.end(), pattern.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    // An extension missing from the host's list keeps the same command id and changes only the
    // label.
    if (host->ThumbnailExtensions().find(pattern) == std::string::npos)
      menu->SetLabel(ID_UPDATE_THUMBNAILS, platform::ui::ToWx("サムネイルの選択(&N)"));
  }
  if (host->CountSelected(0x861) == 0) Grey(menu, ID_ITEM_TO_IMAGES);
  if (type == 12) {
    // A memo's thumbnail is the note itself.
    if (!stack) Grey(menu, ID_UPDATE_THUMBNAILS);
    if (request.listRules) Grey(menu, titleId);
  }
  GreyEncryption(menu, request);
  return menu;
}

wxMenu* BuildThumbPaneMenu(IThumbViewHost* host, int itemCount) {
  CFilingStore& store = TheFilingStore();
  const LONG kind = store.CurrentFolder().NodeKind;
  LONG desktopKind = 0, desktopNumber = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&desktopKind, &desktopNumber, &flag);
  // Without a current desktop there is no background menu, and the caller gets null.
  if (desktopKind == 0) return nullptr;
  const bool rootOrNone = kind == 0 || (kind & NODE_LEVEL_ROOT);
  bool readOnly = false;
  // The read-only state is left false at a root or with no node, which does no harm because paste
  // is greyed there anyway.
  if (!rootOrNone) {
    const DesktopRegistration* reg = store.GetDesktopRegistration(desktopKind, desktopNumber);
    readOnly = reg && reg->ReadOnly;
  }
  wxMenu* menu = platform::ui::LoadPopupMenu(resources::view::IDR_THUMB_MENUS,
                                             resources::view::kBackgroundPopup);
  if (!menu) return nullptr;
  const bool search = (kind & NODE_SEARCH) != 0;
  // Unlike IsRealFolderNodeShown, this can be true for a search node, so the tests below check the
  // search flag separately.
  const bool real =
      MatchNodeKind(static_cast<WORD>(kind), static_cast<WORD>(NODE_GROUP_FOLDERS), 0);
  const int mode = host->ViewMode();
  const int category = host->CategoryMode();
  // Nothing to lay out or classify: all the view and category entries go grey. An empty real
  // folder is excepted, so its view mode can still be chosen.
  if (rootOrNone || (!real && itemCount == 0)) {
    for (int id : kModes) Grey(menu, id);
    for (int id : kCategories) Grey(menu, id);
    Grey(menu, ID_CATEGORY_JUMP);
  } else {
    if ((mode == 1 && (category == 0x2000 || category == 0x3000 || category == 0x4000)) ||
        (mode >= 2 && mode <= 6)) {
      const int key = host->SortKey();
      // Keys 7 and 8 both show as issue date, 11 and 12 as reference date, and every other key as
      // title.
      Check(menu, key == 7 || key == 8
                      ? ID_SORT_ISSUE_DATE
                      : (key == 11 || key == 12 ? ID_SORT_REFERENCE_DATE : ID_SORT_TITLE));
    }
    if (mode >= 1 && mode <= 6) Check(menu, kModes[mode - 1]);
    if (search || real) {
      const bool network = (kind & NODE_PLACE_NETWORK) != 0;
      // A network folder outside a search shows no classification as checked, whatever category
      // mode the host reports.
      if (!search && network) {
        Check(menu, ID_CATEGORY_NONE);
      } else if (category >= 0x1000 && category <= 0x4000) {
        // Category 0x3000 gives index 2, ID_CATEGORY_KIND. The range test above keeps the index
        // within 0 to 3.
        Check(menu, kCategories[category / 0x1000 - 1]);
      }
    }
    if (!search && !real) {
      for (int id : kCategories) Grey(menu, id);
    } else if (real && !search && ((kind & NODE_LEVEL_ROOT) || (kind & NODE_PLACE_NETWORK))) {
      Grey(menu, ID_CATEGORY_CONTENT);
    }
    if (category == 0x1000 || category == 0x2000 || category == 0x3000) {
      Grey(menu, ID_CATEGORY_JUMP);
    } else if (category == 0x4000) {
      const std::vector<std::string>& names = store.GroupNames();
      const std::vector<DWORD>& counts = store.GroupCounts();
      std::vector<size_t> groups;
      // Empty groups are left out but the original index is kept: counts 3, 0, 5 give groups 0 and
      // 2.
      for (size_t j = 0; j < counts.size() && j < names.size(); ++j)
        if (counts[j] != 0) groups.push_back(j);
      // With fewer than two filled groups there is nowhere to jump. Two to nine replace the jump
      // entry with one entry each; from ten on the single jump entry stays.
      if (groups.size() < 2) {
        Grey(menu, ID_CATEGORY_JUMP);
      } else if (groups.size() < 10) {
        wxMenuItem* jump = menu->FindItem(ID_CATEGORY_JUMP);
        // The menu that holds the entry is fetched before Destroy deletes the item, because the
        // entry may sit in a submenu.
        wxMenu* parent = jump ? jump->GetMenu() : nullptr;
        if (parent) {
          parent->Destroy(ID_CATEGORY_JUMP);
          for (size_t j : groups) {
            char text[600];
            snprintf(text, sizeof text, "%s：%d 件",
                     names[j].empty() ? "(類似単語なし)" : names[j].c_str(),
                     static_cast<int>(counts[j]));
            // The id carries the group's index in the store's lists, not its place in the menu, so
            // skipped groups leave gaps in the ids.
            parent->Append(ID_CATEGORY_GROUP_FIRST + static_cast<int>(j), platform::ui::ToWx(text));
          }
        }
      }
    }
  }
  if (itemCount == 0) {
    Grey(menu, ID_ARRANGE_EVENLY);
    Grey(menu, ID_PANE_SELECT_ALL);
  }
  if (itemCount <= 1) {
    Grey(menu, ID_SORT_TITLE);
    Grey(menu, ID_SORT_ISSUE_DATE);
    Grey(menu, ID_SORT_REFERENCE_DATE);
  }
  // An ordinary folder below the root and not a search; select all and paste are offered nowhere
  // else.
  const bool plainFolder = real && !search && !(kind & NODE_LEVEL_ROOT) && kind != 0;
  if (!plainFolder) Grey(menu, ID_PANE_SELECT_ALL);
  if (!(host->CanPaste() && plainFolder && !readOnly)) Grey(menu, ID_PASTE);
  int freePlacement = 0, autoArrange = 1;
  host->GetArrangeFlags(&freePlacement, &autoArrange);
  if (!freePlacement || mode == 6) {
    Grey(menu, ID_ARRANGE_EVENLY);
    Grey(menu, ID_AUTO_ARRANGE);
  }
  // The check mark follows the host's setting even when the entry was greyed just above.
  if (host->GetAutoArrange()) Check(menu, ID_AUTO_ARRANGE);
  return menu;
}

// Format conversion stays usable only for a document whose shown record has type 5; without a
// document it is greyed.
wxMenu* BuildHiddenCommandMenu(const ThumbItem* item) {
  wxMenu* menu = platform::ui::LoadPopupMenu(resources::view::IDR_THUMB_MENUS,
                                             resources::view::kHiddenCommandsPopup);
  if (menu && (!item || item->ShownRecord.ItemType != 5)) Grey(menu, ID_ITEM_CONVERT_FORMAT);
  return menu;
}

// Rotate left pressed on document 42 gives code 30 with argument 42, while copy gives 15 with 0.
// For an unknown id both outputs are left untouched.
bool ThumbCommandOperation(int id, int pressedId, int* code, LPARAM* argument) {
  for (const CommandOp& op : kCommands) {
    if (op.command != id) continue;
    *code = op.code;
    *argument = op.withId ? pressedId : 0;
    return true;
  }
  return false;
}

bool PassOnThumbCommand(IThumbViewHost* host, int id) {
  if (id >= ID_LAUNCH_ENTRY_FIRST && id <= ID_LAUNCH_ENTRY_LAST) {
    // PostMessage only queues the command, so the menu code returns before it runs. A launch id
    // counts as handled even when there is no top window to receive it.
    if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr)
      PostMessage(platform::ui::GetHwnd(top), WM_COMMAND, static_cast<WPARAM>(id), 0);
    return true;
  }
  const bool browser =
      std::find(std::begin(kModes), std::end(kModes), id) != std::end(kModes) ||
      std::find(std::begin(kCategories), std::end(kCategories), id) != std::end(kCategories) ||
      id == ID_CATEGORY_JUMP || (id >= ID_CATEGORY_GROUP_FIRST && id <= ID_CATEGORY_GROUP_LAST);
  if (browser) PostMessage(host->BrowserHwnd(), WM_COMMAND, static_cast<WPARAM>(id), 0);
  return browser;
}

bool RunArrangeCommand(IThumbViewHost* host, int id,
                       const std::function<void(int key, bool reset)>& arrange) {
  switch (id) {
    case ID_ARRANGE_EVENLY: {
      LONG kind = 0, number = 0;
      BYTE flag = 0;
      TheFilingStore().GetCurrentDesktop(&kind, &number, &flag);
      // On a network desktop the folder is shown again first, so that the arranging works on the
      // reshown contents.
      if (kind & NODE_PLACE_NETWORK) host->ReshowCurrentFolder();
      arrange(13, false);
      return true;
    }
    case ID_SORT_TITLE:
    case ID_SORT_ISSUE_DATE:
    case ID_SORT_REFERENCE_DATE: {
      // These are the same keys the background menu reads back through SortKey to place its check
      // mark.
      const int key = id == ID_SORT_TITLE ? 1 : (id == ID_SORT_ISSUE_DATE ? 7 : 11);
      arrange(key, true);
      host->SetSortKey(key);
      return true;
    }
    case ID_AUTO_ARRANGE: {
      const bool on = !host->GetAutoArrange();
      host->SetAutoArrange(on);
      // Turning the setting on arranges at once; turning it off leaves the documents where they
      // are.
      if (on) arrange(13, true);
      return true;
    }
    default:
      return false;
  }
}

// Text of white space only gives an empty string, since begin stops at end. White space between
// words is kept.
std::string TrimSingleByteSpace(const std::string& text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  // A trail byte can equal no white-space byte (all are below 0x40), so
  // the end is never cut inside a double-byte character.
  while (end > begin && space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool CommitTitleEdit(IThumbViewHost* host, HWND owner, int itemId, int kind,
                     const std::string& typed, const std::string& initial,
                     std::string* reopenText) {
  const std::string text = TrimSingleByteSpace(typed);
  // Only the typed text is trimmed, so adding blanks around an unchanged title is no change, but
  // an initial text with outer blanks differs from its trimmed form.
  if (text == initial) return false;
  // The results fall into four cases: 0 is success, -1 ends the edit silently, any other negative
  // value shows a message and ends it, and a positive one shows a message and opens the edit again
  // with the trimmed text.
  const int result = kind == 1 ? host->ChangeTitle(itemId, initial, text)
                               : host->ChangeTitleAndFile(itemId, initial, text);
  if (result == 0) {
    // The new title shows in the quick property pane where it shows the
    // document (the selection may have moved on while the edit ended).
    host->ShowQuickPropertyAgain(itemId);
    return false;
  }
  if (result == -1) return false;
  const std::string message = host->TitleErrorText(result, text);
  MessageBox(owner, message.c_str(), "タイトルの変更", MB_OK | MB_ICONWARNING);
  if (result < 0) return false;
  *reopenText = text;
  return true;
}
