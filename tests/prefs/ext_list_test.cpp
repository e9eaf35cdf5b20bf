// Extension lists: the typed and the stored form, and the dialog that
// composes a list from the offered document kinds.
#include "prefs/ext_list.h"

#include <gtest/gtest.h>
#include <wx/listbox.h>

#include "platform/ui/wx_text.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

using platform::ui::FromWx;

namespace {

std::vector<std::string> Items(wxListBox* list) {
  std::vector<std::string> items;
  for (unsigned i = 0; i < list->GetCount(); ++i) items.push_back(FromWx(list->GetString(i)));
  return items;
}

class ExtListTest : public quillary::testing::CGuiTest {};

}  // namespace

TEST(ExtensionList, TypedTextBecomesTheStoredForm) {
  const struct {
    const char* text;
    bool ok;
    const char* stored;
  } cases[] = {
      {"*.doc, .rtf, txt", true, "*.doc|*.rtf|*.txt|"},
      {"  ", true, ""},
      {"\"x,y\", pdf", true, "*.x,y|*.pdf|"},
      {"*.", false, ""},
      {"*.a.b", false, ""},
      {"*.a*", false, ""},
      {"a|b", false, ""},
      {"\"doc", false, ""},
      {",", false, ""},
  };
  for (const auto& c : cases) {
    std::string stored = "unchanged";
    EXPECT_EQ(c.ok, ExtensionTextToList(c.text, &stored)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.stored, stored) << c.text;
    }
  }
  EXPECT_EQ("*.doc, *.rtf, \"*.x,y\"", ExtensionListToText("*.doc|*.rtf|*.x,y|"));
  EXPECT_EQ("", ExtensionListToText(""));
}

TEST(ExtensionList, OpeningTextSplitsAtCommasOutsideQuotes) {
  EXPECT_EQ((std::vector<std::string>{"*.doc", "*.rtf", "*.x,y"}),
            ParseExtensionEntries("doc, .rtf, \"x,y\"  "));
  EXPECT_EQ((std::vector<std::string>{"*.a", "*.b"}), ParseExtensionEntries("\"a\" , b"));
  EXPECT_TRUE(ParseExtensionEntries("").empty());
}

TEST_F(ExtListTest, AddingAKindSkipsPatternsAlreadyChosen) {
  CDlgExtensionList dialog(nullptr, "", ExtensionListKind::Thumbnail, "*.doc, *.jtdc");
  ASSERT_EQ(6u, dialog.Offered()->GetCount());
  // Word: *.doc is there, only *.rtf is added, and the row leaves the offer.
  dialog.Offered()->SetSelection(1);
  dialog.Add();
  EXPECT_EQ((std::vector<std::string>{"*.doc", "*.jtdc", "*.rtf"}), Items(dialog.Chosen()));
  EXPECT_EQ(5u, dialog.Offered()->GetCount());
  // 一太郎: "*.jtdc" begins with "*.jtd", so that pattern counts as chosen.
  dialog.Offered()->SetSelection(3);
  EXPECT_SJIS_EQ("一太郎 (*.jtd, *.jtdc, *.jtt, *.jttc)", FromWx(dialog.Offered()->GetString(3)));
  dialog.Add();
  EXPECT_EQ((std::vector<std::string>{"*.doc", "*.jtdc", "*.rtf", "*.jtt", "*.jttc"}),
            Items(dialog.Chosen()));
  // Deleting every entry disables "削除"; OK gives an empty list.
  while (dialog.Chosen()->GetCount() > 0) {
    dialog.Chosen()->SetSelection(0);
    dialog.Delete();
  }
  EXPECT_FALSE(dialog.FindWindow(10114)->IsEnabled());
  dialog.PressOk();
  EXPECT_EQ("", dialog.ListText());
}

TEST_F(ExtListTest, KindNoneOffersNothing) {
  CDlgExtensionList dialog(nullptr, "", ExtensionListKind::None, "*.pdf");
  EXPECT_EQ(0u, dialog.Offered()->GetCount());
  dialog.Add();
  EXPECT_EQ(1u, dialog.Chosen()->GetCount());
}
