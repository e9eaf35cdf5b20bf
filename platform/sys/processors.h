// The processors the program may run on: those its affinity allows, fewer
// when the processor time of its control group (cgroup v2, "cpu.max" of its
// group and of the groups above it) is bounded to less. The program sizes
// its threads by them (the web server's event loops, the recognition's and
// the import's workers), not by the processors the machine has.
#pragma once

#include <string>
#include <string_view>

namespace platform::sys {

// The processors a "cpu.max" text allows ("150000 100000": 1.5 processors'
// time, so 2): its quota divided by its period, rounded up, at least 1; 0
// when it sets no bound ("max 100000") or is not such a text.
unsigned ProcessorsOfQuota(std::string_view cpuMax);

// The process's group of the unified hierarchy, from the text of
// "/proc/self/cgroup" (its line "0::/a/b" gives "/a/b"); empty when it has
// none or the text names none that could be a folder below the hierarchy's.
std::string UnifiedGroupOf(std::string_view procSelfCgroup);

// The smallest bound of processors' time of `group` (UnifiedGroupOf) and of
// the groups above it, read from their "cpu.max" files below the folder
// `hierarchy` where the unified hierarchy is mounted ("/sys/fs/cgroup");
// 0 when none of them sets one.
unsigned QuotaOfGroup(const std::string& hierarchy, const std::string& group);

struct TProcessors {
  unsigned Usable = 1;     // what threads are sized by (at least 1)
  unsigned Allowed = 1;    // in the calling thread's affinity
  unsigned Quota = 0;      // the group's bound of processors' time (0: none)
  unsigned Installed = 1;  // on the machine
};
// The processors of the calling thread (a thread made by it inherits its
// affinity) and of the process's group, read from "/proc" and
// "/sys/fs/cgroup".
TProcessors UsableProcessors();

}  // namespace platform::sys
