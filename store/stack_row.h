// The row of a stack the program makes: from documents in a view, from the
// pages of an import or a scan, or when an interrupted scan is recovered.
#pragma once

#include <string>

#include "store/records.h"

// The row of a new stack of `pageCount` pages in folder `folderNo`, made by
// this user today (dated today at midnight), showing its first page.
ItemRecord NewStackRow(const std::string& title, LONG folderNo, LONG pageCount);
