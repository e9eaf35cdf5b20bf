/*
 * Drives the keyword search from the selected documents to the search command: text is gathered,
 * keywords are extracted, the dialog lets the user choose, and the chosen words go to
 * host.startSearch. AppBusy is set at the start, so every return has to pass through finish.
 */
#include "output/ui/keyword_command.h"

#include <wx/app.h>

#include "app/app_globals.h"
#include "output/keyword_extract.h"
#include "output/keyword_gather.h"
#include "output/ui/keyword_dlg.h"
#include "platform/morph/morph.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "store/filing_store.h"

std::string KeywordsToSearchWords(std::string text) {
  for (char& c : text)
    if (c == ' ') c = ',';
  return text;
}

bool RunKeywordSearch(const std::vector<const ThumbItem*>& selected,
                      const KeywordSearchHost& host) {
  AppBusy = 1;
  // AppBusy is cleared here only when the host has no processImportQueue; otherwise that callback
  // is run instead.
  auto finish = [&host](bool result) {
    if (host.processImportQueue)
      host.processImportQueue();
    else
      AppBusy = 0;
    return result;
  };
  wxWindow* owner = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  auto tell = [owner](const char* text) {
    MessageBox(platform::ui::GetHwnd(owner), text, "キーワード検索", MB_OK | MB_ICONINFORMATION);
  };
  const std::string text = GatherSelectedDocumentText(TheFilingStore(), selected);
  if (text.empty()) {
    tell("テキストが検出できませんでした。");
    return finish(true);
  }
  if (!platform::morph::IsAnalyzerAvailable()) return finish(false);
  const std::vector<std::string> keywords = ExtractKeywords(text);
  if (keywords.empty()) {
    tell("テキストに日本語文字が含まれていません。\nキーワード検索は日本語文字のみ有効です。");
    return finish(true);
  }
  CDlgKeywordSearch dialog(owner);
  dialog.m_keywords = keywords;
  dialog.m_engine = host.engine;
  // Cancelling, or an empty query, starts no search but still returns true; false is kept for a
  // missing analyzer.
  if (dialog.DoModal() == IDOK && !dialog.m_result.empty() && host.startSearch)
    host.startSearch(KeywordsToSearchWords(dialog.m_result));
  return finish(true);
}
