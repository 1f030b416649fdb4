/*
 * Sizes host tensors from bindings and fills them with zeros or with bytes that depend only on a
 * seed and the sizes. The seeded fill starts from the zero fill, so both give the same shapes. The
 * size check is separate: neither fill reports a binding it cannot size.
 */
#include "korvo_sim/run/host_tensors.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "korvo_exchange/checked.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"

namespace korvo_sim {

std::expected<void, RunError> check_tensor_bytes(std::span<const korvo_package::Binding> bindings,
                                                 std::string_view what) {
  std::optional<std::uint64_t> total = 0;
  for (const korvo_package::Binding& binding : bindings) {
    const auto size = korvo_runtime::binding_size(binding);
    // One missing size or failed sum empties the total, and it stays empty for the remaining
    // bindings, so the test after the loop refuses both cases.
    total = size && total ? korvo_exchange::checked_add(*total, *size) : std::nullopt;
  }
  if (!total || *total > MAX_HOST_TENSOR_BYTES) {
    return std::unexpected(RunError{
        .kind = RunError::Kind::Tensors,
        .message = "the host " + std::string(what) + " tensors take more than " +
                   std::to_string(MAX_HOST_TENSOR_BYTES) + " bytes, all that host offsets reach"});
  }
  return {};
}

std::vector<HostTensor> zero_tensors(std::span<const korvo_package::Binding> bindings) {
  std::vector<HostTensor> tensors;
  zero_tensors(bindings, tensors);
  return tensors;
}

void zero_tensors(std::span<const korvo_package::Binding> bindings,
                  std::vector<HostTensor>& tensors) {
  tensors.resize(bindings.size());
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const auto size = korvo_runtime::binding_size(bindings[b]).value_or(0);
    // A binding with no size, or one above the limit, gets an empty tensor instead of a huge
    // allocation.
    const std::uint64_t held = size <= MAX_HOST_TENSOR_BYTES ? size : 0;
    tensors[b].assign(korvo_exchange::checked_narrow<std::size_t>(held).value_or(0), std::byte{0});
  }
}

std::vector<HostTensor> seeded_tensors(std::span<const korvo_package::Binding> bindings,
                                       std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<HostTensor> tensors = zero_tensors(bindings);
  for (HostTensor& tensor : tensors) {
    // Eight bytes per draw.
    for (std::size_t i = 0; i < tensor.size(); i += sizeof(std::uint64_t)) {
      const std::uint64_t bits = random();
      // The last draw of a tensor is cut to what is left: 12 bytes take two draws, 8 bytes and
      // then 4, and the next tensor starts on a fresh draw.
      std::memcpy(tensor.data() + i, &bits, std::min(sizeof bits, tensor.size() - i));
    }
  }
  return tensors;
}

std::uint32_t seeded_command_word(std::uint64_t seed) {
  // Another stream than those of the tensors of this seed and of its complement.
  std::mt19937_64 random(seed + 0x9E3779B97F4A7C15);
  const auto word = static_cast<std::uint32_t>(random() >> 32);
  // Zero is replaced by 1, so the result is never zero.
  return word == 0 ? 1 : word;
}

}  // namespace korvo_sim
