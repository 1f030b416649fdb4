/*
 * Builds the whole host layout in one sequential pass and returns the first error met. Placement
 * fixes where each binding lies and where the command page follows, the two stages then turn
 * slices into transfers and host slices, and the transfer counts give the phase count. Only after
 * all of that has succeeded is the layout put together from the stages' vectors.
 */
#include "layout/checked_host_layout.hpp"

#include <utility>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "layout/checked_host_stage.hpp"
#include "layout/host_area.hpp"
#include "layout/host_bindings_extent.hpp"
#include "layout/host_exchange_description.hpp"
#include "layout/host_phase_count.hpp"

namespace korvo_runtime::detail {

std::expected<HostLayout, RuntimeError> build_checked_host_layout(const ExecutableGraph& graph) {
  // Without host bindings there is nothing to exchange, whatever the schedule holds.
  if (graph.host_inputs.empty() && graph.host_outputs.empty()) {
    return HostLayout{};
  }

  // Every binding is sized and placed before any slice is looked at.
  const auto placement = place_host_bindings(graph);
  if (!placement) {
    return std::unexpected(placement.error());
  }
  // These counts are only for reserving the stages' vectors; the slices are checked later, while
  // the stages are built.
  const HostBindingsExtent input_extent = host_bindings_extent(graph.host_inputs, placement->inputs);
  const HostBindingsExtent output_extent =
      host_bindings_extent(graph.host_outputs, placement->outputs);
  // Both stages need this page's host offset for their leading command read, so it is found before
  // either is built.
  const auto command_page = command_page_after(placement->inputs.end, placement->outputs.end);
  if (!command_page) {
    return std::unexpected(command_page.error());
  }

  auto inputs = build_checked_host_stage(graph.host_inputs, HostDirection::ToTile,
                                         command_page->host_offset, placement->inputs,
                                         input_extent);
  if (!inputs) {
    return std::unexpected(inputs.error());
  }
  // A schedule with phases reads the command word once more after the inputs are in.
  if (!graph.schedule.phases.empty()) {
    // Pushed after the input stage is complete, so it is the last input transfer. With no host
    // inputs it is the only one.
    const auto command = command_read_transfer(command_page->host_offset);
    if (!command) {
      return std::unexpected(command.error());
    }
    inputs->transfers.push_back(*command);
  }
  auto outputs = build_checked_host_stage(graph.host_outputs, HostDirection::ToHost,
                                          command_page->host_offset, placement->outputs,
                                          output_extent);
  if (!outputs) {
    return std::unexpected(outputs.error());
  }

  // Counted before the vectors are moved out below. Three input chunks in a graph with phases
  // count as 1 + 3 + 1 = 5 input transfers.
  const auto phases = host_phase_count(inputs->transfers.size(), outputs->transfers.size());
  if (!phases) {
    return std::unexpected(phases.error());
  }
  HostLayout layout{.inputs = std::move(inputs->transfers),
                    .outputs = std::move(outputs->transfers)};
  // This must precede the `calls.front()` lines, which need a call to be there already.
  describe_host_exchange(layout.protocol, command_page->index, *phases);
  layout.protocol.calls.front().inputs = std::move(inputs->slices);
  layout.protocol.calls.front().outputs = std::move(outputs->slices);
  return layout;
}

}  // namespace korvo_runtime::detail
