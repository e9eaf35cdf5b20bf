// The web viewer's settings window as the user sees it: the toolkit's stock
// buttons in Japanese, and the port the server takes when the default one
// needs rights the user does not have. (UTF-8 literals.)
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include <string>

#include "tests/platform/ui/gui_testing.h"
#include "tests/webviewer/web_testing.h"
#include "webviewer/config_frm.h"

namespace {

class ConfigWindow : public quillary::testing::CGuiTest {};

std::string Text(const wxString& text) { return std::string(text.utf8_str()); }

TEST_F(ConfigWindow, ButtonsAreJapaneseAndTheFallbackPortIsNamed) {
  webtest::UsePrivateHome();
  auto* window = new TConfigFrm(nullptr);
  auto* ok = dynamic_cast<wxButton*>(window->FindWindow(wxID_OK));
  auto* cancel = dynamic_cast<wxButton*>(window->FindWindow(wxID_CANCEL));
  ASSERT_TRUE(ok && cancel);
  EXPECT_EQ(Text(cancel->GetLabelText()).rfind("キャンセル", 0), 0u) << Text(cancel->GetLabel());
  EXPECT_EQ(Text(ok->GetLabelText()).rfind("OK", 0), 0u) << Text(ok->GetLabel());
  bool named = false;
  for (wxWindow* child : window->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) {
      named =
          named || Text(text->GetLabel()) == "既定の80番を使う権限がないときは、8080番を使います。";
    }
  }
  EXPECT_TRUE(named);
  window->Show();
  quillary::testing::RunFor(200);
  quillary::testing::SaveScreenshot(window, "webviewer_settings");
  window->Destroy();
}

}  // namespace
