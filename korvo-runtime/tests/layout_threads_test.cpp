// The builder keeps no state: threads laying out one shared graph at once all get its layout.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <latch>
#include <thread>
#include <vector>

#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;

// Eight 16 KiB inputs, each filling the host exchange window, and sixteen output slices: the
// inputs end at host offset 64 + 8 * 16384, on the 33rd data page.
ExecutableGraph busy_graph() {
  std::vector<korvo_package::Binding> inputs;
  std::vector<korvo_package::Binding> outputs;
  for (std::uint32_t tile = 0; tile < 8; ++tile) {
    inputs.push_back(binding({region(tile, 0x50000, 0, 0x4000)}));
    outputs.push_back(
        binding({region(tile, 0x54000, 0, 0x1000), region(tile + 8, 0x60000, 0x1000, 0x100)}));
  }
  return graph(std::move(inputs), std::move(outputs), true);
}

TEST(LayoutThreads, EightThreadsOnOneGraphGetIdenticalLayouts) {
  const ExecutableGraph shared = busy_graph();
  const auto reference = build_host_layout(shared);
  ASSERT_TRUE(reference) << reference.error();
  ASSERT_EQ(reference->protocol.command_page, 33u);

  constexpr int THREADS = 8;
  constexpr int ROUNDS = 20;
  std::vector<std::vector<std::expected<HostLayout, RuntimeError>>> results(THREADS);
  std::latch start(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&shared, &start, &mine = results[static_cast<std::size_t>(t)]] {
      start.arrive_and_wait();
      for (int round = 0; round < ROUNDS; ++round) {
        mine.push_back(build_host_layout(shared));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const auto& mine : results) {
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(ROUNDS));
    for (const auto& layout : mine) {
      EXPECT_EQ(layout, reference);
    }
  }
}

}  // namespace
}  // namespace korvo_runtime

namespace korvo_runtime {
namespace {

// On threads, bindings of small plain slices are counted without reading their slices again
// while they end within the Short headers' reach. Pushed past it by the bindings before them,
// their layout is refused on threads as on one; within it, it is the same layout.
TEST(LayoutThreads, SmallSlicesPushedPastTheShortReachAreCheckedOnThreadsToo) {
  using layout_test::binding;
  using layout_test::region;
  const korvo_package::Binding wide = binding({region(1, 0x1000, 0, 0x20000000)});
  const korvo_package::Binding small = binding({region(2, 0x1000, 0, 4)});
  const struct {
    const char* name;
    ExecutableGraph graph;
  } cases[] = {
      {"pushed past the reach", layout_test::graph({}, {small, wide, small, small})},
      // Within it, the same bindings lay out.
      {"within the reach", layout_test::graph({}, {small, small, small, small})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto one = build_host_layout(c.graph);
    for (const std::uint32_t threads : {2u, 4u}) {
      EXPECT_EQ(build_host_layout(c.graph, HostLayoutOptions{.threads = threads}), one) << threads;
    }
  }
  EXPECT_FALSE(build_host_layout(cases[0].graph));
  EXPECT_TRUE(build_host_layout(cases[1].graph));
}

}  // namespace
}  // namespace korvo_runtime
