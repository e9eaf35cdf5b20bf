// The recognition parameter controls that the OCR dialog's parameter dialog
// and the viewer's region OCR dialog share: character classes, language,
// area kind, layout, line breaks, blanks and output width.
#pragma once

class CDialog;

struct OcrParamControlValues {
  int language = 0;      // 0 Japanese, 1 English
  int form = 0;          // 0 automatic, 1 table, 2 text
  int layout = 0;        // index of the layout list
  int charAttr = 63;     // bits 1 hiragana .. 32 symbols
  int insertCrMode = 0;  // 0 every line, 1 per block
  int blankMode = 0;     // 0 none, 1 output
  int halfWidth = 0;     // 0 full-width, 1 half-width
};

// Puts the values into the controls; with `zeroTicksAll` a character class
// value of 0 ticks all six boxes.
void PutOcrParamControls(CDialog& dialog, const OcrParamControlValues& values, bool zeroTicksAll);
// Reads the controls back; the character classes are the ticked boxes.
OcrParamControlValues ReadOcrParamControls(CDialog& dialog);
// Refills the layout list for the language (the selection kept when it
// still exists) and enables what the language and line-break mode allow.
void UpdateOcrParamStates(CDialog& dialog);

// The message when Japanese is to be read with no character class.
constexpr const char* kNoCharClassMessage = "認識字種が一つも設定されていません。";
constexpr const char* kNoCharClassCaption = "OCRダイアログ";

// The ids whose clicks change the option states: line breaks and language.
constexpr int kOcrOptionIds[] = {10225, 10226, 10235, 10236};
