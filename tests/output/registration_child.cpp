// The folder registration as a process of its own, for the tests of how
// such a process ends when the disk fills up under it. As in the program,
// the filing store is the process's static one; it opens the desktop and
// registers the files of its folder "photos" with the disk full from the
// n-th write on (0: never). A registration that stops is reported and the
// process ends at once with its desktop still open, as a command-line run
// that gives up does; one that completes ends the same way. Message boxes
// are answered at once and told on the error output.
//
//   registration_child <test folder> <main file> <local file name>
//                      <program folder> <n>
//
// Exit code 0 when every file was registered, 1 when the registration
// stopped, 2 when the desktop could not be set up.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/file_utils.h"
#include "docfiles/doc_import.h"
#include "docfiles/import_settings.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "store/filing_store.h"
#include "tests/platform/fs/write_faults.h"
#include "tests/support/no_disk_flush.h"

namespace {

// "Z:\..." for a POSIX path.
std::string WinPath(const std::string& posix) {
  std::string path = "Z:" + posix;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return platform::text::ToCp932(path).value_or("");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string root = argv[1];
  StandardFolderPaths& folders = StandardFolders();
  folders.data = WinPath(root + "/data") + "\\";
  folders.memo = folders.data + "memo\\";
  folders.program = WinPath(argv[4]) + "\\";

  // A message box of a failure is told on the error output and answered at
  // once: the process has no one to show it to.
  platform::ui::EnableModalScripting(
      [](const platform::ui::ModalRecord& record, const std::string&) {
        std::fprintf(stderr, "message: %s\n", platform::text::ToUtf8Lossy(record.text).c_str());
      });
  CFilingStore& store = TheFilingStore();
  InstallDocumentImport(store);
  TheImportSettings() = ImportSettings{};
  TheImportSettings().ImportAutoOcr = 0;
  TheImportSettings().ImportMultiPage = 0;
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = argv[2];
  registration->LocalDBName = argv[3];
  const LONG number = store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration)) + 1;
  if (number < 1 || !store.OpenDesktop(KIND_LOCAL_DESKTOP, number, 0)) return 2;
  FolderRecord folder;
  folder.Path = "photos";
  folder.NodeKind = KIND_LOCAL_FOLDER;
  folder.RegistrationNo = number;
  if (store.FindFolderByPath(nullptr, folder, false) != 0) return 2;

  const int n = std::atoi(argv[5]);
  if (n > 0) writefaults::Arm(root, n, false);
  const bool stopped = store.SyncFolderWithDisk(nullptr, folder, 1);
  const bool hit = writefaults::Triggered();
  writefaults::Disarm();
  std::printf("%s\n", hit ? "full" : "room");
  if (stopped) {
    std::fprintf(stderr, "registration stopped: %s\n",
                 platform::text::ToUtf8Lossy(store.Db().GetErrorText()).c_str());
    std::exit(1);
  }
  std::exit(0);
}
