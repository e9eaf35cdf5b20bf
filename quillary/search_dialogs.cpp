#include "quillary/search_dialogs.h"

#include <utility>

#include "foldertree/dlg_folder_select.h"
#include "output/ui/search_sheet.h"
#include "prefs/ext_list.h"

void InstallSearchSheetDialogs() {
  SearchSheetDialogs dialogs;
  dialogs.chooseExtensions = [](wxWindow* parent, std::string& listText) {
    CDlgExtensionList dialog(parent, "検索する文書の拡張子", ExtensionListKind::Search, listText);
    if (dialog.ShowModal() != wxID_OK) return false;
    listText = dialog.ListText();
    return true;
  };
  dialogs.chooseFolder = [](wxWindow* parent, LONG kind, LONG number, std::string& path) {
    CDlgFolderSelect dialog(parent, kind, number);
    if (dialog.ShowModal() != wxID_OK) return false;
    path = dialog.ResultPath();
    return true;
  };
  SetSearchSheetDialogs(std::move(dialogs));
}
