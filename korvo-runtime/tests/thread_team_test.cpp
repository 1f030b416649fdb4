// The team of a parallel layout: pass after pass, each part runs once, on its own member or,
// for a member without a thread, on the caller, and an exception of any part reaches the caller
// with the team still able to serve.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <thread>
#include <vector>

#include "layout/thread_team.hpp"

namespace korvo_runtime::detail {
namespace {

// How often each part of one pass ran, and on which thread.
struct Pass {
  std::vector<std::atomic<int>> runs;
  std::vector<std::thread::id> ran_on;
};

Pass run_pass(ThreadTeam& team, std::size_t parts) {
  Pass pass{.runs = std::vector<std::atomic<int>>(parts), .ran_on = {}};
  pass.ran_on.resize(parts);
  team.run(parts, [&](std::size_t p) {
    ++pass.runs[p];
    pass.ran_on[p] = std::this_thread::get_id();
  });
  return pass;
}

TEST(ThreadTeam, RunsEachPartOnceOnAMemberOfItsOwnPassAfterPass) {
  ThreadTeam team(4);
  for (const std::size_t parts : {4u, 1u, 3u, 4u}) {
    SCOPED_TRACE(testing::Message() << parts << " parts");
    const Pass pass = run_pass(team, parts);
    for (std::size_t p = 0; p < parts; ++p) {
      EXPECT_EQ(pass.runs[p].load(), 1) << "part " << p;
      for (std::size_t q = 0; q < p; ++q) {
        EXPECT_NE(pass.ran_on[p], pass.ran_on[q]) << "parts " << q << " and " << p;
      }
    }
    // The last part is the caller's.
    EXPECT_EQ(pass.ran_on[parts - 1], std::this_thread::get_id());
  }
}

// A member whose thread did not start leaves its part to the caller, which runs it with the last.
TEST(ThreadTeam, TheCallerRunsThePartsOfMembersWithoutAThread) {
  for (const std::size_t threads : {0u, 1u, 2u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads started");
    ThreadTeam team(4, threads);
    for (const std::size_t parts : {4u, 2u}) {
      const Pass pass = run_pass(team, parts);
      for (std::size_t p = 0; p < parts; ++p) {
        EXPECT_EQ(pass.runs[p].load(), 1) << "part " << p << " of " << parts;
        const bool on_caller = p + 1 == parts || p >= threads;
        EXPECT_EQ(pass.ran_on[p] == std::this_thread::get_id(), on_caller)
            << "part " << p << " of " << parts;
      }
    }
  }
}

TEST(ThreadTeam, AnExceptionOfAPartReachesTheCallerAfterEveryPartRan) {
  ThreadTeam team(3);
  std::atomic<int> runs = 0;
  EXPECT_THROW(team.run(3,
                        [&](std::size_t p) {
                          ++runs;
                          if (p == 0) {
                            throw std::bad_alloc();
                          }
                        }),
               std::bad_alloc);
  EXPECT_EQ(runs.load(), 3);
  runs = 0;
  team.run(3, [&](std::size_t) { ++runs; });
  EXPECT_EQ(runs.load(), 3);
}

}  // namespace
}  // namespace korvo_runtime::detail
