#include "layout/host_phase_count.hpp"

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"

namespace korvo_runtime::detail {

std::expected<std::uint32_t, RuntimeError> host_phase_count(std::uint64_t input_transfers,
                                                            std::uint64_t output_transfers) {
  const auto with_inputs = korvo_exchange::checked_add(std::uint64_t{1}, input_transfers);
  if (!with_inputs) {
    return std::unexpected(RuntimeError::fixed(HOST_PHASE_COUNT_OVERFLOW));
  }
  const auto phases = korvo_exchange::checked_add(*with_inputs, output_transfers);
  if (!phases) {
    return std::unexpected(RuntimeError::fixed(HOST_PHASE_COUNT_OVERFLOW));
  }
  return narrow<std::uint32_t>(*phases);
}

}  // namespace korvo_runtime::detail
