/*
 * Builds host layouts from small hand-made graphs and checks which clashes in tile memory the
 * conflict search reports. Two kinds are covered: the command word landing on a slice of a host
 * tensor, and two slices of one stage sharing bytes. Whether the command word clashes depends on
 * when it is read relative to the transfers, so some cases change only the schedule. Others check
 * that near misses give no conflict.
 */
#include "korvo_sim/run/layout_conflicts.hpp"

#include <gtest/gtest.h>

#include "layout_graphs.hpp"

namespace korvo_sim {
namespace {

using korvo_runtime::build_host_layout;
using korvo_runtime::ExecutableGraph;
using korvo_runtime::layout_test::binding;
using korvo_runtime::layout_test::graph;
using korvo_runtime::layout_test::region;

// A layout that cannot be built is recorded as a test failure and gives an empty list, so a caller
// expecting no conflicts still fails. EXPECT is used because gtest's ASSERT macros need a function
// returning void.
std::vector<LayoutConflict> conflicts_of(const ExecutableGraph& g) {
  const auto layout = build_host_layout(g);
  EXPECT_TRUE(layout) << layout.error().message();
  return layout ? find_layout_conflicts(g, *layout) : std::vector<LayoutConflict>{};
}

TEST(LayoutConflicts, TheCommandWordLandsOnAnInputOnlyWhenItIsReadAgainAfterTheInputs) {
  // As the example graph: an input on tile 0 from 0x50000, a schedule with phases.
  const ExecutableGraph with_phases = graph(
      {binding({region(63, 0x53000, 0, 64)}), binding({region(0, 0x50000, 0, 2048)})}, {}, true);
  // The layout is built here rather than through the helper because the expected conflict names a
  // transfer by its index in it.
  const auto layout = build_host_layout(with_phases);
  ASSERT_TRUE(layout);
  const std::vector<LayoutConflict> found = find_layout_conflicts(with_phases, *layout);
  ASSERT_EQ(found.size(), 1u);
  // The read at fault is the last input transfer, which comes after the input is in place. It
  // overwrites only the first 4 of the slice's 2048 bytes. The slice is named as binding 1, slice
  // 0, since binding 0 lies on tile 63.
  EXPECT_EQ(found[0], (LayoutConflict{.kind = ConflictKind::CommandWord,
                                      .tile = 0,
                                      .tile_address = 0x50000,
                                      .bytes = 4,
                                      .slice = {CallStage::Input, 1, 0},
                                      .command_read = layout->inputs.size() - 1}));
  EXPECT_EQ(conflict_text(with_phases, found[0]),
            "the command word of input transfer " + std::to_string(layout->inputs.size() - 1) +
                " lands on host input 1 (tensor) slice 0 on tile 0 at 0x50000, 4 bytes");

  // Without phases the command word is read only before the inputs, which then overwrite it.
  ExecutableGraph without_phases = with_phases;
  // Only the phases differ from the graph above, so the conflict must vanish because of the
  // schedule and not the addresses.
  without_phases.schedule.phases.clear();
  EXPECT_TRUE(conflicts_of(without_phases).empty());
  // Moved off the command word's four bytes.
  EXPECT_TRUE(conflicts_of(graph({binding({region(0, 0x50020, 0, 64)})}, {}, true)).empty());
}

TEST(LayoutConflicts, TheCommandWordLandsOnAnOutputBeforeItIsRead) {
  // The 12 bytes from 0x4FFF8 end at 0x50004, so just the last four meet the command word. The
  // conflict gives the start of the shared bytes, 0x50000, not the start of the slice.
  const ExecutableGraph g = graph({}, {binding({region(0, 0x4FFF8, 0, 12)})});
  const std::vector<LayoutConflict> found = conflicts_of(g);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, ConflictKind::CommandWord);
  EXPECT_EQ(found[0].slice, (SliceRef{CallStage::Output, 0, 0}));
  EXPECT_EQ(found[0].tile_address, 0x50000u);
  EXPECT_EQ(found[0].bytes, 4u);
}

TEST(LayoutConflicts, SlicesOfOneStageThatShareTileMemoryAreFound) {
  struct Case {
    const char* name;
    ExecutableGraph graph;
    std::vector<LayoutConflict> expected;
  };
  // The shared bytes run from the later start to the earlier end: 0x50000 to 0x50080 and 0x50040
  // to 0x500C0 share 0x50040 to 0x50080, 64 bytes. Ends are exclusive, so slices that touch at
  // 0x50040 share nothing. The inputs avoid tile 0, where the command word lands at 0x50000.
  const Case cases[] = {
      {"two inputs on one tile",
       graph({binding({region(3, 0x50000, 0, 128)}), binding({region(3, 0x50040, 0, 128)})}, {}),
       {{.kind = ConflictKind::OverlappingSlices,
         .tile = 3,
         .tile_address = 0x50040,
         .bytes = 64,
         .slice = {CallStage::Input, 0, 0},
         .other = SliceRef{CallStage::Input, 1, 0}}}},
      {"two slices of one output, one inside the other",
       graph({}, {binding({region(9, 0x1000, 0, 256), region(9, 0x1040, 256, 64)})}),
       {{.kind = ConflictKind::OverlappingSlices,
         .tile = 9,
         .tile_address = 0x1040,
         .bytes = 64,
         .slice = {CallStage::Output, 0, 0},
         .other = SliceRef{CallStage::Output, 0, 1}}}},
      {"slices that only touch",
       graph({binding({region(3, 0x50000, 0, 64), region(3, 0x50040, 64, 64)})}, {}),
       {}},
      {"the same place on two tiles",
       graph({binding({region(3, 0x50000, 0, 64)}), binding({region(4, 0x50000, 0, 64)})}, {}),
       {}},
      {"an input and an output in one place",
       graph({binding({region(3, 0x50000, 0, 64)})}, {binding({region(3, 0x50000, 0, 64)})}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole lists, so an extra conflict, or the two slices named in the other order,
    // fails too.
    EXPECT_EQ(conflicts_of(c.graph), c.expected);
  }
}

}  // namespace
}  // namespace korvo_sim
