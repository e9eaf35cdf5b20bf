// Forwarding documents to a PDF printer queue of a private print server.
#include "output/print_forward.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "output/outside_programs.h"
#include "platform/text/cp932.h"
#include "tests/output/pdf_test_util.h"
#include "tests/platform/print/cups_testing.h"
#include "tests/store/open_desktop_testing.h"
#include "tests/support/test_tools.h"

namespace {

namespace pp = platform::print;

// Sends stacks of documents through CForwardRun to a queue of a private print server and checks
// what reaches it, what is left out and what a cancel takes back. The fixture supplies the run's
// inputs: Stack makes the database items and their files, Resolver turns an item number into its
// record and folder, and Options admits documents by extension. The last test needs no database
// and checks how the target queue is chosen.
class ForwardTest : public opentest::OpenDesktopTest {
 protected:
  void SetUp() override {
    OpenDesktopTest::SetUp();
    std::filesystem::create_directories(m_desktop.folder.Posix("docs"));
  }
  // The returned function holds this, so it must not outlive the fixture. A record whose number
  // comes back as 0 counts as not found, like a failed read.
  ItemFileResolver Resolver() {
    return [this](LONG itemNo, ItemRecord& item, std::string& folder) {
      item.ItemNo = itemNo;
      if (!m_db.GetItem(item) || item.ItemNo == 0) return false;
      folder = m_desktop.folder.Win("docs") + "\\";
      return true;
    };
  }
  std::string Doc(const std::string& cp932Name) {
    return m_desktop.folder.Posix("docs/" + platform::text::ToUtf8Lossy(cp932Name));
  }
  // A stack of a PDF, an image and a document of an unlisted extension.
  LONG Stack() {
    const LONG stack = AddItem(1, "転送", "", 1, 0, 1);
    AddItem(1, "転送-1", "pdf", 8, stack, 1);
    AddItem(1, "転送-2", "bmp", 5, stack, 2);
    AddItem(1, "転送-3", "xyz", 9, stack, 3);
    // The files carry the items' titles and extensions. A second call makes a new stack with the
    // same titles and writes the same files again, so several stacks in one test share them.
    pdftest::WriteBytes(Doc("転送-1.pdf"),
                        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
                        "trailer<</Root 1 0 R>>\n%%EOF\n");
    pdftest::WriteBmp(Doc("転送-2.bmp"), 200, 100, 8, [](int x, int) { return x; });
    pdftest::WriteBytes(Doc("転送-3.xyz"), "data");
    return stack;
  }
  PrintOptions Options() {
    PrintOptions options;
    options.printListed = true;
    // The upper-case pattern must still admit the item stored as "pdf"; "xyz" is in no pattern, so
    // the third document stays out.
    options.extensionList = "*.txt|*.PDF|";
    return options;
  }
};

TEST_F(ForwardTest, StackSendsItsPdfAndDrawsItsImageTheRestIsLeftOut) {
  QUILLARY_SKIP_WITHOUT_TOOL("cupsd", "cups-daemon");
  printtest::CPrivateCups cups({{"pdfq"}});
  ASSERT_EQ(cups.Failure(), "");
  CForwardRun run(m_db, false, Resolver());
  std::vector<std::string> messages;
  EXPECT_EQ(run.Run({Stack()}, "pdfq", Options(), nullptr,
                    [&](const std::string& m) { messages.push_back(m); }),
            CForwardRun::Done);
  EXPECT_TRUE(messages.empty());
  // One job for the PDF and one for the image.
  EXPECT_EQ(run.Jobs().size(), 2u);
  // The run returned once its jobs had left the queue.
  EXPECT_TRUE(pp::ListActiveJobs("pdfq").empty());
  ASSERT_TRUE(cups.WaitForOutput("pdfq", 2));

  EXPECT_EQ(run.Run({Stack()}, "absent", Options(), nullptr, nullptr), CForwardRun::NoPrinter);
  // With images turned off and no extension list set, none of the three documents qualifies, which
  // is reported apart from a missing printer.
  PrintOptions none;
  none.printImages = false;
  EXPECT_EQ(run.Run({Stack()}, "pdfq", none, nullptr, nullptr), CForwardRun::NothingToSend);
}

TEST_F(ForwardTest, CancelRemovesOurJobsAndLeavesOtherProgramsJobs) {
  QUILLARY_SKIP_WITHOUT_TOOL("cupsd", "cups-daemon");
  printtest::CPrivateCups cups({{"pdfq", true, true}});  // a stopped queue: jobs wait
  ASSERT_EQ(cups.Failure(), "");
  const LONG stack = Stack();
  const int foreign = cups.SubmitForeignHeldJob("pdfq", Doc("転送-1.pdf"));
  ASSERT_GT(foreign, 0);

  CForwardRun run(m_db, false, Resolver());
  int asked = 0;
  // The callback declines twice and asks for the cancel from its third call on. The queue is
  // stopped, so the jobs are still there to be removed.
  EXPECT_EQ(run.Run(
                {stack}, "pdfq", Options(), [&] { return ++asked > 2; }, nullptr, 20),
            CForwardRun::Cancelled);
  // Jobs still lists both jobs after they have been cancelled.
  EXPECT_EQ(run.Jobs().size(), 2u);
  const auto left = pp::ListActiveJobs("pdfq");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, foreign);
}

// The queue a PDF printer's documents go to: the printer that reports the
// product's own driver, else the queue the preferences name.
TEST(PdfPrinterQueue, TheProductsDriverFirstThenThePreferredQueue) {
  QUILLARY_SKIP_WITHOUT_TOOL("cupsd", "cups-daemon");
  printtest::CPrivateCups cups(
      {{"pdfq"}, {"office pdf", true, false, "pdfFactory 2"}, {"fine", true, false, "FinePrint 5"}});
  ASSERT_EQ(cups.Failure(), "");
  std::string printer;
  EXPECT_TRUE(FindPdfFactoryPrinter(&printer));
  EXPECT_EQ("office pdf", printer);
  // The number selects which product's driver is looked for: with the same preferred queue, 2
  // finds "office pdf" and 3 finds "fine".
  EXPECT_TRUE(FindPdfPrinterQueue(2, "pdfq", &printer));
  EXPECT_EQ("office pdf", printer);
  EXPECT_TRUE(FindPdfPrinterQueue(3, "pdfq", &printer));
  EXPECT_EQ("fine", printer);
  // From here the lookups see this second server, whose one queue reports neither driver, so the
  // preferred name decides.
  printtest::CPrivateCups other({{"pdfq"}});
  ASSERT_EQ(other.Failure(), "");
  EXPECT_FALSE(FindPdfFactoryPrinter(&printer));
  EXPECT_TRUE(FindPdfPrinterQueue(2, "pdfq", &printer));
  EXPECT_EQ("pdfq", printer);
  // The preferred queue is taken only if it exists on the server.
  EXPECT_FALSE(FindPdfPrinterQueue(3, "absent", &printer));
}

}  // namespace
