// The main program with a probe. It notes the moment the main frame (or any
// window inside it) first paints, then waits until the program has settled:
// the saved desktop restored, the thumbnail view holding the documents
// asked for (QUILLARY_BENCH_DOCUMENTS, default none) and every thumbnail in
// sight painted with its picture, and no paint for a while (in the
// thumbnails-with-list view: its pictures painted; in the list: its rows
// filled). Then it writes
// to the file named by QUILLARY_BENCH_REPORT, on one line, the monotonic
// clock of the first and of the last paint (ns), the peak resident memory
// (KiB), the documents the view shows, the thumbnails in sight, the kind
// and number of the desktop shown (0 0 when none) and the monotonic clock
// of the last paint of a thumbnail in sight with its picture (0 when
// none), and ends; with QUILLARY_BENCH_STAY set it stays on screen until it
// is killed (a benchmark watching the screen ends it). With
// QUILLARY_BENCH_TRACE set it tells on stderr what it is still waiting for.
// With QUILLARY_BENCH_OPEN set as well, once it has reported it writes to
// the report's name plus ".place" where on the screen the picture of the
// first document shown lies (the x and y of its middle), for a benchmark to
// double-click it, and to the report's name plus ".open" the monotonic clock
// of that moment and of the first paint of the viewer's page after it (0
// until then), and the size of the page's window.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_set>

#include "app/main_frame.h"
#include "app/quillary_app.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "quillary/program_services.h"
#include "store/displayed_items.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_preview_wnd.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_list_view.h"
#include "views/thumb_view.h"
#include "views/thumb_view_host.h"

namespace {

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// How long no paint must come before the program counts as settled, and
// how long the probe waits at most.
constexpr long long kQuietNs = 400'000'000LL;
constexpr long long kGiveUpNs = 120'000'000'000LL;

class CPaintProbe : public wxEventFilter {
 public:
  CPaintProbe() {
    if (const char* text = std::getenv("QUILLARY_BENCH_DOCUMENTS")) m_documents = std::atoi(text);
    m_started = NowNs();
  }

  int FilterEvent(wxEvent& event) override {
    if (m_openedAt && std::getenv("QUILLARY_BENCH_TRACE")) TraceEvent(event);
    if (event.GetEventType() != wxEVT_PAINT) return Event_Skip;
    wxWindow* main = AfxGetMainWnd();
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    // The frame or a window inside it; the splash window (a top-level
    // window of its own) does not count.
    bool inside = false;
    for (wxWindow* w = window; main && w; w = w->GetParent()) {
      if (w == main) {
        inside = true;
        break;
      }
      if (w->IsTopLevel()) break;
    }
    if (!inside) return Event_Skip;
    const long long now = NowNs();
    // The page shows in the viewer's canvas, or in its preview in the
    // viewer's preview layout.
    if (m_openedAt && !m_pagePainted &&
        (dynamic_cast<CViewerImageWnd*>(window) || dynamic_cast<CViewerPreviewWnd*>(window))) {
      m_pagePainted = now;
      m_pageSize = window->GetClientSize();
      WriteOpenTimes();
    }
    if (!m_firstPaint) {
      m_firstPaint = now;
      // The toolkit is up by now: the settling check runs on a timer.
      m_timer = std::make_unique<wxTimer>();
      m_timer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Check(); });
      m_timer->Start(50);
    }
    m_lastPaint = now;
    if (auto* canvas = dynamic_cast<CThumbItemCanvas*>(window)) {
      // The item in sight this window paints now (it pushes itself as the
      // window's event handler): painted with its picture or not yet.
      auto* item = dynamic_cast<CThumbItemWnd*>(canvas->GetEventHandler());
      ThumbItem* shown = item ? item->Item() : nullptr;
      if (shown && shown->Picture.IsFilled()) {
        m_withPicture.insert(item);
        m_lastThumbnail = now;
      } else {
        m_withPicture.erase(item);
      }
    }
    return Event_Skip;
  }

  void Check() {
    const long long now = NowNs();
    if (m_reported) return;
    if (now - m_started > kGiveUpNs) Report(-1, -1);
    if (std::getenv("QUILLARY_BENCH_TRACE")) {
      auto* f = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
      CThumbView* v = f ? FindView(f) : nullptr;
      const FolderRecord& current = TheFilingStore().CurrentFolder();
      std::fprintf(stderr,
                   "probe: quiet %lld ms, frame %d, restored %d, view %d, shown %d, folder %ld "
                   "kind %lx path '%s'\n",
                   (now - m_lastPaint) / 1000000, f != nullptr, f && f->IsStartupRestored(),
                   v != nullptr, v ? v->GetShownCount() : -1, static_cast<long>(current.FolderNo),
                   static_cast<long>(current.NodeKind), current.Path.c_str());
    }
    if (now - m_lastPaint < kQuietNs) return;
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    if (!frame || !frame->IsStartupRestored()) return;
    CThumbView* view = FindView(frame);
    if (!view) {
      CheckListViews(frame);
      return;
    }
    const int shown = view->GetShownCount();
    if (shown < m_documents) return;
    int inSight = 0;
    for (int i = 0; view && i < shown; ++i) {
      CThumbItemWnd* item = view->GetShownAt(i);
      if (!item->Window()) continue;
      if (!m_withPicture.count(item)) return;  // a picture still to come
      ++inSight;
    }
    Report(shown, inSight);
  }

 private:
  // The thumbnails with the list paint the pictures in sight as they paint
  // their rows, so the pictures filled are those in sight; the list paints
  // its rows without pictures, and its rows in sight are counted.
  void CheckListViews(wxWindow* frame) {
    if (FindShown<CThumbListView>(frame)) {
      CThumbItemArray& items = ThumbItems();
      const int shown = items.GetSize();
      if (shown < m_documents) return;
      int inSight = 0;
      for (int i = 0; i < shown; ++i) inSight += items.GetAt(i)->Picture.IsFilled() ? 1 : 0;
      if (inSight == 0 && shown > 0) return;  // no picture painted yet
      // Its rows paint their pictures: the last paint is the last picture's.
      m_lastThumbnail = m_lastPaint;
      Report(shown, inSight);
    }
    if (wxListCtrl* list = FindShown<wxListCtrl>(frame)) {
      const int shown = list->GetItemCount();
      if (shown < m_documents) return;
      m_lastThumbnail = m_lastPaint;
      Report(shown, std::min(shown, list->GetCountPerPage()));
    }
  }
  template <class View>
  static View* FindShown(wxWindow* window) {
    if (auto* view = dynamic_cast<View*>(window)) return view->IsShownOnScreen() ? view : nullptr;
    for (wxWindow* child : window->GetChildren())
      if (View* view = FindShown<View>(child)) return view;
    return nullptr;
  }
  static CThumbView* FindView(wxWindow* window) {
    if (auto* view = dynamic_cast<CThumbView*>(window)) return view->IsShown() ? view : nullptr;
    for (wxWindow* child : window->GetChildren())
      if (CThumbView* view = FindView(child)) return view;
    return nullptr;
  }

  void Report(int shown, int inSight) {
    if (m_reported) return;
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    LONG kind = 0, number = 0;
    BYTE flag = 0;
    TheFilingStore().GetCurrentDesktop(&kind, &number, &flag);
    if (const char* path = std::getenv("QUILLARY_BENCH_REPORT")) {
      if (FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%lld %lld %ld %d %d %ld %ld %lld\n", m_firstPaint, m_lastPaint,
                     usage.ru_maxrss, shown, inSight, static_cast<long>(kind),
                     static_cast<long>(number), m_lastThumbnail);
        std::fclose(file);
      }
    }
    if (!std::getenv("QUILLARY_BENCH_STAY")) _exit(0);
    m_reported = true;
    if (std::getenv("QUILLARY_BENCH_OPEN")) TellPlace();
  }

  // Where the benchmark double-clicks: the middle of the first document's
  // picture on the screen.
  void TellPlace() {
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    CThumbView* view = frame ? FindView(frame) : nullptr;
    wxWindow* picture = view && view->GetShownCount() ? view->GetShownAt(0)->Window() : nullptr;
    const char* path = std::getenv("QUILLARY_BENCH_REPORT");
    if (!picture || !path) return;
    const wxRect box = picture->GetScreenRect();
    m_openedAt = NowNs();
    WriteOpenTimes();
    const std::string place = std::string(path) + ".place";
    if (FILE* file = std::fopen((place + ".new").c_str(), "w")) {
      std::fprintf(file, "%d %d\n", box.x + box.width / 2, box.y + box.height / 2);
      std::fclose(file);
      std::rename((place + ".new").c_str(), place.c_str());
    }
  }
  void WriteOpenTimes() {
    const char* path = std::getenv("QUILLARY_BENCH_REPORT");
    if (!path) return;
    if (FILE* file = std::fopen((std::string(path) + ".open").c_str(), "w")) {
      std::fprintf(file, "%lld %lld %d %d\n", m_openedAt, m_pagePainted, m_pageSize.x,
                   m_pageSize.y);
      std::fclose(file);
    }
  }

  // Which window paints what after the double click, and when.
  void TraceEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    const char* what = type == wxEVT_PAINT              ? "paint"
                       : type == wxEVT_SIZE             ? "size"
                       : type == wxEVT_SET_FOCUS        ? "focus"
                       : type == wxEVT_KILL_FOCUS       ? "unfocus"
                       : type == wxEVT_TIMER            ? "timer"
                       : type == wxEVT_SHOW             ? "show"
                       : type == wxEVT_THREAD           ? "thread"
                       : type == wxEVT_ERASE_BACKGROUND ? "erase"
                                                        : nullptr;
    if (!what) return;
    const double ms = (NowNs() - m_openedAt) / 1e6;
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!window) {
      std::fprintf(stderr, "%s %.1f ms\n", what, ms);
      return;
    }
    const wxRect box = window->GetUpdateRegion().GetBox();
    const wxSize size = window->GetClientSize();
    std::fprintf(stderr, "%s %.1f ms %s '%s' %dx%d, update %d,%d %dx%d\n", what, ms,
                 typeid(*window).name(), window->GetName().utf8_str().data(), size.x, size.y, box.x,
                 box.y, box.width, box.height);
  }

  long long m_openedAt = 0;
  long long m_pagePainted = 0;
  wxSize m_pageSize{0, 0};
  int m_documents = 0;
  long long m_started = 0;
  long long m_firstPaint = 0;
  long long m_lastPaint = 0;
  long long m_lastThumbnail = 0;
  bool m_reported = false;
  std::unordered_set<CThumbItemWnd*> m_withPicture;
  std::unique_ptr<wxTimer> m_timer;
};

class CProbeApp : public CFilingApp {
 public:
  BOOL InitInstance() override {
    wxEvtHandler::AddFilter(&m_probe);
    return CFilingApp::InitInstance();
  }

 private:
  CPaintProbe m_probe;
};

CProbeApp theApp;

}  // namespace

// Started as the main program starts (quillary/main.cpp).
int main(int argc, char** argv) { return RunQuillaryProgram(theApp, argc, argv); }
