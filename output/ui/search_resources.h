// Resources of the search windows: template and control ids, and the
// module that holds the templates.
#pragma once

#include "platform/ui/resource_data.h"

namespace searchres {

// A template id takes effect only through its entry in kDialogs and together with this module.
constexpr unsigned IDD_SEARCH_SHEET = 10300;
constexpr unsigned IDD_SEARCH_FOLDER = 10370;
constexpr unsigned IDD_KEYWORD_SEARCH = 610;

// The sheet: the tab strip, the pages' controls and the two search buttons.
constexpr int IDC_SEARCH_TABS = 10301;
// OnSearchButton compares with this id alone; a different id passed to it means a search within
// the earlier hits.
constexpr int IDC_SEARCH_NEW = 101;
constexpr int IDC_SEARCH_WITHIN = 102;
// Words page
constexpr int IDC_SEARCH_WORDS = 10311;
constexpr int IDC_SEARCH_MATCH = 10312;
constexpr int IDC_SEARCH_EXCLUDE = 10313;
// The sheet binds one handler to the whole id range 10315 to 10319, so the four target boxes must
// stay inside it. A check box given the free 10318 would reach that handler too.
constexpr int IDC_SEARCH_IN_TEXT = 10315;
constexpr int IDC_SEARCH_IN_TITLE = 10316;
constexpr int IDC_SEARCH_IN_CREATOR = 10317;
constexpr int IDC_SEARCH_IN_COMMENT = 10319;
constexpr int IDC_SEARCH_CASE = 10320;
constexpr int IDC_SEARCH_WIDTH = 10321;
constexpr int IDC_SEARCH_SIMILARITY = 10322;
constexpr int IDC_SEARCH_SLIDER = 10323;
constexpr int IDC_SEARCH_COMPARE = 10324;
constexpr int IDC_SEARCH_LABEL_SIMILAR = 10325;
constexpr int IDC_SEARCH_LABEL_PERCENT = 10326;
constexpr int IDC_SEARCH_NOTE = 1113;
constexpr int IDC_SEARCH_OR = 1066;
constexpr int IDC_SEARCH_AND = 1067;
// The labels have ids of their own because the sheet finds controls by id when it shows, hides or
// disables them.
constexpr int IDC_SEARCH_LABEL_WORDS = 10380;
constexpr int IDC_SEARCH_LABEL_TARGETS = 10381;
// File page
constexpr int IDC_SEARCH_FOLDER_BUTTON = 10332;
constexpr int IDC_SEARCH_DESKTOP = 10333;
constexpr int IDC_SEARCH_SUBFOLDERS = 10334;
// This and the next three ids are bound as the range 10335 to 10338; keep them together, with this
// one lowest and IDC_SEARCH_LISTED highest.
constexpr int IDC_SEARCH_ALL_FILES = 10335;
constexpr int IDC_SEARCH_IMAGES = 10336;
constexpr int IDC_SEARCH_NOT_IMAGES = 10337;
constexpr int IDC_SEARCH_LISTED = 10338;
constexpr int IDC_SEARCH_EXTENSIONS = 10339;
constexpr int IDC_SEARCH_EXT_BROWSE = 10340;
constexpr int IDC_SEARCH_FOLDER = 10341;
constexpr int IDC_SEARCH_BY_COLOUR = 10342;
constexpr int IDC_SEARCH_COLOUR_BUTTON = 10343;
constexpr int IDC_SEARCH_SWATCH = 10344;
constexpr int IDC_SEARCH_LABEL_DESKTOP = 10382;
constexpr int IDC_SEARCH_LABEL_FILES = 10383;
// Date page
constexpr int IDC_SEARCH_PERIOD = 10355;
constexpr int IDC_SEARCH_START_Y = 10356;
constexpr int IDC_SEARCH_START_M = 10357;
constexpr int IDC_SEARCH_START_D = 10358;
constexpr int IDC_SEARCH_END_Y = 10359;
constexpr int IDC_SEARCH_END_M = 10360;
constexpr int IDC_SEARCH_END_D = 10361;
constexpr int IDC_SEARCH_DATE_ON = 10362;
constexpr int IDC_SEARCH_RELATION = 10363;
// Bound as a range with the next id. 1066 and 1067 belong to the OR and AND buttons, so the range
// cannot grow upwards.
constexpr int IDC_SEARCH_ISSUE_DATE = 1064;
constexpr int IDC_SEARCH_REFERENCE_DATE = 1065;
constexpr int IDC_SEARCH_LABEL_PERIOD = 10384;
constexpr int IDC_SEARCH_LABEL_START = 10385;
constexpr int IDC_SEARCH_LABEL_END = 10386;
// Folder choice
constexpr int IDC_SEARCH_FOLDER_LIST = 10371;
// Keyword dialog
constexpr int IDC_KEYWORD_WEB = 611;
constexpr int IDC_KEYWORD_ALL = 612;
constexpr int IDC_KEYWORD_NONE = 613;
constexpr int IDC_KEYWORD_LIST = 614;
constexpr int IDC_KEYWORD_EXTRA = 615;
constexpr int IDC_KEYWORD_SEARCH = 616;
constexpr int IDC_KEYWORD_LABEL_LIST = 617;
constexpr int IDC_KEYWORD_LABEL_EXTRA = 618;
constexpr int IDC_KEYWORD_NOTE1 = 619;
constexpr int IDC_KEYWORD_NOTE2 = 621;

// Each call returns the same object.
const platform::ui::res::Module& SearchResources();

}  // namespace searchres
