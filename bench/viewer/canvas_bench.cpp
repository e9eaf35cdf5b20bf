// Burning annotations, turning and deskewing 300-dpi pages, each against
// ImageMagick's convert on the same file in the same run, and the repaint of
// a zoomed and scrolled 600-dpi page.
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "docfiles/annotation_burn.h"
#include "platform/imaging/scan_cleanup.h"
#include "platform/ui/app.h"
#include "viewer/image_edit.h"
#include "viewer/viewer_image_wnd.h"

namespace {

namespace img = platform::imaging;

// Runs args[0] as a child process and returns its wall time in seconds, so process start, file
// reading and writing are all counted. A child that is killed by a signal or exits non-zero gives
// -1 instead of a time.
double RunProcess(const std::vector<std::string>& args) {
  const double start = bench::Now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which stay alive in the child's copy of memory
    // until execvp replaces it. The list must end in a null pointer for execvp to know where it
    // stops.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Only standard output is silenced; the tool's own error messages still reach the terminal.
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
    }
    // A name without a slash, such as "rm", is looked up in PATH; "/usr/bin/convert" is taken as
    // it stands.
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit leaves the parent's copied stdio buffers unflushed and
    // its exit handlers unrun, and 127 makes the status test below report the failure.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", args[0].c_str());
    return -1;
  }
  return bench::Now() - start;
}

// A bilevel page of `dpi` (A4) with lines of "text" blocks, turned by
// `skewHundredths`, saved as a G4 TIFF at `posix`.
void MakePage(const std::string& posix, int dpi, int skewHundredths) {
  // Works in hundredths of an inch: 8.27 x 11.69 inches give 2481 x 3507 pixels at 300 dpi and
  // 4962 x 7014 at 600.
  const int w = 827 * dpi / 100, h = 1169 * dpi / 100;
  CLead lead;
  lead.CreateBitmap(static_cast<float>(w), static_cast<float>(h), 1);
  lead.Fill(0xFFFFFF);
  Pix* pix = lead.Engine().Image().GetPix();
  // In a 1-bit image a pixel holds a palette index, not a colour, so the index that means black is
  // looked up: 0 if the first palette entry is black, otherwise 1.
  const unsigned black = lead.Engine().Image().Palette()[0] == 0 ? 0 : 1;
  // All measures scale with dpi, so the page looks alike at each resolution. At 300 dpi the
  // margins are 300 pixels and blocks of 21 x 25 pixels stand 30 apart in rows 50 apart; the last
  // row starts at 3200 and ends at 3224, well inside the page.
  for (int y = dpi; y < h - dpi; y += dpi / 6)
    for (int x = dpi; x < w - dpi; x += dpi / 10)
      for (int yy = 0; yy < dpi / 12; ++yy)
        for (int xx = 0; xx < dpi / 14; ++xx) pixSetPixel(pix, x + xx, y + yy, black);
  lead.SetXResolution(static_cast<short>(dpi));
  lead.SetYResolution(static_cast<short>(dpi));
  // The loop wrote straight into the Pix, past CLead's own calls, so CLead is told of the change
  // before it turns or saves the image.
  lead.ImageChanged();
  if (skewHundredths) lead.Rotate(skewHundredths, 0, 0xFFFFFF);
  lead.SaveImageFile(bench::Win(posix).c_str(), 29, 1, 0, 0);
}

// Builds the five annotations burnt into each page. Colours are COLORREFs, with red in the lowest
// byte: 0x00FFFF is yellow, 0x0000FF red and 0xFF0000 blue, the same colours that the convert
// command in main uses.
std::vector<AnnotationItem> Annotations() {
  std::vector<AnnotationItem> items;
  auto add = [&](LONG kind, LONG l, LONG t, LONG r, LONG b, COLORREF colour, const char* text) {
    AnnotationItem a;
    a.Kind = kind;
    a.Left = l, a.Top = t, a.Right = r, a.Bottom = b;
    a.Color = colour;
    a.BackColor = 0xC0C0C0;
    a.FontSize = 160;
    a.Font.lfWeight = 400;
    std::strcpy(a.Font.lfFaceName, "ＭＳ 明朝");
    a.Text = text;
    a.Option = kind == ANNOTATION_ARROW ? 4 : 1;
    a.LineWidth = 3;
    items.push_back(a);
  };
  add(ANNOTATION_TEXT_BOX, 300, 300, 1500, 600, 0, "会議資料 社外秘");
  add(ANNOTATION_HIGHLIGHT, 300, 900, 2000, 1100, 0x00FFFF, "");
  add(ANNOTATION_REDACTION, 300, 1400, 1200, 1600, 0, "");
  add(ANNOTATION_ARROW, 1600, 1400, 2100, 1900, 0x0000FF, "");
  add(ANNOTATION_URL_TEXT, 300, 2000, 1500, 2200, 0xFF0000, "http://example.com/");
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display the run goes on: burning, turning and deskewing are still timed and only the
  // repaint part is left out.
  const bool display = platform::ui::StartToolkit(argc, argv);
  const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  // A writable array, because mkdtemp replaces the X's in place with the name it creates.
  char dir[] = "/tmp/bench_viewer_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string folder = dir;
  const std::string page = folder + "/page.tif", skewed = folder + "/skewed.tif";
  MakePage(page, 300, 0);
  // 250 hundredths are 2.5 degrees, the slant that the deskew timing has to remove.
  MakePage(skewed, 300, 250);

  // Burning: load, to colour, five annotations, save as PNG; per page.
  const std::vector<AnnotationItem> items = Annotations();
  double ours = 0, theirs = 0;
  // Both sides take turns page by page, so a change in machine load falls on both. Each round
  // overwrites the same two output files.
  for (int i = 0; i < pages; ++i) {
    const double start = bench::Now();
    CLead lead;
    lead.LoadImageFile(bench::Win(page).c_str(), 0, 1, 1);
    lead.ConvertColorDepth(24, 4, 0, 0);
    for (const AnnotationItem& a : items) DrawAnnotationOnImage(lead, a, 1.0f);
    lead.SaveImageFile(bench::Win(folder + "/ours.png").c_str(), 75, 24, 0, 0);
    ours += bench::Now() - start;
    // Draws shapes at the same places as the list from Annotations(). The highlight from (300,900)
    // to (2000,1100) becomes the region 1700x200+300+900, and the arrow becomes a plain line whose
    // ends lie 8 pixels inside its rectangle.
    theirs += RunProcess({"/usr/bin/convert",
                          page,
                          "-type",
                          "TrueColor",
                          "-fill",
                          "#C0C0C0",
                          "-draw",
                          "rectangle 300,300 1500,600",
                          "-fill",
                          "black",
                          "-pointsize",
                          "44",
                          "-draw",
                          "text 300,350 'meeting'",
                          "-region",
                          "1700x200+300+900",
                          "-fill",
                          "yellow",
                          "-colorize",
                          "100",
                          "+region",
                          "-fill",
                          "black",
                          "-draw",
                          "rectangle 300,1400 1200,1600",
                          "-stroke",
                          "red",
                          "-strokewidth",
                          "3",
                          "-draw",
                          "line 1608,1408 2092,1892",
                          "-fill",
                          "blue",
                          "-stroke",
                          "none",
                          "-draw",
                          "text 300,2050 'http://example.com/'",
                          folder + "/theirs.png"});
  }
  // The ratio is our time over ImageMagick's, here from the totals: 10 s against 20 s prints 0.50,
  // so below 1 means ours is faster.
  std::printf("burn %d pages: ours %.2f s, ImageMagick %.2f s, ratio %.2f\n", pages, ours, theirs,
              ours / theirs);

  // Calls work five times and returns the median, so a single slow run, such as a first one with
  // cold caches, does not set the result. The callers load and save inside work, to match a
  // convert process that does both.
  auto timeOurs = [&](auto work) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
      const double start = bench::Now();
      work();
      runs.push_back(bench::Now() - start);
    }
    return bench::Median(runs);
  };
  auto timeTheirs = [&](const std::vector<std::string>& args) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) runs.push_back(RunProcess(args));
    return bench::Median(runs);
  };
  const double rotateOurs = timeOurs([&] {
    CLead lead;
    lead.LoadImageFile(bench::Win(page).c_str(), 0, 1, 1);
    // Angles are in hundredths of a degree, so 9000 matches convert's "-rotate 90".
    RotateImage(lead, 9000);
    lead.SaveImageFile(bench::Win(folder + "/r.tif").c_str(), 29, 1, 0, 0);
  });
  const double rotateTheirs = timeTheirs(
      {"/usr/bin/convert", page, "-rotate", "90", "-compress", "Group4", folder + "/r2.tif"});
  std::printf("rotate 90: ours %.3f s, ImageMagick %.3f s, ratio %.2f\n", rotateOurs, rotateTheirs,
              rotateOurs / rotateTheirs);
  const double deskewOurs = timeOurs([&] {
    CLead lead;
    lead.LoadImageFile(bench::Win(skewed).c_str(), 0, 1, 1);
    DeskewImage(lead);
    lead.SaveImageFile(bench::Win(folder + "/d.tif").c_str(), 29, 1, 0, 0);
  });
  // "+repage" drops the canvas offset that deskewing can leave behind, so only the picture itself
  // is saved.
  const double deskewTheirs = timeTheirs({"/usr/bin/convert", skewed, "-deskew", "40%", "+repage",
                                          "-compress", "Group4", folder + "/d2.tif"});
  std::printf("deskew: ours %.3f s, ImageMagick %.3f s, ratio %.2f\n", deskewOurs, deskewTheirs,
              deskewOurs / deskewTheirs);

  // Repaint of a 600-dpi page in the canvas, 1280 x 1024, zoomed and
  // scrolled: each step moves the picture and draws what the window shows
  // into a bitmap, as a repaint does before the copy to the screen (needs a
  // display: run under xvfb-run).
  const std::string big = folder + "/big.tif";
  MakePage(big, 600, 0);
  if (display) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1280, 1024));
    CViewerImageWnd* canvas = new CViewerImageWnd(frame);
    canvas->SetWorkFolder(bench::Win(folder));
    frame->Show();
    // The canvas gets the full size outright, since the frame's title and borders can leave its
    // client area smaller than 1280 x 1024.
    canvas->SetSize(0, 0, 1280, 1024);
    canvas->GetImageCtrl().LoadImageFile(bench::Win(big).c_str(), 0, 1, 1);
    canvas->CreateAnnotationWindows();
    canvas->ResetUndo();
    for (double zoom : {0.1, 0.25, 0.5, 1.0, 2.0}) {
      for (bool grey : {false, true}) {
        // Grey view is timed only at 0.1, 0.25 and 0.5, which with the five plain zooms makes
        // eight printed lines.
        if (grey && zoom >= 0.65) continue;
        canvas->m_greyView = grey;
        // Laid out once per setting, outside the timing. At zoom 0.1 the page is about 496 x 701
        // and fits in the window; at 0.5 it is 2481 x 3507 and only a part of it can show.
        canvas->LayoutImage(zoom, false, 0, 0);
        std::vector<double> runs;
        for (int i = 0; i < 30; ++i) {
          const double start = bench::Now();
          // Moving by 8 pixels both ways before each drawing gives every run a new position; 30
          // runs shift the picture by 240 pixels in all.
          canvas->SetOrigin(canvas->GetOrigin() - wxPoint(8, 8));
          const wxBitmap picture = canvas->RenderForTest();
          runs.push_back(bench::Now() - start);
        }
        std::printf("repaint 600 dpi at %3.0f %%%s: %.1f ms\n", zoom * 100,
                    grey ? " (grey view)" : "", bench::Median(runs) * 1000);
      }
    }
    // The canvas is not deleted by hand: it was created with the frame as its parent and goes with
    // it.
    frame->Destroy();
  } else {
    std::printf("repaint: no display\n");
  }
  // The folder is passed as one argument with no shell in between, so its name needs no quoting.
  RunProcess({"rm", "-rf", folder});
  if (display) platform::ui::StopToolkit();
  return 0;
}
