/*
 * Turns web pages and saved mails into pictures by having the installed browser shoot them. A
 * source is first made into a page the browser can open, if need be in a work folder; the shot is
 * then cropped to one 800 x 800 thumbnail or cut into numbered page images. CDlgHtmlImageExtract
 * is set up by SetupThumbnail or SetupPages and then run by DoModal. RenderWebPageToFile makes the
 * thumbnail directly into an image file.
 */
#include "docfiles/html_render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/html_escape.h"
#include "docfiles/lead_ctrl.h"
#include "docfiles/outside_media.h"
#include "docfiles/text_extract.h"
#include "docfiles/web_text.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/format.h"
#include "platform/text/cp932.h"
#include "platform/ui/winuser.h"

namespace {

namespace media = platform::media;

// The tallest document rendered: a longer one is cut there.
constexpr int kMaxScrollHeight = 16000;

// The tail searched is exactly as long as the suffix, so a match at 0 means that they are equal
// apart from case.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  return s.size() >= n && FindNoCase(std::string_view(s).substr(s.size() - n), suffix) == 0;
}

class WorkFolder : public platform::fs::CTempWorkFolder {
 public:
  WorkFolder() : CTempWorkFolder("quillary-html-") {}
};

// A mail file as a page of its own: its text parts converted to UTF-8, a
// plain-text part shown as preformatted text. Pictures and other parts of
// the mail are left out.
bool MailToPage(const std::string& mailWin, const std::string& workPosix, std::string& page) {
  std::string workWin;
  if (!platform::fs::ToWindowsPath(workPosix, workWin)) return false;
  if (!SplitMhtToHtmlParts(mailWin.c_str(), workWin.c_str())) return false;
  std::string body;
  // The parts are numbered from 0, and the first number without a file ends the loop.
  for (int n = 0;; ++n) {
    std::string partWin = workWin + "\\" + std::to_string(n) + ".htm";
    std::string partPosix = workPosix + "/" + std::to_string(n) + ".htm";
    std::ifstream in(partPosix, std::ios::binary);
    if (!in) break;
    // Lines are brought to Shift-JIS according to the part's own charset, so that one conversion
    // to UTF-8 serves the whole part afterwards.
    HtmlCharsetCode code = DetectHtmlCharset(partWin.c_str());
    std::string line, sjis;
    std::vector<char> converted(8192);
    while (std::getline(in, line)) {
      // Left out because in a plain-text part it would be escaped below and show up as text.
      if (line.rfind("<!-- MIME charset=", 0) == 0) continue;
      switch (code) {
        case HTML_CHARSET_JIS:
          JisToSjis(line.c_str(), line.size(), converted.data(), converted.size());
          break;
        case HTML_CHARSET_EUC:
          EucToSjis(line.c_str(), line.size(), converted.data(), converted.size());
          break;
        case HTML_CHARSET_UTF8:
          Utf8ToSjis(line.c_str(), line.size(), converted.data(), converted.size());
          break;
        case HTML_CHARSET_SJIS:
          std::snprintf(converted.data(), converted.size(), "%s", line.c_str());
          break;
        default:
          DecodeCharRefsToSjis(line.c_str(), line.size(), converted.data(), converted.size());
          break;
      }
      sjis += converted.data();
      sjis += '\n';
    }
    std::string utf8 = platform::text::ToUtf8Lossy(sjis);
    // A plain substring test for common tags; "<p" also matches "<pre".
    bool isHtml = FindNoCase(utf8, "<html") >= 0 || FindNoCase(utf8, "<body") >= 0 ||
                  FindNoCase(utf8, "<div") >= 0 || FindNoCase(utf8, "<p") >= 0 ||
                  FindNoCase(utf8, "<br") >= 0 || FindNoCase(utf8, "<table") >= 0;
    if (isHtml)
      body += utf8;
    else
      body += "<pre style=\"white-space:pre-wrap;font-family:sans-serif\">" + EscapeMarkup(utf8) +
              "</pre>";
  }
  page = workPosix + "/mail.html";
  std::ofstream out(page, std::ios::binary | std::ios::trunc);
  out << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" << body
      << "</body></html>";
  // Closed before the test so that a failure while flushing the last data is noticed too.
  out.close();
  return static_cast<bool>(out);
}

// Bounds of what differs from the background (the bottom-right pixel):
// the last column and row holding content, plus one.
void ContentExtent(const media::RgbImage& shot, int& right, int& bottom) {
  // Both results are counts, not positions: a single differing pixel at x = 99, y = 49 gives 100
  // and 50. A shot of one colour gives 0 and 0.
  right = bottom = 0;
  if (shot.width <= 0 || shot.height <= 0) return;
  const std::uint8_t* bg = &shot.rgb[shot.rgb.size() - 3];
  for (int y = 0; y < shot.height; ++y) {
    const std::uint8_t* row = &shot.rgb[static_cast<std::size_t>(y) * shot.width * 3];
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* p = row + x * 3;
      if (p[0] != bg[0] || p[1] != bg[1] || p[2] != bg[2]) {
        bottom = y + 1;
        // Rows come in rising order, so bottom can simply be overwritten, while right has to keep
        // the widest row so far.
        right = std::max(right, x + 1);
      }
    }
  }
}

// The result always has the size asked for. It starts out white, and whatever the shot doesn't
// cover, to the right or below, stays white.
media::RgbImage Crop(const media::RgbImage& shot, int top, int width, int height) {
  media::RgbImage page;
  page.width = width;
  page.height = height;
  page.rgb.assign(static_cast<std::size_t>(width) * 3 * height, 255);
  for (int y = 0; y < height && top + y < shot.height; ++y) {
    int w = std::min(width, shot.width);
    std::memcpy(&page.rgb[static_cast<std::size_t>(y) * width * 3],
                &shot.rgb[static_cast<std::size_t>(top + y) * shot.width * 3],
                static_cast<std::size_t>(w) * 3);
  }
  return page;
}

// The picture goes through a BMP file in the work folder because the control loads it by its
// Windows path.
bool LoadIntoControl(CLead* imaging, const media::RgbImage& picture, const std::string& workPosix) {
  std::string file = workPosix + "/shot.bmp";
  std::string fileWin;
  if (!docfiles::detail::SaveRgb(picture, file, platform::imaging::kFormatBmp) ||
      !platform::fs::ToWindowsPath(file, fileWin))
    return false;
  imaging->SetBitmap(0);
  return imaging->LoadImageFile(fileWin.c_str(), 24, 1, 1) == 0;
}

}  // namespace

// Cuts a document into pages with the proportions of an A4 sheet, 1 to the square root of 2. A
// width of 1000 and a height of 3000 give a page height of 1414, a resolution of 120, and pages
// starting at 0, 1414 and 2828, the last one 172 rows high. A document between 1131 rows and a
// full sheet gets one page of its own height; a shorter one gets a page of 1131.
HtmlPageLayout LayoutHtmlPages(int scrollWidth, int scrollHeight) {
  HtmlPageLayout layout;
  layout.pageWidth = std::clamp(scrollWidth, 800, 1600);
  layout.pageHeight = 1131;
  if (scrollHeight > layout.pageHeight)
    layout.pageHeight = std::min(static_cast<int>(layout.pageWidth * 1.41421356237), scrollHeight);
  layout.xResolution = static_cast<short>(layout.pageWidth * 0.12091898428053205);
  int offset = 0;
  // Runs at least once, so even a height of 0 gives a page.
  do {
    HtmlPageLayout::Page page{offset, layout.pageHeight};
    int end = offset + layout.pageHeight;
    // The last page shows only the rows below the page before it.
    if (offset > 0 && end > scrollHeight) page.height = layout.pageHeight - (end - scrollHeight);
    layout.pages.push_back(page);
    offset = end;
  } while (offset < scrollHeight);
  return layout;
}

// The parent isn't used: DoModal does the work within the call and passes the parent to nothing.
CDlgHtmlImageExtract::CDlgHtmlImageExtract(void* parent) { (void)parent; }

// Selects mode 0 for the next DoModal. The control is kept as a pointer and must stay valid until
// that call has returned; it may be null.
void CDlgHtmlImageExtract::SetupThumbnail(CLead* imaging, const char* sourcePath) {
  m_imaging = imaging;
  m_source = sourcePath ? sourcePath : "";
  m_folder.clear();
  m_mode = 0;
  m_pageWidth = m_pageHeight = 800;
}

void CDlgHtmlImageExtract::SetupPages(CLead* imaging, const char* sourcePath,
                                      const char* outputFolder) {
  m_imaging = imaging;
  m_source = sourcePath ? sourcePath : "";
  m_folder = outputFolder ? outputFolder : "";
  m_mode = 1;
  m_pageWidth = 800;
  m_pageHeight = 1131;
}

// Yields the path of the page to shoot. Mails and web archives are written into the work folder as
// pages; other files are shot where they are.
bool CDlgHtmlImageExtract::PrepareSource(std::string& posixPage, std::string& workFolder) {
  std::string posix;
  if (!platform::fs::ToPosixPath(m_source, posix) || !platform::fs::IsPosixRegularFile(posix))
    return false;
  if (EndsWithNoCase(m_source, ".eml")) return MailToPage(m_source, workFolder, posixPage);
  if (EndsWithNoCase(m_source, ".mht") || EndsWithNoCase(m_source, ".mhtml")) {
    return UnpackMhtForBrowser(posix, workFolder, posixPage);
  }
  posixPage = posix;
  return true;
}

int CDlgHtmlImageExtract::DoModal() {
  if (media::FindBrowserProgram().empty()) return IDCANCEL;
  // Has to live until the shot is taken, since the page may lie in this folder.
  WorkFolder work;
  std::string page;
  std::string folder = work.Path();
  if (folder.empty() || !PrepareSource(page, folder)) return IDCANCEL;
  bool ok = m_mode == 0 ? RunThumbnail(page) : RunPages(page);
  return ok ? IDOK : IDCANCEL;
}

bool CDlgHtmlImageExtract::RunThumbnail(const std::string& page) {
  media::RgbImage shot;
  media::WebShotRequest request{page, 800, 800, kTimeLimitMs, {}};
  if (media::ShootWebPage(request, shot) != media::Status::kOk) return false;
  // Without a control, a successful shot is all that is asked for.
  if (!m_imaging) return true;
  WorkFolder work;
  return LoadIntoControl(m_imaging, Crop(shot, 0, 800, 800), work.Path());
}

bool CDlgHtmlImageExtract::RunPages(const std::string& page) {
  std::string folderPosix;
  if (!platform::fs::ToPosixPath(m_folder, folderPosix)) return false;
  // A wide shot tells how wide the document is; the page is then laid out
  // again at its own width to find its height.
  media::RgbImage shot;
  if (media::ShootWebPage({page, 1600, 1131, kTimeLimitMs, {}}, shot) != media::Status::kOk)
    return false;
  int right = 0, bottom = 0;
  ContentExtent(shot, right, bottom);
  // Content reaching to column 1200 in the wide shot gives a width of 1200; an empty page gives
  // 800.
  int width = std::clamp(right, 800, 1600);
  if (media::ShootWebPage({page, width, kMaxScrollHeight, kTimeLimitMs, {}}, shot) !=
      media::Status::kOk)
    return false;
  ContentExtent(shot, right, bottom);
  // Only the bottom of the second shot counts, as the width is already settled. An empty page
  // still gets one row and so one page, and empty space below the last content makes no further
  // pages.
  HtmlPageLayout layout = LayoutHtmlPages(width, std::max(bottom, 1));
  if (m_imaging) m_imaging->SetBitmap(0);
  for (std::size_t n = 0; n < layout.pages.size(); ++n) {
    const HtmlPageLayout::Page& p = layout.pages[n];
    media::RgbImage image = Crop(shot, p.top, layout.pageWidth, p.height);
    // Files are named by page index, 0.png first. If one can't be saved, those before it stay in
    // the folder.
    std::string file = folderPosix + "/" + std::to_string(n) + ".png";
    if (!docfiles::detail::SaveRgb(image, file, platform::imaging::kFormatPng, layout.xResolution))
      return false;
  }
  return true;
}

// Needs no control. The picture's format follows from the name of the image file, and a false
// result covers each kind of failure, from a null path to a shot that didn't succeed.
bool RenderWebPageToFile(const char* sourcePath, const char* imagePath) {
  std::string imagePosix;
  if (!sourcePath || !imagePath || !platform::fs::ToPosixPath(imagePath, imagePosix)) return false;
  CDlgHtmlImageExtract dlg;
  dlg.SetupThumbnail(nullptr, sourcePath);
  if (media::FindBrowserProgram().empty()) return false;
  WorkFolder work;
  std::string source = sourcePath;
  std::string posix;
  if (!platform::fs::ToPosixPath(source, posix) || !platform::fs::IsPosixRegularFile(posix))
    return false;
  std::string page = posix;
  if (EndsWithNoCase(source, ".eml")) {
    if (!MailToPage(source, work.Path(), page)) return false;
  } else if (EndsWithNoCase(source, ".mht") || EndsWithNoCase(source, ".mhtml")) {
    if (!UnpackMhtForBrowser(posix, work.Path(), page)) return false;
  } else if (EndsWithNoCase(source, ".url")) {
    // An internet shortcut names a page on the network, which is never fetched.
    return false;
  }
  media::RgbImage shot;
  if (media::ShootWebPage({page, 800, 800, CDlgHtmlImageExtract::kTimeLimitMs, {}}, shot) !=
      media::Status::kOk)
    return false;
  return docfiles::detail::SaveRgb(Crop(shot, 0, 800, 800), imagePosix,
                                   docfiles::detail::FormatForName(imagePosix));
}
