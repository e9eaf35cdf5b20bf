// CDlgOcr: recognises the page images of the selected documents one by one
// or all at once with the basic engine, lets the user read and correct
// each result (a document's stored text is its page's first result), and
// writes the new results as text files (the page's path followed by ".TXT")
// when it ends with "終了" (IDOK). "キャンセル" writes
// none. "全頁認識" recognises the pages side by side on the recognition
// threads and shows each page as its turn comes; the window stays live, and
// "キャンセル" stops the run after the page in hand; the pages done keep
// their results.
#pragma once

#include <string>
#include <vector>

#include "output/ocr_pages.h"
#include "output/ocr_session.h"
#include "platform/ui/dialog.h"

class COcrPageView;

class CDlgOcr : public CDialog {
 public:
  explicit CDlgOcr(wxWindow* parent = nullptr);

  // Inputs.
  std::vector<std::string> m_paths;     // page images (Windows paths)
  std::vector<std::string> m_names;     // the documents' file names, as listed; empty: the paths'
  std::vector<unsigned> m_resolutions;  // dpi, one per page
  // The texts the documents already have, one per page (empty: none). A
  // page with one starts recognised with that text as its result, and is
  // written at "終了" only when its result has changed.
  std::vector<std::string> m_storedTexts;
  int m_halfWidth = 2;  // 0 full-width, 1 half-width, 2 the last used
  int m_accurate = 1;   // recognition mode
  int m_language = 2;   // 0 Japanese, 1 English, 2 the last used

  // The results, one per page (kept while the dialog lives).
  const std::vector<std::string>& Results() const { return m_results; }
  bool IsRecognised(int page) const;
  int CurrentPage() const { return m_page; }
  int ZoomIndex() const { return m_zoom; }

  // The display reduction index (0 to 4: 1, 2, 4, 8, 16) that fits an image
  // `imageWidth` wide into a view `viewWidth` wide.
  static int ZoomIndexFor(int imageWidth, int viewWidth);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void ShowPage(int page);
  void UpdateResultPane();
  void StoreEditText();
  // "認識": false when recognition failed.
  bool RecognizePage(int page);
  // Takes a page's recognition; false when it failed (a page too large is
  // told to the user).
  bool TakeResult(int page, OcrPageOutcome outcome, const std::string& text);
  // The name a page is listed under.
  std::string PageName(int page) const;
  // The document's stored text of a page; empty when it has none.
  const std::string& StoredText(int page) const;
  // A result of a page that "終了" writes: recognised here or changed by
  // the user, not the stored text as it was.
  bool HasNewResult(int page) const;
  void SetPageEntry(int page, bool recognised);
  void EnableCommands(bool enable);
  void WriteParams();
  OcrParams Params() const;

  void OnPageChange(wxCommandEvent& event);
  void OnSizeChange(wxCommandEvent& event);
  void OnRecognize(wxCommandEvent& event);
  void OnRecognizeAll(wxCommandEvent& event);
  void OnDeleteResult(wxCommandEvent& event);
  void OnSettings(wxCommandEvent& event);

  OcrParams m_params;
  std::vector<std::string> m_results;
  std::vector<bool> m_recognised;
  std::vector<bool> m_storedShown;  // the page's result is still its stored text
  int m_page = -1;
  int m_zoom = 0;
  bool m_batchRunning = false;
  bool m_stopBatch = false;
  COcrPageView* m_view = nullptr;
};
