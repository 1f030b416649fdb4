#include "layout/host_exchange_description.hpp"

#include <algorithm>
#include <string>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/host_area.hpp"

namespace korvo_runtime::detail {

using korvo_exchange::HOST_PAGE_BYTES;

std::expected<CommandPage, RuntimeError> command_page_after(std::uint32_t input_end,
                                                            std::uint32_t output_end) {
  // Rounded in 64 bits, so the count of a data end near the 32-bit limit is still exact.
  const std::uint32_t data_end = std::max({input_end, output_end, HOST_PAGE_BYTES});
  const auto index = narrow<std::uint32_t>(align_up(data_end, HOST_PAGE_BYTES) / HOST_PAGE_BYTES);
  if (!index) {
    return std::unexpected(index.error());
  }
  const auto host_offset = korvo_exchange::checked_mul(*index, HOST_PAGE_BYTES);
  if (!host_offset) {
    return std::unexpected(RuntimeError::fixed(COMMAND_PAGE_OFFSET_OVERFLOW));
  }
  // Both stages read the command word with a Short request header, which names host offsets
  // below 0x20000000 only: a command page at or past 512 MiB could never be read.
  const auto command_read = command_read_transfer(*host_offset);
  if (!command_read) {
    return std::unexpected(command_read.error());
  }
  // Walked, not kept: the plan's error is all that matters.
  if (const auto request = korvo_exchange::for_each_host_to_tile_chunk(
          command_read->physical_tile, command_read->tile_address, command_read->host_offset,
          command_read->bytes, [](const korvo_exchange::HostTransferChunk&) {});
      !request) {
    return std::unexpected(RuntimeError::exchange(request.error()));
  }
  return CommandPage{.index = *index, .host_offset = *host_offset};
}

// Data pages 0 to command_page - 1, then the command page, which is attached first.
void describe_host_exchange(korvo_package::HostExchange& exchange, std::uint32_t command_page,
                            std::uint32_t phases) {
  exchange.startup_mark = HOST_STARTUP_MARK;
  exchange.command_page = command_page;
  exchange.command_offset = HOST_COMMAND_OFFSET;
  exchange.pages.clear();
  exchange.attach_order.clear();
  exchange.pages.reserve(std::size_t{command_page} + 1);
  exchange.attach_order.reserve(std::size_t{command_page} + 1);
  exchange.attach_order.push_back(command_page);
  for (std::uint32_t page = 0; page < command_page; ++page) {
    exchange.pages.push_back(korvo_package::HostPage{.index = page, .size = HOST_PAGE_BYTES});
    exchange.attach_order.push_back(page);
  }
  exchange.pages.push_back(korvo_package::HostPage{.index = command_page, .size = HOST_PAGE_BYTES});
  exchange.calls.resize(1);
  korvo_package::HostCall& call = exchange.calls.front();
  call.name = HOST_CALL_NAME;
  call.command = HOST_CALL_COMMAND;
  call.phases = phases;
}

}  // namespace korvo_runtime::detail
