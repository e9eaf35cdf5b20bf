// The main program.
#include "app/main_frame.h"
#include "app/quillary_app.h"
#include "app/version_info.h"
#include "browser/browser_wnd.h"
#include "foldertree/folder_tree.h"
#include "platform/ui/resource.h"
#include "quillary/program_services.h"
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
CFilingApp theApp;
}

int main(int argc, char** argv) {
  platform::ui::SetResourceModule(&resources::QuillaryResources());
  // The main frame with the browser window as its client.
  InstallBrowserWindow();
  InstallFolderTree();
  InstallProgramServices();
  theApp.m_createMainFrame = [] { return new CMainFrame; };
  return AfxWinMain(argc, argv);
}
