// The main program.
#include "app/quillary_app.h"
#include "app/version_info.h"
#include "platform/ui/resource.h"
#include "resources/quillary/quillary.h"

QUILLARY_VERSION_BLOCK(
    "Translation=0411,03a4\n"
    "CompanyName=Veltrasoft\n"
    "FileDescription=Quillary\n"
    "FileVersion=7, 0, 0, 0\n"
    "InternalName=Quillary\n"
    "LegalCopyright=Copyright (C) Veltrasoft\n"
    "OriginalFilename=Quillary.exe\n"
    "ProductName=Quillary v.7.0\n"
    "ProductVersion=7, 0, 0, 0\n"
    "SpecialBuild=R1d\n");

namespace {
// Constructed during static initialization, before main runs and so before the resource module is
// set.
CFilingApp theApp;
}

int main(int argc, char** argv) {
  // Must come before AfxWinMain, because the frame loads its menu titles from resources while it
  // is being created.
  platform::ui::SetResourceModule(&resources::QuillaryResources());
  return AfxWinMain(argc, argv);
}
