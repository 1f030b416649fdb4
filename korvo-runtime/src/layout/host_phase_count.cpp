/*
 * Adds up a host call's phases in 64 bits and then narrows the sum to 32, so that a sum that wraps
 * and one that is only too large are refused with different reasons.
 */
#include "layout/host_phase_count.hpp"

#include "detail/narrow.hpp"
#include "layout/layout_refusal.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"

namespace korvo_runtime::detail {

std::expected<std::uint32_t, LayoutRefusal> reasoned_host_phase_count(
    std::uint64_t input_transfers, std::uint64_t output_transfers) {
  // A wrap in either addition leaves `phases` empty, so one test covers both; 3 input and 2 output
  // transfers give 1 + 3 + 2 = 6.
  const auto with_inputs = korvo_exchange::checked_add(std::uint64_t{1}, input_transfers);
  const auto phases = with_inputs ? korvo_exchange::checked_add(*with_inputs, output_transfers)
                                  : std::nullopt;
  if (!phases) {
    return std::unexpected(
        refused(RuntimeError::fixed(HOST_PHASE_COUNT_OVERFLOW),
                LayoutReason{.rule = LayoutRule::PhaseCountOverflow,
                             .a = input_transfers,
                             .b = output_transfers}));
  }
  // The sum is exact here, so the reason can carry it; 4294967295 is the largest that passes.
  const auto narrowed = narrow<std::uint32_t>(*phases);
  if (!narrowed) {
    return std::unexpected(refused(
        narrowed.error(), LayoutReason{.rule = LayoutRule::PhaseCountBeyond32Bits, .a = *phases}));
  }
  return *narrowed;
}

std::expected<std::uint32_t, RuntimeError> host_phase_count(std::uint64_t input_transfers,
                                                            std::uint64_t output_transfers) {
  return without_reason(reasoned_host_phase_count(input_transfers, output_transfers));
}

}  // namespace korvo_runtime::detail
