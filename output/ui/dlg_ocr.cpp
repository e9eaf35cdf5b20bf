/*
 * Shows page images, runs text recognition on them and keeps an editable result for each page
 * until the dialog ends. The per-page vectors share the index of m_paths, and m_page says whose
 * text the edit box holds. Typed text therefore has to go back into m_results through
 * StoreEditText before the page changes, a recognition starts or the dialog closes with OK.
 * Recognition pumps window messages while it waits, so handlers can run in the middle of it;
 * EnableCommands and the two batch flags govern what they may do. OnOK writes the results that
 * count as new.
 */
#include "output/ui/dlg_ocr.h"

#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>

#include "common/sjis_scan.h"
#include "output/ocr_pages.h"
#include "output/ui/dlg_ocr_param_set.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/pixels.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/ocr_ids.h"

using namespace resources::ocr;

namespace {

constexpr const char* kUnprocessed = "<未処理> ";
constexpr const char* kProcessed = "<処理済> ";
constexpr const char* kNoTextFound = "このページからはテキストが検出できませんでした。";

// A page image reduced for the screen.
wxBitmap ScreenBitmap(const platform::imaging::CImage& page, int reduction) {
  if (page.Empty()) return wxBitmap();
  // Works on a copy, so the caller's page keeps its full size for the next reduction.
  platform::imaging::CImage grey(page);
  platform::imaging::ToGreyscale(grey);
  // A narrow image would reach 0: 10 / 16 gives 0, which max lifts to 1.
  const int width = std::max(1, grey.Width() / reduction);
  const int height = std::max(1, grey.Height() / reduction);
  if (reduction > 1) platform::imaging::Resize(grey, width, height, 2);
  platform::imaging::ToGreyscale(grey);
  wxImage image(grey.Width(), grey.Height());
  if (platform::imaging::CopyToRgb(grey, image.GetData(), image.GetWidth(), image.GetHeight(),
                                   image.GetWidth() * 3) != platform::imaging::kOk)
    return wxBitmap();
  return wxBitmap(image);
}

}  // namespace

// The page view: the page image at the chosen reduction, scrolled.
class COcrPageView : public wxScrolledWindow {
 public:
  explicit COcrPageView(wxWindow* parent)
      : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxHSCROLL | wxVSCROLL | wxBORDER_SUNKEN) {
    // wxAutoBufferedPaintDC in OnPaint needs this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &COcrPageView::OnPaint, this);
  }
  // Loads the page (Windows path); false when it cannot be read.
  bool Load(const std::string& path) {
    // Load changes the page alone; the bitmap on screen stays the old one until SetReduction is
    // called. A failed load leaves an empty page, so the previous image cannot linger.
    m_page = platform::imaging::CImage();
    std::string posix;
    const bool loaded = platform::fs::ToPosixPath(path, posix) &&
                        platform::imaging::LoadFile(posix, 0, 1, m_page) == 0;
    if (!loaded) m_page = platform::imaging::CImage();
    return loaded;
  }
  int ImageWidth() const { return m_page.Width(); }
  void SetReduction(int reduction) {
    m_bitmap = ScreenBitmap(m_page, reduction);
    SetScrollRate(16, 16);
    SetVirtualSize(m_bitmap.IsOk() ? m_bitmap.GetSize() : wxSize(1, 1));
    Scroll(0, 0);
    Refresh();
  }

 private:
  void OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    DoPrepareDC(dc);
    dc.SetBackground(*wxLIGHT_GREY_BRUSH);
    dc.Clear();
    if (m_bitmap.IsOk()) dc.DrawBitmap(m_bitmap, 0, 0);
  }

  platform::imaging::CImage m_page;
  wxBitmap m_bitmap;
};

CDlgOcr::CDlgOcr(wxWindow* parent) : CDialog(IDD_OCR, parent) {}

// Takes the smallest reduction that fits. An image 2480 wide in a view of 816 is tried as 2480,
// 1240, then 620, so the index is 2; index 4 is returned even when 1/16 is still too wide.
int CDlgOcr::ZoomIndexFor(int imageWidth, int viewWidth) {
  for (int zoom = 0; zoom < 4; ++zoom)
    if (imageWidth / (1 << zoom) <= viewWidth) return zoom;
  return 4;
}

// Also guards the vector access for other methods: m_page is -1 until a page is shown, and that
// gives false.
bool CDlgOcr::IsRecognised(int page) const {
  return page >= 0 && page < static_cast<int>(m_recognised.size()) && m_recognised[page];
}

OcrParams CDlgOcr::Params() const { return m_params; }

const std::string& CDlgOcr::StoredText(int page) const {
  static const std::string none;
  return page >= 0 && page < static_cast<int>(m_storedTexts.size()) ? m_storedTexts[page] : none;
}

// IsRecognised comes first because it proves the index good for the vectors after it. A stored
// text left untouched gives false, and so does a deleted result.
bool CDlgOcr::HasNewResult(int page) const {
  return IsRecognised(page) && !m_results[page].empty() &&
         !(m_storedShown[page] && !StoredText(page).empty());
}

std::string CDlgOcr::PageName(int page) const {
  if (page < static_cast<int>(m_names.size()) && !m_names[page].empty()) return m_names[page];
  return common::FileNameOfPath(m_paths[page]);
}

BOOL CDlgOcr::OnInitDialog() {
  CDialog::OnInitDialog();
  CProfile* profile = TheOcrSession().Hooks().profile ? TheOcrSession().Hooks().profile() : nullptr;
  m_params = ReadOcrParams(profile);
  if (m_language != 2) m_params.language = m_language == 1 ? 1 : 0;
  if (m_halfWidth != 2) m_params.halfWidth = m_halfWidth == 1 ? 1 : 0;

  m_view = new COcrPageView(this);
  ReplaceDlgItem(IDC_OCR_VIEW, m_view);
  if (auto* sizes = dynamic_cast<wxChoice*>(GetDlgItem(IDC_OCR_SIZE))) {
    // The order is the zoom index: entry n stands for a reduction of 1 << n, which ShowPage and
    // OnSizeChange rely on.
    for (const char* size : {"1/1", "1/2", "1/4", "1/8", "1/16"}) sizes->Append(size);
    sizes->SetSelection(0);
  }
  const int count = static_cast<int>(m_paths.size());
  m_results.assign(count, std::string());
  m_recognised.assign(count, false);
  if (auto* pages = dynamic_cast<wxChoice*>(GetDlgItem(IDC_OCR_PAGE))) {
    for (int page = 0; page < count; ++page) {
      pages->Append(wxString());
      // A document whose text is stored (by the import's recognition, say)
      // has been read already: its page shows that text.
      m_results[page] = StoredText(page);
      SetPageEntry(page, !m_results[page].empty());
    }
  }
  m_storedShown.assign(count, true);
  // What the user types makes the shown page's result a new one.
  Bind(
      wxEVT_TEXT,
      [this](wxCommandEvent&) {
        if (IsRecognised(m_page)) m_storedShown[m_page] = false;
      },
      IDC_OCR_RESULT);
  Bind(wxEVT_CHOICE, &CDlgOcr::OnPageChange, this, IDC_OCR_PAGE);
  Bind(wxEVT_CHOICE, &CDlgOcr::OnSizeChange, this, IDC_OCR_SIZE);
  Bind(wxEVT_BUTTON, &CDlgOcr::OnRecognize, this, IDC_OCR_RECOGNIZE);
  Bind(wxEVT_BUTTON, &CDlgOcr::OnRecognizeAll, this, IDC_OCR_RECOGNIZE_ALL);
  Bind(wxEVT_BUTTON, &CDlgOcr::OnDeleteResult, this, IDC_OCR_DELETE_RESULT);
  Bind(wxEVT_BUTTON, &CDlgOcr::OnSettings, this, IDC_OCR_SETTINGS);
  if (count > 0) ShowPage(0);
  UpdateResultPane();
  if (wxWindow* recognize = GetDlgItem(IDC_OCR_RECOGNIZE)) recognize->SetFocus();
  return FALSE;
}

// Setting m_page redirects StoreEditText, so typed text must be stored before this call. The size
// chosen for the previous page is not kept: the zoom is fitted anew.
void CDlgOcr::ShowPage(int page) {
  m_page = page;
  if (auto* pages = dynamic_cast<wxChoice*>(GetDlgItem(IDC_OCR_PAGE))) pages->SetSelection(page);
  m_view->Load(m_paths[page]);
  // The 16 added lets a slightly wider image count as fitting: with a view of 800, 1632 / 2 = 816
  // still gives index 1.
  m_zoom = ZoomIndexFor(m_view->ImageWidth(), m_view->GetClientSize().GetWidth() + 16);
  if (auto* sizes = dynamic_cast<wxChoice*>(GetDlgItem(IDC_OCR_SIZE))) sizes->SetSelection(m_zoom);
  m_view->SetReduction(1 << m_zoom);
}

void CDlgOcr::UpdateResultPane() {
  auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(IDC_OCR_RESULT));
  const bool recognised = IsRecognised(m_page);
  if (edit) {
    // ChangeValue sends no wxEVT_TEXT, so filling the box does not mark a stored text as edited.
    edit->ChangeValue(recognised ? platform::ui::ToWx(m_results[m_page]) : wxString());
    edit->Enable(recognised);
  }
  if (wxWindow* remove = GetDlgItem(IDC_OCR_DELETE_RESULT)) remove->Enable(recognised);
}

void CDlgOcr::StoreEditText() {
  if (!IsRecognised(m_page)) return;
  m_results[m_page] = GetDlgItemText(IDC_OCR_RESULT);
}

// Keeps the flag and the prefix in the page list in step, so m_recognised should be changed
// through here. The list entry must exist already.
void CDlgOcr::SetPageEntry(int page, bool recognised) {
  m_recognised[page] = recognised;
  if (auto* pages = dynamic_cast<wxChoice*>(GetDlgItem(IDC_OCR_PAGE)))
    pages->SetString(page,
                     platform::ui::ToWx((recognised ? kProcessed : kUnprocessed) + PageName(page)));
}

// For a run of all pages m_batchRunning must be set before this is called with false, or the
// cancel button would be disabled too, as it is for a single page.
void CDlgOcr::EnableCommands(bool enable) {
  for (int id : {IDC_OCR_PAGE, IDC_OCR_SIZE, IDC_OCR_RECOGNIZE, IDC_OCR_RECOGNIZE_ALL,
                 IDC_OCR_SETTINGS, static_cast<int>(IDOK)})
    if (wxWindow* window = GetDlgItem(id)) window->Enable(enable);
  // "キャンセル" stays usable during a run of all pages: it stops the run.
  if (wxWindow* cancel = GetDlgItem(IDCANCEL)) cancel->Enable(enable || m_batchRunning);
}

bool CDlgOcr::RecognizePage(int page) {
  // Declining the overwrite returns true, as it is no failure.
  if (IsRecognised(page) &&
      MessageBox(GetSafeHwnd(), "すでに認識結果が存在します。\n上書きしますか。", "OCR",
                 MB_YESNO) != IDYES)
    return true;
  // Recognised on a recognition thread while the window stays painted.
  COcrPageFiles run(m_paths, m_resolutions, m_params, [] { platform::ui::PumpWaitingMessages(); });
  run.Start(page);
  std::string text;
  const OcrPageOutcome outcome = run.Take(page, text);
  const bool taken = TakeResult(page, outcome, text);
  // A page read without any text keeps what it had; the user is told why.
  if (outcome == kOcrPageRead && text.empty())
    MessageBox(GetSafeHwnd(), kNoTextFound, "OCR", MB_OK | MB_ICONINFORMATION);
  return taken;
}

// An empty text from a page that was read counts as success but leaves the old result and its
// flag. Failures other than a too large page are not reported to the user here.
bool CDlgOcr::TakeResult(int page, OcrPageOutcome outcome, const std::string& text) {
  if (outcome == kOcrPageTooLarge) {
    MessageBox(GetSafeHwnd(), kOcrPageTooLargeMessage, "OCR", MB_OK);
    return false;
  }
  if (outcome != kOcrPageRead) return false;
  if (!text.empty()) {
    m_results[page] = text;
    m_storedShown[page] = false;
    SetPageEntry(page, true);
  }
  return true;
}

void CDlgOcr::OnPageChange(wxCommandEvent&) {
  // Must come before ShowPage, while m_page still names the page whose text is in the box.
  StoreEditText();
  auto* pages = dynamic_cast<wxChoice*>(GetDlgItem(IDC_OCR_PAGE));
  const int selected = pages ? pages->GetSelection() : -1;
  if (selected >= 0 && selected != m_page) ShowPage(selected);
  UpdateResultPane();
}

void CDlgOcr::OnSizeChange(wxCommandEvent&) {
  auto* sizes = dynamic_cast<wxChoice*>(GetDlgItem(IDC_OCR_SIZE));
  const int zoom = sizes ? sizes->GetSelection() : m_zoom;
  if (zoom < 0 || zoom == m_zoom) return;
  m_zoom = zoom;
  m_view->SetReduction(1 << m_zoom);
}

void CDlgOcr::OnRecognize(wxCommandEvent&) {
  if (m_page < 0) return;
  // UpdateResultPane refills the box from m_results at the end, so without this step typed text
  // would be lost after a declined overwrite.
  StoreEditText();
  EnableCommands(false);
  wxBusyCursor busy;
  RecognizePage(m_page);
  EnableCommands(true);
  Raise();
  UpdateResultPane();
}

void CDlgOcr::OnRecognizeAll(wxCommandEvent&) {
  if (m_paths.empty()) return;
  StoreEditText();
  m_batchRunning = true;
  m_stopBatch = false;
  EnableCommands(false);
  SetDlgItemText(IDC_OCR_RESULT, "");
  const int count = static_cast<int>(m_paths.size());
  // While pages are awaited the window is painted and a click on
  // "キャンセル" is seen.
  bool stopped = false;
  {
    COcrPageFiles run(m_paths, m_resolutions, m_params,
                      [] { platform::ui::PumpWaitingMessages(); });
    // Pages that have a result are recognised again only when the user says
    // so at their turn; the others start at once.
    for (int page = 0; page < count; ++page)
      if (!IsRecognised(page)) run.Start(page);
    for (int page = 0; page < count; ++page) {
      ShowPage(page);
      // The page shown and a click on "キャンセル" are seen between pages.
      platform::ui::PumpWaitingMessages();
      if (m_stopBatch) {
        stopped = true;
        break;
      }
      if (IsRecognised(page)) {
        UpdateResultPane();
        const int answer = MessageBox(
            GetSafeHwnd(), "すでに認識結果が存在します。\n上書きしますか。", "OCR", MB_YESNOCANCEL);
        if (answer == IDCANCEL) {
          stopped = true;
          break;
        }
        if (answer != IDYES) {
          if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(IDC_OCR_RESULT))) {
            edit->ChangeValue(wxString());
            edit->Enable(false);
          }
          continue;
        }
        run.Start(page, true);
      }
      std::string text;
      const OcrPageOutcome outcome = run.Take(page, text);
      // TakeResult runs before m_stopBatch is tested, so a page read while the user was cancelling
      // keeps its result. A failed page ends the run as well.
      if (!TakeResult(page, outcome, text) || m_stopBatch) {
        stopped = true;
        break;
      }
    }
    // Pages still in work end here, before the commands are given back.
  }
  m_batchRunning = false;
  // A stopped run stays on the page where it ended; a complete one goes back to the first.
  if (!stopped) ShowPage(0);
  EnableCommands(true);
  UpdateResultPane();
}

void CDlgOcr::OnDeleteResult(wxCommandEvent&) {
  if (IsRecognised(m_page)) {
    // Clears the result in memory. With the flag false, HasNewResult skips the page, so OnOK
    // writes nothing for it.
    m_results[m_page].clear();
    SetPageEntry(m_page, false);
  }
  UpdateResultPane();
  if (wxWindow* ok = GetDlgItem(IDOK)) ok->SetFocus();
}

void CDlgOcr::OnSettings(wxCommandEvent&) {
  CDlgOcrParamSet dialog(this);
  // Both lists are positional and must follow the member order of the structure they fill. New
  // settings serve later recognitions and leave existing results alone.
  dialog.m_block = {m_params.language,     m_params.form,      m_params.layout,   m_params.charAttr,
                    m_params.insertCrMode, m_params.blankMode, m_params.halfWidth};
  if (dialog.DoModal() != IDOK) return;
  const OcrParamControlValues& b = dialog.m_block;
  m_params = {b.language, b.form, b.layout, b.charAttr, b.insertCrMode, b.blankMode, b.halfWidth};
}

void CDlgOcr::WriteParams() {
  CProfile* profile = TheOcrSession().Hooks().profile ? TheOcrSession().Hooks().profile() : nullptr;
  WriteOcrParams(profile, m_params);
}

void CDlgOcr::OnOK() {
  // Text still in the edit box has to reach m_results before the loop reads it.
  StoreEditText();
  for (std::size_t page = 0; page < m_paths.size(); ++page)
    if (HasNewResult(static_cast<int>(page))) WriteOcrTextFile(m_paths[page], m_results[page]);
  WriteParams();
  EndDialog(IDOK);
}

void CDlgOcr::OnCancel() {
  // During a run the dialog must stay open, because OnRecognizeAll is still on the call stack; it
  // sees the flag and ends its loop.
  if (m_batchRunning) {
    m_stopBatch = true;
    return;
  }
  // Settings are saved on a cancel too, though no result is written.
  WriteParams();
  EndDialog(IDCANCEL);
}
