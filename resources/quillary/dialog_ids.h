// Ids of the main program's dialogs: templates, controls, strings, menus
// and pictures that the dialogs/ library loads. The tables themselves are in
// dialogs.cpp.
#pragma once

namespace resources::dlg {

// ---- progress dialogs ----
constexpr unsigned IDD_PROGRESS = 603;
// dialogs.cpp writes these numbers out as literals instead of using the names, so a value changed
// here must be changed in its tables too; the compiler reports no mismatch.
constexpr unsigned IDD_FILEOP_PROGRESS = 3200;
constexpr unsigned IDD_IMPORT_PROGRESS = 3390;
constexpr unsigned IDD_WORK_PROGRESS = 607;
constexpr unsigned IDD_MESSAGE_PROGRESS = 10578;
constexpr unsigned IDD_BAR_PROGRESS = 605;
constexpr unsigned IDD_REFRESH = 3340;
constexpr unsigned IDS_WORKING = 602;  // "作業中です。"

// Dialogs 603, 605 and 607 each hold this bar; 603 and 605 also hold the percent text. A control
// id has to be unique only within its own dialog.
constexpr int IDC_PROGRESS_BAR = 1019;
constexpr int IDC_PROGRESS_PERCENT = 1018;
constexpr int IDC_WORK_MESSAGE = 1005;
constexpr int IDC_FILEOP_OPERATION = 3201;
constexpr int IDC_FILEOP_FILE = 3202;
constexpr int IDC_FILEOP_COUNTER = 3203;
constexpr int IDC_IMPORT_BAR = 3391;
constexpr int IDC_IMPORT_PERCENT = 3392;
constexpr int IDC_IMPORT_TEXT = 3393;
constexpr int IDC_MESSAGE_MAIN = 1204;
constexpr int IDC_MESSAGE_SUB = 1205;
constexpr int IDC_REFRESH_TEXT = 3341;

// ---- document properties ----
constexpr unsigned IDD_ITEM_PROPERTY = 10280;
constexpr unsigned IDD_MULTI_ITEM_PROPERTY = 10281;
constexpr int IDC_PROP_CREATOR = 10282;
constexpr int IDC_PROP_COMMENT = 10284;
constexpr int IDC_PROP_YEAR = 10285;
constexpr int IDC_PROP_MONTH = 10286;
constexpr int IDC_PROP_DAY = 10287;
constexpr int IDC_PROP_XRES = 10288;
constexpr int IDC_PROP_YRES = 10289;
constexpr int IDC_PROP_IMAGE_SIZE = 10292;
constexpr int IDC_PROP_IMAGE_FORMAT = 10293;
constexpr int IDC_PROP_COLORS = 10294;
// The same id is a read-only edit in dialog 10280 and a drop-down list in 10281, so code for both
// must know which dialog it is in before it sends control messages.
constexpr int IDC_PROP_FILE_NAME = 10295;
constexpr int IDC_PROP_STACK_TITLE = 10296;
constexpr int IDC_PROP_STACK_YEAR = 10297;
constexpr int IDC_PROP_STACK_MONTH = 10298;
constexpr int IDC_PROP_STACK_DAY = 10299;
constexpr int IDC_PROP_FILE_SIZE = 10300;
constexpr int IDC_PROP_CREATED = 10301;
constexpr int IDC_PROP_MODIFIED = 10302;
constexpr int IDC_PROP_ACCESSED = 10303;

// ---- titles ----
constexpr unsigned IDD_TITLE_CHANGE = 10520;
constexpr unsigned IDD_BATCH_TITLE = 10080;
constexpr unsigned IDD_STACK_TITLE = 205;
constexpr unsigned IDD_TITLE_TOO_LONG = 634;
constexpr int IDC_TITLE_EDIT = 1000;
constexpr int IDC_TITLE_BATCH = 10083;
constexpr int IDC_TITLE_PAGES = 10082;
constexpr int IDC_PREVIEW_FRAME = 1050;
// First of three radio buttons, 1062 to 1064, one for each way to write the page number.
constexpr int IDC_BATCH_RULE_FIRST = 1062;
constexpr int IDC_STACK_TITLE_EDIT = 1022;
// 3 lies among the standard button ids, where Win32 has IDABORT; in this dialog it has to be read
// as the stack button.
constexpr int IDC_STACK_TITLE_TO_STACK = 3;
constexpr int IDC_STACK_TITLE_TO_PAGE = 1023;
constexpr int IDC_TOO_LONG_EDIT = 1077;

// Document-kind icons (16 x 16) and their hit variants.
constexpr unsigned kDocKindIcons[16] = {227, 225, 220, 223, 221, 222, 217, 224,
                                        218, 226, 219, 618, 617, 635, 638, 639};
// Kept in step with kDocKindIcons, as one index serves both: kind 0 has 227 and 619, kind 15 has
// 639 and 640. A new kind needs an entry in both arrays and a row for each icon in kImages of
// dialogs.cpp.
constexpr unsigned kDocKindHitIcons[16] = {619, 630, 623, 627, 625, 626, 620, 628,
                                           621, 631, 622, 624, 629, 633, 637, 640};
constexpr unsigned IDI_ENCRYPTED_PAGE = 189;

// ---- page order ----
constexpr unsigned IDD_PAGE_ORDER = 10587;
constexpr int IDC_PAGE_LIST = 10371;

// ---- passwords ----
constexpr unsigned IDD_LOGIN = 622;
constexpr unsigned IDD_ENCRYPT = 188;
constexpr unsigned IDD_DECRYPT = 10585;
constexpr int IDC_LOGIN_USER = 1059;
constexpr int IDC_LOGIN_PASSWORD = 1060;
constexpr int IDC_PASSWORD = 1041;
// Only dialog 188 has this second box; dialog 10585 asks for the password once.
constexpr int IDC_PASSWORD_CONFIRM = 1042;
constexpr int IDC_SUBFOLDERS = 1119;

// ---- file dialogs ----
constexpr unsigned IDD_EXPORT_EXTRA = 10100;
// The combo box sorts its entries, so the position of an entry need not be the order in which it
// was added.
constexpr int IDC_EXPORT_FORMAT = 10101;
constexpr int IDC_EXPORT_DEPTH = 10102;
constexpr int IDC_EXPORT_QUALITY = 10103;
constexpr int IDC_EXPORT_MULTIPAGE = 10104;
constexpr int IDC_EXPORT_FORMAT_LABEL = 10105;
constexpr int IDC_EXPORT_DEPTH_LABEL = 10106;
constexpr int IDC_EXPORT_QUALITY_LABEL = 10107;
constexpr int IDC_EXPORT_SKIP = 10108;

// ---- small dialogs ----
constexpr unsigned IDD_CLASSIFY_COUNT = 620;
constexpr unsigned IDD_YES_ALL_NO = 3451;
constexpr unsigned IDD_FORMAT_CONVERT = 3150;
constexpr unsigned IDD_FOLDER_COLOR = 198;
constexpr unsigned IDD_MOVE_CLASS = 621;
constexpr unsigned IDD_MESSAGE = 629;
constexpr unsigned IDD_DEBUG_DETAIL = 407;
constexpr unsigned IDD_MEDIA_CHANGE = 3190;
constexpr int IDC_CLASSIFY_COUNT = 1053;
constexpr int IDC_YES_ALL_NO_TEXT = 574;
constexpr int IDC_YES_ALL = 10;
constexpr int IDC_NO_ALL = 11;
constexpr int IDC_MEDIA_LABEL = 3191;
constexpr int IDC_MEDIA_SERIAL = 3192;
constexpr int IDC_CONVERT_FORMAT = 3151;
constexpr int IDC_CONVERT_DEPTH = 3152;
constexpr int IDC_CONVERT_QUALITY = 3153;
constexpr int IDC_COLOR_FIRST = 1060;               // to 1068
constexpr unsigned IDB_FOLDER_COLOR_FIRST = 11001;  // to 11009
constexpr int IDC_CLASS_LIST = 1058;
constexpr int IDC_MESSAGE_PROMPT = 1039;
// The same number as IDC_TOO_LONG_EDIT; the two edits are in different dialogs.
constexpr int IDC_MESSAGE_TEXT = 1077;
constexpr int IDC_DEBUG_ITEMNO = 561;
constexpr int IDC_DEBUG_ITEMTYPE = 562;
constexpr int IDC_DEBUG_FOLDERNO = 563;

// ---- edit controls ----
constexpr unsigned IDR_EDIT_MENU = 140;  // popup 1 "編集(&E)"
// The viewer's menu in frame.cpp also uses 3038 and 3041 to 3045, so a new number has to go into
// both menus.
constexpr int ID_EDIT_UNDO_TEXT = 3038;
constexpr int ID_EDIT_WEB_SEARCH = 3040;
constexpr int ID_EDIT_CUT_TEXT = 3041;
constexpr int ID_EDIT_COPY_TEXT = 3042;
constexpr int ID_EDIT_PASTE_TEXT = 3043;
constexpr int ID_EDIT_DELETE_TEXT = 3044;
constexpr int ID_EDIT_SELECT_ALL_TEXT = 3045;

}  // namespace resources::dlg
