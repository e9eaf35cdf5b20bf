/*
 * Fills in the row of a new stack in memory; nothing is stored here.
 */
#include "store/stack_row.h"

#include "common/local_time.h"
#include "common/system_utils.h"

ItemRecord NewStackRow(const std::string& title, LONG folderNo, LONG pageCount) {
  ItemRecord stack;
  // Stays 0 until the database adds the row and assigns its number.
  stack.ItemNo = 0;
  stack.Title = title;
  stack.ItemType = 1;
  stack.ItemDateTime = stack.AccessDateTime = TodayAtMidnight();
  stack.FolderNo = folderNo;
  stack.MotherItemNo = 0;
  stack.PageNo = 1;
  stack.ExtFlag = 0;
  stack.Creator = GetUserNameString();
  stack.PageCount = pageCount;
  return stack;
}
