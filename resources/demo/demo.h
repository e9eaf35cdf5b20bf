// Resources of the window framework's demonstration program (tests/platform/
// ui/demo), which its tests drive.
#pragma once

#include "platform/ui/resource_data.h"

namespace resources {

const platform::ui::res::Module& DemoResources();

namespace demo {

// Menu, accelerator table, icon and title string of the frame.
constexpr UINT IDR_MAINFRAME = 128;
// Accelerators that leave ordinary keys to an edit.
constexpr UINT IDR_EDITKEYS = 133;
// Context menu of the view (popup 0).
constexpr UINT IDR_VIEWPOPUP = 136;
constexpr UINT IDB_TOOLBAR = 701;

constexpr UINT IDD_SETTINGS = 200;
constexpr int IDC_NAME = 1001;
constexpr int IDC_COUNT = 1002;
constexpr int IDC_GRADIENT = 1004;
constexpr int IDC_VIEW_THUMBS = 1006;
constexpr int IDC_VIEW_LIST = 1007;
constexpr int IDC_SORT = 1008;

constexpr UINT IDD_PROGRESS = 300;
constexpr int IDC_PROGRESS_BAR = 1019;
constexpr int IDC_PROGRESS_TEXT = 1018;

// Commands.
constexpr int ID_FILE_NEW = 32797;
constexpr int ID_SHOW_MESSAGE = 32800;
constexpr int ID_SETTINGS = 32784;
constexpr int ID_PROGRESS = 32905;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_EDIT_COPY = 32776;
constexpr int ID_SELECT_ALL = 32808;
constexpr int ID_DELETE = 32814;
constexpr int ID_LOCK = 32903;
constexpr int ID_SWITCH_KEYS = 32901;
constexpr int ID_GRADIENT = 32934;
constexpr int ID_LAUNCH_FIRST = 2200;
constexpr int ID_LAUNCH_LAST = 2263;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_EDIT_KEYS_COPY = 57634;
constexpr int ID_EDIT_KEYS_PASTE = 57637;

// Strings.
constexpr UINT IDS_APP_TITLE = 57344;
constexpr UINT IDS_ITEM_COUNT = 2103;
constexpr UINT IDS_WORKING = 602;

}  // namespace demo
}  // namespace resources
