// The reads of a user's pictures under one progress: a read that starts
// another while it lets the windows paint.
#include "dialogs/picture_read.h"

#include <gtest/gtest.h>

#include "docfiles/imaging_ctrl.h"
#include "tests/dialogs/dialogs_testing.h"

namespace {

using dlgtest::DialogTest;

// A read started within another (a picture filled after a paint while the
// other's file is read) leaves the other's progress bound to the control
// when it ends: that read goes on reporting to it, and ends on its Cancel.
TEST_F(DialogTest, AReadStartedWithinAnotherLeavesTheOthersProgressBound) {
  CImagingCtrl control;
  CPictureReadRun outer(nullptr), inner(nullptr);
  ImagingProgressBinding before, after;
  EXPECT_TRUE(outer.Read(control, [&] {
    before = control.m_progress;
    EXPECT_TRUE(inner.Read(control, [] { return true; }));
    after = control.m_progress;
    return true;
  }));
  EXPECT_NE(nullptr, before.dialog);
  EXPECT_EQ(before.dialog, after.dialog);
  EXPECT_EQ(1, after.active);
  EXPECT_FALSE(outer.Cancelled());
  // Once both are over, the control reports to no one.
  EXPECT_EQ(nullptr, control.m_progress.dialog);
  EXPECT_EQ(0, control.m_progress.active);
}

}  // namespace
