// Web pages, MHT and mail rendered to pictures by the headless browser.
#include "docfiles/html_render.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "docfiles/lead_ctrl.h"
#include "docfiles/mht_packer.h"
#include "docfiles/outside_formats.h"
#include "docfiles/outside_media.h"
#include "docfiles_testing.h"
#include "outside_fixtures.h"
#include "platform/imaging/format.h"
#include "platform/imaging/image.h"
#include "platform/imaging/io.h"
#include "platform/ui/winuser.h"

namespace {

using docfiles_testing::CTempFolder;
namespace imaging = platform::imaging;

// In C++20 a u8 literal is made of char8_t and does not convert to std::string. The bytes are
// taken unchanged up to the closing zero.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The expected page width stays between 800 and 1600, and the resolution grows with it: 96 at 800,
// 120 at 1000, 193 at 1600. A full page of 800 is 1131 high. The second case leaves 5000 - 4524 =
// 476 rows for its last page, the third ends exactly at 2 x 1131 and must not give an empty page,
// and the fourth is a single page that keeps its own height of 1200.
TEST(HtmlLayout, PagesOfTheDocumentsSize) {
  struct Case {
    int width, height;
    int pageWidth, pageHeight, resolution;
    std::vector<std::pair<int, int>> pages;  // top, height
  } cases[] = {
      {700, 900, 800, 1131, 96, {{0, 1131}}},
      {2000, 5000, 1600, 2262, 193, {{0, 2262}, {2262, 2262}, {4524, 476}}},
      {800, 2262, 800, 1131, 96, {{0, 1131}, {1131, 1131}}},
      {1000, 1200, 1000, 1200, 120, {{0, 1200}}},
  };
  for (const Case& c : cases) {
    HtmlPageLayout layout = LayoutHtmlPages(c.width, c.height);
    EXPECT_EQ(c.pageWidth, layout.pageWidth) << c.width << "x" << c.height;
    EXPECT_EQ(c.pageHeight, layout.pageHeight) << c.width << "x" << c.height;
    EXPECT_EQ(c.resolution, layout.xResolution) << c.width << "x" << c.height;
    // The counts must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(c.pages.size(), layout.pages.size()) << c.width << "x" << c.height;
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_EQ(c.pages[i].first, layout.pages[i].top);
      EXPECT_EQ(c.pages[i].second, layout.pages[i].height);
    }
  }
}

// Counts pixels of a picture file near a colour (0xRRGGBB).
int CountColour(const std::string& posix, std::uint32_t rgb, int* width = nullptr,
                int* height = nullptr) {
  imaging::CImage image;
  // A file that can't be loaded gives -1 and leaves width and height untouched. That differs from
  // a picture without the colour, which gives 0, so a check for 0 also fails when the picture is
  // missing.
  if (imaging::LoadFile(posix, 24, 1, image) != 0) return -1;
  if (width) *width = image.Width();
  if (height) *height = image.Height();
  Pix* pix = image.GetPix();
  int count = 0;
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      l_int32 r = 0, g = 0, b = 0;
      std::uint32_t value = 0;
      pixGetPixel(pix, x, y, reinterpret_cast<l_uint32*>(&value));
      // Leptonica keeps a colour pixel as a 32-bit word with red in the top byte, then green and
      // blue. The lowest byte is not compared.
      r = (value >> 24) & 0xFF;
      g = (value >> 16) & 0xFF;
      b = (value >> 8) & 0xFF;
      // Each channel may differ by up to 39, which lets smoothed edges and small colour shifts
      // count. For 0xCCCCCC, 204 in each channel, values from 165 to 243 match.
      if (std::abs(r - static_cast<int>((rgb >> 16) & 0xFF)) < 40 &&
          std::abs(g - static_cast<int>((rgb >> 8) & 0xFF)) < 40 &&
          std::abs(b - static_cast<int>(rgb & 0xFF)) < 40)
        ++count;
    }
  }
  return count;
}

// Gives each test a fresh folder with a "site" folder for the page and its picture and a "pages"
// folder for cut pages. Tests write their sources through dir, render them with Render, and read
// the results back by their POSIX paths.
class HtmlRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must come before Render, which calls through the table of outside formats.
    InstallOutsideFormats();
    std::filesystem::create_directories(dir.Posix("site"));
    std::filesystem::create_directories(dir.Posix("pages"));
    // A black picture of 100 x 100 beside the pages.
    imaging::CImage black;
    ASSERT_EQ(0, imaging::CImage::Create(100, 100, 24, black));
    ASSERT_EQ(0,
              imaging::SaveFile(dir.Posix("site/pic.png"), black, imaging::kFormatPng, 24, 0, 0));
  }
  // Both names are relative to the test's folder and are passed on as Windows paths, so folders in
  // them are parted by backslashes.
  bool Render(const std::string& name, const std::string& picture) {
    return TheOutsideFormats().renderWebPage(dir.Win(name), dir.Win(picture));
  }
  CTempFolder dir;
};

TEST_F(HtmlRender, PageWithJapaneseTextAndAPictureGivesAnEightHundredSquare) {
  dir.Write(
      "site/page.html",
      U8(u8"<html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
         u8"<h1 style=\"color:#0000ff\">日本語の見出し</h1><img src=\"pic.png\"></body></html>"));
  ASSERT_TRUE(Render("site\\page.html", "shot.bmp"));
  // The dialog's thumbnail mode leaves the same picture in the imaging control.
  CLead lead;
  // The dialog gets the page and the control first and does its work in DoModal, so the control's
  // picture can be checked only after that returns.
  CDlgHtmlImageExtract dlg;
  dlg.SetupThumbnail(&lead, dir.Win("site\\page.html").c_str());
  ASSERT_EQ(IDOK, dlg.DoModal());
  EXPECT_EQ(800, lead.GetImageWidth());
  EXPECT_EQ(800, lead.GetImageHeight());
  EXPECT_EQ(24, lead.GetBitsPerPixel());
  int width = 0, height = 0;
  // The picture alone accounts for 10000 black pixels, so it must have been loaded from beside the
  // page. The heading is blue and is counted separately below.
  EXPECT_GE(CountColour(dir.Posix("shot.bmp"), 0x000000, &width, &height), 100 * 100);
  EXPECT_EQ(800, width);
  EXPECT_EQ(800, height);
  EXPECT_GT(CountColour(dir.Posix("shot.bmp"), 0x0000FF), 200);  // the heading's glyphs
}

// The two blocks are 2900 + 100 = 3000 pixels high. At 800 wide a page holds 1131 rows, so the
// pages start at 0, 1131 and 2262, and the last keeps only the 738 rows that are left.
TEST_F(HtmlRender, LongPageIsCutIntoThreePagesTheLastTrimmed) {
  dir.Write("site/long.html",
            "<html><body style=\"margin:0\"><div style=\"width:700px;height:2900px;"
            "background:#ccc\"></div><div style=\"width:700px;height:100px;background:#f00\">"
            "</div></body></html>");
  CDlgHtmlImageExtract dlg;
  dlg.SetupPages(nullptr, dir.Win("site\\long.html").c_str(), dir.Win("pages").c_str());
  ASSERT_EQ(IDOK, dlg.DoModal());
  const int heights[] = {1131, 1131, 3000 - 2262};
  for (int n = 0; n < 3; ++n) {
    int width = 0, height = 0;
    // The count itself doesn't matter here: at least 0 only says that the page's file could be
    // loaded, since a failed load gives -1. The call is made for the sizes.
    EXPECT_GE(
        CountColour(dir.Posix("pages/" + std::to_string(n) + ".png"), 0xCCCCCC, &width, &height),
        0);
    EXPECT_EQ(800, width) << n;
    EXPECT_EQ(heights[n], height) << n;
  }
  EXPECT_FALSE(dir.Exists("pages/3.png"));
  // The red block closes the last page.
  EXPECT_EQ(700 * 100, CountColour(dir.Posix("pages/2.png"), 0xFF0000));
}

TEST_F(HtmlRender, ScriptsDoNotRunAndNothingIsFetched) {
  // The listener waits on a local port and counts connections, so an attempt to load anything from
  // it is noticed even if the load fails.
  outside_fixtures::CountingListener listener;
  const std::string base = "http://127.0.0.1:" + std::to_string(listener.Port());
  dir.Write("site/net.html",
            "<html><body style=\"margin:0\"><div id=\"d\" style=\"width:200px;height:200px;"
            "background:#00ff00\"></div><img src=\"" +
                base + "/i.png\"><link rel=\"stylesheet\" href=\"" + base +
                "/s.css\"><script>fetch('" + base +
                "/fetch');document.getElementById('d').style.background='#ff0000';"
                "new Image().src='http://example.com/x.png';</script></body></html>");
  ASSERT_TRUE(Render("site\\net.html", "net.bmp"));
  // The script would turn the square red, so a full green square of 40000 pixels shows that it did
  // not run.
  EXPECT_EQ(200 * 200, CountColour(dir.Posix("net.bmp"), 0x00FF00));
  // The picture, the style sheet and the script's fetch all point to the listener, and none may
  // reach it.
  EXPECT_EQ(0, listener.Connections());
}

TEST_F(HtmlRender, MhtFromThePackerAndIso2022JpMailAreRendered) {
  dir.Write("site/p.htm",
            "<html><body style=\"margin:0\"><img src=\"pic.png\"><p>梱包</p></body></html>\n");
  CMhtPacker packer;
  // The page is packed while its folder still exists. The last argument is the folder with a
  // closing backslash.
  ASSERT_TRUE(packer.MakeMhtFromHtml(dir.Win("site\\p.htm").c_str(), dir.Win("p.mht").c_str(),
                                     (dir.WindowsFolder() + "\\").c_str()));
  // The picture comes from the archive: the page's folder is gone.
  std::filesystem::remove_all(dir.Posix("site"));
  ASSERT_TRUE(Render("p.mht", "mht.bmp"));
  EXPECT_GE(CountColour(dir.Posix("mht.bmp"), 0x000000), 100 * 100);

  // ESC $ B switches to two-byte Japanese characters and ESC ( B back to ASCII. The bytes between
  // are the three characters of the word for the Japanese language; the doubled backslash is one
  // byte, the second half of the middle character.
  dir.Write("mail.EML",
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"ISO-2022-JP\"\r\n\r\n"
            "\x1b$BF|K\\8l\x1b(B mail body\r\n");
  ASSERT_TRUE(Render("mail.EML", "mail.bmp"));
  // This shows that text was drawn, not that the characters are the right ones.
  EXPECT_GT(CountColour(dir.Posix("mail.bmp"), 0x000000), 50);

  // An archive of one part has no boundary: its own headers head the page.
  dir.Write("single.mht",
            "From: <Saved by a browser>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/html;\r\n\tcharset=\"utf-8\"\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n"
            "Content-Location: http://h/one.html\r\n\r\n"
            "<html><body style=3D\"margin:0\"><div style=3D\"width:200px;height:200px;"
            "background:#00ff00\"></div></body></html>\r\n");
  ASSERT_TRUE(Render("single.mht", "single.bmp"));
  // Every "=3D" has to be decoded to "=" for the style attributes to work. Left as it is, the
  // square would not have its exact size and colour.
  EXPECT_EQ(200 * 200, CountColour(dir.Posix("single.bmp"), 0x00FF00));
}

TEST_F(HtmlRender, OnlyTheDocumentsOwnFolderIsLoaded) {
  // Red pictures and a text outside the page's folder, reached by a climb,
  // by file: addresses, through a link in the folder, and over the network.
  imaging::CImage red;
  ASSERT_EQ(0, imaging::CImage::Create(100, 100, 24, red));
  // The word 0xFF000000 is pure red, with red in the top byte. Nothing else in this test is red,
  // so a single red pixel in a result means that something from outside the folder was shown.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) pixSetPixel(red.GetPix(), x, y, 0xFF000000);
  ASSERT_EQ(0, imaging::SaveFile(dir.Posix("secret.png"), red, imaging::kFormatPng, 24, 0, 0));
  dir.Write("secret.html", "<body style=\"margin:0;background:#ff0000\">SECRET</body>");
  // The link's own path lies inside the page's folder and only its target is outside, so comparing
  // the path's text alone would let it through.
  std::filesystem::create_symlink(dir.Posix("secret.png"), dir.Posix("site/link.png"));
  const std::string url = "file://" + dir.Posix("");
  outside_fixtures::CountingListener listener;
  // The same markup goes into all three containers below. The form with "%2e%2e" is the climb ".."
  // in percent encoding, which shows up only once the address is decoded.
  const std::string hostile = "<img src=\"../secret.png\"><img src=\"" + url +
                              "secret.png\"><img src=\"link.png\">"
                              "<img src=\"%2e%2e/secret.png\"><img src=\"http://127.0.0.1:" +
                              std::to_string(listener.Port()) + "/x.png\"><iframe src=\"" + url +
                              "secret.html\" width=\"300\" height=\"300\"></iframe>"
                              "<iframe src=\"file:///etc/passwd\"></iframe>";
  dir.Write("site/page.html",
            "<html><body style=\"margin:0\"><img src=\"pic.png\">" + hostile + "</body></html>");
  ASSERT_TRUE(Render("site\\page.html", "page.bmp"));
  // The page's own picture must still appear. Without this check a blank result would pass the
  // test for red as well.
  EXPECT_GE(CountColour(dir.Posix("page.bmp"), 0x000000), 100 * 100);  // its own picture
  EXPECT_EQ(0, CountColour(dir.Posix("page.bmp"), 0xFF0000));

  // The same page packed in an MHT file and sent as a mail.
  dir.Write("page.mht",
            "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b0\"\r\n\r\n"
            "--b0\r\nContent-Type: text/html\r\n\r\n<html><body style=\"margin:0\">" +
                hostile + "</body></html>\r\n--b0--\r\n");
  // Here the page comes out of an archive, so the places it may load from are settled by another
  // path than for a plain page.
  ASSERT_TRUE(Render("page.mht", "mht.bmp"));
  EXPECT_EQ(0, CountColour(dir.Posix("mht.bmp"), 0xFF0000));
  dir.Write("mail.eml",
            "MIME-Version: 1.0\r\nContent-Type: text/html; charset=\"us-ascii\"\r\n\r\n"
            "<html><body style=\"margin:0\">" +
                hostile + "</body></html>\r\n");
  ASSERT_TRUE(Render("mail.eml", "mail.bmp"));
  EXPECT_EQ(0, CountColour(dir.Posix("mail.bmp"), 0xFF0000));
  // The one listener serves all three renderings, so the check at the end covers the page, the
  // archive and the mail.
  EXPECT_EQ(0, listener.Connections());
}

std::string ReadAll(const std::string& posix) {
  // Binary mode keeps the line ends as they are in the file. A file that can't be opened gives an
  // empty string.
  std::ifstream in(posix, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An MHT of a page and parts of the given locations (quoted-printable text).
std::string MakeMht(const std::string& page, const std::vector<std::string>& locations) {
  // The page is the first part, number 0, so the locations that follow count from 1: the first of
  // them is expected as "part1".
  std::string mht =
      "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b0\"\r\n\r\n--b0\r\n"
      "Content-Type: text/html\r\n\r\n" +
      page + "\r\n";
  for (const std::string& location : locations)
    mht += "--b0\r\nContent-Type: image/png\r\nContent-Location: " + location + "\r\n\r\nbody\r\n";
  // The closing boundary has two more hyphens at its end, which marks the end of the archive.
  return mht + "--b0--\r\n";
}

TEST(MhtUnpacking, LinksToPartsAreChangedAndOtherTextIsNot) {
  CTempFolder dir;
  std::filesystem::create_directories(dir.Posix("work"));
  // The location "a" is also a common word and a tag's letter, so a plain search and replace would
  // spoil the text. Links are given quoted, unquoted, in srcset and in CSS url(), and the last
  // paragraph names a part without linking to it.
  dir.Write("p.mht",
            MakeMht("<p>a cat, a dog</p><img src=\"a\"><img src=pic.png>"
                    "<div style=\"background:url(http://x.example/b.png)\"></div>"
                    "<img srcset=\"a 1x, pic.png 2x\"><style>p{background:url('pic.png')}</style>"
                    "<p>pic.png</p>",
                    {"a", "pic.png", "http://x.example/b.png"}));
  std::string page;
  ASSERT_TRUE(UnpackMhtForBrowser(dir.Posix("p.mht"), dir.Posix("work"), page));
  // Only links change: "a cat, a dog" and the paragraph "pic.png" stay. The quotes, or their
  // absence, and the "1x" and "2x" of srcset are kept, and the closing CR LF is expected as a
  // single line feed.
  EXPECT_EQ(
      "<p>a cat, a dog</p><img src=\"part1\"><img src=part2>"
      "<div style=\"background:url(part3)\"></div><img srcset=\"part1 1x, part2 2x\">"
      "<style>p{background:url('part2')}</style><p>pic.png</p>\n",
      ReadAll(page));
  // The second location, pic.png, is part 2, the file that the links above now name.
  EXPECT_EQ("body\n", ReadAll(dir.Posix("work/part2")));
}

TEST(MhtUnpacking, LargeArchivesAreUnpackedInOnePass) {
  // Two hundred thousand links to one part, and a location of a megabyte
  // of words never closed: each was searched again for every link or word.
  CTempFolder dir;
  std::filesystem::create_directories(dir.Posix("work"));
  std::string links;
  for (int i = 0; i < 200000; ++i) links += "<img src=\"x.png\">";
  // "=?" opens an encoded word of a mail header, and the only "?=" that could close one is added
  // at the very end. A reader that looks for the end anew at each opening would need time that
  // grows with the square of the length.
  std::string words;
  while (words.size() < (1u << 20)) words += "=?aa?b";
  dir.Write("big.mht", MakeMht(links, {"x.png", words + "?="}));
  std::string page;
  ASSERT_TRUE(UnpackMhtForBrowser(dir.Posix("big.mht"), dir.Posix("work"), page));
  const std::string html = ReadAll(page);
  const std::string link = "<img src=\"part1\">";
  // Each new link has 17 characters, so 200000 of them and the closing line feed make 3400001. The
  // length, the first link and the absence of the old name together stand in for comparing the
  // whole text.
  EXPECT_EQ(200000 * link.size() + 1, html.size());
  EXPECT_EQ(0u, html.rfind(link, 0));
  EXPECT_EQ(std::string::npos, html.find("x.png"));
}

TEST(MhtUnpacking, OnlyTheFirstPartsAreUnpackedAndThePageIsFoundPastThem) {
  // Many small parts, the page last: each part used to become a file.
  CTempFolder dir;
  std::filesystem::create_directories(dir.Posix("work"));
  // The count is derived from the limit, so the test still goes beyond it when the limit is
  // changed.
  const std::size_t count = kMaxMhtParts * 5;
  std::string mht = "Content-Type: multipart/related; boundary=\"b0\"\r\n\r\n";
  for (std::size_t i = 0; i < count; ++i)
    mht += "--b0\r\nContent-Type: image/png\r\nContent-Location: p" + std::to_string(i) +
           ".png\r\n\r\nbody\r\n";
  // The page comes last here, so the pictures count from 0 and p0.png is part 0. The last one
  // within the limit has the number kMaxMhtParts - 1, and the next is the first left out.
  const std::string lastKept = "p" + std::to_string(kMaxMhtParts - 1) + ".png";
  const std::string firstDropped = "p" + std::to_string(kMaxMhtParts) + ".png";
  mht += "--b0\r\nContent-Type: text/html\r\n\r\n<img src=\"p0.png\"><img src=\"" + lastKept +
         "\"><img src=\"" + firstDropped + "\">\r\n--b0--\r\n";
  dir.Write("many.mht", mht);
  std::string page;
  ASSERT_TRUE(UnpackMhtForBrowser(dir.Posix("many.mht"), dir.Posix("work"), page));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Posix("work")))
    ++files;
  // One file for each part kept and one for the page, which is written although it lies past the
  // limit.
  EXPECT_EQ(kMaxMhtParts + 1, files);
  // A link to a part that was not unpacked keeps its old address instead of naming a file that
  // does not exist.
  EXPECT_EQ("<img src=\"part0\"><img src=\"part" + std::to_string(kMaxMhtParts - 1) +
                "\"><img src=\"" + firstDropped + "\">\n",
            ReadAll(page));
}

TEST_F(HtmlRender, WithoutABrowserTheRenderingIsRefused) {
  dir.Write("site/page.html", "<p>x</p>");
  const char* saved = std::getenv("QUILLARY_BROWSER");
  // The value is copied because the pointer from getenv may no longer be valid after setenv.
  std::string keep = saved ? saved : "";
  // The variable is set to an empty text, not removed, since these are different states for the
  // code that reads it.
  setenv("QUILLARY_BROWSER", "", 1);
  EXPECT_FALSE(Render("site\\page.html", "none.bmp"));
  CDlgHtmlImageExtract dlg;
  dlg.SetupPages(nullptr, dir.Win("site\\page.html").c_str(), dir.Win("pages").c_str());
  // The dialog must report the refusal through its result, as callers tell success by IDOK.
  EXPECT_EQ(IDCANCEL, dlg.DoModal());
  // The environment belongs to the whole process, so it is put back for the tests that follow, and
  // a variable that was not set is removed again. The checks above are EXPECT and not ASSERT, so a
  // failure there does not skip this.
  if (saved)
    setenv("QUILLARY_BROWSER", keep.c_str(), 1);
  else
    unsetenv("QUILLARY_BROWSER");
  EXPECT_FALSE(dir.Exists("none.bmp"));
  // A missing page and an internet shortcut are refused as well.
  EXPECT_FALSE(Render("site\\missing.html", "none.bmp"));
  dir.Write("link.url", "[InternetShortcut]\r\nURL=http://example.com/\r\n");
  // The browser setting is restored by now, so the shortcut has to be refused for what it is.
  // Following it would load a page from the network.
  EXPECT_FALSE(Render("link.url", "none.bmp"));
}

}  // namespace
