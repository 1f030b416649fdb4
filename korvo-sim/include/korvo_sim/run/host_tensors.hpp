#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "korvo_package/binding.hpp"

namespace korvo_sim {

// The bytes of one host-visible tensor: its flat image, as long as its binding's size.
using HostTensor = std::vector<std::byte>;

// One tensor of zeros per binding, each its binding's size (0 for a size past 32 bits, which no
// host exchange area holds).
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
