// The main program.
#include "app/quillary_app.h"
#include "app/version_info.h"
#include "quillary/program_services.h"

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
  return RunQuillaryProgram(theApp, argc, argv);
}
