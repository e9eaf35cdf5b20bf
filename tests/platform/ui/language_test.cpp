// The toolkit's own texts speak Japanese whatever the user's locale: its
// stock buttons and the file chooser's words, as every windowed program
// shows them once the toolkit started. (UTF-8 literals: this file is
// compiled with UTF-8 as its execution character set.)
#include <glib.h>
#include <gtest/gtest.h>
#include <wx/stockitem.h>

#include <string>

#include "tests/platform/ui/gui_testing.h"

namespace {

class ToolkitLanguage : public quillary::testing::CGuiTest {};

TEST_F(ToolkitLanguage, StockButtonsAndTheFileChooserSpeakJapanese) {
  // The toolkit's stock labels (the file dialog's Open and Cancel are these).
  const struct {
    int id;
    const char* label;
  } stock[] = {{wxID_CANCEL, "キャンセル"}, {wxID_SAVE, "保存"}, {wxID_CLOSE, "閉じる"}};
  for (const auto& s : stock) {
    const std::string label(wxGetStockLabel(s.id, wxSTOCK_NOFLAGS).utf8_str());
    EXPECT_EQ(s.label, label) << s.id;
  }
  // The file chooser's own words come from the toolkit's message catalog.
  EXPECT_STREQ("他の場所", g_dgettext("gtk30", "Other Locations"));
  EXPECT_STREQ("キャンセル(_C)", g_dgettext("gtk30", "_Cancel"));
  EXPECT_STREQ("開く(_O)", g_dgettext("gtk30", "_Open"));
}

}  // namespace
