// The files of the classification by content in a folder's work folder:
// "cc.ini" (the number of groups last chosen) and "AssortData.dat" (the
// saved grouping, read back to show the folder grouped without classifying
// again), and the clean-up of stale code files.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class CThumbItemArray;
class CFilingStore;

// One saved group: its heading and its entries (stack flag, ItemNo).
struct AssortGroup {
  std::string heading;  // at most 255 bytes are kept
  std::vector<std::pair<LONG, LONG>> entries;
};

// The work folder of a folder (settings folder + "\<FolderNo>"), made when
// missing; empty when it cannot be had.
std::string GetClassifyWorkDir(CFilingStore& store, LONG folderNo);

// The number of groups a folder can be given: at least two, at most one
// fewer than the documents a folder holds.
constexpr int kMinGroupCount = 2;
constexpr int kMaxGroupCount = 1999;

// "LastCategoryCount" of section "KWIX" in workDir\cc.ini; 0 when missing
// or not a number of groups.
int ReadLastCategoryCount(const std::string& workDir);
bool WriteLastCategoryCount(const std::string& workDir, int count);

// Reads the file: 0 and the groups; 0 with no groups when the path is no
// plain file; 1 cannot be opened, 5 4 GiB or larger, 2 reading failed,
// 3 version not 1, 4 no groups in it.
int ReadAssortData(const std::string& path, std::vector<AssortGroup>& groups);
// Writes the groups (a heading longer than 255 bytes is cut at a character
// boundary), or deletes the file when there are none. 0 on success.
int WriteAssortData(const std::string& path, const std::vector<AssortGroup>& groups);

// The saved grouping applied to the displayed items and the store's group
// lists: 0 applied, -1 no group matched anything, or the reader's code.
int ApplyAssortData(const std::string& path, CThumbItemArray& items, CFilingStore& store);
// The store's groups with the displayed items in them, written to the file.
int SaveAssortData(const std::string& path, CThumbItemArray& items, CFilingStore& store);

// Deletes the files of workDir whose names are all digits and name no
// displayed item (a stack by its own number, else the shown document's).
void CleanupClassifyWorkFiles(const std::string& workDir, const CThumbItemArray& items);
