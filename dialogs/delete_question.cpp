/*
 * Words the delete question and turns the answer into a bool; text and caption both depend on
 * whether exactly one item is given.
 */
#include "dialogs/delete_question.h"

#include <string>

#include "common/sjis_scan.h"
#include "platform/ui/message_box.h"

std::string DeleteQuestionText(const std::vector<std::string>& items, bool forGood) {
  const char* const what = forGood ? "を完全に削除しますか？" : "をごみ箱に移動しますか？";
  if (items.size() == 1) return "'" + common::FileNameOfPath(items[0]) + "' " + what;
  // An empty list also comes here and is asked about as 0 items.
  return "これらの " + std::to_string(items.size()) + " 個の項目" + what;
}

bool AskDeleteFiles(const std::vector<std::string>& items, bool forGood) {
  const std::string text = DeleteQuestionText(items, forGood);
  const char* const caption = items.size() == 1 ? "ファイルの削除" : "複数ファイルの削除";
  const UINT icon = forGood ? MB_ICONWARNING : MB_ICONQUESTION;
  return MessageBox(nullptr, text.c_str(), caption, MB_YESNO | icon) == IDYES;
}
