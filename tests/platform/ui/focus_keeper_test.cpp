// The window layer's end of in-place edits before a command: every open
// edit ends once as the loss of the focus ends it, an edit that its end
// opened again ends as Escape ends it, an edit whose window is gone is not
// asked, and an end asked for while edits end waits for nothing.
#include "platform/ui/focus_keeper.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <functional>
#include <string>
#include <vector>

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

}  // namespace
