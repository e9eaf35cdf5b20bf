// The program's settings and a local desktop for the benchmarks that prepare
// them before they start the program or run its code.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/profile.h"
#include "store/filing_store.h"

namespace bench {

// The program's standard folders (with the one of local databases) made
// under the private home, and its settings as the program reads them.
inline CProfile ProgramSettings() {
  InitStandardFolders();
  CreateDirectory((StandardFolders().data + "LocalDB").c_str(), nullptr);
  CProfile profile("Quillfile7");
  profile.SetRegistryKey("Veltrasoft");
  return profile;
}

struct LocalDesktop {
  LONG number = 0;       // of the store's registrations
  std::string mainFile;  // Windows path
  std::string localDb;   // the name of its local database
};

// A new local desktop whose main file lies in `folder` (which exists),
// registered in the store as the program registers one, and opened. Ends
// the benchmark when a step fails.
inline LocalDesktop OpenNewLocalDesktop(CFilingStore& store, const std::string& folder) {
  const std::string mainFile = Win(folder) + "\\qx7.mdb";
  const std::string local = store.MakeLocalDbFileName();
  if (CreateDesktopDatabases(mainFile, local) != 0) {
    std::fprintf(stderr, "the desktop databases cannot be made in %s\n", folder.c_str());
    std::exit(1);
  }
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = mainFile;
  registration->LocalDBName = local;
  registration->Volume = Win(folder);
  const int index = store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration));
  const LONG number = index + 1;
  if (index < 0 || !store.OpenDesktop(KIND_LOCAL_DESKTOP, number, 0)) {
    std::fprintf(stderr, "the desktop in %s cannot be opened\n", folder.c_str());
    std::exit(1);
  }
  return {number, mainFile, local};
}

}  // namespace bench
