// A whole desktop handed on from the folder tree's context menu: written to
// a backup file, or staged and written to a CD/DVD as a removable desktop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/disc/disc.h"

// How the disc is written; tests stand in for the drives.
struct DiscWriter {
  std::function<std::vector<std::string>()> findDrives;
  std::function<platform::disc::DiscResult(const std::string& image, const std::string& drive,
                                           const platform::disc::DiscProgress& progress)>
      burn;
};
// The writer in use (the machine's drives unless a test replaced it).
DiscWriter& TheDiscWriter();

// The program's own staging folder for a disc, "<work folder>\DiscStage",
// and the image made from it, "<work folder>\DiscImage.iso". The staging
// folder is emptied before each disc, so it is never a folder of the user.
std::string DiscStagingFolder();
std::string DiscImageFile();
