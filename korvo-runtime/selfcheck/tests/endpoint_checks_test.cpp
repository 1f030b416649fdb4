// The endpoint checks on layouts and graphs that differ from the scenario's in one point each.

#include "endpoint_scenario.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fixtures.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout_changes.hpp"

namespace korvo_runtime::tests {
namespace {

// Equality checks append the two values on further lines, so these constants are compared with the
// first line of the message only.
constexpr std::string_view NO_INPUT_ON_TILE_63 =
    "check failed: some transfer in the layout's inputs is ToTile on physical tile 63";
constexpr std::string_view NOT_TWO_TO_HOST =
    "check failed: the layout's outputs hold one ToHost transfer per output slice";

// Tile address 0x54000 matches the endpoint graph's output slices.
HostTransfer to_host(std::uint16_t tile, std::uint32_t host_offset, std::uint32_t bytes) {
  return {.direction = HostDirection::ToHost,
          .physical_tile = tile,
          .tile_address = 0x54000,
          .host_offset = host_offset,
          .bytes = bytes};
}

class EndpointChecks : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests may index `inputs[1]`
  // and replace the last of `outputs` without checking the sizes themselves.
  void SetUp() override {
    const auto graph = endpoint_graph();
    ASSERT_TRUE(graph) << graph.error();
    const auto built = build_host_layout(*graph);
    ASSERT_TRUE(built) << built.error();
    layout = *built;
    // The inputs: the command read, then the slice's ToTile transfer on tile 63. The outputs:
    // the command read, then one ToHost transfer per slice.
    ASSERT_EQ(layout.inputs.size(), 2u);
    ASSERT_EQ(layout.outputs.size(), 3u);
  }

  HostLayout layout;
};

TEST_F(EndpointChecks, ScenarioLayoutPasses) {
  EXPECT_EQ(message_of(check_endpoint_layout(layout)), "");
  EXPECT_EQ(message_of(host_layout_preserves_remote_endpoint_descriptors()), "");
}

TEST_F(EndpointChecks, FailWhenTheLayoutLosesAnEndpoint) {
  // The first three changes fail at the input check. The output changes leave the inputs alone, so
  // they get as far as the count. Cases without values carry "", which is found in any message.
  const LayoutChange changes[] = {
      {"the input reaches tile 62", [](HostLayout& l) { l.inputs[1].physical_tile = 62; },
       NO_INPUT_ON_TILE_63, ""},
      {"the input on tile 63 goes the other way",
       [](HostLayout& l) { l.inputs[1].direction = HostDirection::ToHost; }, NO_INPUT_ON_TILE_63,
       ""},
      {"only the command read is left in the inputs", [](HostLayout& l) { l.inputs.pop_back(); },
       NO_INPUT_ON_TILE_63, ""},
      {"the output transfers are merged",
       [](HostLayout& l) {
         // Both slices become one transfer of 128 bytes from tile 2, so the count is 1 where 2 is
         // expected.
         l.outputs.pop_back();
         l.outputs.back() = to_host(2, 64, 128);
       },
       NOT_TWO_TO_HOST, "\n  left:  1\n  right: 2\n"},
      {"an output slice is carried twice",
       [](HostLayout& l) { l.outputs.push_back(l.outputs.back()); }, NOT_TWO_TO_HOST,
       "\n  left:  3\n  right: 2\n"},
  };
  expect_each_change_fails(check_endpoint_layout, layout, changes);
}

TEST_F(EndpointChecks, TransfersOfOtherDirectionsMayStandBeside) {
  // The ToHost transfer added at the front of the inputs names tile 63 too, but only the ToTile
  // one behind it satisfies the check. The extra output is a second command read, so the ToHost
  // count stays 2.
  HostLayout changed = layout;
  changed.inputs.insert(changed.inputs.begin(), to_host(63, 64, 64));
  changed.outputs.push_back(changed.outputs.front());
  EXPECT_EQ(message_of(check_endpoint_layout(changed)), "");
}

TEST(EndpointGraphChecks, FailOnGraphsWhoseLayoutLosesAnEndpoint) {
  // `value()` throws if the graph could not be built, which ends the test as a failure.
  ExecutableGraph input_on_tile_62 = endpoint_graph().value();
  input_on_tile_62.host_inputs[0].slices[0].tile = 62;
  EXPECT_EQ(first_line(check_endpoint_graph(input_on_tile_62)), NO_INPUT_ON_TILE_63);

  // One output slice of 128 bytes in place of two of 64: one ToHost transfer.
  ExecutableGraph one_output_slice = endpoint_graph().value();
  one_output_slice.host_outputs[0] =
      test_binding("output", {{.tile = 63, .tile_address = 0x54000, .file_offset = 0, .size = 128}})
          .value();
  const korvo_check::Outcome outcome = check_endpoint_graph(one_output_slice);
  EXPECT_EQ(first_line(outcome), NOT_TWO_TO_HOST);
  EXPECT_NE(message_of(outcome).find("\n  left:  1\n  right: 2\n"), std::string::npos);
}

TEST(EndpointGraphChecks, LayoutErrorCarriesItsDescription) {
  ExecutableGraph unplaceable = endpoint_graph().value();
  // The slice's 64 bytes on top of the largest 64-bit file offset overflow, so build_host_layout
  // fails and no layout reaches the endpoint checks.
  unplaceable.host_inputs[0].slices[0].file_offset = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(first_line(check_endpoint_graph(unplaceable)),
            "check failed: layout holds an error: binding size overflow");
}

}  // namespace
}  // namespace korvo_runtime::tests
