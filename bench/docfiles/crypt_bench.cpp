// Encrypts and decrypts one large file with CryptDocumentFile and with
// "openssl enc -bf-ecb" in the same run, in pairs whose first side
// alternates, and prints the median speeds in MB/s, the median and range of
// the pair ratios and the load. The target is at least 0.8 times openssl's
// speed in both directions.
//
// Run: build/bin/bench_docfiles_crypt [megabytes] [pairs] (default 200, 7)
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "docfiles/encrypted_file.h"
#include "platform/fs/path_map.h"

namespace {

// Seconds as a double, on a clock that changes of the system time do not affect.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Fills the file from a xorshift generator. The fixed start value gives the same bytes in every
// run; it must not be 0, because the generator would then produce nothing but zeros. The state
// carries on from block to block, so the blocks differ.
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

// One timing of a step; `before` runs untimed first.
template <typename Step, typename Before>
double Time(Step step, Before before) {
  // Deletes the output of the previous run, so every timed step creates its file anew.
  before();
  const double start = Now();
  // A failed step ends the process with code 2, so no time of a failed run reaches the medians.
  if (!step()) {
    std::fprintf(stderr, "step failed\n");
    std::exit(2);
  }
  return Now() - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times ours and openssl's step in pairs, the side that starts alternating;
// prints the medians and the ratios openssl time / our time. True when the
// median ratio reaches `goal`.
template <typename Ours, typename Theirs>
bool Compare(const char* what, double mb, int pairs, Ours ours, Theirs theirs, double goal) {
  std::vector<double> ourTimes, theirTimes, ratios;
  for (int r = 0; r < pairs; ++r) {
    double o = 0, t = 0;
    for (int side = 0; side < 2; ++side) {
      // In pair 0 side 0 is ours; in pair 1 the comparison is false for side 0, so openssl goes
      // first.
      if ((side == 0) == (r % 2 == 0)) {
        o = ours();
      } else {
        t = theirs();
      }
    }
    ourTimes.push_back(o);
    theirTimes.push_back(t);
    // Above 1 means ours is faster: 0.9 s for openssl against 1.0 s for ours gives 0.90.
    ratios.push_back(t / o);
  }
  const double ratio = Median(ratios);
  std::printf("%s: %8.1f MB/s   openssl %8.1f MB/s   ratio %.2f [%.2f-%.2f]\n", what,
              mb / Median(ourTimes), mb / Median(theirTimes), ratio,
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
  return ratio >= goal;
}

// OpenSSL 3 keeps Blowfish in the legacy provider, and naming one provider stops the default one
// from loading by itself, so both are listed. Without padding the input must be a multiple of 8
// bytes, which whole megabytes are. Starting the shell and openssl counts towards the measured
// time.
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
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  // A trial on empty input shows whether the cipher is available before the large file is written.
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
  // Returns a function with its own copy of the path. Removing a file that does not exist is no
  // error, so the first run needs no special case.
  auto remove = [](const std::string& p) { return [p] { std::filesystem::remove(p); }; };

  const double mb = static_cast<double>(megabytes);
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("file: %zu MB, medians of %d pairs; load %.2f\n", megabytes, pairs, load[0]);
  constexpr double kGoal = 0.8;
  const bool encMet = Compare(
      "encrypt", mb, pairs,
      [&] {
        return Time(
            [&] {
              // CryptDocumentFile reports success as 0, which becomes the true that Time expects.
              // The last argument selects the direction: false here, true for decrypting.
              return CryptDocumentFile(Win(plain).c_str(), Win(enc).c_str(), "bench", false) == 0;
            },
            remove(enc));
      },
      [&] {
        return Time([&] { return RunOpenssl("-e -in " + plain + " -out " + sslEnc); },
                    remove(sslEnc));
      },
      kGoal);
  // Has to follow the encryption, because it reads the files left by the last encrypting runs;
  // outputs are deleted just before a run, not after it.
  const bool decMet = Compare(
      "decrypt", mb, pairs,
      [&] {
        return Time(
            [&] {
              return CryptDocumentFile(Win(enc).c_str(), Win(dec).c_str(), "bench", true) == 0;
            },
            remove(dec));
      },
      [&] {
        return Time([&] { return RunOpenssl("-d -in " + sslEnc + " -out " + sslDec); },
                    remove(sslDec));
      },
      kGoal);
  // Compares the sizes, not the contents. This result alone decides between exit codes 0 and 1; a
  // missed speed target is merely printed.
  const bool same = std::filesystem::file_size(dec) == std::filesystem::file_size(plain);
  std::printf("target %.1fx: %s%s\n", kGoal, encMet && decMet ? "met" : "NOT met",
              same ? "" : " (round trip size differs)");
  std::filesystem::remove_all(folder);
  return same ? 0 : 1;
}
