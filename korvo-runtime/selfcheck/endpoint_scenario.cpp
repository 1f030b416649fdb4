/*
 * Builds a small graph whose bindings touch tiles 2 and 63, and checks that its host layout keeps
 * an input transfer to tile 63 and one ToHost transfer per output slice. Control runs from the
 * scenario through the graph check to the layout check, and the first failure on the way becomes
 * the outcome. The tests also enter at the later steps with a graph or layout of their own.
 */
#include "endpoint_scenario.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "fixtures.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"

namespace korvo_runtime::tests {

std::expected<ExecutableGraph, RuntimeError> endpoint_graph() {
  ExecutableGraph graph = empty_graph();
  auto input = test_binding(
      "input", {{.tile = REMOTE_TILE, .tile_address = 0x53000, .file_offset = 0, .size = 64}});
  if (!input) {
    return std::unexpected(input.error());
  }
  graph.host_inputs.push_back(std::move(*input));
  auto output = test_binding(
      "output", {{.tile = 2, .tile_address = 0x54000, .file_offset = 0, .size = 64},
                 {.tile = REMOTE_TILE, .tile_address = 0x54000, .file_offset = 64, .size = 64}});
  if (!output) {
    return std::unexpected(output.error());
  }
  graph.host_outputs.push_back(std::move(*output));
  return graph;
}

korvo_check::Outcome check_endpoint_layout(const HostLayout& layout) {
  const auto to_remote_tile = [](const HostTransfer& transfer) {
    return transfer.direction == HostDirection::ToTile && transfer.physical_tile == REMOTE_TILE;
  };
  KORVO_CHECK(std::ranges::any_of(layout.inputs, to_remote_tile),
              "some transfer in the layout's inputs is ToTile on physical tile 63");

  const auto is_to_host = [](const HostTransfer& transfer) {
    return transfer.direction == HostDirection::ToHost;
  };
  // The outputs also hold a command read, which is not counted: of three transfers, two are
  // ToHost.
  const std::ptrdiff_t to_host_transfers = std::ranges::count_if(layout.outputs, is_to_host);
  KORVO_CHECK_EQ(to_host_transfers, 2,
                 "the layout's outputs hold one ToHost transfer per output slice");
  return {};
}

korvo_check::Outcome check_endpoint_graph(const ExecutableGraph& graph) {
  const auto layout = build_host_layout(graph);
  // `layout` must hold a value before it is dereferenced. Its name is part of the failure message
  // that the tests compare.
  KORVO_CHECK_OK(layout);
  return check_endpoint_layout(*layout);
}

korvo_check::Outcome host_layout_preserves_remote_endpoint_descriptors() {
  const auto graph = endpoint_graph();
  KORVO_CHECK_OK(graph);
  return check_endpoint_graph(*graph);
}

}  // namespace korvo_runtime::tests
