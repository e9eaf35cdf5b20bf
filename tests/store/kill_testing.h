// Kill tests: work run in a child process that is killed (SIGKILL) at a
// random moment, many times over, to show that whatever a dying process
// leaves behind is made whole again.
#pragma once

#include <functional>
#include <string>

namespace killtest {

// Seconds on the monotonic clock.
double Now();

// The work of a child: it calls `ready` once it has made its preparations
// (the kill moment counts from then) and answers its exit code, 0 when the
// work succeeded.
using ChildWork = std::function<int(const std::function<void()>& ready)>;

struct ChildOutcome {
  bool killed = false;  // killed before it finished
  int exitCode = -1;    // when it finished
  double took = 0;      // seconds from its ready call to its end
};

// Runs `work` in a forked child; with `killAfter` >= 0 kills it that many
// seconds after it called `ready`.
ChildOutcome RunChild(const ChildWork& work, double killAfter);

struct SweepCounts {
  int killed = 0;
  int finished = 0;
};

// Runs the work once whole to learn its length, then again and again,
// killed at moments drawn over that length, until `kills` children were
// killed (or `rounds` runs were made). After every run `check` looks at what
// is left (the round's description in its argument) and answers false to
// stop the sweep. A child that finished before its moment shortens the span
// to that moment, so that a first run slowed by a busy machine does not put
// most moments past the work's end. A child that finished must have
// succeeded.
SweepCounts KillSweep(unsigned seed, int kills, int rounds, const ChildWork& work,
                      const std::function<bool(const std::string& round)>& check);

}  // namespace killtest
