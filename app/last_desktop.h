// The last desktop the user worked in, as the frame saves it at closing and
// finds it again at the next start.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

class CFilingStore;
struct FolderRecord;

struct LastDesktop {
  LONG type = 0;     // 274 local, 290 network, 322 removable, 386 extended; 0 none
  std::string path;  // local and network: the folder's path; others: the record's path
  LONGLONG id = 0;   // removable: the media id; extended: the desktop number
};

// What is saved for the filing store's last real folder `root`.
LastDesktop DescribeLastDesktop(CFilingStore& store, const FolderRecord& root);

// The registered desktop a saved description names and the folder record
// of the saved folder in it; false when none matches. Local and network
// desktops are found by the folder path (the desktop's folder or one below
// it), removable ones by media id, extended ones by number.
bool FindSavedDesktop(const CFilingStore& store, const LastDesktop& saved, LONG* kind, LONG* number,
                      FolderRecord* folder);
