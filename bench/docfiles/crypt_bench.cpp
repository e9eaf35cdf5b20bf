// Encrypts and decrypts one large file with CryptDocumentFile and with
// "openssl enc -bf-ecb" in the same run, and prints both speeds in MB/s.
// The target is at least 0.8 times openssl's speed in both directions.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "docfiles/encrypted_file.h"
#include "platform/fs/path_map.h"

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void MakeFile(const std::string& path, std::size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t m = 0; m < megabytes; ++m) {
    for (char& c : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

std::string Win(const std::string& posix) {
  std::string win;
  if (!platform::fs::ToWindowsPath(posix, win)) {
    std::fprintf(stderr, "no Windows path for %s\n", posix.c_str());
    std::exit(2);
  }
  return win;
}

// Best of `runs` timings of one step; `before` runs untimed before each.
template <typename Step, typename Before>
double Best(int runs, Step step, Before before) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    before();
    const double start = Now();
    if (!step()) {
      std::fprintf(stderr, "step failed\n");
      std::exit(2);
    }
    best = std::min(best, Now() - start);
  }
  return best;
}

bool RunOpenssl(const std::string& args) {
  const std::string cmd =
      "openssl enc -bf-ecb -provider legacy -provider default -nopad "
      "-K 0123456789ABCDEF0123456789ABCDEF " +
      args + " 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int runs = 3;
  if (!RunOpenssl("-in /dev/null -out /dev/null")) {
    std::fprintf(stderr, "openssl with Blowfish is missing (tools/install-deps bench)\n");
    return 2;
  }

  std::string folder = (std::filesystem::temp_directory_path() / "qdoc-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 2;
  const std::string plain = folder + "/plain.bin";
  const std::string enc = folder + "/plain.enc";
  const std::string dec = folder + "/plain.out";
  const std::string sslEnc = folder + "/ssl.enc";
  const std::string sslDec = folder + "/ssl.out";
  MakeFile(plain, megabytes);
  auto remove = [](const std::string& p) { return [p] { std::filesystem::remove(p); }; };

  const double ourEnc = Best(
      runs,
      [&] { return CryptDocumentFile(Win(plain).c_str(), Win(enc).c_str(), "bench", false) == 0; },
      remove(enc));
  const double ourDec = Best(
      runs,
      [&] { return CryptDocumentFile(Win(enc).c_str(), Win(dec).c_str(), "bench", true) == 0; },
      remove(dec));
  const double sslEncTime = Best(
      runs, [&] { return RunOpenssl("-e -in " + plain + " -out " + sslEnc); }, remove(sslEnc));
  const double sslDecTime = Best(
      runs, [&] { return RunOpenssl("-d -in " + sslEnc + " -out " + sslDec); }, remove(sslDec));

  const bool same = std::filesystem::file_size(dec) == std::filesystem::file_size(plain);
  const double mb = static_cast<double>(megabytes);
  std::printf("file: %zu MB, best of %d runs\n", megabytes, runs);
  std::printf("encrypt: %8.1f MB/s   openssl %8.1f MB/s   ratio %.2f\n", mb / ourEnc,
              mb / sslEncTime, sslEncTime / ourEnc);
  std::printf("decrypt: %8.1f MB/s   openssl %8.1f MB/s   ratio %.2f\n", mb / ourDec,
              mb / sslDecTime, sslDecTime / ourDec);
  const bool met = sslEncTime / ourEnc >= 0.8 && sslDecTime / ourDec >= 0.8;
  std::printf("target 0.8x: %s%s\n", met ? "met" : "NOT met",
              same ? "" : " (round trip size differs)");
  std::filesystem::remove_all(folder);
  return same ? 0 : 1;
}
