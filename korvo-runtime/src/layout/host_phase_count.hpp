#pragma once

#include <cstdint>
#include <expected>

#include "korvo_runtime/runtime_error.hpp"
#include "layout/layout_refusal.hpp"

namespace korvo_runtime::detail {

// The host call's phase count: one for the call, then one per transfer of either stage.
[[nodiscard]] std::expected<std::uint32_t, RuntimeError> host_phase_count(
    std::uint64_t input_transfers, std::uint64_t output_transfers);

// The same count, saying why it is refused.
[[nodiscard]] std::expected<std::uint32_t, LayoutRefusal> reasoned_host_phase_count(
    std::uint64_t input_transfers, std::uint64_t output_transfers);

}  // namespace korvo_runtime::detail
