/*
 * Keeps one small frame that shows a few lines of text and hides itself after a delay. Show splits
 * the text, makes the frame and its timer when there is no frame, sizes it with Layout, paints it
 * at once and starts the timer. Layout and CTipWindow::Paint use the same line spacing, so a
 * change to one needs the same change in the other.
 */
#include "scanner/dlg_scan_timer.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include <algorithm>

#include "common/sjis_scan.h"
#include "platform/ui/wx_text.h"

namespace scanner {

using platform::ui::ToWx;

namespace {
constexpr size_t kLineBytes = 50;
constexpr size_t kMaxLines = 5;
const wxColour kTipColour(253, 254, 211);
}  // namespace

std::vector<std::string> SplitTipText(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size() && lines.size() < kMaxLines;) {
    size_t n = common::CharLengthAt(text, i);
    // The newline test comes before the length test, so a 50-byte line followed by a newline is
    // pushed once and leaves no blank line behind.
    if (text[i] == '\n') {
      lines.push_back(line);
      line.clear();
      i += 1;
      continue;
    }
    if (line.size() + n > kLineBytes) {
      // The character is not consumed here and starts the next line: 60 single-byte characters
      // become lines of 50 and 10.
      lines.push_back(line);
      line.clear();
      continue;
    }
    line.append(text, i, n);
    i += n;
  }
  if (!line.empty() && lines.size() < kMaxLines) lines.push_back(line);
  return lines;
}

class CDlgScanTimer::CTipWindow : public wxFrame {
 public:
  CTipWindow(wxWindow* owner, CDlgScanTimer& tip)
      : wxFrame(owner, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                wxBORDER_SIMPLE | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT),
        m_tip(tip) {
    // wxAutoBufferedPaintDC needs this background style; Paint then fills the whole ground itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
  }

 private:
  void Paint() {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(kTipColour));
    dc.Clear();
    dc.SetTextBackground(kTipColour);
    dc.SetTextForeground(*wxBLACK);
    int y = 4;
    for (const std::string& line : m_tip.m_lines) {
      wxString text = ToWx(line);
      dc.DrawText(text, 4, y);
      y += dc.GetTextExtent(text.empty() ? wxString("X") : text).GetHeight() + 8;
    }
  }
  CDlgScanTimer& m_tip;
};

CDlgScanTimer::~CDlgScanTimer() { Close(); }

void CDlgScanTimer::Show(wxWindow* owner, int x, int y, const wxSize* minSize,
                         const std::string& text) {
  m_lines = SplitTipText(text);
  if (!m_window) {
    m_window = new CTipWindow(owner, *this);
    m_timer = new wxTimer(m_window);
    m_window->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Expire(); });
    // The owner may take the window with it.
    m_window->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
      // Destroy events of child windows travel up to this handler too, so only the frame's own
      // event clears the pointer.
      if (e.GetEventObject() == m_window) {
        if (m_timer) m_timer->Stop();
        m_window = nullptr;
      }
      e.Skip();
    });
  }
  Layout(minSize);
  m_window->SetSize(x, y, m_size.x, m_size.y);
  m_window->Show();
  m_window->Refresh();
  m_window->Update();
  m_timer->Start(kShowMs, wxTIMER_ONE_SHOT);
}

void CDlgScanTimer::Layout(const wxSize* minSize) {
  wxClientDC dc(m_window);
  dc.SetFont(m_window->GetFont());
  int width = 0, height = 8;
  for (const std::string& line : m_lines) {
    wxString text = ToWx(line);
    wxSize extent = dc.GetTextExtent(text.empty() ? wxString("X") : text);
    width = std::max(width, dc.GetTextExtent(text).GetWidth());
    height += extent.GetHeight() + 8;
  }
  m_size = wxSize(width + 16, height);
  if (minSize) m_size.IncTo(*minSize);
}

void CDlgScanTimer::Hide() {
  if (m_timer) m_timer->Stop();
  if (m_window) m_window->Hide();
}

void CDlgScanTimer::Close() {
  if (m_timer) {
    m_timer->Stop();
    delete m_timer;
    m_timer = nullptr;
  }
  if (m_window) m_window->Destroy();
  m_window = nullptr;
  m_lines.clear();
  m_size = wxSize();
}

bool CDlgScanTimer::IsShown() const { return m_window && m_window->IsShown(); }

}  // namespace scanner
