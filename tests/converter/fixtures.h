// Older desktops for the converter tests, written with the Jet fixture
// writer: a stack-model folder database and a management-file pair.
#pragma once

#include <string>
#include <vector>

#include "tests/converter/jet_writer.h"

namespace quillary::testing {

// One folder's "info.mdb" of a stack-model desktop (Jet 3).
struct StackDoc {
  long itemNo;
  std::string title;  // with its extension, CP932
  std::string ext;
  long stackNo = 0;  // 0: outside any stack
  long pageNo = 0;
  long imageLevel = 0;
  long fullTextLevel = 0;
  std::string textExt{};
  long officialDate = 20080115;
  long posX = 0, posY = 0;
};
struct StackFolder {
  struct Stack {
    long stackNo;
    std::string title;
    long curPage = 1;
    long posX = 0, posY = 0;
  };
  std::vector<Stack> stacks;
  std::vector<StackDoc> docs;
  std::vector<std::pair<long, JetBytes>> thumbs;  // ItemNo, bytes
  std::vector<std::pair<long, std::string>> creators, keywords, comments;
  struct Box {
    long itemNo, type, param1;
    std::string text;
  };
  std::vector<Box> boxes;
  bool damagedRow = false;  // adds an ItemMST row without its number
};
JetLayout WriteStackFolder(const std::string& posixFolder, const StackFolder& folder);

// The management file of a version 4 to 6 desktop (Jet 4).
struct MgmtDesktop {
  long version = 5;
  struct Folder {
    long folderNo;
    std::string path;
    bool desktop = false;
    long extFlag = 0;
  };
  struct Item {
    long itemNo, folderNo;
    std::string title, ext;
    long itemType = 0;
    long mother = 0, pageNo = 0;
    std::string creator{}, comment{};
  };
  std::vector<Folder> folders;
  std::vector<Item> items;
  std::vector<std::pair<long, JetBytes>> thumbs;
  std::vector<std::pair<long, std::string>> texts;
  std::vector<std::pair<long, std::pair<long, long>>> positions;
  std::vector<std::pair<long, std::string>> annotations;
  bool damagedRow = false;
  // The thumbnails' and texts' bytes kept on pages of their own.
  bool longValuesOnPages = false;
};
JetLayout WriteMgmtFile(const std::string& posixFile, const MgmtDesktop& desktop);

}  // namespace quillary::testing
