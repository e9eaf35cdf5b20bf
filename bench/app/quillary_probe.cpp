// The main program with a probe: the moment the main frame (or any window
// inside it) first paints, it writes the monotonic clock and its peak
// resident memory to the file named by QUILLARY_BENCH_REPORT and ends.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/event.h>

#include <cstdio>
#include <cstdlib>

#include "app/quillary_app.h"
#include "platform/ui/resource.h"
#include "resources/quillary/quillary.h"

namespace {

class CFirstPaintProbe : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_PAINT) return Event_Skip;
    wxWindow* main = AfxGetMainWnd();
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    // The frame or a window inside it; the splash window (a top-level
    // window of its own) does not count.
    for (wxWindow* w = window; main && w; w = w->GetParent()) {
      if (w == main) {
        Report();
        break;
      }
      if (w->IsTopLevel()) break;
    }
    return Event_Skip;
  }

 private:
  static void Report() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    if (const char* path = std::getenv("QUILLARY_BENCH_REPORT")) {
      if (FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%lld %ld\n", now.tv_sec * 1000000000LL + now.tv_nsec, usage.ru_maxrss);
        std::fclose(file);
      }
    }
    _exit(0);
  }
};

class CProbeApp : public CFilingApp {
 public:
  BOOL InitInstance() override {
    wxEvtHandler::AddFilter(&m_probe);
    return CFilingApp::InitInstance();
  }

 private:
  CFirstPaintProbe m_probe;
};

CProbeApp theApp;

}  // namespace

int main(int argc, char** argv) {
  platform::ui::SetResourceModule(&resources::QuillaryResources());
  return AfxWinMain(argc, argv);
}
