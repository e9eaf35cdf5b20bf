/*
 * Works out how many processors the calling thread can really use. UsableProcessors starts from
 * the hardware count, narrows it to the thread's affinity, then asks UnifiedGroupOf for the
 * control group's path and QuotaOfGroup for the tightest bound from that group up to the root. The
 * text parsers take their input as arguments, so they work without the kernel's files. Text that
 * cannot be read or understood counts as no bound, and the final answer is never below 1.
 */
#include "platform/sys/processors.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace platform::sys {

namespace {

// A decimal number of up to 18 digits, the whole text; false otherwise.
bool ReadNumber(std::string_view text, unsigned long long& value) {
  // Eighteen digits stay below 10^18, so neither the sum here nor the rounding in
  // ProcessorsOfQuota can overflow 64 bits.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// The start of a small text file the kernel makes (never more than `most`
// bytes); empty when it cannot be read.
std::string ReadSmallFile(const std::string& path, std::size_t most) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::string();
  std::string text(most, '\0');
  std::size_t got = 0;
  // A read may return less than asked for, so it goes on until end of file, an error or `most`
  // bytes.
  while (got < most) {
    const ssize_t n = read(fd, text.data() + got, most - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  text.resize(got);
  return text;
}

}  // namespace

unsigned ProcessorsOfQuota(std::string_view cpuMax) {
  while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' '))
    cpuMax.remove_suffix(1);
  const std::size_t blank = cpuMax.find(' ');
  if (blank == std::string_view::npos) return 0;
  const std::string_view quota = cpuMax.substr(0, blank);
  const std::string_view period = cpuMax.substr(blank + 1);
  unsigned long long q = 0, p = 0;
  // A zero period would divide by zero; a zero quota is treated as no bound.
  if (quota == "max" || !ReadNumber(quota, q) || !ReadNumber(period, p) || p == 0 || q == 0) {
    return 0;
  }
  // Rounds up: "50000 100000" gives 149999 / 100000 = 1, so half a processor still counts as one.
  const unsigned long long processors = (q + p - 1) / p;
  return static_cast<unsigned>(std::min<unsigned long long>(processors, 1u << 20));
}

std::string UnifiedGroupOf(std::string_view procSelfCgroup) {
  while (!procSelfCgroup.empty()) {
    const std::size_t end = procSelfCgroup.find('\n');
    std::string_view line = procSelfCgroup.substr(0, end);
    procSelfCgroup =
        end == std::string_view::npos ? std::string_view() : procSelfCgroup.substr(end + 1);
    if (line.substr(0, 3) != "0::") continue;
    line.remove_prefix(3);
    // A path below the hierarchy's folder: absolute, no "." or ".." part
    // (a group outside the process's namespace shows as "/../..").
    if (line.empty() || line[0] != '/') return std::string();
    // Checks each part between slashes: "/a/../b" is refused at its second part, while "/" has one
    // empty part and passes. The result is appended to a folder name, so ".." would lead out of
    // the hierarchy.
    for (std::size_t from = 1; from <= line.size();) {
      std::size_t to = line.find('/', from);
      if (to == std::string_view::npos) to = line.size();
      const std::string_view part = line.substr(from, to - from);
      if (part == "." || part == "..") return std::string();
      from = to + 1;
    }
    return std::string(line);
  }
  return std::string();
}

unsigned QuotaOfGroup(const std::string& hierarchy, const std::string& group) {
  if (group.empty() || group[0] != '/') return 0;
  unsigned smallest = 0;
  std::string at = group;
  // Walks up from the group: "/a/b", then "/a", then "/". The depth bound ends the walk after 64
  // levels.
  for (int depth = 0; depth < 64; ++depth) {
    const unsigned quota =
        ProcessorsOfQuota(ReadSmallFile(hierarchy + (at == "/" ? "" : at) + "/cpu.max", 64));
    // 0 means no bound here, so it must not win as the smallest.
    if (quota != 0 && (smallest == 0 || quota < smallest)) smallest = quota;
    if (at == "/") break;
    const std::size_t slash = at.rfind('/');
    at = slash == 0 ? std::string("/") : at.substr(0, slash);
  }
  return smallest;
}

TProcessors UsableProcessors() {
  TProcessors found;
  found.Installed = std::max(1u, std::thread::hardware_concurrency());
  found.Allowed = found.Installed;
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the affinity cannot be read, Allowed keeps the installed count.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    found.Allowed = static_cast<unsigned>(CPU_COUNT(&set));
  }
  // The bound of the group and of every group above it: the smallest holds.
  found.Quota =
      QuotaOfGroup("/sys/fs/cgroup", UnifiedGroupOf(ReadSmallFile("/proc/self/cgroup", 64 * 1024)));
  found.Usable = found.Quota != 0 ? std::min(found.Allowed, found.Quota) : found.Allowed;
  found.Usable = std::max(1u, found.Usable);
  return found;
}

}  // namespace platform::sys
