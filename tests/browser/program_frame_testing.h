// The main frame as the program makes it, for the tests that drive its
// commands: the real browser window and folder tree, shown, with its
// start-up done.
#pragma once

#include <gtest/gtest.h>

#include "app/main_frame.h"
#include "foldertree/folder_tree.h"
#include "quillary/browser_wiring.h"
#include "resources/quillary/frame_ids.h"
#include "tests/platform/ui/gui_testing.h"

inline void MakeProgramFrame(CMainFrame*& frame) {
  InstallBrowserWindow();
  InstallFolderTree();
  frame = new CMainFrame;
  ASSERT_TRUE(frame->LoadFrame(resources::frame::IDR_MAINFRAME));
  frame->Show();
  ASSERT_TRUE(quillary::testing::RunUntil([&] { return frame->IsStartupRestored(); }));
  ASSERT_NE(nullptr, frame->GetBrowserWnd());
}
