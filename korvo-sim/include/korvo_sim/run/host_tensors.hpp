#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_package/binding.hpp"
#include "korvo_runtime/staging/host_exchange_area.hpp"
#include "korvo_sim/run/run_error.hpp"

namespace korvo_sim {

// The bytes of one host-visible tensor: its flat image, as long as its binding's size.
using HostTensor = std::vector<std::byte>;

// The most bytes the tensors of one direction hold together: each lies in the host exchange area
// where its binding is placed, and the area ends where host offsets do.
inline constexpr std::uint64_t MAX_HOST_TENSOR_BYTES =
    std::uint64_t{korvo_runtime::MAX_HOST_AREA_PAGES} * korvo_exchange::HOST_PAGE_BYTES;

// Refuses bindings whose tensors together would pass MAX_HOST_TENSOR_BYTES, before any is
// drawn; `what` names their direction ("input"). A Tensors error.
[[nodiscard]] std::expected<void, RunError> check_tensor_bytes(
    std::span<const korvo_package::Binding> bindings, std::string_view what);

// One tensor of zeros per binding, each its binding's size (0 for a size past
// MAX_HOST_TENSOR_BYTES, which no host exchange area holds).
[[nodiscard]] std::vector<HostTensor> zero_tensors(
    std::span<const korvo_package::Binding> bindings);

// The same into `tensors`, whose tensors keep their memory where they have room.
void zero_tensors(std::span<const korvo_package::Binding> bindings,
                  std::vector<HostTensor>& tensors);

// The same, filled with bytes drawn from `seed`. The same seed gives the same bytes.
[[nodiscard]] std::vector<HostTensor> seeded_tensors(
    std::span<const korvo_package::Binding> bindings, std::uint64_t seed);

// A command word drawn from `seed`, never 0. The same seed gives the same word.
[[nodiscard]] std::uint32_t seeded_command_word(std::uint64_t seed);

}  // namespace korvo_sim
