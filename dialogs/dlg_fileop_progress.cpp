/*
 * Shows what a file operation is doing: SetOperation picks caption and operation line from a table
 * by code, and SetFileText puts the caller's two lines up as given.
 */
#include "dialogs/dlg_fileop_progress.h"

#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

namespace {

struct Operation {
  const char* caption;
  const char* line;
};

// The order follows FileOperationCode, which starts at 1: FILEOP_EXPORT, 5, reads entry 4.
constexpr Operation kOperations[] = {
    {"複製", "データの複製中..."},
    {"回転", "画像の回転中..."},
    {"コピー", "データのコピー中..."},
    {"移動", "データの移動中..."},
    {"エクスポート", "データのエクスポート中..."},
    {"追加", "検索履歴に追加中..."},
    {"ショートカット作成", "ショートカットを作成中..."},
};

}  // namespace

CDlgFileOpProgress::CDlgFileOpProgress() : CProgressDialogBase(IDD_FILEOP_PROGRESS, true) {}

void CDlgFileOpProgress::SetOperation(int operation) {
  // The upper bound has to match the number of entries in kOperations.
  if (operation < 1 || operation > 7) return;
  const Operation& op = kOperations[operation - 1];
  SetTitle(platform::ui::ToWx(op.caption));
  SetDlgItemText(IDC_FILEOP_OPERATION, op.line);
}

void CDlgFileOpProgress::SetFileText(const std::string& fileLine, const std::string& counterLine) {
  SetDlgItemText(IDC_FILEOP_FILE, fileLine.c_str());
  SetDlgItemText(IDC_FILEOP_COUNTER, counterLine.c_str());
}
