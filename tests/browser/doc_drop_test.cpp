// The data pane's drop target, the documents' drag data, and copy and paste
// through the clipboard, on a real desktop shown in the browser with the
// thumbnail view: the drop codes of each kind of node and view, the drop
// menu and what its items do, files dropped and imported as copies, the
// refusals at the drop, hostile blocks, the pasted kinds in their order,
// the pasted picture's bitmap file, and the paste refusals.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "app/requests.h"
#include "browser/browser_wnd.h"
#include "browser/doc_operations.h"
#include "browser/doc_paste.h"
#include "browser/drop_target.h"
#include "browser/item_drag.h"
#include "browser/thumb_pane_view.h"
#include "docfiles/doc_clipboard.h"
#include "docfiles/import_settings.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/process/process.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/winuser.h"
#include "store/desktop_db.h"
#include "tests/browser/pane_testing.h"
#include "tests/e2e/x_input.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"
#include "views/thumb_view.h"

namespace {

using pane_testing::JpegThumb;
using pane_testing::Now;

namespace fs = std::filesystem;
namespace ui = platform::ui;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

// A folder tree the test selects in; a real tree control, so that the
// drop's re-expansion of the selected node can be seen.
class CFakeTree : public wxTreeCtrl, public IFolderTree {
 public:
  CFakeTree(wxWindow* parent, int id, std::function<void()> changed)
      : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT),
        m_changed(std::move(changed)) {
    const wxTreeItemId root = AddRoot("root");
    m_node = AppendItem(root, "desk");
    SetItemHasChildren(m_node, true);
    SelectItem(m_node);
    Bind(wxEVT_TREE_ITEM_EXPANDING, [this](wxTreeEvent& event) {
      if (event.GetItem() == m_node) ++expansions;
      event.Skip();
    });
  }
  wxWindow* Window() override { return this; }
  bool GetSelectedData(DWORD* data) override {
    *data = m_data;
    return m_data != 0;
  }
  bool GetSelectedInfo(TreeNodeInfo* info) override {
    *info = m_info;
    return m_data != 0;
  }
  std::string GetSelectedText() override { return {}; }
  bool GetSelectedDate(TreeNodeDate*) override { return false; }
  void Rebuild(int, bool) override {}
  void SelectDesktopNode(LONG, const std::string&, LONGLONG) override {}
  void SelectFolderNode(const FolderRecord&) override {}
  void RemoveVanishedNodes() override {}
  void Select(LONG kind, const std::string& relative = "") {
    m_data = (1u << 16) | static_cast<DWORD>(kind);
    m_info.nodeKind = kind;
    m_info.relativePath = relative;
    m_changed();
  }
  TreeNodeInfo m_info;
  int expansions = 0;

 private:
  std::function<void()> m_changed;
  wxTreeItemId m_node;
  DWORD m_data = 0;
};

CFakeTree* g_tree = nullptr;

std::string Slurp(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A packed bitmap: header of `headerSize` bytes, then `extra` bytes of
// colours, masks and bits.
std::vector<std::uint8_t> Dib(std::uint32_t headerSize, int bits, std::uint32_t compression,
                              std::uint32_t coloursUsed, std::size_t extra) {
  std::vector<std::uint8_t> dib(headerSize + extra, 0x11);
  std::fill(dib.begin(), dib.begin() + headerSize, 0);
  Put32(dib, 0, headerSize);
  Put32(dib, 4, 2);
  Put32(dib, 8, 2);
  dib[12] = 1;
  dib[14] = static_cast<std::uint8_t>(bits);
  Put32(dib, 16, compression);
  Put32(dib, 32, coloursUsed);
  return dib;
}

const char kImport[] = "インポート";
const char kPaste[] = "文書の貼り付け";

class DocDropTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    AppBusy = 0;
    TheImportSettings() = ImportSettings{};
    TheImportSettings().ImportAutoOcr = 0;
    TheImportSettings().ImportAutoRotate = 0;
    TheRequestQueues().Clear();
    fs::create_directories(world.Posix("docs/Filing/sub"));
    fs::create_directories(world.Posix("in/folder"));
    ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(world));
    CFilingStore& store = TheFilingStore();
    root = FolderOf("");
    sub = FolderOf("sub");

    ThumbPaneSettings settings;
    settings.sortKey = [] { return 1; };
    InstallThumbPaneView(settings);
    SetFolderTreeFactory([](wxWindow* parent, int id, std::function<void()> changed) {
      auto tree = std::make_unique<CFakeTree>(parent, id, std::move(changed));
      g_tree = tree.get();
      return std::unique_ptr<IFolderTree>(std::move(tree));
    });
    frame = new wxFrame(nullptr, wxID_ANY, "drop", wxPoint(0, 0), wxSize(1000, 700));
    BrowserHost host;
    host.autoRegister = [] { return false; };
    host.pane.defaultViewMode = [] { return 1; };
    host.pane.processImportQueue = [this] {
      queueRuns.push_back(TheRequestQueues().commandLine.empty()
                              ? std::string()
                              : TheRequestQueues().commandLine.front());
      AppBusy = 0;
    };
    host.pane.runOperation = [this](int code, LPARAM argument) {
      RunDocumentOperation(*browser->GetDataPane(), code, argument);
    };
    browser = new CBrowserWnd;
    ASSERT_TRUE(browser->Create(frame, wxID_ANY, host));
    // In place of the view's stacking, which the browser installs.
    SetDropStackHook([this](CDataShowPane*, int target) {
      stackedOnto.push_back(target);
      return true;
    });
    tree = g_tree;
    tree->m_info.desktopKind = KIND_LOCAL_DESKTOP;
    tree->m_info.desktopNumber = 1;
    tree->m_info.registration = *store.GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
    frame->Show();
    RunFor(100);
  }

  void TearDown() override {
    SetDropMenuChooserForTesting(nullptr);
    SetDocumentDragRunnerForTesting(nullptr);
    SetDropStackHook(nullptr);
    if (wxTheClipboard->Open()) {
      wxTheClipboard->Clear();
      wxTheClipboard->Close();
    }
    if (frame) frame->Destroy();
    RunFor(50);
    SetFolderTreeFactory(nullptr);
    SetPaneViewFactory(nullptr);
    TheRequestQueues().Clear();
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    CGuiTest::TearDown();
  }

  FolderRecord FolderOf(const std::string& path) {
    FolderRecord folder;
    folder.NodeKind = path.empty() ? KIND_LOCAL_DESKTOP : KIND_LOCAL_FOLDER;
    folder.RegistrationNo = 1;
    folder.Path = path;
    EXPECT_EQ(0, TheFilingStore().FindFolderByPath(nullptr, folder, false));
    return folder;
  }

  // A document with its file, thumbnail, text and stored position.
  LONG AddDoc(const FolderRecord& folder, const std::string& title, const std::string& ext,
              LONG type = 5, unsigned colour = 0x3366CC) {
    ItemRecord item;
    item.FolderNo = folder.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ItemDateTime = item.AccessDateTime = Now();
    ThumbRecord thumb;
    thumb.ThumbDateTime = Now();
    thumb.ThumbSizeX = 160;
    thumb.ThumbSizeY = 120;
    thumb.ThumbData = JpegThumb(160, 120, colour);
    TextRecord text;
    text.TextData = "text of " + title;
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, &thumb, &text));
    EXPECT_TRUE(TheFilingStore().Db().WriteThumbPos(ThumbPosRecord{item.ItemNo, 0, 0, 0}));
    app_test::MakeFile(DeskPosix(folder.Path, title + "." + ext), "content of " + title);
    return item.ItemNo;
  }

  std::string DeskPosix(const std::string& folder, const std::string& name) {
    const std::string dir = folder.empty() ? "docs/Filing/" : "docs/Filing/" + folder + "/";
    return world.Posix(platform::text::ToUtf8Lossy(dir + name));
  }

  // "Title.Ext" of the documents of a folder's rows, sorted.
  std::vector<std::string> Names(const FolderRecord& folder) {
    std::vector<std::string> names;
    CDesktopDb& db = TheFilingStore().Db();
    EXPECT_TRUE(db.OpenFolderDocuments(folder.FolderNo));
    for (;;) {
      ItemRecord item;
      LONG end = 0;
      if (!db.FetchItem(item, &end) || end) break;
      names.push_back(item.Title + "." + item.Ext);
    }
    db.CloseItemCursor();
    std::sort(names.begin(), names.end());
    return names;
  }

  CThumbView* View() {
    return dynamic_cast<CThumbView*>(browser->GetDataPane()->ThumbView()->Window());
  }
  CDataShowPane* Pane() { return browser->GetDataPane(); }
  CDataPaneDropTarget* TargetOf(wxWindow* window) {
    return dynamic_cast<CDataPaneDropTarget*>(window->GetDropTarget());
  }
  CDataPaneDropTarget* ViewTarget() { return TargetOf(View()); }
  CThumbItemWnd* WindowOf(LONG itemNo) {
    return View()->FindItemWnd(DisplayedItems().FindIdByItemNo(itemNo));
  }
  POINT PictureCentre(LONG itemNo) {
    CThumbItemWnd* wnd = WindowOf(itemNo);
    const RECT r = wnd->GetPictureRect();
    const wxPoint origin = wnd->GetRect().GetPosition();
    return POINT{origin.x + (r.left + r.right) / 2, origin.y + (r.top + r.bottom) / 2};
  }
  // A point of the view where no document lies.
  POINT FreeSpot() {
    const wxSize size = View()->GetClientSize();
    return POINT{size.x - 80, size.y - 80};
  }

  ThumbPosRecord StoredPosition(LONG itemNo) {
    ThumbPosRecord pos;
    pos.ItemNo = itemNo;
    LONG found = 0;
    TheFilingStore().Db().ReadThumbPos(pos, &found);
    return pos;
  }

  // Runs `body` inside the pane's own drag of the selected documents
  // started at `from` (view coordinates), as the toolkit would run it.
  void OwnDrag(LONG itemNo, const std::function<void(wxDataObject&, int allowed)>& body) {
    View()->SelectOnly(WindowOf(itemNo)->GetItemId());
    SetDocumentDragRunnerForTesting([&](wxWindow*, wxDataObject& data, int allowed) {
      body(data, allowed);
      return static_cast<int>(wxDragNone);
    });
    const POINT from = PictureCentre(itemNo);
    View()->StartDragSelection(from.x, from.y);
    SetDocumentDragRunnerForTesting(nullptr);
  }

  // The block entry and the private block of a document of this desktop.
  DocumentClipboardEntry BlockEntry(const std::string& folder, const std::string& title,
                                    const std::string& ext) {
    DocumentClipboardEntry e;
    e.NodeKind = folder.empty() ? KIND_LOCAL_DESKTOP : KIND_LOCAL_FOLDER;
    e.DesktopFolder = world.Win("docs\\Filing");
    e.Path = folder;
    e.Title = title;
    e.Ext = ext;
    return e;
  }
  DroppedData BlockOf(const std::string& folder, const std::string& title, const std::string& ext) {
    DroppedData data;
    data.documents = true;
    data.block = EncodeDocumentClipboardBlock({BlockEntry(folder, title, ext)});
    return data;
  }
  DroppedData FilesOf(const std::vector<std::string>& relative) {
    DroppedData data;
    for (const std::string& r : relative) data.files.push_back(world.Win(r));
    return data;
  }

  // Texts of the message boxes shown since the last call, with their captions.
  std::vector<std::string> Shown(const char* caption) {
    std::vector<std::string> texts;
    for (const ui::ModalRecord& r : ui::ModalRecords()) {
      EXPECT_SJIS_EQ(caption, r.caption) << r.text;
      texts.push_back(r.text);
    }
    ui::ClearModalRecords();
    return texts;
  }

  void ShowRoot(int viewCommand = ID_VIEW_MIXED) {
    tree->Select(KIND_LOCAL_DESKTOP);
    Pane()->OnDisplayCommand(viewCommand);
    Pane()->OnDisplayCommand(ID_CATEGORY_NONE);
    RunFor(50);
  }

  app_test::CAppWorld world;
  FolderRecord root, sub;
  wxFrame* frame = nullptr;
  CBrowserWnd* browser = nullptr;
  CFakeTree* tree = nullptr;
  std::vector<int> stackedOnto;
  // The first queued command line at each run of the import queue.
  std::vector<std::string> queueRuns;
};

// ---- drag source ----

TEST(DocDragEffects, OfferedEffectsFollowTheNodeAndTheDesktop) {
  struct Case {
    const char* what;
    LONG node;
    bool searchDesktop;
    bool readOnly;
    int effects;
  };
  const Case cases[] = {
      {"real folder", KIND_LOCAL_FOLDER, false, false, 1 | 16 | 32 | 64},
      {"desktop root", KIND_LOCAL_DESKTOP, false, false, 1 | 16 | 32 | 64},
      {"read-only medium", KIND_REMOVABLE_FOLDER, false, true, 1 | 32 | 64},
      {"search results", NODE_SEARCH_RESULTS, true, false, 1 | 16},
      {"search results, read-only", NODE_SEARCH_RESULTS, true, true, 1},
      {"grouping by kind", 0x214, false, false, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.effects, DragEffectsFor(c.node, c.searchDesktop, c.readOnly)) << c.what;
}

TEST_F(DocDropTest, OwnDragCarriesThePrivateBlockBesideTheFileList) {
  const LONG a = AddDoc(root, "請求書", "jpg");
  AddDoc(root, "b", "jpg", 5, 0xCC6633);
  ShowRoot();
  bool ran = false;
  OwnDrag(a, [&](wxDataObject& data, int allowed) {
    ran = true;
    EXPECT_EQ(1 | 16 | 32 | 64, allowed);
    const wxDataFormat privateFormat{wxString(DOC_CLIPBOARD_FORMAT_NAME)};
    ASSERT_TRUE(data.IsSupported(privateFormat));
    EXPECT_EQ(privateFormat, data.GetPreferredFormat());
    std::vector<std::uint8_t> block(data.GetDataSize(privateFormat));
    ASSERT_TRUE(data.GetDataHere(privateFormat, block.data()));
    std::vector<DocumentClipboardEntry> entries;
    ASSERT_TRUE(ParseDocumentClipboardBlock(block.data(), block.size(), entries));
    ASSERT_EQ(1u, entries.size());
    EXPECT_SJIS_EQ("請求書", entries[0].Title);
    EXPECT_EQ(world.Win("docs\\Filing"), entries[0].DesktopFolder);
    EXPECT_TRUE(data.IsSupported(wxDataFormat(wxDF_FILENAME)));
    EXPECT_EQ(View(), CurrentDragSource());
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(0, CurrentDragAllowedEffects());
}

// ---- drag over ----

TEST_F(DocDropTest, DropCodesFollowTheNodeTheViewAndWhatIsDragged) {
  const LONG a = AddDoc(root, "a", "jpg");
  const LONG b = AddDoc(root, "b", "jpg", 5, 0xCC6633);
  CFilingStore& store = TheFilingStore();
  auto readOnlyMedium = std::make_unique<DesktopRegistration>();
  readOnlyMedium->Path = "D:\\qx7.mdb";
  readOnlyMedium->MediaID = 77;
  readOnlyMedium->ReadOnly = 1;
  ASSERT_EQ(0, store.AddDesktopRegistration(KIND_REMOVABLE_DESKTOP, std::move(readOnlyMedium)));

  const DropOffer files{false, true};
  const DropOffer documents{true, false};
  struct Codes {
    int files;
    int foreignDocuments;
    int ownOnFreeSpot;
    int ownOnOtherDocument;
  };
  struct Case {
    const char* what;
    std::function<void()> arrange;
    Codes codes;
  };
  auto show = [&](int command) { return [&, command] { ShowRoot(command); }; };
  const std::vector<Case> cases = {
      {"free placement (mode 1, no grouping)", show(ID_VIEW_MIXED), {1, 1, 32, 64}},
      {"arranged view (mode 3)", show(ID_VIEW_MEDIUM), {1, 1, 0, 64}},
      {"search results",
       [&] {
         show(ID_VIEW_MIXED)();
         store.SetCurrentDesktop(KIND_LOCAL_DESKTOP, 1, 1);
         store.SelectSpecialNode(NODE_SEARCH_RESULTS);
       },
       {0, 0, 0, 0}},
      {"root category",
       [&] {
         show(ID_VIEW_MIXED)();
         store.SelectSpecialNode(0x0101);
       },
       {0, 0, 0, 0}},
      {"no node",
       [&] {
         show(ID_VIEW_MIXED)();
         store.SelectSpecialNode(0);
       },
       {0, 0, 0, 0}},
      {"read-only removable medium",
       [&] {
         show(ID_VIEW_MIXED)();
         store.SetCurrentDesktop(KIND_REMOVABLE_DESKTOP, 1, 0);
       },
       {0, 0, 32, 64}},
      {"removable medium no longer registered",
       [&] {
         show(ID_VIEW_MIXED)();
         store.SetCurrentDesktop(KIND_REMOVABLE_DESKTOP, 9, 0);
       },
       {0, 0, 32, 64}},
      {"grouped by extension",
       [&] {
         show(ID_VIEW_MIXED)();
         Pane()->OnDisplayCommand(ID_CATEGORY_EXTENSION);
         RunFor(50);
       },
       {1, 1, 0, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    CDataPaneDropTarget* target = ViewTarget();
    ASSERT_NE(nullptr, target);
    const POINT spot = FreeSpot();
    EXPECT_EQ(c.codes.files, target->DragEnter(0, files, spot));
    EXPECT_EQ(c.codes.foreignDocuments, target->DragEnter(0, documents, spot));
    EXPECT_EQ(0, target->DragEnter(0, DropOffer{}, spot));
    if (WindowOf(a) && WindowOf(b)) {
      const POINT other = PictureCentre(b);
      OwnDrag(a, [&](wxDataObject&, int) {
        EXPECT_EQ(c.codes.ownOnFreeSpot, target->DragEnter(0, documents, spot));
        EXPECT_EQ(c.codes.ownOnOtherDocument, target->DragOver(documents, other));
        target->DragLeave();
      });
    }
    store.SetCurrentDesktop(KIND_LOCAL_DESKTOP, 1, 0);
  }

  // The list view (mode 7) takes files and documents of other windows, but
  // not the pane's own documents.
  ShowRoot(ID_VIEW_LIST);
  wxWindow* listWindow = Pane()->DocListView()->Window();
  CDataPaneDropTarget* list = TargetOf(listWindow);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(1, list->DragEnter(0, files, POINT{20, 20}));
  EXPECT_EQ(1, list->DragEnter(0, documents, POINT{20, 20}));
  SetDocumentDragRunnerForTesting([&](wxWindow*, wxDataObject&, int) {
    EXPECT_EQ(0, list->DragEnter(0, documents, POINT{20, 20}));
    return static_cast<int>(wxDragNone);
  });
  RunDocumentDrag(listWindow, {BlockEntry("", "a", "jpg")}, {}, 1 | 16 | 32 | 64);
  SetDocumentDragRunnerForTesting(nullptr);
}

TEST_F(DocDropTest, DraggingNearAnEdgeScrollsTheViewOneLine) {
  for (int i = 0; i < 40; ++i) AddDoc(root, "d" + std::to_string(i), "jpg");
  ShowRoot(ID_VIEW_MEDIUM);
  ASSERT_TRUE(View()->HasVScroll());
  CDataPaneDropTarget* target = ViewTarget();
  const wxSize size = View()->GetClientSize();
  EXPECT_EQ(0, View()->GetScrollY());
  // The middle scrolls nothing; the bottom band scrolls down, the top up.
  EXPECT_EQ(0, target->DragScroll(POINT{size.x / 2, size.y / 2}));
  RunFor(50);
  EXPECT_EQ(0, View()->GetScrollY());
  target->DragScroll(POINT{size.x / 2, size.y - 2});
  ASSERT_TRUE(RunUntil([&] { return View()->GetScrollY() > 0; }, 2000));
  const int down = View()->GetScrollY();
  target->DragScroll(POINT{size.x / 2, size.y - 2});
  ASSERT_TRUE(RunUntil([&] { return View()->GetScrollY() > down; }, 2000));
  const int further = View()->GetScrollY();
  target->DragScroll(POINT{size.x / 2, 1});
  EXPECT_TRUE(RunUntil([&] { return View()->GetScrollY() < further; }, 2000));
}

// ---- the drop ----

TEST(DocDropMenu, ItemsFollowTheAllowedEffectsInTheirOrder) {
  struct Case {
    int allowed;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {1 | 16 | 32 | 64,
       {"ここにコピー(&C)", "ここに移動(&M)", "ここに移動(&P)", "スタック(&S)", "", "キャンセル"}},
      {1 | 2 | 4, {"ここにコピー(&C)", "ショートカットをここに作成(&S)", "", "キャンセル"}},
      {64 | 1, {"ここにコピー(&C)", "スタック(&S)", "", "キャンセル"}},
      {2, {}},
      {0, {}},
  };
  for (const Case& c : cases) {
    const std::vector<DropMenuItem> items = BuildDropMenu(c.allowed);
    ASSERT_EQ(c.texts.size(), items.size()) << c.allowed;
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_SJIS_EQ(c.texts[i], items[i].text);
  }
  const std::vector<DropMenuItem> all = BuildDropMenu(0x7F);
  std::vector<int> commands;
  for (const DropMenuItem& item : all) commands.push_back(item.command);
  EXPECT_EQ((std::vector<int>{1, 4, 16, 32, 64, -1, 0}), commands);
}

TEST_F(DocDropTest, RightButtonMenuOfAnOwnDragAndWhatEachItemDoes) {
  const LONG a = AddDoc(root, "a", "jpg");
  const LONG b = AddDoc(root, "b", "jpg", 5, 0xCC6633);
  ShowRoot();
  CDataPaneDropTarget* target = ViewTarget();
  const DropOffer documents{true, false};
  std::vector<std::vector<DropMenuItem>> menus;
  int choice = 0;
  SetDropMenuChooserForTesting([&](const std::vector<DropMenuItem>& items) {
    menus.push_back(items);
    return choice;
  });
  const ThumbPosRecord before = StoredPosition(a);

  // The lower "ここに移動" (32, its own key) places the thumbnail at the drop point.
  choice = 32;
  const POINT from = PictureCentre(a);
  const POINT to = FreeSpot();
  int result = -1;
  OwnDrag(a, [&](wxDataObject&, int allowed) {
    EXPECT_EQ(32, target->DragEnter(DROP_KEY_RBUTTON, documents, to));
    result = target->DropEx(32, allowed, to, BlockOf("", "a", "jpg"));
  });
  EXPECT_EQ(32, result);
  ASSERT_EQ(1u, menus.size());
  std::vector<std::string> texts;
  for (const DropMenuItem& item : menus[0]) texts.push_back(item.text);
  EXPECT_EQ((std::vector<std::string>{"ここにコピー(&C)", "ここに移動(&M)", "ここに移動(&P)",
                                      "スタック(&S)", "", "キャンセル"}),
            texts);
  const ThumbPosRecord after = StoredPosition(a);
  EXPECT_EQ(before.ThumbPosX + (to.x - from.x), after.ThumbPosX);
  EXPECT_EQ(before.ThumbPosY + (to.y - from.y), after.ThumbPosY);

  // "スタック(&S)" over the other document stacks onto it.
  choice = 64;
  OwnDrag(a, [&](wxDataObject&, int allowed) {
    const POINT over = PictureCentre(b);
    EXPECT_EQ(64, target->DragEnter(DROP_KEY_RBUTTON, documents, over));
    result = target->DropEx(64, allowed, over, BlockOf("", "a", "jpg"));
  });
  EXPECT_EQ(64, result);
  EXPECT_EQ((std::vector<int>{DisplayedItems().FindIdByItemNo(b)}), stackedOnto);

  // "キャンセル" does nothing.
  choice = 0;
  const ThumbPosRecord kept = StoredPosition(a);
  OwnDrag(a, [&](wxDataObject&, int allowed) {
    target->DragEnter(DROP_KEY_RBUTTON, documents, to);
    result = target->DropEx(32, allowed, POINT{to.x - 30, to.y - 30}, BlockOf("", "a", "jpg"));
  });
  EXPECT_EQ(0, result);
  EXPECT_EQ(kept.ThumbPosX, StoredPosition(a).ThumbPosX);
  EXPECT_EQ(1u, stackedOnto.size());

  // A left-button drop of the pane's own drag places without a menu.
  menus.clear();
  const POINT start = PictureCentre(a);
  const POINT left{to.x - 40, to.y - 10};
  OwnDrag(a, [&](wxDataObject&, int allowed) {
    const int code = target->DragEnter(0, documents, left);
    result = target->DropEx(code, allowed, left, BlockOf("", "a", "jpg"));
  });
  EXPECT_EQ(32, result);
  EXPECT_TRUE(menus.empty());
  EXPECT_EQ(kept.ThumbPosX + (left.x - start.x), StoredPosition(a).ThumbPosX);
  EXPECT_EQ(kept.ThumbPosY + (left.y - start.y), StoredPosition(a).ThumbPosY);
}

TEST_F(DocDropTest, DocumentsOfAnotherFolderAreCopiedOrMovedByTheMenu) {
  AddDoc(sub, "move me", "txt", 12);
  AddDoc(sub, "copy me", "txt", 12);
  ShowRoot();
  CDataPaneDropTarget* target = ViewTarget();
  const DropOffer documents{true, false};
  int choice = 0;
  SetDropMenuChooserForTesting([&](const std::vector<DropMenuItem>& items) {
    std::vector<int> commands;
    for (const DropMenuItem& item : items) commands.push_back(item.command);
    // Documents of another window: copy and move, never placement or
    // stacking of thumbnails that are not here.
    EXPECT_EQ((std::vector<int>{1, 16, -1, 0}), commands);
    return choice;
  });
  const int allowed = CDataPaneDropTarget::ForeignAllowedEffects(documents);
  const int expansions = tree->expansions;

  choice = DROP_MOVE;
  EXPECT_EQ(1, target->DragEnter(DROP_KEY_RBUTTON, documents, FreeSpot()));
  EXPECT_EQ(0, target->DropEx(1, allowed, FreeSpot(), BlockOf("sub", "move me", "txt")));
  EXPECT_TRUE(target->DropWasCarriedOut());
  choice = DROP_COPY;
  target->DragEnter(DROP_KEY_RBUTTON, documents, FreeSpot());
  target->DropEx(1, allowed, FreeSpot(), BlockOf("sub", "copy me", "txt"));

  EXPECT_EQ((std::vector<std::string>{"copy me.txt", "move me.txt"}), Names(root));
  EXPECT_EQ((std::vector<std::string>{"copy me.txt"}), Names(sub));
  EXPECT_FALSE(fs::exists(DeskPosix("sub", "move me.txt")));
  EXPECT_EQ("content of move me", Slurp(DeskPosix("", "move me.txt")));
  EXPECT_EQ("content of copy me", Slurp(DeskPosix("sub", "copy me.txt")));
  EXPECT_EQ("content of copy me", Slurp(DeskPosix("", "copy me.txt")));
  // The rows came along as they were (kind 12 is no text file's kind).
  ItemRecord copied;
  LONG found = 0;
  ASSERT_TRUE(TheFilingStore().Db().FindItemByName(root.FolderNo, "copy me", "txt", &found,
                                                   &copied.ItemNo));
  ASSERT_TRUE(found);
  TheFilingStore().Db().GetItem(copied);
  EXPECT_EQ(12, copied.ItemType);
  // The folder is shown again and the tree node read again.
  EXPECT_EQ(2, DisplayedItems().GetSize());
  EXPECT_EQ(expansions + 2, tree->expansions);
  EXPECT_TRUE(Shown(kImport).empty());
}

TEST_F(DocDropTest, FilesAndFoldersDroppedWithTheLeftButtonAreImportedAsCopies) {
  app_test::MakeFile(world.Posix("in/memo.txt"), "memo");
  app_test::MakeFile(world.Posix("in/folder/inner.txt"), "inner");
  ShowRoot();
  CDataPaneDropTarget* target = ViewTarget();
  const DropOffer files{false, true};
  const POINT spot{200, 150};
  const int code = target->DragEnter(0, files, spot);
  ASSERT_EQ(DROP_COPY, code);
  const int expansions = tree->expansions;
  EXPECT_EQ(0, target->DropEx(code, CDataPaneDropTarget::ForeignAllowedEffects(files), spot,
                              FilesOf({"in\\memo.txt", "in\\folder"})));
  EXPECT_TRUE(target->DropWasCarriedOut());
  EXPECT_EQ((std::vector<std::string>{"memo.txt"}), Names(root));
  EXPECT_EQ("memo", Slurp(DeskPosix("", "memo.txt")));
  EXPECT_EQ("inner", Slurp(DeskPosix("folder", "inner.txt")));
  EXPECT_EQ((std::vector<std::string>{"inner.txt"}), Names(FolderOf("folder")));
  // Copies: the originals stay.
  EXPECT_TRUE(fs::exists(world.Posix("in/memo.txt")));
  EXPECT_TRUE(fs::exists(world.Posix("in/folder/inner.txt")));
  // The new document sits near the drop point; the pane shows it.
  LONG found = 0, itemNo = 0;
  ASSERT_TRUE(TheFilingStore().Db().FindItemByName(root.FolderNo, "memo", "txt", &found, &itemNo));
  const ThumbPosRecord pos = StoredPosition(itemNo);
  EXPECT_NEAR(spot.x, pos.ThumbPosX, 200);
  EXPECT_NEAR(spot.y, pos.ThumbPosY, 200);
  EXPECT_EQ(1, DisplayedItems().GetSize());
  EXPECT_EQ(expansions + 1, tree->expansions);

  // Dropped with the right button, "ショートカットをここに作成(&S)" makes a shortcut
  // document and copies nothing.
  app_test::MakeFile(world.Posix("in/linked.txt"), "linked");
  SetDropMenuChooserForTesting([](const std::vector<DropMenuItem>&) { return DROP_SHORTCUT; });
  target->DragEnter(DROP_KEY_RBUTTON, files, spot);
  target->DropEx(1, CDataPaneDropTarget::ForeignAllowedEffects(files), spot,
                 FilesOf({"in\\linked.txt"}));
  EXPECT_FALSE(fs::exists(DeskPosix("", "linked.txt")));
  EXPECT_EQ(2u, Names(root).size());
}

TEST_F(DocDropTest, DropsWhereNothingMayGoAreRefusedWithTheirReason) {
  app_test::MakeFile(world.Posix("in/memo.txt"), "memo");
  CFilingStore& store = TheFilingStore();
  auto medium = [&](LONG mediaId, BYTE readOnly) {
    auto registration = std::make_unique<DesktopRegistration>();
    registration->Path = "D:\\qx7.mdb";
    registration->MediaID = mediaId;
    registration->ReadOnly = readOnly;
    return registration;
  };
  ASSERT_EQ(0, store.AddDesktopRegistration(KIND_REMOVABLE_DESKTOP, medium(77, 1)));
  SetDropMenuChooserForTesting([](const std::vector<DropMenuItem>&) { return DROP_COPY; });
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* message;  // null: ends without a message
  };
  const std::vector<Case> cases = {
      {"no node", [&] { store.SelectSpecialNode(0); }, "最初にインポート先を選択してください。"},
      {"search results",
       [&] {
         store.SetCurrentDesktop(KIND_LOCAL_DESKTOP, 1, 1);
         store.SelectSpecialNode(NODE_SEARCH_RESULTS);
       },
       "検索結果にはインポートできません。"},
      {"root category", [&] { store.SelectSpecialNode(0x0101); }, "ここにはインポートできません。"},
      {"root of the kind tree", [&] { store.SelectSpecialNode(0x0201); },
       "ここにはインポートできません。"},
      {"read-only medium", [&] { store.SetCurrentDesktop(KIND_REMOVABLE_DESKTOP, 1, 0); },
       "このメディアにはインポートできません。"},
      {"medium whose registration is gone",
       [&] { store.SetCurrentDesktop(KIND_REMOVABLE_DESKTOP, 5, 0); }, nullptr},
  };
  const DropOffer files{false, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowRoot();
    c.arrange();
    CDataPaneDropTarget* target = ViewTarget();
    // The pointer shows no drop; the right button still asks and is told.
    EXPECT_EQ(0, target->DragEnter(DROP_KEY_RBUTTON, files, FreeSpot()));
    if (c.message) ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(0, target->DropEx(0, CDataPaneDropTarget::ForeignAllowedEffects(files), FreeSpot(),
                                FilesOf({"in\\memo.txt"})));
    EXPECT_FALSE(target->DropWasCarriedOut());
    const std::vector<std::string> shown = Shown(kImport);
    if (c.message)
      EXPECT_EQ(std::vector<std::string>{c.message}, shown);
    else
      EXPECT_TRUE(shown.empty());
    store.SetCurrentDesktop(KIND_LOCAL_DESKTOP, 1, 0);
    EXPECT_TRUE(Names(root).empty());
  }
}

TEST_F(DocDropTest, HostileBlocksAreRefusedAndTouchNothing) {
  app_test::MakeFile(world.Posix("secret/passwd.txt"), "secret");
  AddDoc(sub, "kept", "txt");
  ShowRoot();
  CDataPaneDropTarget* target = ViewTarget();
  const DropOffer documents{true, false};
  const int allowed = CDataPaneDropTarget::ForeignAllowedEffects(documents);
  const std::string refusal = "コピー元のフォルダを発見できませんでした。(2)\n処理を中止します。";

  // A block naming a folder outside every registered desktop.
  DocumentClipboardEntry outside;
  outside.NodeKind = KIND_LOCAL_FOLDER;
  outside.DesktopFolder = world.Win("secret");
  outside.Title = "passwd";
  outside.Ext = "txt";
  // One that climbs out of the desktop.
  DocumentClipboardEntry climbing = outside;
  climbing.DesktopFolder = world.Win("docs\\Filing");
  climbing.Path = "..\\..\\secret";
  // Bytes that do not hold what they say.
  std::vector<std::uint8_t> lying = EncodeDocumentClipboardBlock({outside});
  lying[0] = 9;

  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
  };
  const std::vector<Case> cases = {
      {"unregistered folder", EncodeDocumentClipboardBlock({outside})},
      {"path out of the desktop", EncodeDocumentClipboardBlock({climbing})},
      {"count beyond the data", lying},
      {"truncated", std::vector<std::uint8_t>(lying.begin(), lying.begin() + 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DroppedData data;
    data.documents = true;
    data.block = c.block;
    ui::ScriptMessageBox(IDOK);
    target->DragEnter(0, documents, FreeSpot());
    target->DropEx(DROP_COPY, allowed, FreeSpot(), data);
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ(refusal, ui::ModalRecords()[0].text);
    ui::ClearModalRecords();
    EXPECT_TRUE(Names(root).empty());
  }
  EXPECT_FALSE(fs::exists(DeskPosix("", "passwd.txt")));
  EXPECT_EQ("secret", Slurp(world.Posix("secret/passwd.txt")));
}

// ---- copy and paste ----

TEST(PastedPicture, BitmapFileHeaderOfEachKindOfBitmap) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> dib;
    std::uint32_t offset;  // 0: refused
  };
  const std::vector<Case> cases = {
      {"8 bits, no colours-used", Dib(40, 8, 0, 0, 1024 + 4), 14 + 40 + 1024},
      {"8 bits, 16 colours used", Dib(40, 8, 0, 16, 64 + 4), 14 + 40 + 64},
      {"1 bit", Dib(40, 1, 0, 0, 8 + 8), 14 + 40 + 8},
      {"4 bits", Dib(40, 4, 0, 0, 64 + 8), 14 + 40 + 64},
      {"24 bits", Dib(40, 24, 0, 0, 16), 14 + 40},
      {"32 bits with bit fields", Dib(40, 32, 3, 0, 12 + 16), 14 + 40 + 12},
      {"16 bits with bit fields", Dib(40, 16, 3, 0, 12 + 8), 14 + 40 + 12},
      {"32 bits, version 5 header holding its masks", Dib(124, 32, 3, 0, 16), 14 + 124},
      {"header longer than the data", Dib(40, 24, 0, 0, 0), 14 + 40},
      {"no header", std::vector<std::uint8_t>(8, 0), 0},
      {"header size beyond the data",
       [] {
         auto d = Dib(40, 24, 0, 0, 0);
         Put32(d, 0, 400);
         return d;
       }(),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> file = MakeBitmapFile(c.dib);
    if (c.offset == 0) {
      EXPECT_TRUE(file.empty());
      continue;
    }
    const std::string bytes(file.begin(), file.end());
    ASSERT_EQ(c.dib.size() + 14, bytes.size());
    EXPECT_EQ("BM", bytes.substr(0, 2));
    EXPECT_EQ(c.dib.size() + 14, Le32(bytes, 2));
    EXPECT_EQ(0u, Le32(bytes, 6));
    EXPECT_EQ(c.offset, Le32(bytes, 10));
    EXPECT_EQ(std::string(c.dib.begin(), c.dib.end()), bytes.substr(14));
  }
}

TEST_F(DocDropTest, CopiedDocumentsPasteAsDocumentsBeforeTheirFileList) {
  AddDoc(sub, "見積書", "txt", 12);
  tree->Select(KIND_LOCAL_FOLDER, "sub");
  Pane()->OnDisplayCommand(ID_VIEW_MIXED);
  RunFor(50);
  Pane()->SelectAll();
  // Operation 15 puts the block and the file list on the clipboard.
  ASSERT_TRUE(RunDocumentOperation(*Pane(), 15, 0));
  EXPECT_EQ(PASTE_DOCUMENTS, GetPasteClipboardKind());
  std::vector<std::string> paths;
  ASSERT_TRUE(ReadClipboardFiles(paths));
  EXPECT_EQ((std::vector<std::string>{world.Win("docs\\Filing\\sub") + "\\見積書.txt"}), paths);
  EXPECT_TRUE(CanPasteDocuments());
  // The commands' state learns it without waiting on the clipboard, and
  // learns it again once the clipboard is emptied.
  EXPECT_TRUE(RunUntil([] { return PasteOfferedLately(); }, 3000));
  {
    wxClipboardLocker lock(wxTheClipboard);
    wxTheClipboard->Clear();
  }
  EXPECT_TRUE(RunUntil([] { return !PasteOfferedLately(); }, 3000));
  ASSERT_TRUE(RunDocumentOperation(*Pane(), 15, 0));

  // Pasted into the root: copied as a document (its row and kind), not
  // imported as a file.
  ShowRoot();
  const int expansions = tree->expansions;
  ASSERT_TRUE(RunDocumentOperation(*Pane(), 16, 0));
  EXPECT_EQ((std::vector<std::string>{"見積書.txt"}), Names(root));
  LONG found = 0, itemNo = 0;
  ASSERT_TRUE(
      TheFilingStore().Db().FindItemByName(root.FolderNo, "見積書", "txt", &found, &itemNo));
  ItemRecord copy;
  copy.ItemNo = itemNo;
  TheFilingStore().Db().GetItem(copy);
  EXPECT_EQ(12, copy.ItemType);
  EXPECT_EQ("content of 見積書", Slurp(DeskPosix("", "見積書.txt")));
  EXPECT_EQ(1, DisplayedItems().GetSize());
  EXPECT_EQ(expansions + 1, tree->expansions);
  EXPECT_TRUE(ui::ModalRecords().empty());
}

TEST_F(DocDropTest, CopiedFilesOfOtherProgramsAreImported) {
  // A file manager copies a file with a Japanese name: its list holds the
  // UTF-8 name percent-encoded.
  app_test::MakeFile(world.Posix("in/\xE3\x83\xA1\xE3\x83\xA2.txt"), "notes");
  const std::string list = "file://" + world.Posix("in/") + "%E3%83%A1%E3%83%A2.txt\r\n";
  {
    wxClipboardLocker lock(wxTheClipboard);
    ASSERT_TRUE(!!lock);
    auto* files = new wxCustomDataObject(wxDataFormat("text/uri-list"));
    files->SetData(list.size(), list.data());
    wxTheClipboard->SetData(files);
  }
  EXPECT_EQ(PASTE_FILES, GetPasteClipboardKind());
  ShowRoot();
  PasteDocuments(*Pane());
  EXPECT_EQ((std::vector<std::string>{"メモ.txt"}), Names(root));
  EXPECT_EQ("notes", Slurp(DeskPosix("", "メモ.txt")));
  EXPECT_TRUE(fs::exists(world.Posix("in/\xE3\x83\xA1\xE3\x83\xA2.txt")));
  EXPECT_EQ(1, DisplayedItems().GetSize());
}

TEST_F(DocDropTest, PastedPicturesBecomeABitmapFileQueuedForImport) {
  ShowRoot();
  const std::string tmp =
      world.Posix("data/tmp/" + platform::text::ToUtf8Lossy(PASTED_PICTURE_NAME));
  const std::string expectedCommand =
      "/current \"" + TheFilingStore().GetTmpFolder() + "\\" + PASTED_PICTURE_NAME + "\"";

  // A bitmap offered as a file: its bitmap goes out unchanged behind a new
  // header whose offset counts the 256 colours.
  const std::vector<std::uint8_t> dib = Dib(40, 8, 0, 0, 1024 + 4);
  std::vector<std::uint8_t> offered(14, 0);
  offered[0] = 'B';
  offered[1] = 'M';
  offered.insert(offered.end(), dib.begin(), dib.end());
  {
    wxClipboardLocker lock(wxTheClipboard);
    auto* data = new wxCustomDataObject(wxDataFormat("image/bmp"));
    data->SetData(offered.size(), offered.data());
    wxTheClipboard->SetData(data);
  }
  ASSERT_TRUE(CanPasteDocuments());
  queueRuns.clear();
  PasteDocuments(*Pane());
  std::string file = Slurp(tmp);
  ASSERT_EQ(dib.size() + 14, file.size());
  EXPECT_EQ(14u + 40 + 1024, Le32(file, 10));
  EXPECT_EQ(std::string(dib.begin(), dib.end()), file.substr(14));
  ASSERT_EQ(1u, TheRequestQueues().commandLine.size());
  EXPECT_SJIS_EQ(expectedCommand, TheRequestQueues().commandLine.front());
  // The import queue ran with the picture waiting in it.
  ASSERT_FALSE(queueRuns.empty());
  EXPECT_SJIS_EQ(expectedCommand, queueRuns.front());
  TheRequestQueues().Clear();

  // The toolkit's picture (what image programs copy) as a 24-bit bitmap.
  {
    wxClipboardLocker lock(wxTheClipboard);
    wxImage image(3, 2);
    image.SetRGB(0, 0, 255, 0, 0);
    wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(image)));
  }
  queueRuns.clear();
  PasteDocuments(*Pane());
  file = Slurp(tmp);
  ASSERT_GE(file.size(), 14u + 40);
  EXPECT_EQ(14u + 40, Le32(file, 10));
  EXPECT_EQ(3u, Le32(file, 14 + 4));
  EXPECT_EQ(2u, Le32(file, 14 + 8));
  // Bottom-up rows: the red pixel (0, 0) is the first of the last row.
  const std::size_t lastRow = 14 + 40 + 12;
  EXPECT_EQ(std::string("\x00\x00\xFF", 3), file.substr(lastRow, 3));
  EXPECT_EQ(1u, TheRequestQueues().commandLine.size());
  ASSERT_FALSE(queueRuns.empty());
  EXPECT_SJIS_EQ(expectedCommand, queueRuns.front());
}

TEST_F(DocDropTest, PasteRefusalsAndTheRemovableMediumRule) {
  CFilingStore& store = TheFilingStore();
  const std::string tmp =
      world.Posix("data/tmp/" + platform::text::ToUtf8Lossy(PASTED_PICTURE_NAME));
  auto putPicture = [] {
    wxClipboardLocker lock(wxTheClipboard);
    wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(wxImage(2, 2))));
  };
  auto putDocuments = [](LONG mediaId) {
    DocumentClipboardEntry e;
    e.NodeKind = KIND_REMOVABLE_FOLDER;
    e.MediaID = mediaId;
    e.Path = "x";
    e.Title = "t";
    e.Ext = "pdf";
    PutDocumentsOnClipboard({e}, {});
  };
  auto medium = [&](LONG mediaId, BYTE readOnly) {
    auto registration = std::make_unique<DesktopRegistration>();
    registration->Path = "D:\\qx7.mdb";
    registration->MediaID = mediaId;
    registration->ReadOnly = readOnly;
    return registration;
  };
  ASSERT_EQ(0, store.AddDesktopRegistration(KIND_REMOVABLE_DESKTOP, medium(50, 0)));
  ASSERT_EQ(1, store.AddDesktopRegistration(KIND_REMOVABLE_DESKTOP, medium(60, 1)));
  const std::string fromMedium =
      "リムーバブルメディアからリムーバブルメディアへのコピーはできません。\nコピーを中止します。";

  struct Case {
    const char* what;
    std::function<void()> clipboard;
    std::function<void()> arrange;
    std::string message;  // empty: no message of the paste's own
  };
  const std::vector<Case> cases = {
      {"search results, a picture", putPicture,
       [&] {
         store.SetCurrentDesktop(KIND_LOCAL_DESKTOP, 1, 1);
         store.SelectSpecialNode(NODE_SEARCH_RESULTS);
       },
       "検索結果には貼り付けできません。"},
      {"read-only medium", putPicture,
       [&] { store.SetCurrentDesktop(KIND_REMOVABLE_DESKTOP, 2, 0); },
       "このメディアは書き込みできません。"},
      {"grouping node", putPicture, [&] { store.SelectSpecialNode(0x0201); },
       "ここには貼り付けできません。"},
      {"documents of another medium onto a medium", [&] { putDocuments(99); },
       [&] { store.SetCurrentDesktop(KIND_REMOVABLE_DESKTOP, 1, 0); }, fromMedium},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowRoot();
    c.clipboard();
    c.arrange();
    ui::ScriptMessageBox(IDOK);
    PasteDocuments(*Pane());
    const std::vector<std::string> shown = Shown(kPaste);
    EXPECT_EQ(std::vector<std::string>{c.message}, shown);
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_TRUE(TheRequestQueues().commandLine.empty());
    store.SetCurrentDesktop(KIND_LOCAL_DESKTOP, 1, 0);
  }

  // Documents of the same medium pass the medium rule (what follows is the
  // transfer's business); documents of a medium into a local desktop too.
  for (LONG target : {1L, 0L}) {
    SCOPED_TRACE(target ? "same medium" : "local desktop");
    ShowRoot();
    putDocuments(50);
    if (target) store.SetCurrentDesktop(KIND_REMOVABLE_DESKTOP, target, 0);
    // Whatever the transfer itself tells is answered.
    for (int i = 0; i < 3; ++i) ui::ScriptMessageBox(IDOK);
    PasteDocuments(*Pane());
    while (ui::PendingModalScripts()) MessageBox(nullptr, "spare", "spare", MB_OK);
    for (const ui::ModalRecord& r : ui::ModalRecords()) EXPECT_NE(fromMedium, r.text);
    ui::ClearModalRecords();
    store.SetCurrentDesktop(KIND_LOCAL_DESKTOP, 1, 0);
  }
}

TEST_F(DocDropTest, AHostileBlockOnTheClipboardIsRefused) {
  app_test::MakeFile(world.Posix("secret/passwd.txt"), "secret");
  DocumentClipboardEntry outside;
  outside.NodeKind = KIND_LOCAL_FOLDER;
  outside.DesktopFolder = world.Win("secret");
  outside.Title = "passwd";
  outside.Ext = "txt";
  std::vector<std::uint8_t> lying = EncodeDocumentClipboardBlock({outside});
  lying[0] = 2;
  const std::string refusal = "コピー元のフォルダを発見できませんでした。(2)\n処理を中止します。";
  for (const auto& block : {EncodeDocumentClipboardBlock({outside}), lying}) {
    {
      wxClipboardLocker lock(wxTheClipboard);
      auto* data = new wxCustomDataObject(wxDataFormat(wxString(DOC_CLIPBOARD_FORMAT_NAME)));
      data->SetData(block.size(), block.data());
      wxTheClipboard->SetData(data);
    }
    ShowRoot();
    ui::ScriptMessageBox(IDOK);
    PasteDocuments(*Pane());
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ(refusal, ui::ModalRecords()[0].text);
    ui::ClearModalRecords();
    EXPECT_TRUE(Names(root).empty());
  }
  EXPECT_FALSE(fs::exists(DeskPosix("", "passwd.txt")));
}

// ---- a real drag with the pointer ----

// Whether the view shows the drag of the selected document `item`, pressed
// at `from`, as standing at `to` (view coordinates): its drag frame is the
// document's picture moved by `to - from`. The view draws it once the drop
// target has taken that position from the toolkit, the position a drop then
// lands on.
bool DragFrameAt(CThumbView* view, CThumbItemWnd* item, POINT from, POINT to) {
  const wxPoint origin = item->GetRect().GetPosition();
  const RECT picture = item->GetPictureRect();
  const LONG dx = origin.x + to.x - from.x, dy = origin.y + to.y - from.y;
  for (const platform::ui::CXorFrames::Frame& frame : view->Frames().Frames()) {
    if (frame.thickness == 2 && frame.rect.left == picture.left + dx &&
        frame.rect.top == picture.top + dy && frame.rect.right == picture.right + dx &&
        frame.rect.bottom == picture.bottom + dy)
      return true;
  }
  return false;
}

// Presses on the picture of the selected document `itemNo` at `fromPoint` of
// the view, moves the pointer in ten steps to `toPoint` and lets go once the
// view shows the drag there, as a hand does; true when it showed, and the
// drag is over.
//
// The toolkit's drag runs a loop of its own from the motion that starts it,
// so the steps come from a timer inside that loop: one timer, one step per
// tick, in order. A step never runs an event loop itself (the toolkit's input
// simulator does, and a drag started in it ran the later steps' timers
// nested inside the earlier ones, so that an earlier step could move the
// pointer back after a later one). The toolkit hands the drop target the
// pointer's positions one at a time, each once the target answered the one
// before, so the last position reaches it some time after the pointer: let
// go before that, the drop lands a step short.
bool PointerDrag(CThumbView* view, LONG itemNo, POINT fromPoint, POINT toPoint) {
  CThumbItemWnd* item = view->FindItemWnd(DisplayedItems().FindIdByItemNo(itemNo));
  e2e::CXInput hand;
  if (!item || !hand.Usable()) return false;
  const wxPoint from = view->ClientToScreen(wxPoint(fromPoint.x, fromPoint.y));
  const wxPoint to = view->ClientToScreen(wxPoint(toPoint.x, toPoint.y));
  hand.MoveTo(from.x, from.y);
  hand.Button(1, true);
  constexpr int kSteps = 10;
  int step = 0;
  bool shown = false, released = false;
  const long long giveUp = wxGetLocalTimeMillis().GetValue() + 20000;
  wxTimer ticks;
  ticks.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (step < kSteps) {
      ++step;
      const wxPoint at = from + (to - from) * step / kSteps;
      hand.MoveTo(at.x, at.y);
      return;
    }
    shown = DragFrameAt(view, item, fromPoint, toPoint);
    if (!shown && wxGetLocalTimeMillis().GetValue() < giveUp) return;
    ticks.Stop();
    hand.Button(1, false);
    released = true;
  });
  ticks.Start(40);
  RunUntil([&] { return released; }, 30000);
  ticks.Stop();
  if (!released) hand.Button(1, false);
  // The drop is carried out before the drag's loop ends.
  const bool over = RunUntil([] { return CurrentDragAllowedEffects() == 0; }, 10000);
  return shown && over;
}

TEST_F(DocDropTest, PointerDragsPlaceAndStackThroughTheToolkitsDragAndDrop) {
  const LONG a = AddDoc(root, "a", "jpg");
  const LONG b = AddDoc(root, "b", "jpg", 5, 0xCC6633);
  ShowRoot();
  ASSERT_TRUE(quillary::testing::ShowAndActivate(frame));

  // Onto free space: the thumbnail goes where it was dropped.
  const ThumbPosRecord before = StoredPosition(a);
  const POINT from = PictureCentre(a);
  const POINT to = FreeSpot();
  View()->SelectOnly(WindowOf(a)->GetItemId());
  ASSERT_TRUE(PointerDrag(View(), a, from, to));
  const ThumbPosRecord after = StoredPosition(a);
  EXPECT_NEAR(before.ThumbPosX + (to.x - from.x), after.ThumbPosX, 3);
  EXPECT_NEAR(before.ThumbPosY + (to.y - from.y), after.ThumbPosY, 3);

  // Onto the other document: stacked onto it, by the view's own stacking.
  SetDropStackHook(DropStackOnThumbItem);
  ASSERT_TRUE(PointerDrag(View(), a, PictureCentre(a), PictureCentre(b)));
  ItemRecord pageA, pageB;
  pageA.ItemNo = a;
  pageB.ItemNo = b;
  ASSERT_TRUE(TheFilingStore().Db().GetItem(pageA));
  ASSERT_TRUE(TheFilingStore().Db().GetItem(pageB));
  EXPECT_NE(0, pageA.MotherItemNo);
  EXPECT_EQ(pageA.MotherItemNo, pageB.MotherItemNo);
  // The dropped document comes first, the target last.
  EXPECT_EQ(1, pageA.PageNo);
  EXPECT_EQ(2, pageB.PageNo);
}

// ---- between two running programs ----

// Starts the second program handing over the document "見積書.txt" of the
// folder "sub" (on the clipboard, or by a drag with `drag`).
bool StartOwner(app_test::CAppWorld& world, bool drag, PROCESS_INFORMATION* owner) {
  using platform::process::QuoteArgument;
  std::string line =
      QuoteArgument(std::string(getenv("QUILLARY_PROGRAM_DIR")) + "/../tests/doc_clipboard_owner") +
      (drag ? " --drag " : " ") + QuoteArgument(world.Win("docs\\Filing")) + " sub " +
      QuoteArgument("見積書") + " txt " +
      QuoteArgument(world.Win("docs\\Filing\\sub") + "\\見積書.txt");
  STARTUPINFO startup;
  return CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       owner) != FALSE;
}

void EndOwner(PROCESS_INFORMATION& owner) {
  TerminateProcess(owner.hProcess, 0);
  WaitForSingleObject(owner.hProcess, 5000);
  CloseHandle(owner.hProcess);
}

TEST_F(DocDropTest, DocumentsCopiedInAnotherProgramPasteThroughTheXClipboard) {
  AddDoc(sub, "見積書", "txt", 12);
  {
    wxClipboardLocker lock(wxTheClipboard);
    wxTheClipboard->Clear();
  }
  PROCESS_INFORMATION owner{};
  ASSERT_TRUE(StartOwner(world, false, &owner));
  const bool offered = RunUntil([] { return GetPasteClipboardKind() == PASTE_DOCUMENTS; }, 15000);
  if (offered) {
    ShowRoot();
    PasteDocuments(*Pane());
  }
  EndOwner(owner);
  ASSERT_TRUE(offered);
  // Copied as a document of the desktop: the row with its kind and the file.
  EXPECT_EQ((std::vector<std::string>{"見積書.txt"}), Names(root));
  LONG found = 0, itemNo = 0;
  ASSERT_TRUE(
      TheFilingStore().Db().FindItemByName(root.FolderNo, "見積書", "txt", &found, &itemNo));
  ItemRecord copy;
  copy.ItemNo = itemNo;
  TheFilingStore().Db().GetItem(copy);
  EXPECT_EQ(12, copy.ItemType);
  EXPECT_EQ("content of 見積書", Slurp(DeskPosix("", "見積書.txt")));
  EXPECT_TRUE(ui::ModalRecords().empty());
}

TEST_F(DocDropTest, DocumentsDraggedFromAnotherProgramAreCopiedIntoTheFolder) {
  AddDoc(sub, "見積書", "txt", 12);
  ShowRoot();
  ASSERT_TRUE(quillary::testing::ShowAndActivate(frame));
  PROCESS_INFORMATION owner{};
  ASSERT_TRUE(StartOwner(world, true, &owner));
  // The other program's window appears at (1100, 100) of the screen.
  RunFor(1500);
  const wxPoint from(1160, 160);
  const POINT spot = FreeSpot();
  const wxPoint to = View()->ClientToScreen(wxPoint(spot.x, spot.y));
  wxUIActionSimulator hand;
  hand.MouseMove(from);
  RunFor(100);
  hand.MouseDown();
  RunFor(200);
  for (int step = 1; step <= 10; ++step) {
    hand.MouseMove(from + (to - from) * step / 10);
    RunFor(80);
  }
  hand.MouseUp();
  const bool copied = RunUntil([&] { return Names(root).size() == 1; }, 5000);
  EndOwner(owner);
  ASSERT_TRUE(copied);
  // A left-button drop of another program's documents copies them: the row
  // with its kind, the file, and the original left where it was.
  EXPECT_EQ((std::vector<std::string>{"見積書.txt"}), Names(root));
  EXPECT_EQ((std::vector<std::string>{"見積書.txt"}), Names(sub));
  EXPECT_EQ("content of 見積書", Slurp(DeskPosix("", "見積書.txt")));
  EXPECT_TRUE(fs::exists(DeskPosix("sub", "見積書.txt")));
  EXPECT_EQ(1, DisplayedItems().GetSize());
  EXPECT_TRUE(ui::ModalRecords().empty());
}

}  // namespace
