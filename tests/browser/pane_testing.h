// What the tests of the data pane and its views share: a folder tree that
// the test selects nodes in by hand, the clock, and thumbnail bytes.
#pragma once

#include <gtest/gtest.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../app/app_test_env.h"
#include "browser/pane_views.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/sys/sysapi.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"

namespace pane_testing {

// A folder tree without nodes: Select() makes a node of a kind the
// selected one and tells the browser, as a click in the real tree does.
class CFakeTree : public wxWindow, public IFolderTree {
 public:
  CFakeTree(wxWindow* parent, int id, std::function<void()> changed)
      : wxWindow(parent, id), m_changed(std::move(changed)) {}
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

 protected:
  std::function<void()> m_changed;
  DWORD m_data = 0;
};

// Registers the world's folder "docs/Filing" as the only local desktop
// (number 1) and opens it as the current desktop.
inline void OpenFilingDesktop(app_test::CAppWorld& world) {
  CFilingStore& store = TheFilingStore();
  store.FreeDesktopRegistrations();
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = world.Win("docs\\Filing\\qx7.mdb");
  registration->LocalDBName = "Local001.mdb";
  registration->Volume = world.Win("docs\\Filing");
  ASSERT_EQ(0, store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration)));
  ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
}

// Ends what a browser test built: its frame, the factories it installed and
// the desktop it opened.
inline void CloseBrowserWorld(wxWindow* frame) {
  if (frame) frame->Destroy();
  quillary::testing::RunFor(50);
  SetFolderTreeFactory(nullptr);
  SetPaneViewFactory(nullptr);
  TheFilingStore().CloseDesktop(0);
  TheFilingStore().FreeDesktopRegistrations();
}

inline COleDateTime Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

// A w x h JPEG of one colour, as a stored thumbnail holds it.
inline std::vector<BYTE> JpegThumb(int w, int h, unsigned colour = 0x3366CC) {
  namespace img = platform::imaging;
  img::CImage picture;
  img::CImage::Create(w, h, 24, picture);
  img::Fill(picture, colour);
  std::vector<std::uint8_t> bytes;
  img::SaveMemory(picture, img::kFormatJpeg, 24, 20, bytes);
  return {bytes.begin(), bytes.end()};
}

// The main frame's part in the quick property pane: it has the pane show a
// document only for an id other than the one it showed last (0 empties the
// pane; -2, the documents read again, empties it and forgets what it
// showed), and a document whose title changed again only when it is the
// one shown.
class CQuickPropertyFrame {
 public:
  explicit CQuickPropertyFrame(std::function<void(int id)> show) : m_show(std::move(show)) {}
  void Update(long id) {
    if (id == -2) {
      if (m_shown > 0) m_show(0);
      m_shown = -2;
      return;
    }
    if (id == m_shown) return;
    m_shown = id;
    m_show(static_cast<int>(id));
  }
  void Again(long id) {
    if (id > 0 && id == m_shown) m_show(static_cast<int>(id));
  }
  long Shown() const { return m_shown; }

 private:
  std::function<void(int id)> m_show;
  long m_shown = 0;
};

}  // namespace pane_testing
