// What the viewer's tests share: a desktop in a private world shown in a
// browser window of a plain frame, documents with real picture files, and
// the frame's bars and menu stood in for by records.
#pragma once

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <wx/frame.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "app/main_frame.h"
#include "browser/browser_wnd.h"
#include "docfiles/encrypted_file.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "store/filing_store.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_info_pane.h"
#include "viewer/viewer_preview_wnd.h"
#include "viewer/viewer_thumb_pane.h"
#include "viewer/viewer_wnd.h"

namespace viewer_testing {

namespace fs = std::filesystem;
namespace img = platform::imaging;

class ViewerTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    AppBusy = 0;
    fs::create_directories(world.Posix("docs/Filing"));
    ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(world));
    root.NodeKind = KIND_LOCAL_DESKTOP;
    root.RegistrationNo = 1;
    ASSERT_EQ(0, TheFilingStore().FindFolderByPath(nullptr, root, false));
    static pane_testing::CFakeTree* made = nullptr;
    SetFolderTreeFactory([](wxWindow* parent, int id, std::function<void()> changed) {
      auto tree = std::make_unique<pane_testing::CFakeTree>(parent, id, std::move(changed));
      made = tree.get();
      return std::unique_ptr<IFolderTree>(std::move(tree));
    });
    frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(0, 0), wxSize(1100, 760));
    BrowserHost host;
    host.autoRegister = [] { return false; };
    host.pane.processImportQueue = [this] {
      ++queueRuns;
      AppBusy = 0;
    };
    host.switchMenu = [this](bool viewer) { menus.push_back(viewer ? 137 : 128); };
    host.enableTopMenu = [this](int position, bool enable) { enabledMenus[position] = enable; };
    host.showBar = [this](int id, bool show) { bars[id] = show; };
    host.isBarVisible = [this](int id) { return bars.count(id) && bars[id]; };
    host.viewer.setStatusText = [this](int pane, const std::string& text) { status[pane] = text; };
    host.viewer.openWithApplication = [this](LONG itemNo) { opened.push_back(itemNo); };
    host.viewer.confirmSave = [this] { return confirmSave; };
    browser = new CBrowserWnd;
    ASSERT_TRUE(browser->Create(frame, wxID_ANY, host));
    viewer = browser->GetViewer();
    tree = made;
    tree->m_info.desktopKind = KIND_LOCAL_DESKTOP;
    tree->m_info.desktopNumber = 1;
    tree->m_info.registration = *TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
    frame->Show();
    quillary::testing::RunFor(50);
  }

  void TearDown() override {
    pane_testing::CloseBrowserWorld(frame);
    CGuiTest::TearDown();
  }

  std::string Posix(const std::string& name) const { return world.Posix("docs/Filing/" + name); }
  std::string Win(const std::string& name) const { return world.Win("docs\\Filing\\" + name); }

  // A picture file: `bits` 1 (white with a black block) or 24 (one colour).
  static void MakePicture(const std::string& posix, int format, int bits, int w = 240, int h = 320,
                          std::uint32_t colour = 0x3366CC) {
    img::CImage picture;
    ASSERT_EQ(0, img::CImage::Create(w, h, 24, picture));
    img::Fill(picture, colour);
    if (bits == 1) {
      ASSERT_EQ(0, img::Fill(picture, 0xFFFFFF));
      ASSERT_EQ(0, img::ConvertDepth(picture, 1));
    }
    ASSERT_EQ(0,
              img::SaveFile(posix, picture, format, bits, format == img::kFormatJpeg ? 80 : 0, 0));
  }

  // A document row (with a small thumbnail) for a file already made.
  LONG AddRow(const std::string& title, const std::string& ext, LONG type, LONG extFlag = 0) {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ExtFlag = extFlag;
    item.ItemDateTime = item.AccessDateTime = pane_testing::Now();
    ThumbRecord thumb;
    thumb.ThumbDateTime = pane_testing::Now();
    thumb.ThumbSizeX = 30;
    thumb.ThumbSizeY = 40;
    thumb.ThumbData = pane_testing::JpegThumb(30, 40);
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, &thumb, nullptr))
        << TheFilingStore().Db().GetErrorText();
    return item.ItemNo;
  }

  // The desktop's folder shown in the data pane, as a click on its node.
  void ShowFolder() { tree->Select(KIND_LOCAL_DESKTOP); }

  LONG AddImage(const std::string& title, const std::string& ext, int format, int bits) {
    MakePicture(Posix(title + "." + ext), format, bits);
    return AddRow(title, ext, 5);
  }

  // An encrypted picture: the file holds the encryption of a JPEG.
  LONG AddEncryptedImage(const std::string& title, const std::string& password) {
    const std::string plain = world.Posix("plain.jpg");
    MakePicture(plain, img::kFormatJpeg, 24, 200, 100, 0x00AA00);
    const std::string target = Win(title + ".jpg");
    EXPECT_EQ(CRYPT_DONE, CryptDocumentFile(world.Win("plain.jpg").c_str(), target.c_str(),
                                            password.c_str(), false));
    fs::remove(plain);
    return AddRow(title, "jpg", 5, 1);
  }

  LONG AddStack(const std::string& title, std::vector<LONG> pages) {
    ItemRecord stack;
    stack.FolderNo = root.FolderNo;
    stack.Title = title;
    stack.ItemDateTime = stack.AccessDateTime = pane_testing::Now();
    stack.PageNo = 1;
    EXPECT_TRUE(
        TheFilingStore().Db().StackItems(pages.data(), static_cast<LONG>(pages.size()), stack));
    return stack.ItemNo;
  }

  ItemRecord Row(LONG itemNo) {
    ItemRecord item;
    item.ItemNo = itemNo;
    EXPECT_TRUE(TheFilingStore().Db().GetItem(item));
    return item;
  }

  // A pixel as the decoder gives it: 0 or 1 (black) for 1-bit files,
  // 0xRRGGBB00 for colour ones.
  static unsigned PixelAt(const std::string& posix, int x, int y) {
    PIX* pix = pixRead(posix.c_str());
    l_uint32 value = 0;
    if (pix) {
      pixGetPixel(pix, x, y, &value);
      pixDestroy(&pix);
    }
    return value;
  }

  std::string ReadFile(const std::string& posix) {
    std::ifstream in(posix, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The files in the private work folder (none when it is missing).
  int WorkFiles() { return std::max(0, app_test::CountEntries(world.Posix("data/tmp/private"))); }

  // The viewer starts in edit view (the canvas shows the page) or in
  // browse view, in the pane mode given.
  static void SetViewerStart(bool browse, int paneMode = 3) {
    FrameProfile().WriteProfileInt("Viewer", "ViewerPreviewMode", browse ? 1 : 0);
    FrameProfile().WriteProfileInt("Viewer", "ViewerPaneMode", paneMode);
  }

  // A key pressed in the thumbnail strip.
  void PressKey(int key) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = key;
    event.SetEventObject(viewer->GetThumbPane());
    viewer->GetThumbPane()->GetEventHandler()->ProcessEvent(event);
  }

  app_test::CAppWorld world;
  FolderRecord root;
  wxFrame* frame = nullptr;
  CBrowserWnd* browser = nullptr;
  CViewerWnd* viewer = nullptr;
  pane_testing::CFakeTree* tree = nullptr;
  int queueRuns = 0;
  std::vector<int> menus;
  std::map<int, bool> enabledMenus;
  std::map<int, bool> bars;
  std::map<int, std::string> status;
  std::vector<LONG> opened;
  bool confirmSave = false;  // "KankyoViewerConfirm"
};

}  // namespace viewer_testing
