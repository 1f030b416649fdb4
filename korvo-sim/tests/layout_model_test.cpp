#include "korvo_sim/run/layout_model.hpp"

#include <gtest/gtest.h>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout_graphs.hpp"
#include "random_graphs.hpp"

namespace korvo_sim {
namespace {

using korvo_runtime::HostDirection;
using korvo_runtime::HostLayout;
using korvo_runtime::layout_test::binding;
using korvo_runtime::layout_test::graph;
using korvo_runtime::layout_test::region;

// Alterations that make a run fail part way, find a wrong byte, or leave bytes of the area and
// of tile memory behind that a fresh run would not see. All but the last keep the rules that
// the run checks first.
void alter(HostLayout& layout, std::size_t how) {
  const auto first = [](std::vector<korvo_runtime::HostTransfer>& transfers,
                        HostDirection direction) -> korvo_runtime::HostTransfer* {
    for (auto& transfer : transfers) {
      if (transfer.direction == direction) {
        return &transfer;
      }
    }
    return nullptr;
  };
  if (auto* in = first(layout.inputs, HostDirection::ToTile); in != nullptr && how == 1) {
    in->physical_tile = 11;
  }
  if (auto* out = first(layout.outputs, HostDirection::ToHost); out != nullptr && how == 2) {
    out->physical_tile = 11;
  }
  // The last output transfer dropped with the host slices it fills, so that its bytes never
  // come back.
  if (how == 3 && !layout.outputs.empty() && !layout.protocol.calls.empty()) {
    const korvo_runtime::HostTransfer last = layout.outputs.back();
    layout.outputs.pop_back();
    korvo_package::HostCall& call = layout.protocol.calls.front();
    --call.phases;
    std::erase_if(call.outputs, [&](const korvo_package::HostSlice& slice) {
      const std::uint64_t at = std::uint64_t{slice.page} * 4096 + slice.page_offset;
      return last.direction == HostDirection::ToHost && last.host_offset <= at &&
             at < std::uint64_t{last.host_offset} + last.bytes;
    });
  }
  // A request after the output stage's packets, reading a page further on: refused before it
  // runs.
  if (auto* in = first(layout.inputs, HostDirection::ToTile); in != nullptr && how == 4) {
    layout.outputs.push_back(*in);
    layout.outputs.back().host_offset += 4096;
  }
}

TEST(LayoutModel, RunsLayoutAfterLayoutExactlyAsANewModelDoes) {
  // Graphs of every size the draw makes, altered or not, whole and split, with runs that fail
  // after staging and placing between them.
  const korvo_runtime::ExecutableGraph failing[] = {
      graph({binding({region(3, 0x50000, 0, 64)})}, {binding({region(3, 0xFFFFC, 0, 8)})}),
      graph({binding({region(3, 0x50000, 0, 64)})}, {binding({region(4, 0xFFFF0, 0, 32)})}),
      graph({}, {binding({region(5, 0, 0, 0x100000)})}),
  };
  test_support::GraphDraw draw(20261219);
  LayoutModel model;
  LayoutRun kept;
  std::size_t failed = 0;
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < 400; ++i) {
    const korvo_runtime::ExecutableGraph g =
        i % 10 == 9 ? failing[(i / 10) % std::size(failing)] : draw.draw().graph;
    auto layout = korvo_runtime::build_host_layout(g);
    if (!layout) {
      continue;
    }
    alter(*layout, i % 5);
    SCOPED_TRACE(testing::Message() << "run " << i);
    const auto inputs = seeded_tensors(g.host_inputs, i);
    const auto outputs = seeded_tensors(g.host_outputs, ~i);
    const RunOptions options{.split = i % 3 == 0};
    const auto fresh = run_host_layout(g, *layout, inputs, outputs, options);
    const auto ran = model.run(g, *layout, inputs, outputs, kept, options);
    ASSERT_EQ(ran.has_value(), fresh.has_value());
    if (!fresh) {
      ++failed;
      EXPECT_EQ(ran.error(), fresh.error());
      EXPECT_EQ(kept, LayoutRun{});
      continue;
    }
    wrong += fresh->mismatch.has_value();
    ASSERT_EQ(kept, *fresh);
  }
  // Both ends were reached often.
  EXPECT_GT(failed, 20u);
  EXPECT_GT(wrong, 100u);
}

}  // namespace
}  // namespace korvo_sim
