/*
 * Implements the windows and the application object that the user interface tests drive. A command
 * goes to the browser child first, then to the frame, then to the application object, and many
 * handlers append a short string to the frame's log, which the browser shares through a pointer,
 * so one list shows what ran and in what order. Menu states are not stored: update handlers derive
 * them from the frame's members or the command id. The settings dialog works on copies of those
 * members, while the progress dialog runs inside a loop of the frame and pumps messages from its
 * own calls. Message ids must be registered before a ping can be sent or recognised.
 */
#include "tests/platform/ui/demo/demo_windows.h"

#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/thread.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/ipc/ipc.h"
#include "platform/ui/font.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/resource.h"
#include "platform/ui/wx_text.h"
#include "resources/demo/demo.h"

using namespace resources::demo;
using platform::ui::GetHwnd;
using platform::ui::ToWx;

// Zero means not registered yet. The number is known only at run time, and processes agree on it
// by registering the same string.
UINT g_demoPingMessage = 0;

void RegisterDemoMessages() {
  if (!g_demoPingMessage) g_demoPingMessage = RegisterWindowMessage("QuillaryDemoPing");
}

// ---------------------------------------------------------------------------
// View

wxBEGIN_EVENT_TABLE(CDemoView, wxWindow) EVT_PAINT(CDemoView::OnPaint)
    EVT_LEFT_DOWN(CDemoView::OnLeftDown) EVT_MOTION(CDemoView::OnMouseMove)
        EVT_LEFT_UP(CDemoView::OnLeftUp) ON_MESSAGE(WM_CAPTURECHANGED, CDemoView::OnCaptureChanged)
            wxEND_EVENT_TABLE()

                CDemoView::CDemoView(wxWindow* parent)
    : wxWindow(parent, 2003) {
  platform::ui::EnableDoubleBuffering(this);
}

// Paints from back to front: background, card, title, and last the rubber band's frames, which
// would otherwise be covered by the fills.
void CDemoView::OnPaint(wxPaintEvent&) {
  using namespace platform::ui;
  // This DC expects a window whose background is painted entirely by its paint handler, so one of
  // the two fills below must cover the whole client area.
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const RECT all{0, 0, size.x, size.y};
  if (m_gradient) {
    FillGradientRect(dc, all, RGB(247, 247, 255), RGB(200, 210, 240), false);
  } else {
    FillSolidRect(dc, all, GetSysColor(COLOR_WINDOW));
  }
  // A heading in the program's face, a document card with a 3-D frame and
  // its title cut to the card's width at a character boundary.
  dc.SetFont(CreateFontByHeight(-17, "ＭＳ Ｐゴシック"));
  dc.SetTextForeground(ToWxColour(RGB(40, 40, 90)));
  dc.DrawText(ToWx("書類の一覧（サムネイル表示）"), 12, 10);
  const RECT card{12, 40, 212, 120};
  FillSolidRect(dc, card, RGB(255, 255, 255));
  Draw3dRect(dc, card, RGB(255, 255, 255), RGB(128, 128, 128));
  // The inner edge lies one pixel inside the outer one: the card 12,40,212,120 gives
  // 13,41,211,119.
  Draw3dRect(dc, RECT{card.left + 1, card.top + 1, card.right - 1, card.bottom - 1},
             RGB(223, 223, 223), RGB(64, 64, 64));
  dc.SetFont(CreatePointFont(90, "ＭＳ Ｐゴシック"));
  dc.SetTextForeground(ToWxColour(RGB(0, 0, 0)));
  const std::string title = "請求書_株式会社サンプル商事_２００６年度分.pdf";
  // The 16 pixels are the margins of 8 on the left and right, so the title gets 212 - 12 - 16 =
  // 184 pixels. The result is used as a byte count by substr, not as a number of characters.
  const int fit = GetTextFit(dc, title, card.right - card.left - 16);
  dc.DrawText(ToWx(title.substr(0, fit)), card.left + 8, card.top + 8);
  m_band.PaintFrames(dc);
}

// Starts a band as an empty rectangle at the pressed point. The capture keeps move and release
// events coming here when the pointer leaves the view.
void CDemoView::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  m_banding = true;
  m_anchor = event.GetPosition();
  m_current = RECT{m_anchor.x, m_anchor.y, m_anchor.x, m_anchor.y};
  SetCapture(GetHwnd(this));
}

void CDemoView::OnMouseMove(wxMouseEvent& event) {
  if (!m_banding) return;
  const wxPoint p = event.GetPosition();
  // Ordered corners, whichever way the mouse is dragged: anchor (50,60) and pointer (20,90) give
  // left 20, top 60, right 50, bottom 90.
  RECT next{std::min(m_anchor.x, p.x), std::min(m_anchor.y, p.y), std::max(m_anchor.x, p.x),
            std::max(m_anchor.y, p.y)};
  // Erase the band where it was, draw it where it is.
  m_band.XorRect(m_current);
  m_band.XorRect(next);
  // Must stay equal to the rectangle drawn last, because the next move or EndBand erases it by
  // drawing exactly the same one again.
  m_current = next;
}

// Does not end the band itself: giving up the capture leads to OnCaptureChanged and EndBand. The
// rectangle is saved before that, since EndBand empties m_current.
void CDemoView::OnLeftUp(wxMouseEvent&) {
  if (!m_banding) return;
  m_lastBand = m_current;
  ReleaseCapture();
}

// The common end of a drag, also when the capture is lost without a button release. In that case
// m_lastBand keeps the rectangle of the previous completed drag.
LRESULT CDemoView::OnCaptureChanged(WPARAM, LPARAM) {
  EndBand();
  return 0;
}

// The m_banding check makes a repeated call harmless; a second XOR of the same rectangle would
// draw the band again instead of erasing it.
void CDemoView::EndBand() {
  if (!m_banding) return;
  m_banding = false;
  m_band.XorRect(m_current);
  m_current = RECT{};
}

// ---------------------------------------------------------------------------
// Browser

wxBEGIN_EVENT_TABLE(CDemoBrowser, wxWindow) EVT_MENU(ID_EDIT_COPY, CDemoBrowser::OnCopy)
    EVT_MENU(ID_SELECT_ALL, CDemoBrowser::OnSelectAll)
        EVT_UPDATE_UI(ID_SELECT_ALL, CDemoBrowser::OnUpdateSelectAll) wxEND_EVENT_TABLE()

            CDemoBrowser::CDemoBrowser(wxWindow* parent, std::vector<std::string>* log)
    : wxWindow(parent, 59648), m_log(log) {
  m_view = new CDemoView(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_view, 1, wxEXPAND);
  SetSizer(sizer);
}

void CDemoBrowser::OnCopy(wxCommandEvent&) { m_log->push_back("browser:copy"); }

// The event is not skipped, so routing stops here and the frame's handler for the same id does not
// run.
void CDemoBrowser::OnSelectAll(wxCommandEvent&) { m_log->push_back("browser:select-all"); }

void CDemoBrowser::OnUpdateSelectAll(wxUpdateUIEvent& event) { event.Enable(true); }

// ---------------------------------------------------------------------------
// Frame

wxBEGIN_EVENT_TABLE(CDemoFrame, CFrameWnd) EVT_MENU(ID_FILE_NEW, CDemoFrame::OnFileNew) EVT_MENU(
    ID_SHOW_MESSAGE, CDemoFrame::OnShowMessage) EVT_MENU(ID_SETTINGS, CDemoFrame::OnSettings)
    EVT_MENU(ID_PROGRESS, CDemoFrame::OnProgress) EVT_MENU(ID_APP_EXIT, CDemoFrame::OnExit)
        EVT_MENU(ID_SELECT_ALL, CDemoFrame::OnSelectAll) EVT_MENU(ID_DELETE, CDemoFrame::OnDelete)
            EVT_UPDATE_UI(ID_DELETE, CDemoFrame::OnUpdateDelete) EVT_MENU(ID_LOCK,
                                                                          CDemoFrame::OnLock)
                EVT_UPDATE_UI(ID_LOCK, CDemoFrame::OnUpdateLock) EVT_MENU(ID_SWITCH_KEYS,
                                                                          CDemoFrame::OnSwitchKeys)
                    EVT_UPDATE_UI(ID_SWITCH_KEYS, CDemoFrame::OnUpdateSwitchKeys)
                        EVT_MENU(ID_GRADIENT,
                                 CDemoFrame::OnGradient) EVT_UPDATE_UI(ID_GRADIENT,
                                                                       CDemoFrame::OnUpdateGradient)
                            EVT_MENU_RANGE(ID_LAUNCH_FIRST, ID_LAUNCH_LAST, CDemoFrame::OnLaunch)
                                EVT_UPDATE_UI_RANGE(ID_LAUNCH_FIRST, ID_LAUNCH_LAST,
                                                    CDemoFrame::OnUpdateLaunch)
                                    EVT_MENU(ID_EDIT_KEYS_COPY, CDemoFrame::OnEditKeysCommand)
                                        EVT_MENU(ID_EDIT_KEYS_PASTE, CDemoFrame::OnEditKeysCommand)
                                            ON_MESSAGE(WM_DEMO_STARTUP, CDemoFrame::OnStartup)
                                                ON_MESSAGE(WM_DEMO_NOTE, CDemoFrame::OnNote)
                                                    ON_REGISTERED_MESSAGE(g_demoPingMessage,
                                                                          CDemoFrame::OnPing)
                                                        wxEND_EVENT_TABLE()

                                                            int CDemoFrame::OnCreate() {
  // Comes first so that the ping id is non-zero before a message can reach this window.
  RegisterDemoMessages();
  SetClientSize(640, 420);
  // The browser keeps the address of the frame's log, so entries of both windows land in one
  // sequence.
  m_browser = new CDemoBrowser(this, &m_log);
  SetCommandChild(m_browser);

  auto* toolbar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT, 59392);
  const wxBitmap strip = platform::ui::LoadBitmapResource(IDB_TOOLBAR);
  // The order must match the pictures in the strip: entry i uses the 16 by 16 cell at x = i * 16,
  // that is 0, 16 and 32.
  const int commands[] = {ID_FILE_NEW, ID_EDIT_COPY, ID_DELETE};
  for (int i = 0; i < 3; ++i) {
    wxBitmap image = strip.GetSubBitmap(wxRect(i * 16, 0, 16, 16));
    // Magenta pixels become transparent. The bitmap takes ownership of the mask, so it is not
    // deleted here.
    image.SetMask(new wxMask(image, wxColour(255, 0, 255)));
    toolbar->AddTool(commands[i], wxString(), image);
  }
  // Tools added before this call appear only once the bar is realized.
  toolbar->Realize();

  wxStatusBar* status = CreateStatusBar(2, wxSTB_DEFAULT_STYLE, 59393);
  // A negative width takes the remaining space, so pane 0 stretches and pane 1 stays 120 pixels
  // wide.
  const int widths[] = {-1, 120};
  status->SetStatusWidths(2, widths);
  std::string count = platform::ui::LoadResourceString(IDS_ITEM_COUNT);
  char text[64];
  // The resource string serves as the format and must contain exactly one int conversion: "%d
  // 個のデータ" becomes "3 個のデータ". Longer text is cut to 63 bytes and a terminator.
  std::snprintf(text, sizeof(text), count.c_str(), 3);
  SetStatusText(ToWx(text), 1);

  // Posted, not sent, so OnCreate returns before OnStartup runs; the status bar that OnStartup
  // writes to exists by then.
  PostMessage(GetSafeHwnd(), WM_DEMO_STARTUP, 0, 0);
  return 0;
}

void CDemoFrame::OnFileNew(wxCommandEvent&) { m_log.push_back("frame:new"); }

void CDemoFrame::OnShowMessage(wxCommandEvent&) {
  const int answer = AfxMessageBox("変更を保存しますか？", MB_YESNOCANCEL | MB_ICONQUESTION);
  // Logs the button's numeric id: No is IDNO, so the entry is "answer:7".
  m_log.push_back("answer:" + std::to_string(answer));
}

// The dialog edits copies, and only IDOK brings them back, so a cancelled run leaves the frame
// unchanged. A new setting has to be copied in both directions.
void CDemoFrame::OnSettings(wxCommandEvent&) {
  CDlgDemoSettings dlg(this);
  dlg.m_name = m_name;
  dlg.m_count = m_count;
  dlg.m_showGradient = m_showGradient;
  dlg.m_viewKind = m_viewKind;
  dlg.m_sort = m_sort;
  if (dlg.DoModal() != IDOK) return;
  m_name = dlg.m_name;
  m_count = dlg.m_count;
  m_showGradient = dlg.m_showGradient;
  m_viewKind = dlg.m_viewKind;
  m_sort = dlg.m_sort;
  m_browser->GetView()->m_gradient = m_showGradient != 0;
  m_browser->GetView()->Refresh();
}

// Simulates a long operation of 101 steps, about three seconds, on the UI thread. SetPos and
// IsCancelled pump messages, so other handlers can run in the middle of this loop.
void CDemoFrame::OnProgress(wxCommandEvent&) {
  CWaitCursor wait;
  CDlgDemoProgress progress;
  if (!progress.Create(this)) return;
  // Read after Create, which is what disables the frame; the tests look at the recorded value
  // later.
  m_ownerDisabledDuringProgress = !IsWindowEnabled(GetSafeHwnd());
  m_progressCancelled = false;
  m_progressReached = -1;
  for (int i = 0; i <= 100; ++i) {
    progress.SetPos(i);
    // Set before the cancel check, so a cancel noticed in step 40 leaves 40 here.
    m_progressReached = i;
    if (progress.IsCancelled()) {
      m_progressCancelled = true;
      break;
    }
    wxMilliSleep(30);  // the work of one step
  }
  progress.DestroyWindow();
}

void CDemoFrame::OnExit(wxCommandEvent&) { Close(); }

void CDemoFrame::OnSelectAll(wxCommandEvent&) { m_log.push_back("frame:select-all"); }

void CDemoFrame::OnDelete(wxCommandEvent&) { m_log.push_back("frame:delete"); }

// Derived from m_locked at each update, so OnLock only has to flip the member and the menu follows
// at the next update.
void CDemoFrame::OnUpdateDelete(wxUpdateUIEvent& event) { event.Enable(!m_locked); }

void CDemoFrame::OnLock(wxCommandEvent&) { m_locked = !m_locked; }

void CDemoFrame::OnUpdateLock(wxUpdateUIEvent& event) { event.Check(m_locked); }

void CDemoFrame::OnSwitchKeys(wxCommandEvent&) {
  m_editKeys = !m_editKeys;
  LoadAccelTable(m_editKeys ? IDR_EDITKEYS : IDR_MAINFRAME);
}

void CDemoFrame::OnUpdateSwitchKeys(wxUpdateUIEvent& event) { event.Check(m_editKeys); }

void CDemoFrame::OnGradient(wxCommandEvent&) {
  m_showGradient = !m_showGradient;
  // The view holds its own copy of the setting. Whoever changes m_showGradient must also set this
  // copy and refresh the view, as OnSettings does.
  m_browser->GetView()->m_gradient = m_showGradient != 0;
  m_browser->GetView()->Refresh();
}

void CDemoFrame::OnUpdateGradient(wxUpdateUIEvent& event) { event.Check(m_showGradient != 0); }

void CDemoFrame::OnLaunch(wxCommandEvent& event) {
  // Counts from zero: ID_LAUNCH_FIRST + 2 is logged as "launch:2".
  m_log.push_back("launch:" + std::to_string(event.GetId() - ID_LAUNCH_FIRST));
}

// Entries beyond the three configured ones are shown disabled; the first
// shows its entry number.
void CDemoFrame::OnUpdateLaunch(wxUpdateUIEvent& event) {
  const int n = event.GetId() - ID_LAUNCH_FIRST;
  event.Enable(n < 3);
  if (n == 0) event.SetText(ToWx("プリンター(&1)"));
}

void CDemoFrame::OnEditKeysCommand(wxCommandEvent& event) {
  m_log.push_back(event.GetId() == ID_EDIT_KEYS_COPY ? "keys:copy" : "keys:paste");
}

LRESULT CDemoFrame::OnStartup(WPARAM, LPARAM) {
  m_startupDone = true;
  m_log.push_back("startup");
  SetStatusText(ToWx("準備完了"), 0);
  // The cast gives null when there is no application object or it is of another class, as in tests
  // that create only the frame. Zero is a valid exit code, hence the comparison with >= 0.
  if (auto* app = dynamic_cast<CDemoApp*>(AfxGetApp()); app && app->m_quitAfterStartup >= 0) {
    PostQuitMessage(app->m_quitAfterStartup);
  }
  return 0;
}

LRESULT CDemoFrame::OnNote(WPARAM wParam, LPARAM) {
  m_log.push_back("note:" + std::to_string(wParam));
  return static_cast<LRESULT>(wParam);
}

// A sender gets its wParam plus one back, so 41 is answered with 42. The thread is recorded to
// show where the handler ran.
LRESULT CDemoFrame::OnPing(WPARAM wParam, LPARAM) {
  ++m_pings;
  m_pingOnUiThread = wxThread::IsMain();
  return static_cast<LRESULT>(wParam) + 1;
}

// ---------------------------------------------------------------------------
// Settings dialog

CDlgDemoSettings::CDlgDemoSettings(wxWindow* parent) : CDialog(IDD_SETTINGS, parent) {}

BOOL CDlgDemoSettings::OnInitDialog() {
  // The entries must be in the list before the base class moves the members into the controls,
  // because m_sort is selected by its index.
  auto* sort = dynamic_cast<wxChoice*>(GetDlgItem(IDC_SORT));
  if (sort) {
    for (const char* order : {"タイトル順", "発行日順", "参照日順"}) sort->Append(ToWx(order));
  }
  return CDialog::OnInitDialog();
}

// Serves both directions, members to controls and back, as pDX says.
void CDlgDemoSettings::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_NAME, m_name);
  DDX_Text(pDX, IDC_COUNT, m_count);
  DDX_Check(pDX, IDC_GRADIENT, m_showGradient);
  // Names the first button of the group; m_viewKind is the index within it, so thumbnails are 0
  // and the list is 1.
  DDX_Radio(pDX, IDC_VIEW_THUMBS, m_viewKind);
  DDX_CBIndex(pDX, IDC_SORT, m_sort);
}

// ---------------------------------------------------------------------------
// Progress dialog

CDlgDemoProgress::CDlgDemoProgress() : CDialog(IDD_PROGRESS) {}

// Covers a dialog that goes out of scope while still open: without this its owner would stay
// disabled.
CDlgDemoProgress::~CDlgDemoProgress() {
  if (GetSafeHwnd()) DestroyWindow();
}

BOOL CDlgDemoProgress::Create(wxWindow* parent) {
  wxWindow* owner = parent ? wxGetTopLevelParent(parent) : AfxGetMainWnd();
  m_owner = owner ? GetHwnd(owner) : nullptr;
  // Only an owner that was enabled is disabled and remembered. One already disabled by something
  // else is therefore not enabled when this dialog ends.
  if (m_owner && IsWindowEnabled(m_owner)) {
    EnableWindow(m_owner, FALSE);
    m_ownerDisabled = true;
  }
  if (!CDialog::Create(parent)) {
    // No window exists to end later, so the owner is given back at once.
    if (m_ownerDisabled) EnableWindow(m_owner, TRUE);
    m_ownerDisabled = false;
    return FALSE;
  }
  return TRUE;
}

BOOL CDlgDemoProgress::DestroyWindow() {
  // The owner is enabled before the dialog goes, so that it can become active again. Clearing the
  // flag keeps a second call from touching the owner.
  if (m_ownerDisabled && m_owner) EnableWindow(m_owner, TRUE);
  m_ownerDisabled = false;
  return CDialog::DestroyWindow();
}

BOOL CDlgDemoProgress::OnInitDialog() {
  CDialog::OnInitDialog();
  SetTitle(ToWx(platform::ui::LoadResourceString(IDS_WORKING)));
  return TRUE;
}

void CDlgDemoProgress::DoDataExchange(CDataExchange* pDX) {
  // Binds m_bar to the template's gauge; it is null until this exchange has run, which is why
  // SetPos tests it.
  DDX_Control(pDX, IDC_PROGRESS_BAR, m_bar);
}

// Pumps first, so that waiting input and paints are handled at each report, then returns the
// position the gauge had before.
int CDlgDemoProgress::SetPos(int position) {
  platform::ui::PumpWaitingMessages();
  const int previous = m_bar ? m_bar->GetValue() : 0;
  if (m_bar) m_bar->SetValue(std::clamp(position, 0, 100));
  SetDlgItemText(IDC_PROGRESS_TEXT, (std::to_string(position) + "%").c_str());
  return previous;
}

BOOL CDlgDemoProgress::IsCancelled() {
  // Delivers a Cancel press still in the queue to OnCancel before the flag is read. Reading clears
  // it, so one press is reported once.
  platform::ui::PumpWaitingMessages();
  const bool cancelled = m_cancelled;
  m_cancelled = false;
  return cancelled;
}

// ---------------------------------------------------------------------------
// Application

wxBEGIN_EVENT_TABLE(CDemoApp, CWinApp) EVT_MENU(ID_APP_ABOUT, CDemoApp::OnAppAbout)
    wxEND_EVENT_TABLE()

        BOOL CDemoApp::InitInstance() {
  auto* frame = new CDemoFrame;
  if (!frame->LoadFrame(IDR_MAINFRAME)) return FALSE;
  // Set only after loading succeeded. It is the owner of the About box and the fallback owner for
  // a progress dialog created without a parent.
  m_pMainWnd = frame;
  frame->Show();
  return TRUE;
}

int CDemoApp::ExitInstance() {
  m_exitInstanceRan = true;
  return CWinApp::ExitInstance();
}

// Reached when neither the browser nor the frame handles the command; the box still belongs to the
// main window.
void CDemoApp::OnAppAbout(wxCommandEvent&) {
  MessageBox(GetHwnd(m_pMainWnd), "Quillary デモ  バージョン 7.0", "バージョン情報",
             MB_OK | MB_ICONINFORMATION);
}
