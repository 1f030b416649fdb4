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
