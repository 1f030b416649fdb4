#include "korvo_runtime/layout/build_host_layout.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "layout/host_area.hpp"
#include "layout/host_bindings_extent.hpp"
#include "layout/host_phase_count.hpp"
#include "layout/host_stage.hpp"

namespace korvo_runtime {
namespace {

using korvo_exchange::HOST_PAGE_BYTES;

// Data pages 0 to command_page - 1, then the command page, which is attached first.
korvo_package::HostExchange host_exchange(std::uint32_t command_page, std::uint32_t phases,
                                          std::vector<korvo_package::HostSlice> input_slices,
                                          std::vector<korvo_package::HostSlice> output_slices) {
  korvo_package::HostExchange exchange{.startup_mark = detail::HOST_STARTUP_MARK,
                                       .command_page = command_page,
                                       .command_offset = detail::HOST_COMMAND_OFFSET};
  exchange.pages.reserve(std::size_t{command_page} + 1);
  exchange.attach_order.reserve(std::size_t{command_page} + 1);
  exchange.attach_order.push_back(command_page);
  for (std::uint32_t page = 0; page < command_page; ++page) {
    exchange.pages.push_back(korvo_package::HostPage{.index = page, .size = HOST_PAGE_BYTES});
    exchange.attach_order.push_back(page);
  }
  exchange.pages.push_back(korvo_package::HostPage{.index = command_page, .size = HOST_PAGE_BYTES});
  exchange.calls.push_back(korvo_package::HostCall{.name = std::string(detail::HOST_CALL_NAME),
                                                   .command = detail::HOST_CALL_COMMAND,
                                                   .phases = phases,
                                                   .inputs = std::move(input_slices),
                                                   .outputs = std::move(output_slices)});
  return exchange;
}

}  // namespace

std::expected<HostLayout, RuntimeError> build_host_layout(const ExecutableGraph& graph) {
  // Without host bindings there is nothing to exchange, whatever the schedule holds.
  if (graph.host_inputs.empty() && graph.host_outputs.empty()) {
    return HostLayout{};
  }

  // Every binding is sized and placed before any slice is looked at.
  const auto placement = place_host_bindings(graph);
  if (!placement) {
    return std::unexpected(placement.error());
  }
  const detail::HostBindingsExtent input_extent =
      detail::host_bindings_extent(graph.host_inputs, placement->inputs);
  const detail::HostBindingsExtent output_extent =
      detail::host_bindings_extent(graph.host_outputs, placement->outputs);

  // Rounded in 64 bits, so the count of a data end near the 32-bit limit is still exact.
  const std::uint32_t data_end =
      std::max({placement->inputs.end, placement->outputs.end, HOST_PAGE_BYTES});
  const auto command_page =
      detail::narrow<std::uint32_t>(align_up(data_end, HOST_PAGE_BYTES) / HOST_PAGE_BYTES);
  if (!command_page) {
    return std::unexpected(command_page.error());
  }
  const auto command_host_offset = korvo_exchange::checked_mul(*command_page, HOST_PAGE_BYTES);
  if (!command_host_offset) {
    return std::unexpected(RuntimeError::fixed(COMMAND_PAGE_OFFSET_OVERFLOW));
  }
  // Both stages read the command word with a Short request header, which names host offsets
  // below 0x20000000 only: a command page at or past 512 MiB could never be read.
  const auto command_read = command_read_transfer(*command_host_offset);
  if (!command_read) {
    return std::unexpected(command_read.error());
  }
  if (const auto request =
          korvo_exchange::plan_host_to_tile(command_read->physical_tile, command_read->tile_address,
                                            command_read->host_offset, command_read->bytes);
      !request) {
    return std::unexpected(RuntimeError::exchange(request.error()));
  }

  auto inputs = detail::build_host_stage(graph.host_inputs, HostDirection::ToTile,
                                         *command_host_offset, placement->inputs, input_extent);
  if (!inputs) {
    return std::unexpected(inputs.error());
  }
  // A schedule with phases reads the command word once more after the inputs are in.
  if (!graph.schedule.phases.empty()) {
    const auto command = command_read_transfer(*command_host_offset);
    if (!command) {
      return std::unexpected(command.error());
    }
    inputs->transfers.push_back(*command);
  }
  auto outputs = detail::build_host_stage(graph.host_outputs, HostDirection::ToHost,
                                          *command_host_offset, placement->outputs, output_extent);
  if (!outputs) {
    return std::unexpected(outputs.error());
  }

  const auto phases = detail::host_phase_count(inputs->transfers.size(), outputs->transfers.size());
  if (!phases) {
    return std::unexpected(phases.error());
  }
  return HostLayout{.inputs = std::move(inputs->transfers),
                    .outputs = std::move(outputs->transfers),
                    .protocol = host_exchange(*command_page, *phases, std::move(inputs->slices),
                                              std::move(outputs->slices))};
}

}  // namespace korvo_runtime
