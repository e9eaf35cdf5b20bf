// The main program with a probe that runs one search as a user does: once
// the saved desktop is restored, the splash window has gone and the window
// is quiet, the search command
// opens its sheet with the word of QUILLARY_BENCH_WORD (UTF-8) in the words
// box, and when the sheet has painted, its "検索" button is pressed. The
// probe notes the moment of that press, the first paint of the progress
// dialog that shows a found count, the end of the command (the hits are in
// the desktop's hit table and the result node is selected) and the last
// paint after it. Then it writes to the file named by QUILLARY_BENCH_REPORT,
// on one line: those four moments on the monotonic clock (ns; 0 when one
// did not come), the rows of the hit table, and the read and write calls
// and the bytes read by the process during the search (from /proc/self/io),
// and the processor time the process spent on it (ns), and ends.
#include <time.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/main_frame.h"
#include "app/quillary_app.h"
#include "dialogs/dlg_work_progress.h"
#include "output/ui/search_command.h"
#include "output/ui/search_resources.h"
#include "output/ui/search_sheet.h"
#include "platform/text/cp932.h"
#include "quillary/program_services.h"
#include "resources/quillary/command_ids.h"
#include "resources/quillary/dialog_ids.h"
#include "store/filing_store.h"

namespace {

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The processor time of the whole process (every thread), in ns.
long long CpuNs() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct IoCounts {
  long long reads = 0, writes = 0, bytesRead = 0;
};

IoCounts ReadIoCounts() {
  IoCounts counts;
  std::ifstream in("/proc/self/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "syscr:") counts.reads = value;
    if (key == "syscw:") counts.writes = value;
    if (key == "rchar:") counts.bytesRead = value;
  }
  return counts;
}

constexpr long long kQuietNs = 300'000'000LL;
constexpr long long kGiveUpNs = 300'000'000'000LL;

wxWindow* TopLevelOf(wxWindow* window) {
  while (window && !window->IsTopLevel()) window = window->GetParent();
  return window;
}

class CSearchProbe : public wxEventFilter {
 public:
  CSearchProbe() { m_started = NowNs(); }

  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_PAINT) return Event_Skip;
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    wxWindow* top = TopLevelOf(window);
    const long long now = NowNs();
    if (!m_timer && top == AfxGetMainWnd()) {
      m_timer = std::make_unique<wxTimer>();
      m_timer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Check(); });
      m_timer->Start(20);
    }
    m_lastPaint = now;
    if (m_state == State::WaitSheet) {
      if (auto* sheet = dynamic_cast<CDlgSearchPropertySheet*>(top)) {
        m_state = State::Pressed;
        wxTheApp->CallAfter([this, sheet] {
          m_io = ReadIoCounts();
          m_cpu = CpuNs();
          m_pressed = NowNs();
          sheet->PressButton(searchres::IDC_SEARCH_NEW);
        });
      }
    } else if (m_state == State::Pressed && !m_firstHit) {
      if (auto* progress = dynamic_cast<CDlgWorkProgress*>(top)) {
        if (progress->GetDlgItemText(resources::dlg::IDC_WORK_MESSAGE).find("件") !=
            std::string::npos)
          m_firstHit = now;
      }
    }
    return Event_Skip;
  }

  void SearchEnded() {
    const IoCounts io = ReadIoCounts();
    m_ended = NowNs();
    m_cpu = CpuNs() - m_cpu;
    m_lastPaint = m_ended;
    m_io.reads = io.reads - m_io.reads;
    m_io.writes = io.writes - m_io.writes;
    m_io.bytesRead = io.bytesRead - m_io.bytesRead;
    m_hits = TheFilingStore().Db().CountHits();
    m_state = State::Ended;
  }

 private:
  enum class State { Starting, WaitSheet, Pressed, Ended };

  void Check() {
    const long long now = NowNs();
    if (now - m_started > kGiveUpNs) Report();
    if (now - m_lastPaint < kQuietNs) return;
    if (m_state == State::Starting) {
      auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
      if (!frame || !frame->IsStartupRestored()) return;
      // The splash window goes on its own timer: a user searches once it
      // has gone.
      for (wxWindow* top : wxTopLevelWindows)
        if (top != frame && top->IsShown()) return;
      const char* word = std::getenv("QUILLARY_BENCH_WORD");
      frame->PendingSearchText() = platform::text::ToCp932(word ? word : "").value_or("");
      m_state = State::WaitSheet;
      wxQueueEvent(frame, new wxCommandEvent(wxEVT_MENU, resources::cmd::ID_SEARCH));
    } else if (m_state == State::Ended) {
      Report();
    }
  }

  void Report() {
    if (const char* path = std::getenv("QUILLARY_BENCH_REPORT")) {
      if (FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%lld %lld %lld %lld %ld %lld %lld %lld %lld\n", m_pressed, m_firstHit,
                     m_ended, m_lastPaint, static_cast<long>(m_hits), m_io.reads, m_io.writes,
                     m_io.bytesRead, m_cpu);
        std::fclose(file);
      }
    }
    _exit(0);
  }

  State m_state = State::Starting;
  long long m_started = 0;
  long long m_lastPaint = 0;
  long long m_pressed = 0;
  long long m_firstHit = 0;
  long long m_ended = 0;
  long long m_cpu = 0;
  LONG m_hits = 0;
  IoCounts m_io;
  std::unique_ptr<wxTimer> m_timer;
};

class CProbeApp : public CFilingApp {
 public:
  BOOL InitInstance() override {
    wxEvtHandler::AddFilter(&m_probe);
    // The program's own search command, with the moment it ends.
    CMainFrame::SetSearchCommand([this](CMainFrame& frame) {
      RunSearchCommand(frame);
      m_probe.SearchEnded();
    });
    return CFilingApp::InitInstance();
  }

 private:
  CSearchProbe m_probe;
};

CProbeApp theApp;

}  // namespace

// Started as the main program starts (quillary/main.cpp).
int main(int argc, char** argv) { return RunQuillaryProgram(theApp, argc, argv); }
