// Named ids of the main program's commands: the items of the frame's
// menus, the views' popups, the key tables and the tool-bar buttons. One
// name for each id; a command shown in several menus (copy, paste, the
// view modes) keeps the same id and the same name everywhere.
#pragma once

namespace resources::cmd {

// ---- File menu ----
constexpr int ID_NEW_FOLDER = 32797;
constexpr int ID_OPEN = 32800;
constexpr int ID_IMPORT = 32782;
constexpr int ID_EXPORT = 32780;
constexpr int ID_SCAN = 32805;
constexpr int ID_SELECT_SCANNER = 32806;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_PRINT_SETUP = 57606;
constexpr int ID_ADD_DESKTOP = 32774;
constexpr int ID_ADD_NETWORK_DESKTOP = 32881;
constexpr int ID_BACKUP = 32904;
constexpr int ID_RESTORE = 32905;
constexpr int ID_SEND_MAIL = 32809;
constexpr int ID_PROPERTIES = 32783;
// The history entries: eight placeholders in the menu, up to ten entries.
constexpr int ID_HISTORY_FIRST = 32889;
constexpr int ID_HISTORY_PLACEHOLDER_LAST = 32896;
constexpr int ID_HISTORY_LAST = 32898;
constexpr int ID_APP_EXIT = 57665;

// ---- Edit menu ----
constexpr int ID_CHANGE_TITLE = 32772;
constexpr int ID_DELETE = 32773;
constexpr int ID_DUPLICATE = 32775;
constexpr int ID_COPY = 32776;
constexpr int ID_PASTE = 32777;
constexpr int ID_EDIT_SELECT_ALL = 32808;
constexpr int ID_STACK = 32810;
constexpr int ID_UNSTACK_ONE_PAGE = 32839;
constexpr int ID_UNSTACK_ALL_PAGES = 32840;
constexpr int ID_PAGE_ORDER = 32801;
constexpr int ID_ROTATE_180 = 32802;
constexpr int ID_ROTATE_LEFT = 32803;
constexpr int ID_ROTATE_RIGHT = 32804;
constexpr int ID_ENCRYPT = 32884;
constexpr int ID_DECRYPT = 32903;

// ---- View menu (and the view background's popup) ----
constexpr int ID_APP_BAR = 32851;
constexpr int ID_QUICK_PROPERTY = 32934;
constexpr int ID_VIEW_MIXED = 32845;
constexpr int ID_VIEW_SMALL = 32846;
constexpr int ID_VIEW_MEDIUM = 32844;
constexpr int ID_VIEW_LARGE = 32843;
constexpr int ID_VIEW_EXTRA_LARGE = 32847;
constexpr int ID_VIEW_THUMB_LIST = 32848;
constexpr int ID_VIEW_LIST = 32842;
constexpr int ID_CATEGORY_NONE = 32878;
constexpr int ID_CATEGORY_EXTENSION = 32879;
constexpr int ID_CATEGORY_KIND = 32885;
constexpr int ID_CATEGORY_CONTENT = 32880;
constexpr int ID_CATEGORY_JUMP = 32887;
// The groups of a content grouping, listed in place of the jump command.
constexpr int ID_CATEGORY_GROUP_FIRST = 4000;
constexpr int ID_CATEGORY_GROUP_LAST = 4999;
constexpr int ID_SORT_TITLE = 32832;
constexpr int ID_SORT_ISSUE_DATE = 32833;
constexpr int ID_SORT_REFERENCE_DATE = 32911;
constexpr int ID_AUTO_ARRANGE = 32831;
constexpr int ID_ARRANGE_EVENLY = 32812;
constexpr int ID_UPDATE_THUMBNAILS = 32861;
constexpr int ID_UPDATE_ALL_THUMBNAILS = 32860;
constexpr int ID_REFRESH = 32770;
// Sent, never shown: a desktop just registered is read and shown.
constexpr int ID_REFRESH_ADDED_DESKTOP = 32857;

// ---- Tools menu ----
constexpr int ID_SEARCH = 32807;
constexpr int ID_KEYWORD_SEARCH = 32882;
constexpr int ID_OCR = 32799;
constexpr int ID_TO_PDF = 32838;
constexpr int ID_TO_IMAGES = 32939;
constexpr int ID_JOIN_IMAGES = 32914;
constexpr int ID_USE_WEB_SERVER = 32989;
constexpr int ID_LAUNCH_APP_SETTINGS = 32768;
constexpr int ID_PREFERENCES = 32784;
// The launch entries at the end of the Tools menu and in the documents'
// launch popup: fourteen placeholders, up to sixty-four entries.
constexpr int ID_LAUNCH_ENTRY_FIRST = 2200;
constexpr int ID_LAUNCH_ENTRY_PLACEHOLDER_LAST = 2213;
constexpr int ID_LAUNCH_ENTRY_LAST = 2263;

// ---- Help menu ----
constexpr int ID_HELP = 32781;
constexpr int ID_README = 32956;
constexpr int ID_HOME_PAGE = 32849;
constexpr int ID_ONLINE_SUPPORT = 32957;
constexpr int ID_UPDATE_CHECK = 32769;
constexpr int ID_APP_ABOUT = 57664;

// ---- sent by start-up, never shown ----
constexpr int ID_FIRST_RUN_UPDATE = 32870;
constexpr int ID_ASYNC_UPDATE_CHECK = 32990;

// ---- the busy menu: its titles, all greyed ----
constexpr int ID_BUSY_MENU_ITEM = 32925;

// ---- keys of an in-place text edit ----
constexpr int ID_TEXT_EDIT_COPY = 57634;
constexpr int ID_TEXT_EDIT_PASTE = 57637;

// ---- main bar ----
constexpr int ID_ADD_MEMO = 32988;
// The launch buttons of the application bar.
constexpr int ID_LAUNCH_BUTTON_FIRST = 10701;
constexpr int ID_LAUNCH_BUTTON_LAST = 10764;

// ---- the document's and the stack's popups in the thumbnail view ----
constexpr int ID_ITEM_DELETE = 32814;
constexpr int ID_ITEM_CHANGE_TITLE = 32823;
constexpr int ID_STACK_CHANGE_TITLE = 32822;
constexpr int ID_ITEM_DUPLICATE = 32818;
constexpr int ID_STACK_DUPLICATE_ALL = 32816;
constexpr int ID_STACK_DUPLICATE_PAGE = 32817;
constexpr int ID_ITEM_STACK = 32834;
constexpr int ID_STACK_PAGE_ORDER = 32824;
constexpr int ID_STACK_UNSTACK_ONE_PAGE = 32836;
constexpr int ID_STACK_UNSTACK_ALL = 32835;
constexpr int ID_ITEM_ROTATE_LEFT = 32826;
constexpr int ID_ITEM_ROTATE_180 = 32825;
constexpr int ID_ITEM_ROTATE_RIGHT = 32827;
constexpr int ID_ITEM_OCR = 32820;
constexpr int ID_ITEM_TO_IMAGES = 32952;
constexpr int ID_ITEM_ENCRYPT = 32872;
constexpr int ID_ITEM_DECRYPT = 32902;
constexpr int ID_ITEM_ENCRYPT_WITH_PASSWORD = 32901;  // no menu shows it
constexpr int ID_ITEM_EXPORT = 32819;
constexpr int ID_ITEM_PROPERTIES = 32821;
constexpr int ID_ITEM_GO_TO_FOLDER = 32869;  // search results only
// The hidden commands of a document.
constexpr int ID_ITEM_CONVERT_FORMAT = 32813;
constexpr int ID_ITEM_DEBUG_DETAILS = 32829;
constexpr int ID_ITEM_ROTATE_VIDEO = 32936;
constexpr int ID_ITEM_DEBUG_COMMAND = 32935;
// The view background's own select-all (the Edit menu's is another id).
constexpr int ID_PANE_SELECT_ALL = 32828;

// ---- the viewer's bars and keys ----
// Every command of the viewer's windows lies in one of these ranges.
constexpr int ID_VIEWER_COMMAND_FIRST = 3010;
constexpr int ID_VIEWER_COMMAND_LAST = 3073;
constexpr int ID_VIEWER_NAVIGATION_FIRST = 3130;
constexpr int ID_VIEWER_NAVIGATION_LAST = 3134;
constexpr int ID_VIEWER_UNDO = 3038;
constexpr int ID_VIEWER_WEB_SEARCH = 3040;
constexpr int ID_VIEWER_REDO = 3039;
constexpr int ID_VIEWER_CUT = 3041;
constexpr int ID_VIEWER_COPY = 3042;
constexpr int ID_VIEWER_PASTE = 3043;
constexpr int ID_VIEWER_SELECT_ALL = 3045;
constexpr int ID_VIEWER_PRINT = 3131;
constexpr int ID_VIEWER_BACK = 3134;  // back to the browser
constexpr int ID_VIEWER_HELP = 32852;
constexpr int ID_VIEWER_SHOW_IMAGE = 10552;
constexpr int ID_VIEWER_SHOW_TEXT = 10553;
constexpr int ID_VIEWER_SHOW_TILED = 10555;
constexpr int ID_VIEWER_THUMBNAILS = 32866;
constexpr int ID_VIEWER_PAGE_OCR = 3066;
constexpr int ID_VIEWER_SMOOTH_VIEW = 3057;
constexpr int ID_VIEWER_MAIL = 3130;
constexpr int ID_VIEWER_READ_MODE = 32923;
constexpr int ID_VIEWER_SPREAD_MODE = 32924;
constexpr int ID_VIEWER_EDIT_MODE = 32931;
constexpr int ID_SPREAD_BIND_LEFT = 32916;
constexpr int ID_SPREAD_BIND_RIGHT = 32917;
constexpr int ID_SPREAD_TURN_LEFT = 32918;
constexpr int ID_SPREAD_TURN_RIGHT = 32919;
constexpr int ID_IMAGE_DRAG = 3046;
constexpr int ID_IMAGE_ZOOM = 3047;
constexpr int ID_IMAGE_FIT_WINDOW = 3048;
constexpr int ID_IMAGE_FIT_WIDTH = 3049;
constexpr int ID_IMAGE_FIT_HEIGHT = 3050;
constexpr int ID_IMAGE_GREY_VIEW = 3051;
// The menu's forms of the fits (the bar has the ID_IMAGE_FIT_ ones).
constexpr int ID_MENU_FIT_WINDOW = 3011;
constexpr int ID_MENU_FIT_WIDTH = 3012;
constexpr int ID_MENU_FIT_HEIGHT = 3013;
constexpr int ID_IMAGE_RESOLUTION = 3052;
constexpr int ID_IMAGE_ROTATE = 3054;
constexpr int ID_IMAGE_INVERT = 3058;
constexpr int ID_IMAGE_FILL_BLACK = 3059;
constexpr int ID_IMAGE_FILL_WHITE = 3060;
constexpr int ID_IMAGE_TRIM = 3061;
constexpr int ID_IMAGE_DESPECKLE = 3062;
constexpr int ID_IMAGE_CORRECT = 3064;
constexpr int ID_IMAGE_RED_EYE = 3065;
constexpr int ID_ANN_ARROW = 3068;
constexpr int ID_ANN_HIGHLIGHTER = 3069;
constexpr int ID_ANN_REDACT = 3070;
constexpr int ID_ANN_TEXT = 3071;
constexpr int ID_ANN_SELECT = 3072;
constexpr int ID_ANN_URL = 3073;

}  // namespace resources::cmd
