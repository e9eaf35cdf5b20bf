// The extension lists of the print preferences, as edited and as stored.
#include "output/print_ext_list.h"

#include <gtest/gtest.h>

namespace {

// Checks both directions between the stored extension list, where a bar closes each pattern, and
// the comma-separated form the user edits, where a pattern holding a comma stands in quotes.
TEST(PrintExtensionList, StoredListsAreShownForEditing) {
  EXPECT_EQ(FormatExtensionListForEdit("*.txt|*.doc|"), "*.txt, *.doc");
  EXPECT_EQ(FormatExtensionListForEdit("*.a,b|*.pdf|"), "\"*.a,b\", *.pdf");
  EXPECT_EQ(FormatExtensionListForEdit(""), "");
}

// Bare, dotted and starred entries all end as a starred pattern with a closing bar. One bad entry,
// as in "doc, *.a*", rejects the whole list.
TEST(PrintExtensionList, EditedListsAreCheckedAndStored) {
  struct Case {
    const char* edit;
    ExtensionListCheck check;
    const char* stored;  // when Ok
  } cases[] = {
      {"txt, .doc, *.pdf", ExtensionListCheck::Ok, "*.txt|*.doc|*.pdf|"},
      {"  *.jtd  ", ExtensionListCheck::Ok, "*.jtd|"},
      {"\"a,b\", xls", ExtensionListCheck::Ok, "*.a,b|*.xls|"},
      {"文書", ExtensionListCheck::Ok, "*.文書|"},
      {"   ", ExtensionListCheck::Empty, ""},
      {",,", ExtensionListCheck::Empty, ""},
      {"*.", ExtensionListCheck::Invalid, ""},
      {"*.tar.gz", ExtensionListCheck::Invalid, ""},
      {"doc, *.a*", ExtensionListCheck::Invalid, ""},
      {"a|b", ExtensionListCheck::Invalid, ""},
      {"\"txt", ExtensionListCheck::Invalid, ""},
  };
  for (const Case& c : cases) {
    // The marker text shows that an empty or invalid edit leaves the caller's string as it was.
    std::string stored = "unchanged";
    EXPECT_EQ(ParseExtensionListEdit(c.edit, stored), c.check) << c.edit;
    EXPECT_EQ(stored, c.check == ExtensionListCheck::Ok ? c.stored : "unchanged") << c.edit;
  }
}

}  // namespace
