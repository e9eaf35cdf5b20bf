// Web pages, MHT files and mail rendered to pictures by a headless browser
// that runs no scripts, reaches no network and loads no file but those of
// the document's own folder (a web page's folder, or the folder an MHT file
// or a mail is unpacked into): one 800 x 800 picture of the top of the page
// left in an imaging control, or the whole page cut into A4-shaped pages
// saved as "<folder>\<n>.png" (n from 0).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/media/media.h"
#include "platform/win/wintypes.h"

class CLead;

// The page geometry of a rendered document of `scrollWidth` x `scrollHeight`
// pixels: the page size and, per page, the rows it shows.
struct HtmlPageLayout {
  int pageWidth = 800;
  int pageHeight = 1131;
  int xResolution = 96;
  struct Page {
    int top = 0;     // first row of the document on the page
    int height = 0;  // rows of the page image (the last page may be trimmed)
  };
  std::vector<Page> pages;
};
HtmlPageLayout LayoutHtmlPages(int scrollWidth, int scrollHeight);

class CDlgHtmlImageExtract {
 public:
  explicit CDlgHtmlImageExtract(void* parent = nullptr);

  void SetupThumbnail(CLead* imaging, const char* sourcePath);
  void SetupPages(CLead* imaging, const char* sourcePath, const char* outputFolder);

  // Renders: IDOK when the rendering ended (also after the time limit, with
  // what had loaded), IDCANCEL when the browser can't be run or the source
  // can't be read.
  int DoModal();

  // The time limit of one rendering, in milliseconds.
  static constexpr int kTimeLimitMs = 20000;

 private:
  bool PrepareSource(std::string& posixPage, std::string& workFolder);
  bool RunThumbnail(const std::string& page);
  bool RunPages(const std::string& page);

  CLead* m_imaging = nullptr;
  std::string m_source;
  std::string m_folder;
  int m_mode = 0;  // 0 thumbnail, 1 pages
  int m_pageHeight = 800;
  int m_pageWidth = 800;
};

// Unpacks an MHT file into the folder `workPosix` for the browser: every
// part becomes a file of the folder, and the main page's links that name a
// part's location lead to that file. `page` is the main page's file. Only
// the first kMaxMhtParts parts besides the page are unpacked; links to later
// ones are left as they are (the browser is served nothing for them).
inline constexpr std::size_t kMaxMhtParts = 1000;
bool UnpackMhtForBrowser(const std::string& mhtPosix, const std::string& workPosix,
                         std::string& page);

// Renders a web page, MHT or mail file (Windows paths) to a 24-bit image
// file of 800 x 800 pixels; the file's type follows its extension.
bool RenderWebPageToFile(const char* sourcePath, const char* imagePath);
