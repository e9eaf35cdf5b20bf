// CDlgFileOpProgress: the modeless progress dialog of file operations
// (duplicating, rotating, exporting, copying, moving, linking documents):
// an operation line, a file line, a counter line and Cancel. The file-copy
// progress callbacks report through it.
#pragma once

#include <string>

#include "dialogs/progress_base.h"

// Operations for SetOperation.
enum FileOperationCode {
  FILEOP_DUPLICATE = 1,  // 複製
  FILEOP_ROTATE = 2,     // 回転
  FILEOP_COPY = 3,       // コピー
  FILEOP_MOVE = 4,       // 移動
  FILEOP_EXPORT = 5,     // エクスポート
  FILEOP_HISTORY = 6,    // 検索履歴に追加
  FILEOP_SHORTCUT = 7,   // ショートカット作成
};

class CDlgFileOpProgress : public CProgressDialogBase {
 public:
  CDlgFileOpProgress();

  // Caption and operation line of the operation; another code changes
  // nothing.
  void SetOperation(int operation);
  // The file name line and the counter line, formatted by the caller; an
  // empty text clears its line.
  void SetFileText(const std::string& fileLine, const std::string& counterLine);
};
