// The commands that read a user's picture when its read ends at the
// processor time a file of its kind may take: each one names the file and
// says that it takes too long to read, in the words of its own message,
// and changes nothing. The picture reader stands in with a bound of one
// second, so the EPS page that never ends is ended at once.
#include <gtest/gtest.h>
#include <wx/choice.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "browser/doc_media_ops.h"
#include "browser/doc_operations.h"
#include "browser/doc_pane_ops.h"
#include "browser/doc_rotate.h"
#include "browser/item_export.h"
#include "browser/mail_send.h"
#include "browser/ocr_command.h"
#include "dialogs/format_choice.h"
#include "dialogs/item_properties.h"
#include "dialogs/picture_read.h"
#include "docfiles/doc_import.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/reader/reader.h"
#include "platform/registry/profile.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "store/displayed_items.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/stand_in_readers.h"
#include "tests/viewer/viewer_testing.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
namespace ui = platform::ui;
using quillary::testing::RunFor;
using viewer_testing::ViewerTest;

// Answers the conversion's dialog with TIFF chosen.
void ScriptTiffConversion() {
  ui::ScriptDialog(resources::dlg::IDD_FORMAT_CONVERT, [](CDialog& d) {
    auto* formats = dynamic_cast<wxChoice*>(d.GetDlgItem(resources::dlg::IDC_CONVERT_FORMAT));
    for (unsigned i = 0; formats && i < formats->GetCount(); ++i)
      if (GetChoiceItemData(formats, static_cast<int>(i)) == 3)
        d.FillControl(resources::dlg::IDC_CONVERT_FORMAT, ui::FromWx(formats->GetString(i)));
    return IDOK;
  });
}

constexpr char kEndlessEps[] = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{ } loop\n";

class ReadAtBoundTest : public ViewerTest {
 protected:
  // Exports a document as TIFF into the world's "out" folder, the export's
  // dialog answered.
  void ExportAsTiff(LONG id, const std::string& name) {
    std::string place;
    ExportContext context;
    context.store = &TheFilingStore();
    context.exportPlace = &place;
    context.dialog = [&](ExportDialogRequest& request) {
      request.choices->format = 3;
      request.chosenPath = world.Win("out\\" + name);
      return 1;
    };
    ExportDocuments(context, {DisplayedItems().FindById(id)});
  }

  // The message boxes shown since the last call.
  std::vector<std::string> Shown() { return quillary::testing::TakeMessageBoxTexts(); }
  void SelectOnly(const std::vector<LONG>& itemNos) {
    CThumbItemArray& items = DisplayedItems();
    for (int i = 0; i < items.GetSize(); ++i) items.GetAt(i)->Selected = 0;
    for (LONG itemNo : itemNos) {
      const int id = DisplayedItems().FindIdByItemNo(itemNo);
      ASSERT_GT(id, 0) << itemNo;
      DisplayedItems().FindById(id)->Selected = 1;
    }
  }
  int IdOf(LONG itemNo) { return DisplayedItems().FindIdByItemNo(itemNo); }
  // サムネイルの選択 picks `name` of the desktop folder, as the program's
  // chooser would, and reads it as the program does, while the object lives.
  class CChosenThumbnail {
   public:
    CChosenThumbnail(ReadAtBoundTest& test, const std::string& name)
        : m_before(TheFilingStore().Hooks()) {
      FilingStoreHooks hooks = m_before;
      hooks.chooseImageFile = [&test, name](const std::string&, const std::string&,
                                            std::string& path) {
        path = test.Win(name);
        return true;
      };
      hooks.thumbnailOfPicture = [&test](const std::string& path, ThumbRecord& thumb) {
        return ReadChosenThumbnail(path, thumb, test.frame);
      };
      TheFilingStore().SetHooks(hooks);
    }
    ~CChosenThumbnail() { TheFilingStore().SetHooks(m_before); }

   private:
    const FilingStoreHooks m_before;
  };
};

// Each command's message names the file and says why, as the import's
// does; the file stays as it was and no thumbnail is replaced.
TEST_F(ReadAtBoundTest, EveryCommandNamesTheFileAndSaysItTakesTooLong) {
  app_test::MakeFile(Posix("endless.eps"), kEndlessEps);
  const LONG eps = AddRow("endless", "eps", 5);
  const LONG other = AddImage("other", "png", img::kFormatPng, 24);
  // A sound: its thumbnail is a picture the user chooses.
  app_test::MakeFile(Posix("voice.wav"), "RIFF");
  const LONG sound = AddRow("voice", "wav", 7);
  ShowFolder();
  CDataShowPane& pane = *browser->GetDataPane();
  fs::create_directories(world.Posix("out"));
  // Mail: the stand-in mail program, pictures sent at half their size
  // without a question.
  app_test::CMailStandInEnvironment mailEnvironment{world};
  app_test::InstallMailStandIn(world, world.Posix("received.txt"));
  BrowserProfile().WriteProfileInt("Browser", "AppRegMLImageSize", 1);
  BrowserProfile().WriteProfileInt("Browser", "AppRegMLImageSizeCheck", 0);
  // サムネイルの選択 picks the EPS page, as the program's chooser would.
  CChosenThumbnail chooser(*this, "endless.eps");

  quillary::testing::CStandInReaders readers(quillary::testing::ReaderSystem::OneSecondBound);
  const std::string why = "ファイル「" + platform::fs::PathForUser(Win("endless.eps")) +
                          "」は読み込みに時間がかかりすぎるため、読み込みを中止しました。";
  struct Command {
    const char* name;
    std::function<void()> run;
    std::string text;                   // the message, the reason in it
    std::function<void()> before = {};  // the command's dialogs, answered
  };
  const Command commands[] = {
      {"the viewer",
       [&] {
         browser->OpenInViewer(eps, "", false);
         browser->LeaveViewerMode();
       },
       "画像の読み込みに失敗しました。\n" + why},
      {"サムネイルの選択",
       [&] {
         SelectOnly({sound});
         UpdateThumbnails(pane, IdOf(sound));
       },
       why},
      {"回転",
       [&] {
         SelectOnly({eps});
         RotateSelection(pane, 90);
       },
       "ファイル endless.eps を回転できませんでした。\n" + why},
      {"エクスポート", [&] { ExportAsTiff(IdOf(eps), "endless.tif"); },
       "エラーが発生しました。\n" + why},
      {"変換", [&] { RunDocumentOperation(pane, 35, IdOf(eps)); }, "エラーが発生しました。\n" + why,
       ScriptTiffConversion},
      {"OCR",
       [&] {
         SelectOnly({eps});
         std::vector<std::string> paths, names;
         std::vector<unsigned> resolutions;
         std::vector<LONG> itemNos;
         PrepareOcrSelection(pane, paths, resolutions, itemNos, names, 50);
       },
       why},
      {"mail",
       [&] {
         SelectOnly({eps});
         SendSelectionByMail(pane);
         // The file goes as it is stored.
         for (int i = 0; i < 300 && !fs::exists(world.Posix("received.txt")); ++i) RunFor(100);
         EXPECT_TRUE(fs::exists(world.Posix("received.txt")));
       },
       why + "\nこのファイルは元の大きさのまま送ります。"},
      {"プロパティ",
       [&] {
         ItemFileInfo info;
         GetItemFileInfo(Row(eps), world.Win("docs\\Filing\\"), world.Win("docs\\Filing\\"), false,
                         info, frame);
       },
       why},
      {"画像結合", [&] { MergeImages(pane, IdOf(eps), IdOf(other)); }, why},
      {"サムネイルの更新",
       [&] {
         SelectOnly({eps});
         UpdateThumbnails(pane, IdOf(eps));
       },
       why},
  };
  const std::vector<BYTE> thumbBefore = [&] {
    ThumbRecord thumb;
    thumb.ItemNo = eps;
    LONG found = 0;
    TheFilingStore().Db().ReadThumbnail(thumb, &found);
    return thumb.ThumbData;
  }();
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    Shown();
    if (command.before) command.before();
    ui::ScriptMessageBox(IDOK);
    command.run();
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(1u, shown.size());
    EXPECT_SJIS_EQ(command.text, shown[0]);
    EXPECT_EQ(0u, ui::PendingModalScripts());
    EXPECT_EQ(kEndlessEps, ReadFile(Posix("endless.eps")));
    ThumbRecord thumb;
    thumb.ItemNo = eps;
    LONG found = 0;
    TheFilingStore().Db().ReadThumbnail(thumb, &found);
    EXPECT_EQ(thumbBefore, thumb.ThumbData);
  }
  EXPECT_TRUE(fs::is_empty(world.Posix("out")));
}

// The processor time a file may take is the same whichever command reads
// it: each command reads an EPS page of its own (all of one size), and the
// reader's first start for each is given the same bound. No command ends a
// read by a time of its own (each read here ends with its page).
TEST_F(ReadAtBoundTest, EveryCommandGivesAPictureTheSameBound) {
  const std::string box = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n%%Title: ";
  const std::string drawing = "\n0 0 1 setrgbcolor 10 10 50 50 rectfill\nshowpage\n";
  auto addEps = [&](const std::string& title) {
    app_test::MakeFile(Posix(title + ".eps"), box + title + drawing);
    return AddRow(title, "eps", 5);
  };
  const LONG viewed = addEps("viewed"), turned = addEps("turned"), exported = addEps("exported"),
             converted = addEps("converted"), described = addEps("described"),
             renewed = addEps("renewed");
  addEps("chosen");
  app_test::MakeFile(Posix("voice.wav"), "RIFF");
  const LONG sound = AddRow("voice", "wav", 7);
  fs::create_directories(world.Posix("in"));
  app_test::MakeFile(world.Posix("in/imported.eps"), box + "imported" + drawing);
  fs::create_directories(world.Posix("out"));
  ShowFolder();
  CDataShowPane& pane = *browser->GetDataPane();
  CChosenThumbnail chooser(*this, "chosen.eps");

  quillary::testing::CStandInReaders readers(quillary::testing::ReaderSystem::Noted);
  const struct {
    const char* name;
    std::function<void()> run;
    std::function<void()> before = {};
  } commands[] = {
      {"import",
       [&] {
         ImportRequest request;
         request.path = world.Win("in\\imported.eps");
         request.folderPath = world.Win("docs\\Filing");
         EXPECT_EQ(IMPORT_DONE, ImportFileByKind(request, root));
       }},
      {"the viewer",
       [&] {
         browser->OpenInViewer(viewed, "", false);
         browser->LeaveViewerMode();
       }},
      {"回転",
       [&] {
         SelectOnly({turned});
         RotateSelection(pane, 90);
       }},
      {"エクスポート", [&] { ExportAsTiff(IdOf(exported), "exported.tif"); }},
      {"変換", [&] { RunDocumentOperation(pane, 35, IdOf(converted)); }, ScriptTiffConversion},
      {"プロパティ",
       [&] {
         ItemFileInfo info;
         GetItemFileInfo(Row(described), world.Win("docs\\Filing\\"), world.Win("docs\\Filing\\"),
                         false, info, frame);
         // Read whole: its size is known.
         EXPECT_NE(std::string::npos, info.imageSize.find("417")) << info.imageSize;
       }},
      {"サムネイルの選択",
       [&] {
         SelectOnly({sound});
         UpdateThumbnails(pane, IdOf(sound));
       }},
      {"サムネイルの更新",
       [&] {
         SelectOnly({renewed});
         UpdateThumbnails(pane, IdOf(renewed));
       }},
  };
  std::vector<std::string> bounds;
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    const std::size_t started = readers.Starts().size();
    if (command.before) command.before();
    command.run();
    EXPECT_TRUE(Shown().empty());
    const std::vector<std::string> starts = readers.Starts();
    ASSERT_LT(started, starts.size()) << "the reader was not started";
    bounds.push_back(starts[started]);
  }
  // The page of 200 x 100 points, drawn at 300 dpi: 834 x 417 pixels.
  const std::string bound = "eps 300 " + std::to_string(platform::imaging::reader::CpuSeconds(
                                             platform::imaging::reader::Mode::Eps,
                                             platform::imaging::reader::Kind::Eps, 834 * 417));
  EXPECT_EQ(std::vector<std::string>(std::size(commands), bound), bounds);
}

}  // namespace
