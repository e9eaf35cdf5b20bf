// Ids of the OCR windows: the OCR dialog, its parameter dialogs, the
// viewer's region OCR, resolution and rotation dialogs and the OCR
// preference page. The tables are in ocr.cpp.
#pragma once

namespace resources::ocr {

// The OCR dialog.
constexpr unsigned IDD_OCR = 10200;
constexpr int IDC_OCR_RECOGNIZE = 10201;
constexpr int IDC_OCR_DELETE_RESULT = 10202;
constexpr int IDC_OCR_RECOGNIZE_ALL = 10203;
constexpr int IDC_OCR_SETTINGS = 10204;
constexpr int IDC_OCR_RESULT = 10206;
constexpr int IDC_OCR_PAGE = 10207;
constexpr int IDC_OCR_SIZE = 10208;
constexpr int IDC_OCR_VIEW = 1001;

// The small window of title recognition.
constexpr unsigned IDD_OCR_RUNNING = 201;
constexpr int IDC_OCR_RUNNING_TEXT = 1039;

// The parameter dialog of the OCR dialog and the viewer's region OCR share
// these control ids.
constexpr unsigned IDD_OCR_PARAM_SET = 10220;
constexpr int IDC_OCR_LAYOUT = 10221;
constexpr int IDC_OCR_FORM_AUTO = 10222;      // group of 3: automatic, table, text
constexpr int IDC_OCR_CR_EVERY_LINE = 10225;  // group of 2: every line, per block
constexpr int IDC_OCR_CR_PER_BLOCK = 10226;
constexpr int IDC_OCR_BLANK_NONE = 10227;  // group of 2: none, output
constexpr int IDC_OCR_BLANK_OUTPUT = 10228;
constexpr int IDC_OCR_CLASS_FIRST = 10229;  // six check boxes: hiragana .. symbols
constexpr int IDC_OCR_JAPANESE = 10235;     // group of 2: Japanese, English
constexpr int IDC_OCR_ENGLISH = 10236;
constexpr int IDC_OCR_FULL_WIDTH = 10237;  // group of 2: full-width, half-width
constexpr int IDC_OCR_HALF_WIDTH = 10238;

// The viewer's region OCR.
constexpr unsigned IDD_OCR_PARAM = 10470;
constexpr int IDC_OCR_TARGET_TEXT = 10472;  // group of 3: attached text, comment, title

// Resolution and rotation.
constexpr unsigned IDD_RESOLUTION = 10500;
constexpr int IDC_RESOLUTION_VALUE = 10501;
constexpr unsigned IDD_ROTATE = 10510;
constexpr int IDC_ROTATE_ANGLE = 10511;
constexpr int IDC_ROTATE_LEFT = 10514;  // group in this order: left, right, 180, any, deskew
constexpr int IDC_ROTATE_RIGHT = 10512;
constexpr int IDC_ROTATE_180 = 10513;
constexpr int IDC_ROTATE_ANY = 10515;
constexpr int IDC_ROTATE_DESKEW = 10516;

// The OCR preference page.
constexpr unsigned IDD_PREF_OCR = 10122;
constexpr int IDC_PREF_OCR_BASIC = 10140;
constexpr int IDC_PREF_OCR_SCRIPTORA = 10141;
constexpr int IDC_PREF_OCR_GLYPHRA = 10148;
constexpr int IDC_PREF_OCR_FAST = 10149;
constexpr int IDC_PREF_OCR_ACCURATE = 10150;
constexpr int IDC_PREF_OCR_JAPANESE = 10142;
constexpr int IDC_PREF_OCR_ENGLISH = 10143;
constexpr int IDC_PREF_OCR_LAST_LANGUAGE = 10144;
constexpr int IDC_PREF_OCR_FULL = 10145;
constexpr int IDC_PREF_OCR_HALF = 10146;
constexpr int IDC_PREF_OCR_LAST_WIDTH = 10147;

}  // namespace resources::ocr
