/*
 * Forks children to do a piece of work, kills them at seeded random moments and lets the caller
 * inspect what each left behind. KillSweep times one undisturbed run first, draws kill moments
 * from that length and passes each to RunChild, which learns of readiness through a pipe and of
 * the end through the wait status.
 */
#include "tests/store/kill_testing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>

namespace killtest {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

ChildOutcome RunChild(const ChildWork& work, double killAfter) {
  ChildOutcome outcome;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "no pipe";
    return outcome;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    const int writeEnd = pipeEnds[1];
    const auto ready = [writeEnd]() {
      const char byte = 1;
      if (write(writeEnd, &byte, 1) != 1) _exit(120);
    };
    // _exit skips the exit handlers and buffered output inherited from the test program.
    _exit(work(ready));
  }
  // Without this close the read below would never see end of file when a child dies before its
  // ready call.
  close(pipeEnds[1]);
  char byte = 0;
  // No byte: the child ended before it was ready.
  const bool readied = read(pipeEnds[0], &byte, 1) == 1;
  close(pipeEnds[0]);
  const double start = Now();
  if (readied && killAfter >= 0) {
    timespec pause{static_cast<time_t>(killAfter),
                   static_cast<long>((killAfter - static_cast<time_t>(killAfter)) * 1e9)};
    nanosleep(&pause, nullptr);
    // The child is not reaped yet, so its pid still names it. If it already finished, the status
    // still reports a normal exit.
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  outcome.took = Now() - start;
  outcome.killed = WIFSIGNALED(status);
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

SweepCounts KillSweep(unsigned seed, int kills, int rounds, const ChildWork& work,
                      const std::function<bool(const std::string& round)>& check) {
  SweepCounts counts;
  const ChildOutcome whole = RunChild(work, -1);
  EXPECT_EQ(whole.exitCode, 0) << "the work failed without a kill";
  if (whole.exitCode != 0 || !check("after a whole run")) return counts;
  std::mt19937 random(seed);
  // A whole run of 0.5 s gives a span of 0.6 s, so moments near the end are drawn too; the floor
  // keeps the range from being empty.
  double span = std::max(whole.took * 1.2, 0.001);
  for (int round = 0; counts.killed < kills && round < rounds; ++round) {
    const double at = std::uniform_real_distribution<double>(0.0, span)(random);
    const ChildOutcome outcome = RunChild(work, at);
    if (outcome.killed) {
      ++counts.killed;
    } else {
      ++counts.finished;
      EXPECT_EQ(outcome.exitCode, 0) << "the work failed in round " << round;
      span = std::max(std::min(span, at), 0.001);
    }
    if (!check("round " + std::to_string(round) +
               (outcome.killed ? ", killed after " : ", finished before ") + std::to_string(at) +
               " s"))
      break;
  }
  return counts;
}

}  // namespace killtest
