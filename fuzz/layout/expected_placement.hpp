#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "korvo_package/binding.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_fuzz {

// Where one region slice of a binding lies: in the host exchange area, and in the flat image of
// its direction.
struct PlacedSlice {
  korvo_package::RegionSlice region{};
  std::uint32_t host_offset = 0;
  std::uint64_t image_offset = 0;
};

// One direction's region slices in binding order, and the host offset past its last binding.
struct PlacedDirection {
  std::vector<PlacedSlice> slices{};
  std::uint32_t end = 64;
};

// Where the layout builder must place a graph's region slices and its command page, as the
// fuzzer works it out on its own.
struct ExpectedPlacement {
  PlacedDirection inputs{};
  PlacedDirection outputs{};
  std::uint32_t command_page = 0;
};

struct ExpectedError {
  korvo_runtime::RuntimeError::Kind kind = korvo_runtime::RuntimeError::Kind::Message;
  std::string_view message{};
};

// The placement rules of the host layout written out on their own, for a graph with host
// bindings: bindings at the next multiple of 64 from host offset 64 in each direction, the
// data pages covering both areas, the command page after them; or the error the builder must
// give, the first in this order: a binding that cannot be sized or placed (inputs before
// outputs), a command page beyond 32 bits, a command word that a command read cannot carry
// (host offsets from 0x20000000 on), then per region slice (inputs first) a tile number beyond
// 16 bits or a transfer that planning refuses.
[[nodiscard]] std::expected<ExpectedPlacement, ExpectedError> expected_placement(
    const korvo_runtime::ExecutableGraph& graph);

}  // namespace korvo_fuzz
