/*
 * Runs a cupsd child process on a loopback port and collects what its printers would have printed.
 * The constructor writes the folders, backend script and configuration first, then forks the
 * server, waits until its port answers and points libcups at it. A job passes through the server
 * to the capture script, which leaves one file per job under dev; DeviceFiles lists those files
 * and WaitForOutput polls for them. The client's server setting reaches beyond the object, so two
 * live objects would compete for it. Failure() should be looked at before any job is sent.
 */
#include "tests/platform/print/cups_testing.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/free_port.h"

namespace printtest {
namespace {

// A completed connect is enough to show that a server is listening; no bytes are sent.
bool Accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// The temporary stream closes at the end of the statement, so the text is on file before a later
// chmod or the fork.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The imageable area gives the margins: 595 - 577 = 18 pt at the sides, 842 - 806 = 36 pt at top
// and bottom. "Test A4" is also the marker that the constructor replaces with the printer's model.
constexpr const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TESTA4.PPD"
*Manufacturer: "Test"
*Product: "(Test)"
*ModelName: "Test A4"
*ShortNickName: "Test A4"
*NickName: "Test A4"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 600dpi/600 DPI: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
)PPD";

}  // namespace

CPrivateCups::CPrivateCups(std::vector<TestPrinter> printers) {
  namespace fs = std::filesystem;
  const std::string root = m_folder.Posix();
  for (const char* sub : {"spool", "cache", "state", "log", "tmp", "ppd", "dev", "bin/backend"}) {
    fs::create_directories(root + "/" + sub);
  }
  // The backend and the job's filters run as the server's own user.
  chmod((root + "/dev").c_str(), 0777);
  chmod((root + "/tmp").c_str(), 01777);
  chmod(root.c_str(), 0755);
  // Run by root, the server starts them as its own unprivileged user, which
  // must be able to pass through the test's private folders to reach the
  // spool and the device files: the folders above get search rights only.
  if (geteuid() == 0) {
    // Climbs until the file system root, a folder not owned by root, or a sticky one such as /tmp.
    // Mode 0700 becomes 0711: passable, but not listable.
    for (fs::path p = fs::path(root).parent_path(); p.has_relative_path(); p = p.parent_path()) {
      struct stat st {};
      if (stat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & S_ISVTX)) break;
      chmod(p.c_str(), (st.st_mode & 07777) | 0011);
    }
  }
  // ServerBin is the private bin folder, so the installed programs are linked in, while backend
  // stays a real folder holding just the capture script.
  for (const char* shared : {"daemon", "filter", "notifier"}) {
    fs::create_symlink(std::string("/usr/lib/cups/") + shared, root + "/bin/" + shared);
  }
  // A device that is a file: the job's bytes land in the file the URI names.
  Write(root + "/bin/backend/capture",
        "#!/bin/sh\n"
        "[ $# -eq 0 ] && { echo 'direct capture \"Unknown\" \"File\"'; exit 0; }\n"
        "out=\"${DEVICE_URI#capture:}-$1\"\n"
        "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
        "chmod 644 \"$out.part\"; mv \"$out.part\" \"$out\"\n");
  // cupsd runs a backend as its unprivileged user only if others may read and execute it; with
  // 0700 it would run as root.
  chmod((root + "/bin/backend/capture").c_str(), 0755);

  const int port = quillary::testing::FreeServerPort();
  Write(root + "/cupsd.conf",
        "Listen 127.0.0.1:" + std::to_string(port) +
            "\nBrowsing Off\nDefaultAuthType None\nWebInterface No\nLogLevel info\n"
            "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
            "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
  // cupsd looks for printers.conf and ppd/<printer>.ppd under ServerRoot, which fixes the names
  // used below.
  Write(root + "/cups-files.conf",
        "ServerRoot " + root + "\nServerBin " + root + "/bin\nRequestRoot " + root +
            "/spool\nCacheDir " + root + "/cache\nStateDir " + root + "/state\nTempDir " + root +
            "/tmp\nErrorLog " + root + "/log/error_log\nAccessLog " + root +
            "/log/access_log\nPageLog " + root + "/log/page_log\nPrintcap " + root + "/printcap\n");
  std::string conf;
  for (const TestPrinter& p : printers) {
    conf += "<Printer " + p.name + ">\nInfo " + p.name + "\nDeviceURI capture:" + root + "/dev/" +
            p.name + ".out\nState " + (p.stopped ? "Stopped" : "Idle") +
            "\nAccepting Yes\nShared No\n</Printer>\n";
    // Without a PPD the queue is raw.
    if (p.a4Ppd) {
      std::string ppd = kPpd;
      // The search resumes after the inserted text; a model such as "Test A4 Pro" would otherwise
      // be found again without end.
      for (size_t at = ppd.find("Test A4"); at != std::string::npos;
           at = ppd.find("Test A4", at + p.model.size()))
        ppd.replace(at, 7, p.model);
      Write(root + "/ppd/" + p.name + ".ppd", ppd);
    }
  }
  Write(root + "/printers.conf", conf);

  const std::string confPath = root + "/cupsd.conf";
  const std::string filesPath = root + "/cups-files.conf";
  m_pid = fork();
  if (m_pid == 0) {
    // -f keeps cupsd in the foreground, so m_pid remains the server's own process for the
    // destructor to stop.
    const char* argv[] = {"/usr/sbin/cupsd", "-f",   "-c", confPath.c_str(), "-s",
                          filesPath.c_str(), nullptr};
    execv(argv[0], const_cast<char* const*>(argv));
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent, which notices a failed exec only by the silent port.
    _exit(127);
  }
  // Up to 200 pauses of 50 ms, about 10 seconds.
  for (int i = 0; i < 200 && !Accepts(port); ++i) usleep(50000);
  if (!Accepts(port)) {
    m_failure = "cupsd did not start";
    return;
  }
  const std::string server = "127.0.0.1:" + std::to_string(port);
  setenv("CUPS_SERVER", server.c_str(), 1);
  cupsSetServer(server.c_str());
}

// Waiting for the exit matters: m_folder is destroyed after this body, when the server no longer
// writes there. The test on m_pid also keeps a failed fork's -1 from kill, where it would address
// every process it may signal.
CPrivateCups::~CPrivateCups() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
  unsetenv("CUPS_SERVER");
  cupsSetServer(nullptr);
}

std::vector<std::string> CPrivateCups::DeviceFiles(const std::string& printer) const {
  std::vector<std::pair<int, std::string>> found;
  const std::string prefix = printer + ".out-";
  for (const auto& e : std::filesystem::directory_iterator(m_folder.Posix("dev"))) {
    const std::string name = e.path().filename().string();
    // The script writes to a .part name and renames it when complete, so skipping those leaves
    // whole files only.
    if (name.rfind(prefix, 0) == 0 && name.find(".part") == std::string::npos) {
      // The number after the prefix is the job id; sorting on it puts job 9 before job 10, which
      // sorting by name would not.
      found.emplace_back(std::atoi(name.c_str() + prefix.size()), e.path().string());
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> files;
  for (const auto& f : found) files.push_back(f.second);
  return files;
}

// `files` counts everything the printer has received so far, so a second job needs 2. A held job
// counts as active and makes the wait run out.
bool CPrivateCups::WaitForOutput(const std::string& printer, int files, int seconds) const {
  for (int i = 0; i < seconds * 10; ++i) {
    cups_job_t* jobs = nullptr;
    // An error gives -1, which is not taken for an empty queue, so the loop tries again.
    const int active =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(active, jobs);
    if (active == 0 && DeviceFiles(printer).size() >= static_cast<std::size_t>(files)) return true;
    usleep(100000);
  }
  // What the server said goes with the failure.
  std::ifstream log(m_folder.Posix("log/error_log"));
  std::string line;
  while (std::getline(log, line)) {
    if (line.rfind("E ", 0) == 0 || line.find("[Job") != std::string::npos) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  return false;
}

// The hold keeps the job queued until it is released or cancelled; an id of 0 means that the
// submission failed.
int CPrivateCups::SubmitForeignHeldJob(const std::string& printer,
                                       const std::string& posixFile) const {
  cups_option_t* options = nullptr;
  const int count = cupsAddOption("job-hold-until", "indefinite", 0, &options);
  const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), posixFile.c_str(), "foreign",
                                count, options);
  cupsFreeOptions(count, options);
  return id;
}

}  // namespace printtest
