// Test support of the dialogs: the main program's resources, a temporary
// local desktop opened in the program's filing store, and helpers for rows
// and files.
#pragma once

#include <string>
#include <vector>

#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"

namespace dlgtest {

class DialogTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A test with a local desktop open in TheFilingStore() and its root folder
// current.
class DesktopTest : public DialogTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // POSIX path below the desktop folder (name in CP932).
  std::string Px(const std::string& relative) const;
  // The desktop folder as a Windows path, without "\".
  std::string WinDir() const;
  void MakeFile(const std::string& relative, const std::string& content = "x");
  // A document row of the root folder (file made too when `withFile`).
  LONG AddDocument(const std::string& title, const std::string& ext, bool withFile = true,
                   LONG mother = 0, LONG page = 0);
  // A stack of pages "title.ext" (files made); its ItemNo.
  LONG AddStack(const std::string& title, const std::vector<std::string>& pages);
  std::vector<std::string> PageTitles(LONG stackNo);
  CDesktopDb& Db() { return TheFilingStore().Db(); }

  FolderRecord m_root;
  std::string m_dir;  // POSIX
};

// Shows the window in front and saves its screenshot (test output for a
// person to look at).
void Screenshot(wxWindow* window, const std::string& name);

// The texts (CP932) of message boxes recorded so far.
std::vector<std::string> ShownTexts();
// A program text as the tests' literals hold it (both CP932).
std::string U8(const std::string& cp932);

}  // namespace dlgtest
