#pragma once

#include <cstdint>
#include <expected>

#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime::detail {

// The command page, after the data pages that hold both directions.
struct CommandPage {
  std::uint32_t index = 0;
  std::uint32_t host_offset = 0;
};

// The command page after areas that end at `input_end` and `output_end`, or its error: a page
// count past 32 bits, a host offset past 32 bits, or a command word that the command read's Short
// request header cannot reach.
[[nodiscard]] std::expected<CommandPage, RuntimeError> command_page_after(std::uint32_t input_end,
                                                                          std::uint32_t output_end);

// Writes the description of the host exchange with `command_page` into `exchange`: the pages,
// their attach order and the one call with `phases` phases, whose slices are left to the caller.
// The vectors keep their memory.
void describe_host_exchange(korvo_package::HostExchange& exchange, std::uint32_t command_page,
                            std::uint32_t phases);

}  // namespace korvo_runtime::detail
