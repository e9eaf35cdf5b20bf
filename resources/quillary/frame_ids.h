// Named ids of the main frame's resources (frame.cpp): its menus, key
// tables, tool-bar pictures and button tables, and the texts it shows.
#pragma once

#include <span>

#include "platform/win/wintypes.h"
#include "resources/quillary/command_ids.h"

namespace resources::frame {

// ---- menus and key tables ----
constexpr UINT IDR_MAINFRAME = 128;  // menu, keys (browse mode) and icon
constexpr UINT IDR_BUSYMENU = 141;
constexpr UINT IDR_ACCEL_BROWSE_EDIT = 133;
constexpr UINT IDR_ACCEL_VIEWER = 137;
constexpr UINT IDR_ACCEL_VIEWER_EDIT = 138;

// ---- commands ----
// The frame's menus, keys and bars name their commands by the program's one
// list of command ids.
using namespace cmd;

// ---- child windows of the frame ----
// A bar's child id is also its button table's id where it has one.
constexpr int AFX_IDW_TOOLBAR = 59392;
constexpr int AFX_IDW_STATUS_BAR = 59393;
constexpr int ID_APPBAR = 59424;
constexpr int ID_VIEWER_TOOLBAR = 59426;
constexpr int ID_VIEWER_SPREAD_TOOLBAR = 59429;
constexpr int ID_IMAGE_TOOLBAR = 59430;
constexpr int ID_ANN_TOOLBAR = 59431;
constexpr int ID_EDIT_TOOLBAR = 59432;
constexpr int AFX_IDW_PANE_FIRST = 59648;

// ---- tool-bar pictures: strips of equal pictures, normal and disabled ----
constexpr UINT IDB_MAIN_BAR = 738;
constexpr UINT IDB_MAIN_BAR_DISABLED = 733;
constexpr UINT IDB_VIEWER_BAR = 734;
constexpr UINT IDB_VIEWER_BAR_DISABLED = 735;
constexpr UINT IDB_SPREAD_BAR = 736;
constexpr UINT IDB_SPREAD_BAR_DISABLED = 737;
constexpr UINT IDB_IMAGE_BAR = 731;
constexpr UINT IDB_IMAGE_BAR_DISABLED = 732;
constexpr UINT IDB_EDIT_BAR = 729;
constexpr UINT IDB_EDIT_BAR_DISABLED = 730;
constexpr UINT IDB_ANN_BAR = 727;
constexpr UINT IDB_ANN_BAR_DISABLED = 728;
constexpr UINT IDB_APP_BAR = 11000;  // the blank launch button

// ---- tool-bar button tables ----
// A button: its command, its picture in the bar's strip and its text; a
// command of 0 is an 8-pixel separator.
struct ToolButton {
  int command;
  int image;
  const char* text;
};
struct ToolBarButtons {
  UINT id;  // the bar's child id, or its tool-bar resource
  std::span<const ToolButton> buttons;
};
constexpr UINT IDR_MAIN_BAR = AFX_IDW_TOOLBAR;
constexpr UINT IDR_VIEWER_BAR = ID_VIEWER_TOOLBAR;
constexpr UINT IDR_SPREAD_BAR = ID_VIEWER_SPREAD_TOOLBAR;
constexpr UINT IDR_IMAGE_BAR = 715;
constexpr UINT IDR_EDIT_BAR = 723;
constexpr UINT IDR_ANN_BAR = 725;
// The buttons of a bar; empty when there is no such table.
std::span<const ToolButton> FindToolBarButtons(UINT id);

// ---- texts ----
constexpr UINT IDS_HOMEPAGE_URL = 61204;
constexpr UINT IDS_HELP_FAILED = 61703;
constexpr UINT IDS_SUPPORT_URL = 20100;
constexpr UINT IDS_PRINT_CAPTION = 20101;
constexpr UINT IDS_PRINT_NOTHING = 20102;
constexpr UINT IDS_PRINT_SELECT_FIRST = 20103;
constexpr UINT IDS_WEB_OPEN_FAILED = 20104;
constexpr UINT IDS_README_MISSING = 20105;
constexpr UINT IDS_HISTORY_CAPTION = 20106;
constexpr UINT IDS_HISTORY_MISSING = 20107;
constexpr UINT IDS_ITEM_COUNT = 20108;  // "%d 個のデータ"
constexpr UINT IDS_UNKNOWN = 20109;
constexpr UINT IDS_INIT_FAILED = 20110;
constexpr UINT IDS_BURN_DATA_ASK = 20111;
constexpr UINT IDS_BURN_DATA_ASK_CAPTION = 20112;
constexpr UINT IDS_BURN_DATA_FAILED = 20113;
constexpr UINT IDS_BURN_DATA_FAILED_CAPTION = 20114;
constexpr UINT IDS_IMPORT_TITLE = 20115;
constexpr UINT IDS_NO_MAIL_PROGRAM = 20116;
constexpr UINT IDS_MAIN_BAR_TITLE = 20120;
constexpr UINT IDS_APP_BAR_TITLE = 20121;
constexpr UINT IDS_IMAGE_BAR_TITLE = 20122;
constexpr UINT IDS_EDIT_BAR_TITLE = 20123;
constexpr UINT IDS_ANN_BAR_TITLE = 20124;
constexpr UINT IDS_VIEWER_UNDO = 20125;  // "元に戻す(&U)\tCtrl+Z"
constexpr UINT IDS_VIEWER_REDO = 20126;  // "やり直し(&U)\tCtrl+Z"
// The five top-level menu titles of the normal menu, in order.
constexpr UINT IDS_MENU_TITLE_FIRST = 20130;
constexpr int kMenuTitleCount = 5;

}  // namespace resources::frame
