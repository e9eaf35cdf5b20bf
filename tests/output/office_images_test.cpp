// Pictures to the office suite: the document written holds the pictures
// (the suite itself converts it back to PDF to show it), and the hand-over
// starts the registered application with the document as one argument.
#include "output/office_images.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "common/system_utils.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/image.h"
#include "platform/imaging/io.h"
#include "platform/media/media.h"
#include "platform/media/office_pages.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tools.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
namespace pm = platform::media;
using quillary::testing::CTempFolder;

class OfficeImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillary::testing::UsePrivateConfig(temp.Posix("cfg"));
    fs::create_directories(temp.Posix("pics"));
    fs::create_directories(temp.Posix("out"));
  }
  void TearDown() override { quillary::testing::ForgetPrivateConfig(); }

  // A picture file of the format; its Windows path.
  std::string Picture(const std::string& name, int format, int bits, int w, int h, int dpi) {
    img::CImage image;
    EXPECT_EQ(0, img::CImage::Create(w, h, bits, image));
    image.SetResolution(dpi, dpi);
    EXPECT_EQ(0, img::SaveFile(temp.Posix("pics/" + name), image, format, bits, 80, 0));
    return temp.Win("pics\\" + name);
  }

  // The pages of the document as the office suite converts it to PDF (in a
  // fresh profile of its own).
  int PdfPages(const std::string& windowsDocument) {
    std::string posix;
    EXPECT_TRUE(platform::fs::ToPosixPath(windowsDocument, posix));
    const std::string pdf = temp.Posix("check.pdf");
    fs::remove(pdf);
    EXPECT_EQ(pm::Status::kOk, pm::ConvertOfficeToPdf(posix, pdf, 120000));
    pm::PdfFile file;
    if (file.Open(pdf) != pm::Status::kOk) return -1;
    return file.PageCount();
  }

  CTempFolder temp{"qofficeimg"};
};

TEST_F(OfficeImagesTest, TheTextDocumentHoldsOnePicturePerPage) {
  QUILLARY_SKIP_WITHOUT_TOOL("soffice", "libreoffice-writer-nogui");
  // JPEG and PNG go in as they are, other formats (a 1-bit TIFF, a BMP
  // larger than the page) as PNG.
  const std::vector<std::string> pictures = {
      Picture("a.jpg", img::kFormatJpeg, 24, 300, 200, 100),
      Picture("b.png", img::kFormatPng, 8, 120, 160, 72),
      Picture("c.tif", img::kFormatTiffG4, 1, 800, 600, 200),
      Picture("d.bmp", img::kFormatBmp, 24, 4000, 3000, 96),
  };
  size_t loaded = 0;
  const std::string document = WriteImagesDocument(1, pictures, temp.Win("out\\"), &loaded);
  ASSERT_FALSE(document.empty());
  EXPECT_EQ(4u, loaded);
  EXPECT_EQ(".odt", document.substr(document.size() - 4));
  EXPECT_EQ(4, PdfPages(document));

  // A second document does not replace the first.
  const std::string again = WriteImagesDocument(1, {pictures[0]}, temp.Win("out\\"), &loaded);
  ASSERT_FALSE(again.empty());
  EXPECT_NE(document, again);
  EXPECT_EQ(1, PdfPages(again));
}

TEST_F(OfficeImagesTest, TheSpreadsheetOpensAndAnUnreadablePictureStopsTheList) {
  QUILLARY_SKIP_WITHOUT_TOOL("soffice", "libreoffice-calc-nogui");
  std::ofstream(temp.Posix("pics/broken.jpg")) << "not a picture";
  const std::vector<std::string> pictures = {
      Picture("a.png", img::kFormatPng, 24, 200, 100, 96),
      temp.Win("pics\\broken.jpg"),
      Picture("c.png", img::kFormatPng, 24, 200, 100, 96),
  };
  size_t loaded = 0;
  const std::string document = WriteImagesDocument(2, pictures, temp.Win("out\\"), &loaded);
  ASSERT_FALSE(document.empty());
  EXPECT_EQ(1u, loaded);
  EXPECT_EQ(".ods", document.substr(document.size() - 4));
  EXPECT_GE(PdfPages(document), 1);

  // Nothing readable: no document.
  EXPECT_TRUE(WriteImagesDocument(2, {pictures[1]}, temp.Win("out\\"), &loaded).empty());
  EXPECT_EQ(0u, loaded);
}

TEST_F(OfficeImagesTest, TheRegisteredApplicationGetsTheDocumentAsOneArgument) {
  // A stand-in word processor registered as the automation server, in a
  // folder whose name has blanks.
  const std::string folder = temp.Posix("my apps");
  fs::create_directories(folder);
  const std::string program = folder + "/writer";
  // It writes what it got under another name first: the file it is read
  // from appears whole, never as the shell creates it before writing.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '"
                         << temp.Posix("received.part") << "' && mv '" << temp.Posix("received.part")
                         << "' '" << temp.Posix("received.txt") << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  const std::string server = "\"" + quillary::testing::ZPath(program) + "\" /Automation";
  const std::string clsid = "{00000000-1111-2222-3333-444444444444}";
  ASSERT_EQ(0, WriteRegistryString(HKEY_CLASSES_ROOT, "Word.Application\\CLSID", "",
                                   clsid.c_str(), static_cast<DWORD>(clsid.size() + 1)));
  ASSERT_EQ(0, WriteRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\LocalServer32", "",
                                   server.c_str(), static_cast<DWORD>(server.size() + 1)));
  ASSERT_EQ(quillary::testing::ZPath(program), OfficeApplicationFor(1));

  // The document lies in a folder with blanks: it still arrives as one
  // argument.
  fs::create_directories(temp.Posix("my documents"));
  size_t loaded = 0;
  const std::string document = WriteImagesDocument(
      1, {Picture("a.png", img::kFormatPng, 24, 50, 50, 96)}, temp.Win("my documents\\"),
      &loaded);
  ASSERT_TRUE(OpenWithOfficeApplication(OfficeApplicationFor(1), document));
  const std::string received = temp.Posix("received.txt");
  // A loaded machine may take a while to start the program.
  for (int i = 0; i < 1200 && !fs::exists(received); ++i)
    usleep(50000);
  ASSERT_TRUE(fs::exists(received));
  std::ifstream in(received);
  std::string count, argument;
  std::getline(in, count);
  std::getline(in, argument);
  EXPECT_EQ("1", count);
  EXPECT_EQ(".odt", argument.substr(argument.size() < 4 ? 0 : argument.size() - 4));
  // The application is a program of this system: it gets the POSIX path.
  EXPECT_TRUE(fs::is_regular_file(argument)) << argument;
}

}  // namespace
