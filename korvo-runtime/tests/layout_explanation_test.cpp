// Where and why build_host_layout refuses a graph: each explanation names the one bad place of
// a graph that has only that one, and carries exactly the layout's error.

#include "korvo_runtime/layout/host_layout_explanation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout_graph_source.hpp"
#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using layout_test::graph;
using layout_test::region;

// Checks the account that explain_host_layout gives of a refused graph: the stage, binding, slice,
// chunk and the text of its notes. The tests build small graphs from named bindings, and a shared
// helper runs the builder and the explainer on the same graph and compares their errors, so the
// fixed cases mainly check the place and the wording. The last two tests cover the other side: a
// graph that is laid out has no explanation, and on seeded random graphs one exists exactly when
// the builder refuses.
korvo_package::Binding named(std::string name, std::vector<korvo_package::RegionSlice> slices) {
  korvo_package::Binding b = layout_test::binding(std::move(slices));
  b.name = std::move(name);
  return b;
}

// The explanation of a graph that build_host_layout refuses, checked against its error.
HostLayoutExplanation explained(const ExecutableGraph& g) {
  const auto layout = build_host_layout(g);
  // These are EXPECT checks because the function returns a value, and GoogleTest's ASSERT macros
  // can be used only in functions that return void.
  EXPECT_FALSE(layout);
  const auto explanation = explain_host_layout(g);
  EXPECT_TRUE(explanation);
  // The errors are compared only when both sides have one, so a failure above is reported without
  // reading an absent error or explanation.
  if (!layout && explanation) {
    EXPECT_EQ(explanation->error, layout.error());
  }
  // A missing explanation has already failed the test above; the fallback just gives the caller an
  // object whose fields it can read.
  return explanation.value_or(HostLayoutExplanation{.error = RuntimeError::narrowing()});
}

// Two good input bindings around the place under test, as in the inspector's example graph.
ExecutableGraph with_weights(korvo_package::RegionSlice second) {
  // The first weights slice fills file bytes 0 to 2047, so callers pass a second slice at file
  // offset 2048. It becomes input binding 1, slice 1, which is the place the expected notes name.
  return graph({named("tokens", {region(63, 0x53000, 0, 64)}),
                named("weights", {region(0, 0x50000, 0, 2048), second})},
               {named("logits", {region(2, 0x54000, 0, 64)})});
}

TEST(HostLayoutExplanation, NamesTheInputSliceAndTheChunkWherePlanningStopped) {
  const HostLayoutExplanation e = explained(with_weights(region(1, 0x53E00, 2048, 2048)));
  EXPECT_EQ(e.error, RuntimeError::exchange(korvo_exchange::ExchangeError::host_packet()));
  EXPECT_EQ(e.stage, HostLayoutStage::HostInputs);
  EXPECT_EQ(e.binding, 1u);
  EXPECT_EQ(e.binding_name, "weights");
  EXPECT_EQ(e.slice, 1u);
  EXPECT_EQ(e.region_slice, region(1, 0x53E00, 2048, 2048));
  // Must stop the test when no chunk is given, since the next lines read through it.
  ASSERT_TRUE(e.chunk);
  EXPECT_EQ(e.chunk->index, 1u);
  // Chunk 0 carries 1024 bytes from tile address 0x53e00 and host offset 2176, inside the window.
  // Chunk 1 therefore starts at 0x53e00 + 0x400 = 0x54200 and host offset 3200, and is cut at the
  // page end: 4096 - 3200 = 896 bytes.
  EXPECT_EQ(e.chunk->place,
            (korvo_exchange::PlanStop{.tile_address = 0x54200, .host_offset = 3200, .bytes = 896}));
  EXPECT_EQ(e.notes(),
            (std::vector<std::string>{
                "in host input 1 \"weights\", slice 1 (tile 1, tile address 0x53e00, file offset "
                "2048, 2048 bytes)",
                "chunk 1 at tile address 0x54200, host offset 3200, 896 bytes: tile address "
                "0x54200 is past the host exchange window 0x50000 to 0x53fe0"}));
}

TEST(HostLayoutExplanation, NamesTheRefusedPlaceInEachStage) {
  const std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
  // No error is listed per case, because the helper already compares the explanation's error with
  // the builder's.
  struct Case {
    const char* name;
    ExecutableGraph graph;
    HostLayoutStage stage;
    std::vector<std::string> notes;
  };
  // Where a whole binding is at fault, the first note names no slice. The "huge" binding overflows
  // 64 bits, as its last slice ends at u64_max + 1. The "far" one has 0xffffffff + 4 = 4294967299
  // bytes, too many for 32-bit host offsets. The "big" one has 0x1ffff000 + 4096 = 0x20000000
  // bytes, which pushes the command word past 0x1ffffffc. The tile 4095 case has two faults and
  // pins their order: the size is reported before the tile.
  const Case cases[] = {
      {"an output slice of no whole words",
       graph({named("tokens", {region(63, 0x53000, 0, 64)})},
             {named("logits", {region(2, 0x54000, 0, 64)}),
              named("scores", {region(3, 0x1000, 0, 8), region(3, 0x1008, 8, 6)})}),
       HostLayoutStage::HostOutputs,
       {"in host output 1 \"scores\", slice 1 (tile 3, tile address 0x1008, file offset 8, 6 "
        "bytes)",
        "6 bytes is not a multiple of 4"}},
      {"an output slice on a tile the closing zero-byte read cannot name",
       graph({}, {named("logits", {region(2, 0x54000, 0, 64)}),
                  named("scores", {region(2048, 0x1000, 0, 64)})}),
       HostLayoutStage::HostOutputs,
       {"in host output 1 \"scores\", slice 0 (tile 2048, tile address 0x1000, file offset 0, 64 "
        "bytes)",
        "tile 2048 is beyond the 2047 that the closing zero-byte read header can name"}},
      {"the last tile's output slice refused for its own fault first",
       graph({}, {named("scores", {region(4095, 0x1000, 0, 6)})}), HostLayoutStage::HostOutputs,
       {"in host output 0 \"scores\", slice 0 (tile 4095, tile address 0x1000, file offset 0, 6 "
        "bytes)",
        "6 bytes is not a multiple of 4"}},
      {"a tile beyond 16 bits", with_weights(region(65536, 0x50800, 2048, 64)),
       HostLayoutStage::HostInputs,
       {"in host input 1 \"weights\", slice 1 (tile 65536, tile address 0x50800, file offset "
        "2048, 64 bytes)",
        "tile 65536 is beyond 65535"}},
      {"a binding whose size overflows",
       graph({named("tokens", {region(63, 0x53000, 0, 64)})},
             {named("logits", {region(2, 0x54000, 0, 64)}),
              named("huge", {region(2, 0x54000, 0, 64), region(2, 0x54000, u64_max, 1)})}),
       HostLayoutStage::HostOutputs,
       {"in host output 1 \"huge\"",
        "slice 1: file offset 18446744073709551615 + size 1 passes 0xffffffffffffffff"}},
      {"a binding that ends past 32 bits",
       graph({named("tokens", {region(63, 0x53000, 0, 64)}),
              named("far", {region(0, 0x50000, 0xFFFFFFFF, 4)})},
             {}),
       HostLayoutStage::HostInputs,
       {"in host input 1 \"far\"",
        "the binding at host offset 128 with 4294967299 bytes ends past host offset 0xffffffff"}},
      {"a command page past 512 MiB",
       graph({named("big", {region(0, 0x50000, 0x1FFFF000, 4096)})}, {}),
       HostLayoutStage::CommandPage,
       {"in the command page",
        "the command word at host offset 0x20001000 cannot be read: host offset 0x20001000 is "
        "beyond what a Short header reaches (0x1ffffffc)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostLayoutExplanation e = explained(c.graph);
    EXPECT_EQ(e.stage, c.stage);
    // Compares the whole list, so an extra, missing or reordered note fails too.
    EXPECT_EQ(e.notes(), c.notes);
  }
}

TEST(HostLayoutExplanation, ThereIsNoneForAGraphThatIsLaidOut) {
  // This slice ends at 0x53000 + 2048 = 0x53800, inside the exchange window, unlike the one at
  // 0x53e00 above.
  EXPECT_FALSE(explain_host_layout(with_weights(region(1, 0x53000, 2048, 2048))));
  EXPECT_FALSE(explain_host_layout(ExecutableGraph{}));
  // Tile 2047 is the last that the closing read can name, so this is the accepted neighbour of the
  // refused tile 2048 case.
  EXPECT_FALSE(explain_host_layout(graph({}, {named("scores", {region(2047, 0x1000, 0, 64)})})));
}

TEST(HostLayoutExplanation, ExistsExactlyWhenGeneratedGraphsAreRefused) {
  std::size_t refused = 0;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    layout_test::SmallHostileGraphs source(seed);
    for (int n = 0; n < 50; ++n) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", graph " + std::to_string(n));
      const ExecutableGraph g = source.next();
      const auto layout = build_host_layout(g);
      const auto explanation = explain_host_layout(g);
      // Has to be fatal: past this point, an explanation implies that the layout holds an error to
      // compare with.
      ASSERT_EQ(explanation.has_value(), !layout.has_value());
      if (explanation) {
        ++refused;
        EXPECT_EQ(explanation->error, layout.error());
        EXPECT_FALSE(explanation->reason.empty());
        // One note for the place and one for the reason, whichever stage refused the graph.
        EXPECT_EQ(explanation->notes().size(), 2u);
      }
    }
  }
  // Without a minimum among the 3000 graphs, the checks inside the branch could pass by never
  // running.
  EXPECT_GT(refused, 100u);
}

}  // namespace
}  // namespace korvo_runtime
