// The window layer's end of in-place edits before a command: every open
// edit ends once as the loss of the focus ends it, an edit that its end
// opened again ends as Escape ends it, an edit whose window is gone is not
// asked, and an end asked for while edits end waits for nothing. Every
// command ends them before its first handler, however it reaches its
// window.
#include "platform/ui/focus_keeper.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/window.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

using platform::ui::AddInPlaceEditor;
using platform::ui::CFocusKeeper;
using platform::ui::EndInPlaceEdits;

class FocusKeeperTest : public quillary::testing::CGuiTest {
 protected:
  void TearDown() override {
    if (m_frame) m_frame->Destroy();
    quillary::testing::RunFor(20);
    CGuiTest::TearDown();
  }

  // An edit window in the frame whose ends are written down as
  // "<name>:commit" or "<name>:cancel"; `onEnd` runs inside the end.
  wxWindow* AddEdit(const std::string& name, std::function<void(bool)> onEnd = {}) {
    if (!m_frame) m_frame = new wxFrame(nullptr, wxID_ANY, "edits");
    auto* edit = new wxWindow(m_frame, wxID_ANY);
    AddInPlaceEditor(edit, [this, name, edit, onEnd](bool cancel) {
      m_ends.push_back(name + (cancel ? ":cancel" : ":commit"));
      if (onEnd) onEnd(cancel);
      // The owner destroys the edit that ended.
      edit->Destroy();
      return true;
    });
    return edit;
  }

  wxFrame* m_frame = nullptr;
  std::vector<std::string> m_ends;
};

TEST_F(FocusKeeperTest, OpenEditsEndOnceAndOneOfferedAgainEndsAsEscapeDoes) {
  // "title" is refused and offered again as "again"; "name" asks for the
  // end again from inside its own.
  AddEdit("title", [&](bool) { AddEdit("again"); });
  AddEdit("name", [&](bool) { EndInPlaceEdits(); });
  AddEdit("gone")->Destroy();
  CFocusKeeper keeper;
  EXPECT_EQ((std::vector<std::string>{"title:commit", "name:commit", "again:cancel"}), m_ends);

  // Nothing is open any more: the next command ends nothing.
  m_ends.clear();
  EndInPlaceEdits();
  EXPECT_TRUE(m_ends.empty());

  // Work the program posted leaves an open edit as it is.
  AddEdit("kept");
  { CFocusKeeper leave(CFocusKeeper::Edits::Leave); }
  EXPECT_TRUE(m_ends.empty());
  EndInPlaceEdits();
  EXPECT_EQ(std::vector<std::string>{"kept:commit"}, m_ends);
}

// A command ends the open edits before any of its handlers runs, whichever
// road it takes: a menu's or a key's (processed by the frame), a context
// menu's item (by the window that showed the menu), a posted or sent
// WM_COMMAND, an event the program queued. An update request, which the
// toolkit sends at every idle moment, ends nothing; nor does a command
// while nothing is open. A command whose window went with the edit's end
// is dropped with it.
TEST_F(FocusKeeperTest, EveryCommandEndsTheOpenEditsBeforeItsFirstHandler) {
  m_frame = new wxFrame(nullptr, wxID_ANY, "edits");
  auto* view = new wxWindow(m_frame, wxID_ANY);
  constexpr int kCommand = 4100;
  auto handle = [this](const char* where) {
    return [this, where](wxCommandEvent&) { m_ends.push_back(std::string("command:") + where); };
  };
  view->Bind(wxEVT_MENU, handle("view"), kCommand);
  m_frame->Bind(wxEVT_MENU, handle("frame"), kCommand);
  view->Bind(
      wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Enable(true); }, kCommand);

  const struct {
    const char* road;
    std::function<void()> send;
    std::vector<std::string> expected;
  } roads[] = {
      {"menu or key",
       [&] {
         wxCommandEvent command(wxEVT_MENU, kCommand);
         command.SetEventObject(m_frame);
         m_frame->ProcessWindowEvent(command);
       },
       {"title:commit", "command:frame"}},
      {"context menu",
       [&] {
         wxMenu menu;
         menu.Append(kCommand, "x");
         menu.SetInvokingWindow(view);
         menu.SendEvent(kCommand);
         menu.SetInvokingWindow(nullptr);
       },
       {"title:commit", "command:view"}},
      {"posted WM_COMMAND",
       [&] {
         PostMessage(platform::ui::GetHwnd(view), WM_COMMAND, kCommand, 0);
         quillary::testing::RunFor(20);
       },
       {"title:commit", "command:view"}},
      {"queued event",
       [&] {
         wxQueueEvent(view, new wxCommandEvent(wxEVT_MENU, kCommand));
         quillary::testing::RunFor(20);
       },
       {"title:commit", "command:view"}},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    m_ends.clear();
    AddEdit("title");
    wxUpdateUIEvent update(kCommand);
    update.SetEventObject(view);
    view->ProcessWindowEvent(update);
    EXPECT_TRUE(m_ends.empty());
    road.send();
    EXPECT_EQ(road.expected, m_ends);
    // Nothing open: the command alone.
    m_ends.clear();
    road.send();
    EXPECT_EQ(std::vector<std::string>{road.expected.back()}, m_ends);
  }

  // The view the command was for goes with the edit's end.
  m_ends.clear();
  AddEdit("title", [&](bool) { view->Destroy(); });
  wxMenu menu;
  menu.Append(kCommand, "x");
  menu.SetInvokingWindow(view);
  menu.SendEvent(kCommand);
  menu.SetInvokingWindow(nullptr);
  EXPECT_EQ(std::vector<std::string>{"title:commit"}, m_ends);
}

}  // namespace
