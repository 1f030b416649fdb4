#include <gtest/gtest.h>

#include <algorithm>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "korvo_sim/run/run_layout.hpp"
#include "random_graphs.hpp"
#include "run/host_packet_count.hpp"
#include "run/session_run.hpp"

namespace korvo_sim {
namespace {

using test_support::DrawnConflict;
using test_support::DrawnGraph;

// The conflict the draw put into the graph, as the finder must report it.
std::vector<LayoutConflict> drawn_conflicts(const DrawnGraph& drawn,
                                            const korvo_runtime::HostLayout& layout) {
  const auto& g = drawn.graph;
  switch (drawn.conflict) {
    case DrawnConflict::None:
      return {};
    case DrawnConflict::InputOverlap:
    case DrawnConflict::OutputOverlap: {
      const auto [first, second] = *drawn.overlap;
      const auto& bindings = first.stage == CallStage::Input ? g.host_inputs : g.host_outputs;
      const korvo_package::RegionSlice& extra = bindings[second.binding].slices[second.slice];
      return {{.kind = ConflictKind::OverlappingSlices,
               .tile = extra.tile,
               .tile_address = extra.tile_address,
               .bytes = extra.size,
               .slice = first,
               .other = second}};
    }
    case DrawnConflict::InputCommandWord:
      return {{.kind = ConflictKind::CommandWord,
               .tile = 0,
               .tile_address = 0x50000,
               .bytes = 4,
               .slice = {CallStage::Input, g.host_inputs.size() - 1, 0},
               .command_read = layout.inputs.size() - 1}};
    case DrawnConflict::OutputCommandWord:
      return {{.kind = ConflictKind::CommandWord,
               .tile = 0,
               .tile_address = 0x50000,
               .bytes = 4,
               .slice = {CallStage::Output, g.host_outputs.size() - 1, 0},
               .command_read = 0}};
  }
  return {};
}

// The tensors as far as region slices cover them: bytes in the gaps never reach the area.
std::vector<HostTensor> covered(std::span<const korvo_package::Binding> bindings,
                                std::span<const HostTensor> tensors) {
  std::vector<HostTensor> result = zero_tensors(bindings);
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (const korvo_package::RegionSlice& slice : bindings[b].slices) {
      std::copy_n(tensors[b].begin() + static_cast<std::ptrdiff_t>(slice.file_offset), slice.size,
                  result[b].begin() + static_cast<std::ptrdiff_t>(slice.file_offset));
    }
  }
  return result;
}

// 10,000 graphs in shards of their own seed, which CTest runs side by side.
constexpr std::size_t SHARDS = 8;
constexpr std::size_t GRAPHS_PER_SHARD = 1250;

class RunHostLayoutProperty : public testing::TestWithParam<std::size_t> {};

TEST_P(RunHostLayoutProperty, SeededGraphsVerifyWholeAndSplitOrReportExactlyTheirConflict) {
  test_support::GraphDraw draw(20261218 + GetParam());
  std::size_t accepted = 0;
  std::size_t with_conflict = 0;
  std::size_t drawn = 0;
  while (accepted < GRAPHS_PER_SHARD) {
    ASSERT_LT(++drawn, 10 * GRAPHS_PER_SHARD)
        << "the draw makes too few graphs the builder accepts";
    const DrawnGraph graph = draw.draw();
    const auto layout = korvo_runtime::build_host_layout(graph.graph);
    if (!layout) {
      continue;
    }
    const auto prepared = korvo_runtime::prepare_host_exchange(graph.graph);
    ASSERT_TRUE(prepared) << prepared.error();
    ++accepted;
    SCOPED_TRACE(testing::Message() << "graph " << drawn);
    const auto inputs = seeded_tensors(graph.graph.host_inputs, drawn);
    const auto outputs = seeded_tensors(graph.graph.host_outputs, ~drawn);
    const std::vector<LayoutConflict> expected = drawn_conflicts(graph, *layout);
    with_conflict += !expected.empty();
    for (const bool split : {false, true}) {
      const auto run = run_host_layout(graph.graph, *layout, inputs, outputs, {.split = split});
      ASSERT_TRUE(run) << run.error().message;
      ASSERT_EQ(run->conflicts, expected) << "split " << split;
      // The log was reserved for exactly the packets the run sent.
      ASSERT_EQ(run->log.packets.size(), detail::planned_host_packets(*layout))
          << "split " << split;
      if (expected.empty()) {
        ASSERT_FALSE(run->mismatch) << "split " << split << "\n"
                                    << mismatch_text(graph.graph, *run->mismatch);
        ASSERT_EQ(run->outputs, covered(graph.graph.host_outputs, outputs)) << "split " << split;
      }
      // Staged and collected through the prepared exchange, the run is the same.
      const auto prepared_run =
          run_host_layout(graph.graph, *prepared, inputs, outputs, {.split = split});
      ASSERT_TRUE(prepared_run) << prepared_run.error().message;
      ASSERT_EQ(*prepared_run, *run) << "split " << split;
      // That run is a call of a host exchange session on the model, not the run transfer by
      // transfer that stands in when a session cannot take the call.
      const auto in_session =
          detail::run_in_session(graph.graph, *prepared, inputs, outputs, {.split = split});
      ASSERT_TRUE(in_session) << "split " << split;
      ASSERT_EQ(*in_session, *prepared_run) << "split " << split;
    }
  }
  // The draw reaches both kinds of graph often.
  EXPECT_GT(with_conflict, accepted / 8);
  EXPECT_LT(with_conflict, accepted / 2);
}

INSTANTIATE_TEST_SUITE_P(Shards, RunHostLayoutProperty, testing::Range(std::size_t{0}, SHARDS));

}  // namespace
}  // namespace korvo_sim
