// The viewer's speed as a user feels it: from the request to show a
// document (what a double click in the strip sends) until its page is
// painted, for a 300-dpi A4 JPEG and a G4 TIFF page, and from the key that
// turns a 50-page stack to the next page painted. The same pages are
// decoded and scaled to the same size by vipsthumbnail and by ImageMagick
// in the same run, as processes, each time. Printed are medians and the
// peak memory of this process with the stack open.
//
// Run under a display: xvfb-run -a build/bin/bench_viewer [runs] (default 5)
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "bench/bench_photos.h"
#include "bench/bench_support.h"
#include "common/file_utils.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/ui/app.h"
#include "platform/ui/resource.h"
#include "resources/quillary/quillary.h"
#include "store/filing_store.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_thumb_pane.h"
#include "viewer/viewer_wnd.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;

void Turn() {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
  if (wxTheApp) wxTheApp->ProcessPendingEvents();
}

LONG AddDocument(LONG folderNo, const std::string& title, const std::string& ext) {
  ItemRecord item;
  item.FolderNo = folderNo;
  item.Title = title;
  item.Ext = ext;
  item.ItemType = 5;
  if (!TheFilingStore().Db().AddDocumentRows(item, nullptr, nullptr)) std::exit(1);
  return item.ItemNo;
}

double RunTool(const std::string& command) {
  const double start = bench::Now();
  if (std::system(command.c_str()) != 0) return -1;
  return bench::Now() - start;
}

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  char root[] = "/tmp/quillary-viewer-bench-XXXXXX";
  if (!mkdtemp(root)) return 1;
  const std::string base = root;
  for (const char* sub : {"/home", "/data", "/config", "/run", "/tmp", "/docs"})
    fs::create_directories(base + sub);
  setenv("HOME", (base + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
  setenv("TMPDIR", (base + "/tmp").c_str(), 1);
  platform::ui::SetResourceModule(&resources::QuillaryResources());
  if (!platform::ui::StartToolkit(argc, argv)) return 1;
  wxEventLoopBase::SetActive(new wxGUIEventLoop);
  InitStandardFolders();

  CFilingStore& store = TheFilingStore();
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = bench::Win(base + "/docs/qx7.mdb");
  registration->LocalDBName = "Local001.mdb";
  registration->Volume = bench::Win(base + "/docs");
  store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration));
  if (!store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0)) return 1;
  FolderRecord folder;
  folder.NodeKind = KIND_LOCAL_DESKTOP;
  folder.RegistrationNo = 1;
  store.FindFolderByPath(nullptr, folder, false);

  std::printf("making the pages...\n");
  bench::WriteA4Page(base + "/docs/a4.jpg", img::kFormatJpeg, 24, 0x3366CC, 0);
  bench::WriteA4Page(base + "/docs/a4g4.tif", img::kFormatTiffG4, 1, 0, 0);
  const LONG jpeg = AddDocument(folder.FolderNo, "a4", "jpg");
  const LONG g4 = AddDocument(folder.FolderNo, "a4g4", "tif");
  std::vector<LONG> pages;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "page" + std::to_string(i);
    bench::WriteA4Page(base + "/docs/" + name + ".jpg", img::kFormatJpeg, 24,
                       0x102030u * (i + 1), 0);
    pages.push_back(AddDocument(folder.FolderNo, name, "jpg"));
  }
  ItemRecord stack;
  stack.FolderNo = folder.FolderNo;
  stack.Title = "stack";
  stack.PageNo = 1;
  store.Db().StackItems(pages.data(), 50, stack);

  // The viewer in edit view showing the page alone, as a user sees it.
  FrameProfile().WriteProfileInt("Viewer", "ViewerPaneMode", 1);
  FrameProfile().WriteProfileInt("Viewer", "ViewerPreviewMode", 0);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(0, 0), wxSize(1200, 900));
  auto* viewer = new CViewerWnd;
  if (!viewer->Create(frame, wxID_ANY, ViewerHost{})) return 1;
  viewer->LoadViewerSettings();
  frame->Show();
  viewer->SetSize(frame->GetClientSize());
  viewer->Show();
  for (int i = 0; i < 20; ++i) Turn();

  // Shows a document as the strip's selection does; seconds until painted,
  // and until loaded (the viewer's own work, before the imaging control
  // paints the page).
  double loadedAt = 0;
  auto show = [&](LONG itemNo) {
    const double start = bench::Now();
    viewer->SetTargetPane(0);
    viewer->OnOpenDocument(itemNo);
    loadedAt = bench::Now() - start;
    if (wxWindow* w = viewer->GetCanvas()->GetVisibleCtrl().GetWindow()) w->Update();
    Turn();
    return bench::Now() - start;
  };
  const auto median = [](std::vector<double> v) { return bench::Median(std::move(v)) * 1000; };

  const struct {
    const char* name;
    LONG itemNo;
    std::string file;
  } kinds[] = {{"A4 300 dpi JPEG", jpeg, base + "/docs/a4.jpg"},
               {"A4 300 dpi G4 TIFF", g4, base + "/docs/a4g4.tif"}};
  for (const auto& kind : kinds) {
    std::vector<double> ours, loaded, vips, magick;
    int w = 0, h = 0;
    for (int run = 0; run < runs; ++run) {
      viewer->SaveAndCloseDocument();
      ours.push_back(show(kind.itemNo));
      loaded.push_back(loadedAt);
      // The canvas draws the page itself: its size on screen is the page at the zoom.
      CViewerImageWnd* canvas = viewer->GetCanvas();
      w = static_cast<int>(canvas->GetImageCtrl().GetImageWidth() * canvas->GetZoom());
      h = static_cast<int>(canvas->GetImageCtrl().GetImageHeight() * canvas->GetZoom());
      const std::string size = std::to_string(w) + "x" + std::to_string(h);
      vips.push_back(RunTool("vipsthumbnail '" + kind.file + "' --size " + size + " -o " + base +
                             "/tmp/v.png 2>/dev/null"));
      magick.push_back(RunTool("convert '" + kind.file + "' -resize " + size + " " + base +
                               "/tmp/m.png 2>/dev/null"));
    }
    std::printf(
        "%-20s shown at %dx%d: viewer %.1f ms painted (%.1f ms loaded), "
        "vipsthumbnail %.1f ms, ImageMagick %.1f ms\n",
        kind.name, w, h, median(ours), median(loaded), median(vips), median(magick));
  }

  // The stack: its first page shown, then the next one with the key.
  CViewerThumbPane* thumbs = viewer->GetThumbPane();
  thumbs->m_folderNo = folder.FolderNo;
  thumbs->m_currentItemNo = pages[0];
  thumbs->LoadItems();
  std::vector<double> next, nextLoaded;
  for (int run = 0; run < runs && run < 48; ++run) {
    if (run == 0) show(pages[0]);
    // The user looks at the page for a second before turning it.
    for (const double until = bench::Now() + 1.0; bench::Now() < until;) {
      Turn();
      usleep(10000);
    }
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_RIGHT;
    const double start = bench::Now();
    thumbs->GetEventHandler()->ProcessEvent(key);
    nextLoaded.push_back(bench::Now() - start);
    if (wxWindow* w = viewer->GetCanvas()->GetVisibleCtrl().GetWindow()) w->Update();
    Turn();
    next.push_back(bench::Now() - start);
  }
  std::printf("next page of a 50-page stack: %.1f ms painted, %.1f ms loaded (median of %zu)\n",
              median(next), median(nextLoaded), next.size());
  std::printf("peak memory with the stack open: %ld MB\n", PeakKb() / 1024);

  viewer->SaveAndCloseDocument();
  frame->Destroy();
  Turn();
  store.CloseDesktop(0);
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
