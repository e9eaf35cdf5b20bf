// What a request names: the description file, the names inside it, the
// scanner hand-off, links, the page saver's arguments, and the queue order.
#include "app/requests.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/process/process.h"
#include "platform/registry/ini.h"
#include "tests/support/temp_folder.h"

namespace {

using quillary::testing::CTempFolder;

// A first argument that names nothing is a switch when it is "/" and one
// name; a full path stays a path however missing, whatever its names hold
// (a backslash, or a character whose second byte is that of one).
TEST(RequestParsingTest, ASwitchIsASlashAndOneName) {
  // What decides is the number of separators, not how file-like the name looks: "/予定表.txt" is a
  // switch despite its extension, while "/gone/" is a path because of its second slash. A bare "/"
  // has no name and is no switch either.
  const std::pair<const char*, bool> cases[] = {
      {"/current", true},
      {"/web", true},
      {"/xyz", true},
      {"/Web", true},
      {"/表", true},  // its second byte is that of "\\"
      {"/予定表.txt", true},
      {"/home/taro/gone.txt", false},
      {"/gone/", false},
      {"/a\\b", false},
      {"/", false},
      {"", false},
      {"current", false},
      {"gone.txt", false},
      {"Z:\\gone.txt", false},
      {"\\gone", false},
  };
  for (const auto& [argument, expected] : cases)
    EXPECT_EQ(expected, IsCommandLineSwitch(argument)) << argument;
}

// An unquoted name ends at the next space, so "/Import list.ini extra" gives "list.ini". A quoted
// one runs to the closing quote, or to the end of the text when the quote is never closed. With
// nothing after the switch the name is empty, which callers have to expect.
TEST(RequestParsingTest, TheDescriptionNameIsTheTextAfterTheSwitch) {
  const struct {
    const char* entry;
    const char* name;
  } cases[] = {
      {"/Import list.ini", "list.ini"},
      {"/Import list.ini extra", "list.ini"},
      {"/Import \"my list.ini\" extra", "my list.ini"},
      {"/Import \"unclosed.ini", "unclosed.ini"},
      {"/Import ", ""},
      {"/Import", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, ImportIniFileName(c.entry)) << c.entry;
}

// The rule is stricter than refusing to climb: "x..y" fails merely for holding two dots in a row.
// A colon is refused as well, since "C:evil.txt" would name a drive. Double-byte names must be
// walked by character, or the second byte of "表" would count as a backslash.
TEST(RequestParsingTest, OnlyPlainFileNamesMayBeJoinedToTheImportFolder) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"page.tif", true},  {"書類.pdf", true},   {"表.txt", true},  // trail byte 0x5C is no
                                                                    // separator
      {"", false},         {".", false},         {"..", false},         {"..\\secret.txt", false},
      {"a\\b.txt", false}, {"a/b.txt", false},   {"C:evil.txt", false}, {"x..y", false},
      {"a?.txt", false},   {"a\x01.txt", false}, {"a|b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.safe, IsSafeImportName(c.name)) << c.name;
}

TEST(RequestParsingTest, DescriptionItemsWithHostileNamesAreRefused) {
  CTempFolder temp;
  const std::string ini = temp.Win("d.ini");
  WritePrivateProfileString("ImportObj1", "ItemTitle1", "scan1", ini.c_str());
  WritePrivateProfileString("ImportObj1", "ItemExt1", "tif", ini.c_str());
  WritePrivateProfileString("ImportObj1", "ItemAttachedExt1", "txt", ini.c_str());
  WritePrivateProfileString("ImportObj1", "ItemTitle2", "scan2", ini.c_str());
  WritePrivateProfileString("ImportObj1", "ItemExt2", "jpg", ini.c_str());
  ImportItems items;
  // A file name is the item's title, a dot and its extension, and the attached name uses the same
  // title with the attached extension. The three lists run in parallel, so item 2, which has no
  // attached extension, still takes an empty place. No stack title was written, hence the default
  // one.
  ASSERT_TRUE(ReadImportItems(ini, 1, 1, 2, &items));
  EXPECT_EQ("無題", items.stackTitle);
  EXPECT_EQ((std::vector<std::string>{"scan1.tif", "scan2.jpg"}), items.files);
  EXPECT_EQ((std::vector<std::string>{"scan1.txt", ""}), items.attached);
  EXPECT_EQ((std::vector<std::string>{"scan1", "scan2"}), items.titles);

  const struct {
    const char* key;
    const char* value;
  } hostile[] = {
      {"ItemTitle2", "..\\..\\victim"},
      {"ItemExt2", "tif\\..\\..\\x"},
      {"ItemAttachedExt1", "txt\\..\\..\\..\\etc"},
      {"ItemTitle2", "Z:\\etc\\passwd"},
  };
  for (const auto& h : hostile) {
    // Each case starts again from the good description and changes one value, so a refusal can
    // come only from that value.
    const std::string copy = temp.Win("h.ini");
    std::ifstream in(temp.Posix("d.ini"), std::ios::binary);
    // The temporary output stream closes at the end of this statement, so the copy is complete on
    // disk before the profile call below changes it.
    std::ofstream(temp.Posix("h.ini"), std::ios::binary) << in.rdbuf();
    WritePrivateProfileString("ImportObj1", h.key, h.value, copy.c_str());
    // One bad name fails the whole read, not just its item: with a hostile ItemTitle2, item 1 is
    // still well formed.
    EXPECT_FALSE(ReadImportItems(copy, 1, 1, 2, &items)) << h.key << "=" << h.value;
  }

  std::string app;
  // The description has no App entry yet, so this read succeeds with the default name. The entries
  // written below must come after it.
  EXPECT_TRUE(ReadImportAppName(ini, &app));
  EXPECT_EQ("他のアプリケーション", app);
  // Names that would reach outside, or make a folder the tree hides.
  for (const char* hostile : {"..\\..\\up", ".hidden"}) {
    WritePrivateProfileString("Command", "App", hostile, ini.c_str());
    EXPECT_FALSE(ReadImportAppName(ini, &app)) << hostile;
  }
}

TEST(RequestParsingTest, ScannerHandOffFilesAreRecognisedByExtensionAndApplication) {
  CTempFolder temp;
  const std::string ini = temp.Win("Scan 0001.Ini");
  WritePrivateProfileString("INFO", "Application", "ScanSnap Manager", ini.c_str());
  WritePrivateProfileString("FILES", "FileCount", "3", ini.c_str());
  WritePrivateProfileString("FILES", "File1", "Z:\\scans\\a.pdf", ini.c_str());
  // File2 is left out although FileCount says 3. The gap is skipped, so the result holds two files
  // in their numbered order and no empty entry.
  WritePrivateProfileString("FILES", "File3", "Z:\\scans\\c.pdf", ini.c_str());
  std::vector<std::string> files;
  std::string title;
  ASSERT_TRUE(ReadScannerHandoff(ini, &files, &title));
  EXPECT_EQ((std::vector<std::string>{"Z:\\scans\\a.pdf", "Z:\\scans\\c.pdf"}), files);
  EXPECT_EQ("Scan 0001", title);

  const std::string other = temp.Win("other.ini");
  WritePrivateProfileString("INFO", "Application", "Something Else", other.c_str());
  // The extension alone isn't enough: this file is an .ini but names another application. A
  // missing file is likewise an ordinary refusal.
  EXPECT_FALSE(ReadScannerHandoff(other, &files, &title));
  EXPECT_FALSE(ReadScannerHandoff(temp.Win("missing.ini"), &files, &title));
  EXPECT_FALSE(ReadScannerHandoff(temp.Win("a.pdf"), &files, &title));
}

// The two functions read different parts of a link. The image test goes by how the whole link
// ends, query included, so "img?name=a.png" is an image and "p.jpg?x=1" is not. The safe name
// drops the query and fragment and decodes percent signs before it is judged: "%2e%2e.png" becomes
// "...png", which holds two dots in a row, and the answer is empty.
TEST(RequestParsingTest, LinksAreImagesByTheirLastComponentOnly) {
  const struct {
    const char* link;
    bool image;
    const char* ext;
    const char* safeName;
  } cases[] = {
      {"http://h/p/photo.JPG", true, ".jpg", "photo.JPG"},
      {"http://h/p/photo.jpeg?size=2", false, "", "photo.jpeg"},
      {"http://h/p.jpg?x=1", false, "", "p.jpg"},
      {"http://h/a.png#top", false, "", "a.png"},
      {"http://h/img?name=a.png", true, ".png", "img"},
      {"http://h/x.gif/", false, "", ""},
      {"http://h/page.html", false, "", "page.html"},
      {"http://h.png/", false, "", ""},
      {"http://h/dir/", false, "", ""},
      {"http://h/..%2F..%2Fetc%2Fpasswd.png", true, ".png", ""},
      {"http://h/%2e%2e.png", true, ".png", ""},
      {"http://h/a%20b.tif", true, ".tif", "a b.tif"},
  };
  for (const auto& c : cases) {
    std::string ext;
    EXPECT_EQ(c.image, IsImageLink(c.link, &ext)) << c.link;
    // The extension is compared only for images; what a refused link leaves in it is not laid down
    // here.
    if (c.image) {
      EXPECT_EQ(c.ext, ext) << c.link;
    }
    EXPECT_EQ(c.safeName, SafeFileNameFromLink(c.link)) << c.link;
  }
  // The scheme is matched without case, and both slashes after the colon are required.
  EXPECT_TRUE(IsFetchableLink("HTTPS://h/a"));
  EXPECT_FALSE(IsFetchableLink("file:///etc/passwd"));
  EXPECT_FALSE(IsFetchableLink("ftp://h/a.png"));
  EXPECT_FALSE(IsFetchableLink("http:/h"));
}

// Known content outranks the declared type: JPEG bytes sent as text/html still give ".jpg". The
// type decides only when the bytes say nothing, so "not found" is a page as text/html and nothing
// as text/plain. A byte order mark and blanks before the markup are passed over.
TEST(RequestParsingTest, WhatAFetchedLinkHoldsIsJudgedByItsContent) {
  const struct {
    const char* header;
    size_t size;
    const char* type;
    const char* ext;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", 4, "text/html", ".jpg"},
      {"GIF89a", 6, "", ".gif"},
      {"<html><body>", 12, "", ".htm"},
      {"\xEF\xBB\xBF\r\n <!DOCTYPE html>", 20, "application/octet-stream", ".htm"},
      {"not found", 9, "text/html; charset=utf-8", ".htm"},
      {"not found", 9, "text/plain", ""},
      {"", 0, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.ext, DetectFetchedExtension(std::string(c.header, c.size), c.type)) << c.header;
  }
}

// The links hold quotes, blanks and a closing backslash, the characters that could end an argument
// early or swallow its closing quote. Splitting the built line again shows what the started
// program would receive.
TEST(RequestParsingTest, ThePageSaverAlwaysGetsExactlyThreeArguments) {
  const char* links[] = {
      "http://h/a.html", "http://h/a\" /evil \"b", "http://h/a\\\" x",
      "http://h/end\\",  "http://h/sp ace/\t\"",
  };
  for (const char* link : links) {
    const std::string line = "webgrab " + PageSaverParameters("Z:\\tmp\\webpage\\", link);
    const std::vector<std::string> args = platform::process::SplitCommandLine(line);
    // The count is the program name plus three arguments. It is asserted, not expected, because
    // the checks below index up to args[3].
    ASSERT_EQ(4u, args.size()) << line;
    EXPECT_EQ("/save", args[1]);
    // The folder goes in with a trailing backslash and comes out without it. Left in front of a
    // closing quote, that backslash would escape the quote and join the folder to the link.
    EXPECT_EQ("Z:\\tmp\\webpage", args[2]);
    EXPECT_EQ(0u, args[3].find("http://h/")) << args[3];
    EXPECT_EQ(std::string::npos, args[3].find_first_of("\" \\\t")) << args[3];
  }
}

TEST(RequestParsingTest, ImageFormatsAreFoundByContent) {
  EXPECT_EQ(".png", DetectImageExtension(std::string("\x89PNG\r\n\x1a\n....", 12)));
  EXPECT_EQ(".gif", DetectImageExtension("GIF89a...."));
  // The length is given because the signature holds a zero byte; built from the plain literal, the
  // string would stop after "II*".
  EXPECT_EQ(".tif", DetectImageExtension(std::string("II*\0....", 8)));
  EXPECT_EQ(".bmp", DetectImageExtension("BM......"));
  EXPECT_EQ(".jpg", DetectImageExtension("\xFF\xD8\xFF\xE0...."));
  EXPECT_EQ("", DetectImageExtension("<html>"));
}

// The queues are filled in exactly the reverse of the working order, so the result can't come from
// the order of arrival. Two descriptions are queued to show that one kind is emptied before the
// next kind gets its turn.
TEST(RequestQueueTest, KindsAreWorkedInTheirFixedOrder) {
  RequestQueues q;
  EXPECT_EQ(RequestKind::None, NextRequestKind(q));
  q.scannerButton = 1;
  q.url.push_back("/Url a");
  q.commandLine.push_back("x");
  q.importIni.push_back("/Import a");
  q.importIni.push_back("/Import b");
  q.convert.push_back("/ZM2.Import");
  q.hotScan = 1;
  std::vector<RequestKind> order;
  // The loop ends only when no kind is left, so each case has to remove the work it was told
  // about. A new kind without its own case would be reported forever.
  for (RequestKind k; (k = NextRequestKind(q)) != RequestKind::None;) {
    order.push_back(k);
    switch (k) {
      case RequestKind::HotScan:
        q.hotScan = 0;
        break;
      case RequestKind::Convert:
        TakeFirst(q.convert);
        break;
      case RequestKind::ImportIni:
        TakeFirst(q.importIni);
        break;
      case RequestKind::CommandLine:
        TakeFirst(q.commandLine);
        break;
      case RequestKind::Url:
        TakeFirst(q.url);
        break;
      case RequestKind::ScannerButton:
        q.scannerButton = 0;
        break;
      case RequestKind::None:
        break;
    }
  }
  EXPECT_EQ(
      (std::vector<RequestKind>{RequestKind::HotScan, RequestKind::Convert, RequestKind::ImportIni,
                                RequestKind::ImportIni, RequestKind::CommandLine, RequestKind::Url,
                                RequestKind::ScannerButton}),
      order);
  EXPECT_TRUE(q.Empty());
}

}  // namespace
