// A document of 20 pages to page images: the program's conversion (the office
// suite headless with a fresh private profile, then Poppler's rasteriser)
// against the suite's own "--convert-to pdf" plus pdftoppm run by hand on the
// same document, in the same run. Run: bench_office_pages [rounds] [dpi]
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/media/office_pages.h"

namespace fs = std::filesystem;

namespace {

int Run(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int dpi = argc > 2 ? std::atoi(argv[2]) : 150;
  char pattern[] = "/tmp/officebench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  const std::string source = root + "/report.txt";
  {
    std::ofstream out(source);
    for (int page = 1; page <= 20; ++page) {
      for (int line = 0; line < 30; ++line) out << "page " << page << " line " << line << "\n";
      if (page < 20) out << "\f";
    }
  }
  std::vector<double> ours, peers;
  // A warm-up run of each, then rounds that alternate which goes first, so
  // that neither pays alone for a cold disk cache.
  const auto runOurs = [&](const std::string& folder) {
    fs::create_directories(folder);
    platform::media::OfficePagesRequest request;
    request.source = source;
    request.outputFolder = folder;
    request.dpi = dpi;
    int written = 0;
    const double start = bench::Now();
    const auto status = platform::media::ConvertOfficeToPages(request, written);
    if (status != platform::media::Status::kOk || written != 20) {
      std::printf("conversion failed (%d pages)\n", written);
      std::exit(1);
    }
    return bench::Now() - start;
  };
  // The peer: the suite's own conversion, with a fresh profile of its own
  // as well, then the rasteriser.
  const auto runPeer = [&](const std::string& folder) {
    fs::create_directories(folder + "/profile");
    const double start = bench::Now();
    Run({"soffice", "--headless", "--norestore",
         "-env:UserInstallation=file://" + folder + "/profile", "--convert-to", "pdf", "--outdir",
         folder, source});
    Run({"pdftoppm", "-tiff", "-r", std::to_string(dpi), folder + "/report.pdf", folder + "/p"});
    return bench::Now() - start;
  };
  runOurs(root + "/warm-ours");
  runPeer(root + "/warm-peer");
  for (int round = 0; round < rounds; ++round) {
    const std::string a = root + "/ours" + std::to_string(round);
    const std::string b = root + "/peer" + std::to_string(round);
    if (round % 2 == 0) {
      ours.push_back(runOurs(a));
      peers.push_back(runPeer(b));
    } else {
      peers.push_back(runPeer(b));
      ours.push_back(runOurs(a));
    }
  }
  const double o = bench::Median(ours), p = bench::Median(peers);
  std::printf("20 pages at %d dpi, median of %d rounds: ours %.2f s, peer %.2f s, ratio %.2f\n",
              dpi, rounds, o, p, o / p);
  fs::remove_all(root);
  return 0;
}
