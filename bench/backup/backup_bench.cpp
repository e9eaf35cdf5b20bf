// Backup and restore of a desktop folder (documents of pictures that do not
// compress, texts that do, and its database files) against "tar --zstd" of
// the same folder, in one run: writing the archive, then unpacking it into
// a fresh folder. Prints the times and the ratios; the goal is at most 1.2.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/fs/backup_archive.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A desktop of about `megabytes`: three quarters pictures (random bytes),
// the rest text, in folders of 200 documents, files of 64 KB to 4 MB.
void MakeDesktop(const std::string& root, long megabytes) {
  std::mt19937_64 random(7);
  const long total = megabytes << 20;
  long written = 0;
  int n = 0;
  std::vector<char> buffer(4 << 20);
  while (written < total) {
    const std::string folder = root + "/folder" + std::to_string(n / 200);
    fs::create_directories(folder);
    const long size = 65536L << (random() % 7);
    const bool picture = random() % 4 != 0;
    for (long i = 0; i < size; i += 8) {
      const std::uint64_t v = picture ? random() : 0x2020657461646e6full + (i % 977);
      std::memcpy(buffer.data() + i, &v, 8);
    }
    std::ofstream(folder + "/doc" + std::to_string(n) + (picture ? ".jpg" : ".txt"),
                  std::ios::binary)
        .write(buffer.data(), size);
    written += size;
    ++n;
  }
  std::ofstream(root + "/qx7.mdb", std::ios::binary).write(buffer.data(), 8 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 1024;
  char pattern[] = "/tmp/bench-backup-XXXXXX";
  const std::string base = mkdtemp(pattern);
  const std::string desk = base + "/desk";
  MakeDesktop(desk, megabytes);
  Run({"sync"});

  double t = bench::Now();
  if (platform::fs::WriteBackup(bench::Win(desk), bench::Win(base + "/b.qx7b"),
                                {"Quillfile", 700, ""}) != platform::fs::BackupResult::Ok)
    return 1;
  const double ourWrite = bench::Now() - t;
  t = bench::Now();
  if (platform::fs::RestoreBackup(bench::Win(base + "/b.qx7b"), bench::Win(base + "/ours")) !=
      platform::fs::BackupResult::Ok)
    return 1;
  const double ourRead = bench::Now() - t;

  t = bench::Now();
  if (!Run({"tar", "--zstd", "-cf", base + "/b.tar.zst", "-C", desk, "."})) return 1;
  const double tarWrite = bench::Now() - t;
  fs::create_directories(base + "/theirs");
  t = bench::Now();
  if (!Run({"tar", "--zstd", "-xf", base + "/b.tar.zst", "-C", base + "/theirs"})) return 1;
  const double tarRead = bench::Now() - t;

  std::printf("desktop %ld MB: backup %.2f s (tar --zstd %.2f s, ratio %.2f), restore %.2f s "
              "(tar --zstd %.2f s, ratio %.2f); sizes %ld / %ld bytes\n",
              megabytes, ourWrite, tarWrite, ourWrite / tarWrite, ourRead, tarRead,
              ourRead / tarRead, static_cast<long>(fs::file_size(base + "/b.qx7b")),
              static_cast<long>(fs::file_size(base + "/b.tar.zst")));
  fs::remove_all(base);
  return 0;
}
