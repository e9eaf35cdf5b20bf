/*
 * Packs small HTML pages into MHT files and checks the parts, their encodings and the rewritten
 * links. The file tests write a site into a temporary folder, run the packer, and take the result
 * apart with a strict reader built on the base64 and encoded-word decoders here. The link tests
 * call the rewriting step directly, with a fixed set of paths in place of the disk and a record of
 * the paths it asked about. The last tests cover the encoders and the content types by themselves.
 */
#include "docfiles/mht_packer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "docfiles/web_text.h"
#include "docfiles_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

// The header declares the boundary with four dashes; a delimiter line puts two more in front,
// which makes the six here.
const std::string kBoundary = "------=_NextPart_000";

// Collects six bits per character and emits a byte whenever eight are ready. "QQ==" gives 010000
// 010000: the first eight bits are 0x41, "A", and the four left over are dropped at the "=".
std::string DecodeBase64(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    std::size_t v = alphabet.find(c);
    // Characters outside the alphabet, such as the CR LF between body lines, are skipped, so a
    // whole multi-line body can be passed in.
    if (v == std::string::npos) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // Bits already emitted stay in the upper part of the accumulator; the mask keeps them out of
      // this byte.
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// RFC 2047 encoded words, folded or not, back into their bytes.
std::string DecodeEncodedWords(const std::string& value) {
  std::string out;
  const std::string open = "=?shift_jis?B?";
  std::size_t pos = 0;
  while ((pos = value.find(open, pos)) != std::string::npos) {
    std::size_t start = pos + open.size();
    std::size_t end = value.find("?=", start);
    EXPECT_NE(end, std::string::npos);
    out += DecodeBase64(value.substr(start, end - start));
    // Resuming after the "?=" passes over the blank, or the CR LF and tab, between two words, so
    // the pieces of a folded value join with nothing in between.
    pos = end + 2;
  }
  return out;
}

struct MimePart {
  std::string type;
  std::string encoding;
  std::string location;  // decoded
  std::string rawBody;
  std::string body;  // decoded
};

// A small MIME multipart/related reader for what the packer writes.
std::vector<MimePart> ParseMht(const std::string& mht) {
  const std::string header =
      "From: <Quillary html2mht proc.>\r\nSubject: \r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related;\r\n\tboundary=\"----=_NextPart_000\";\r\n"
      "\ttype=\"text/html\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n" +
      kBoundary + "\r\n";
  // The preamble is compared byte for byte, and parsing then starts right behind it, so any change
  // to the packer's header text has to be made here too.
  EXPECT_EQ(mht.substr(0, header.size()), header);
  std::vector<MimePart> parts;
  std::size_t pos = header.size();
  // The same delimiter closes the last part as well: the packer writes no final boundary with two
  // trailing dashes, and this reader relies on that.
  const std::string delimiter = "\r\n" + kBoundary + "\r\n";
  while (pos < mht.size()) {
    std::size_t end = mht.find(delimiter, pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "part without closing boundary";
      break;
    }
    std::string part = mht.substr(pos, end - pos);
    pos = end + delimiter.size();
    std::size_t blank = part.find("\r\n\r\n");
    EXPECT_NE(blank, std::string::npos);
    std::string head = part.substr(0, blank);
    MimePart p;
    // The body starts after the four bytes of the blank line. It keeps its own last CR LF, because
    // the delimiter brings a CR LF of its own.
    p.rawBody = part.substr(blank + 4);
    // Unfold continuation lines (CR LF followed by a tab).
    for (std::size_t f; (f = head.find("\r\n\t")) != std::string::npos;) head.replace(f, 3, "\t");
    std::size_t line = 0;
    while (line < head.size()) {
      std::size_t e = head.find("\r\n", line);
      // The last header line has lost its CR LF to the cut at the blank line, so it runs to the
      // end of the head.
      if (e == std::string::npos) e = head.size();
      std::string h = head.substr(line, e - line);
      line = e + 2;
      std::size_t colon = h.find(": ");
      std::string name = h.substr(0, colon);
      std::string value = h.substr(colon + 2);
      if (name == "Content-Type") p.type = value;
      if (name == "Content-Transfer-Encoding") p.encoding = value;
      if (name == "Content-Location") p.location = DecodeEncodedWords(value);
    }
    p.body = DecodeBase64(p.rawBody);
    parts.push_back(p);
  }
  // Nothing may follow the last delimiter; this also fails if the loop stopped early at an
  // unclosed part.
  EXPECT_EQ(pos, mht.size());
  return parts;
}

std::string Location(const std::string& windowsPath) {
  return CMhtPacker::FileLocation(windowsPath);
}

// Gives each test its own temporary folder. Tests write their pages there with forward slashes,
// while the packer gets the Windows form of the same paths.
class MhtPackerFileTest : public ::testing::Test {
 protected:
  // Packs the page as imported from the test folder (a dropped folder), or
  // from `root` ("" for the page alone).
  std::string Pack(const std::string& page) { return Pack(page, dir.WindowsFolder()); }
  std::string Pack(const std::string& page, const std::string& root) {
    CMhtPacker packer;
    const std::string mht = dir.Win("out.mht");
    // An empty root is passed on as null, which stands for a page imported without a folder.
    EXPECT_TRUE(packer.MakeMhtFromHtml(dir.Win(page).c_str(), mht.c_str(),
                                       (dir.WindowsFolder() + "\\").c_str(),
                                       root.empty() ? nullptr : root.c_str()));
    return dir.Read("out.mht");
  }

  docfiles_testing::CTempFolder dir;
};

// Parts come in the order they are first linked: the page, its own links, then what the frame
// adds. A file linked again gets no second part, whether the repeat is in the same page, in the
// frame, or a page linking to itself.
TEST_F(MhtPackerFileTest, PacksAPageWithImageStyleSheetScriptAndFrame) {
  dir.Write("site/page.htm",
            "<html><head>\n"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n"
            "<link rel=\"stylesheet\" href=\"style.css\">\n"
            "<script src=\"empty.js\"></script>\n"
            "</head><body><p>日本語の本文</p>\n"
            "<img src=\"img/a.gif\"><IMG SRC = \"img/a.gif\" alt=\"again\">\n"
            "<a href=\"frame.htm\">anchor</a><A HREF=\"style.css\">anchor</A>\n"
            "<img src=\"../up.gif\"><img src='img/a.gif'><img src=\"missing.gif\">\n"
            "<iframe src=\"frame.htm\"></iframe>\n"
            "<img src=\"http://example.com/x.gif\"><img src=\"page.htm\">\n"
            "</body></html>\n");
  dir.Write("site/style.css", "body { color: black }\n");
  dir.Write("site/empty.js", "");
  // Two full base64 lines and one more byte; the PNG exactly two lines.
  const std::string gifBytes = "GIF89a" + std::string(109, '\x7F');
  // A line of 76 characters holds 57 bytes. The GIF has 6 + 109 = 115 bytes, one more than two
  // lines; the PNG has 8 + 106 = 114, so it must end without an extra empty line.
  const std::string pngBytes = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(106, '\0');
  dir.Write("site/img/a.gif", gifBytes);
  dir.Write("up.gif", "GIF89a-up");
  dir.Write("site/frame.htm", "<html><img src=\"img/a.gif\"><img src=b.png alt=x></html>\n");
  dir.Write("site/b.png", pngBytes);

  const std::vector<MimePart> parts = ParseMht(Pack("site\\page.htm"));

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"site\\page.htm", "text/html"},
      {"site\\style.css", "text/css"},
      {"site\\empty.js", "application/x-javascript"},
      {"site\\img\\a.gif", "image/gif"},
      {"up.gif", "image/gif"},
      {"site\\frame.htm", "text/html"},
      {"site\\b.png", "image/png"},
  };
  // This has to stop the test on a mismatch, since the loop and the checks after it index parts by
  // position.
  ASSERT_EQ(parts.size(), expected.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_SJIS_EQ(Location(dir.Win(expected[i].first)), parts[i].location) << i;
    EXPECT_EQ(parts[i].type, expected[i].second) << i;
    EXPECT_EQ(parts[i].encoding, "base64");
  }
  EXPECT_EQ(parts[3].body, gifBytes);
  EXPECT_EQ(parts[3].rawBody, CMhtPacker::EncodeBase64Lines(gifBytes));
  EXPECT_EQ(parts[6].body, pngBytes);
  // Zero bytes encode as "A". The twelve replaced characters cover nine bytes, the eight of the
  // signature and the first zero, so the line stays 76 long.
  EXPECT_EQ(parts[6].rawBody, std::string(76, 'A').replace(0, 12, "iVBORw0KGgoA") + "\r\n" +
                                  std::string(76, 'A') + "\r\n");
  EXPECT_EQ(parts[2].rawBody, "\r\n");  // an empty file is only the line end

  const std::string gif = "\"" + Location(dir.Win("site\\img\\a.gif")) + "\"";
  const std::string& page = parts[0].body;
  // Only the value changes: the upper-case tag and the blanks around the equals sign are kept as
  // written.
  EXPECT_NE(page.find("<img src=" + gif + "><IMG SRC = " + gif + " alt=\"again\">"),
            std::string::npos);
  EXPECT_NE(page.find("href=\"" + Location(dir.Win("site\\style.css")) + "\""), std::string::npos);
  EXPECT_NE(page.find("<img src=\"" + Location(dir.Win("up.gif")) + "\">"), std::string::npos);
  EXPECT_NE(page.find("<iframe src=\"" + Location(dir.Win("site\\frame.htm")) + "\">"),
            std::string::npos);
  // Anchors stay as they are even though their targets are packed for other tags. A single-quoted
  // value, a missing file and an http address are left alone too.
  for (const char* unchanged :
       {"<a href=\"frame.htm\">", "<A HREF=\"style.css\">", "<img src='img/a.gif'>",
        "<img src=\"missing.gif\">", "<img src=\"http://example.com/x.gif\">", "日本語の本文"}) {
    EXPECT_NE(page.find(unchanged), std::string::npos) << unchanged;
  }

  // A framed page has its links rewritten like the first page. The unquoted b.png gains quotes,
  // while the unquoted alt next to it does not.
  const std::string& frame = parts[5].body;
  EXPECT_NE(frame.find("<img src=\"" + Location(dir.Win("site\\b.png")) + "\" alt=x>"),
            std::string::npos)
      << frame;
}

// A page may name any file of the machine with enough "..": only the files of
// the tree it was imported from are packed, and others are never read.
TEST_F(MhtPackerFileTest, LinksStayInsideTheImportedTree) {
  const std::string page =
      "<img src=\"../up.gif\"><img src=\"../../secret.txt\"><img src=\"in.gif\">\n"
      "<iframe src=\"sub/frame.htm\"></iframe>\n";
  dir.Write("tree/site/page.htm", page);
  dir.Write("tree/site/in.gif", "GIF-in");
  dir.Write("tree/up.gif", "GIF-up");
  dir.Write("secret.txt", "not to be packed");
  // The framed page climbs back to the site's folder, and beyond it.
  dir.Write("tree/site/sub/frame.htm", "<img src=\"../in.gif\"><img src=\"../../up.gif\">");

  // Each case gives a root and the parts expected for it, in order. Only the root "tree" lets
  // ../up.gif in, and it then comes second because the page links it first.
  struct Case {
    std::string root;  // "" : the page imported alone
    std::vector<std::string> parts;
  } cases[] = {
      {"", {"tree\\site\\page.htm", "tree\\site\\in.gif", "tree\\site\\sub\\frame.htm"}},
      {dir.Win("tree\\site"),
       {"tree\\site\\page.htm", "tree\\site\\in.gif", "tree\\site\\sub\\frame.htm"}},
      {dir.Win("tree"),
       {"tree\\site\\page.htm", "tree\\up.gif", "tree\\site\\in.gif",
        "tree\\site\\sub\\frame.htm"}},
      // A root that doesn't hold the page: the page's folder.
      {dir.Win("elsewhere"),
       {"tree\\site\\page.htm", "tree\\site\\in.gif", "tree\\site\\sub\\frame.htm"}},
  };
  for (const Case& c : cases) {
    const std::vector<MimePart> parts = ParseMht(Pack("tree\\site\\page.htm", c.root));
    ASSERT_EQ(parts.size(), c.parts.size()) << c.root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_SJIS_EQ(Location(dir.Win(c.parts[i])), parts[i].location) << c.root << " " << i;
      EXPECT_EQ(parts[i].body.find("not to be packed"), std::string::npos);
    }
    // What leads out of the tree stays as the page wrote it.
    EXPECT_NE(parts[0].body.find("<img src=\"../../secret.txt\">"), std::string::npos);
    // A packed link no longer appears in its written form, so the absence of the original tag must
    // agree with the root holding up.gif.
    const bool upInside = c.root == dir.Win("tree");
    EXPECT_EQ(parts[0].body.find("<img src=\"../up.gif\">") == std::string::npos, upInside);
    // The frame is last in every case: the page links it last, and what it links itself is either
    // packed already or outside the tree.
    const std::string& frame = parts.back().body;
    // The limit is set by the page that was imported, not by the frame's own folder. From site\sub
    // the frame may therefore climb to site\in.gif even when the page was imported alone.
    EXPECT_NE(frame.find("<img src=\"" + Location(dir.Win("tree\\site\\in.gif")) + "\">"),
              std::string::npos);
    EXPECT_EQ(frame.find("<img src=\"../../up.gif\">") == std::string::npos, upInside);
  }
}

// Both pages hold the same two characters, since the EUC bytes A4 A2 A4 A4 without their high bits
// are the JIS bytes 24 22 24 24. The charset named in the meta tag must change together with the
// bytes, or a reader would decode the page wrongly.
TEST_F(MhtPackerFileTest, ConvertsJisAndEucPagesToShiftJis) {
  struct Case {
    std::string page;
    std::string meta;
  };
  const Case cases[] = {
      {"euc.htm",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-euc-jp\">\n"
       "\xA4\xA2\xA4\xA4\n"},
      {"jis.htm",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-2022-JP\">\n"
       "\x1B$B$\"$$\x1B(B\n"},
  };
  for (const Case& c : cases) {
    dir.Write(c.page, c.meta);
    const std::vector<MimePart> parts = ParseMht(Pack(c.page));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_SJIS_EQ(
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis\">\nあい\n",
        parts[0].body);
  }
}

// This page declares no charset, so the link in its body is written in plain ASCII: 資 is U+8CC7,
// which is 36039 in decimal. The part's own location header still carries the Shift-JIS bytes.
TEST_F(MhtPackerFileTest, PlainPageGetsJapaneseLocationsAsCharacterReferences) {
  dir.Write(reinterpret_cast<const char*>(u8"資料/p.htm"), "<img src=\"a.gif\">\n");
  dir.Write(reinterpret_cast<const char*>(u8"資料/a.gif"), "GIF");
  const std::vector<MimePart> parts = ParseMht(Pack("資料\\p.htm"));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_SJIS_EQ(Location(dir.Win("資料\\a.gif")), parts[1].location);
  std::string expected = CMhtPacker::EncodeNonAsciiAsCharRefs(Location(dir.Win("資料\\a.gif")));
  EXPECT_NE(expected.find("/&#36039;&#26009;/a.gif"), std::string::npos);
  EXPECT_EQ(parts[0].body, "<img src=\"" + expected + "\">\n");
}

// The page itself is readable here; only the output's folder is missing, so the false result comes
// from the writing side.
TEST_F(MhtPackerFileTest, UnwritableMhtIsReported) {
  dir.Write("p.htm", "<p>x</p>");
  CMhtPacker packer;
  EXPECT_FALSE(packer.MakeMhtFromHtml(dir.Win("p.htm").c_str(),
                                      dir.Win("no-such-folder\\out.mht").c_str(), ""));
}

// Link rewriting on its own, with a fixed set of existing files.
class CollectLinksTest : public ::testing::Test {
 protected:
  // The page "Z:\site\..." imported from the whole drive unless `root` says
  // otherwise.
  std::string Collect(const std::string& page, int charset = HTML_CHARSET_SJIS,
                      const std::string& root = "Z:\\") {
    // Emptied on each call, so a test sees only the links of its latest Collect. The looked set is
    // not emptied here; a test that counts lookups clears it itself.
    links.clear();
    return CMhtPacker::CollectHtmlLinks(
        "Z:\\site\\", page, links, charset,
        [this](const std::string& p) {
          // Records each path before answering, so a test can tell a path that was refused unseen
          // from one that was looked up and not found.
          looked.insert(p);
          return files.count(p) > 0;
        },
        root);
  }

  // The paths that count as existing. They are matched exactly, including case and backslashes.
  std::set<std::string> files{"Z:\\site\\g", "Z:\\up.gif", "Z:\\site\\表.gif", "Z:\\site\\a.gif"};
  std::vector<std::string> links;
  std::set<std::string> looked;
};

TEST_F(CollectLinksTest, ClimbsNoHigherThanTheImportedTree) {
  const struct {
    std::string root;
    bool climbs;  // whether "../up.gif" is packed
  } cases[] = {{"Z:\\", true},        {"z:", true},    {"", false},         {"Z:\\site", false},
               {"Z:\\site\\", false}, {"Y:\\", false}, {"Z:\\other", false}};
  for (const auto& c : cases) {
    looked.clear();
    const std::string tag = "<img src=\"./sub/../../up.gif\">";
    EXPECT_EQ(Collect(tag, HTML_CHARSET_SJIS, c.root),
              c.climbs ? "<img src=\"file:///Z:/up.gif\">" : tag)
        << c.root;
    // A path outside the tree must be turned down before the existence check, so that not even its
    // presence is asked about.
    EXPECT_EQ(looked.count("Z:\\up.gif"), c.climbs ? 1u : 0u) << c.root;
    // Links below the page's folder are packed whatever the root.
    EXPECT_EQ(Collect("<img src=\"a.gif\">", HTML_CHARSET_SJIS, c.root),
              "<img src=\"file:///Z:/site/a.gif\">")
        << c.root;
  }
}

TEST_F(CollectLinksTest, ResolvesRelativeValues) {
  EXPECT_EQ(Collect("<img src=\"./sub/../../up.gif\">"), "<img src=\"file:///Z:/up.gif\">");
  EXPECT_EQ(links, std::vector<std::string>{"Z:\\up.gif"});

  // A double-byte name whose trail byte is a backslash stays one name.
  EXPECT_SJIS_EQ("<img src=\"file:///Z:/site/表.gif\">", Collect("<img src=\"表.gif\">"));
  EXPECT_EQ(links, std::vector<std::string>{"Z:\\site\\表.gif"});

  // Site-root style and doubled separators are read inside the page folder.
  EXPECT_EQ(Collect("<img src=\"/a.gif\">"), "<img src=\"file:///Z:/site/a.gif\">");
}

TEST_F(CollectLinksTest, LeavesWhatItMustNotFollow) {
  const std::string untouched[] = {
      // Climbing above the drive's root names nothing on it.
      "<img src=\"../../up.gif\">",
      "<img src=\"../../../site/a.gif\">",
      // Absolute references are not packed.
      "<img src=\"Z:\\up.gif\">",
      "<img src=\"file:///Z:/up.gif\">",
      "<img src=\"FTP:host/a.gif\">",
      // No value, no closing quote, an unquoted value running into ">".
      "<img src=\"\">",
      "<img src=\"a.gif>",
      "<img src=a.gif>",
      "<img srcset=\"a.gif\">",
      "<a href=\"a.gif\">",
  };
  for (const std::string& tag : untouched) {
    EXPECT_EQ(Collect(tag), tag);
    EXPECT_TRUE(links.empty()) << tag;
  }
}

// The one-letter file exists in the set, so the value resolves, and the equal alt text shows that
// an unquoted value is not replaced by a search through the tag.
TEST_F(CollectLinksTest, UnquotedValueChangesOnlyItsOwnPlace) {
  // "g" also occurs inside "img"; only the attribute's value is replaced.
  EXPECT_EQ(Collect("<img src=g alt=\"g\">"), "<img src=\"file:///Z:/site/g\" alt=\"g\">");
  // A quoted value is replaced wherever it occurs in the tag.
  EXPECT_EQ(Collect("<img src=\"a.gif\" lowsrc=\"a.gif\">"),
            "<img src=\"file:///Z:/site/a.gif\" lowsrc=\"file:///Z:/site/a.gif\">");
}

TEST_F(CollectLinksTest, TagWithoutCloseWithinLimitIsCut) {
  // The closing bracket comes more than 3000 characters after the opening one. The tag is passed
  // through whole with its link unread, and scanning must still pick up the normal tag behind it.
  const std::string longTag = "<img alt=\"" + std::string(3000, 'x') + " src=\"a.gif\">";
  EXPECT_EQ(Collect(longTag + "<img src=\"a.gif\">"),
            longTag + "<img src=\"file:///Z:/site/a.gif\">");
  EXPECT_EQ(links, std::vector<std::string>{"Z:\\site\\a.gif"});
}

// 57 bytes fill exactly 76 base64 characters, so one more byte must open a second encoded word on
// a folded line. That word holds "b", 0x62, which encodes as "Yg==". The last word is followed by
// a blank.
TEST(MhtEncodingTest, LocationWordsFoldAfterSeventySixCharacters) {
  const std::string exact(57, 'a');  // 76 base64 characters
  const std::string folded = CMhtPacker::EncodeMimeWord(exact + "b");
  const std::string exactBase64 = CMhtPacker::EncodeBase64Lines(exact).substr(0, 76);
  EXPECT_EQ(CMhtPacker::EncodeMimeWord(exact), "=?shift_jis?B?" + exactBase64 + "?= ");
  EXPECT_EQ(folded, "=?shift_jis?B?" + exactBase64 + "?=\r\n\t=?shift_jis?B?Yg==?= ");
  EXPECT_EQ(DecodeEncodedWords(folded), exact + "b");

  // With 20 bytes of room the result is cut to 19 characters plus the terminating null, and the
  // count returned leaves the null out. The cut can fall inside a word: 14 characters of prefix,
  // then 5 of data, and no closing "?=".
  char small[20];
  EXPECT_EQ(CMhtPacker::EncodeMimeWord(exact.data(), exact.size(), small, sizeof(small)), 19u);
  EXPECT_EQ(std::string(small), "=?shift_jis?B?YWFhY");
}

// An empty input still gives one line end, and a full line gets no empty line after it. A lone
// 0xFF splits into 111111 and 110000, values 63 and 48, which are "/" and "w".
TEST(MhtEncodingTest, Base64BodyLines) {
  EXPECT_EQ(CMhtPacker::EncodeBase64Lines(""), "\r\n");
  EXPECT_EQ(CMhtPacker::EncodeBase64Lines("A"), "QQ==\r\n");
  const std::string line57(57, '\xFF');
  EXPECT_EQ(CMhtPacker::EncodeBase64Lines(line57), std::string(76, '/') + "\r\n");
  EXPECT_EQ(CMhtPacker::EncodeBase64Lines(line57 + "\xFF"), std::string(76, '/') + "\r\n/w==\r\n");
}

// Case is ignored, and a dot in a folder's name is not taken for an extension, so "dir.gif\a" has
// no known type.
TEST(MhtEncodingTest, ContentTypesByExtension) {
  const std::map<std::string, std::string> types = {
      {"a.CSS", "text/css"},   {"a.Gif", "image/gif"},     {"a.jpeg", "image/jpeg"},
      {"a.JPG", "image/jpeg"}, {"a.png", "image/png"},     {"a.bmp", "image/bmp"},
      {"a.au", "audio/au"},    {"a.wav", "audio/wav"},     {"a.js", "application/x-javascript"},
      {"a.txt", "none/none"},  {"dir.gif\\a", "none/none"}};
  for (const auto& [path, type] : types) {
    // Starting from -1 proves that the function stores 0 itself, for unknown extensions as well.
    int charset = -1;
    EXPECT_EQ(CMhtPacker::ContentTypeForExtension(path.c_str(), &charset), type) << path;
    EXPECT_EQ(charset, 0) << path;
  }
}

}  // namespace
