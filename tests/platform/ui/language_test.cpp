// The toolkit's own texts speak Japanese whatever the user's locale: its
// stock buttons and the file chooser's words, as every windowed program
// shows them once the toolkit started. (UTF-8 literals: this file is
// compiled with UTF-8 as its execution character set.)
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/log.h>
#include <wx/stockitem.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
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

// The toolkit is started without looking for OpenGL (its windows never draw
// with it); programs started afterwards, which may, find the environment as
// it was. The suite itself never sets the variable.
class ToolkitStart : public quillary::testing::CGuiTest {};

TEST_F(ToolkitStart, LeavesNoVariableOfItsOwnForLaterPrograms) {
  ASSERT_NE(nullptr, wxTheApp);
  EXPECT_EQ(nullptr, std::getenv("GDK_GL"));
}

// A system error the toolkit logs reaches the log in the system's own words
// (the C library's text), not read as another encoding.
TEST_F(ToolkitLanguage, SystemErrorsReachTheLogInTheSystemsWords) {
  const std::string systemText = std::strerror(ENOENT);
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/toolkit-log-XXXXXX";
  const int file = mkstemp(path.data());
  ASSERT_GE(file, 0);
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(file, 2);
  wxLogSysError(ENOENT, "cannot open %s", "a.txt");
  wxLog::FlushActive();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  std::ifstream in(path);
  std::stringstream logged;
  logged << in.rdbuf();
  std::remove(path.c_str());
  EXPECT_NE(std::string::npos, logged.str().find("cannot open a.txt")) << logged.str();
  EXPECT_NE(std::string::npos, logged.str().find(systemText)) << logged.str();
}

}  // namespace
