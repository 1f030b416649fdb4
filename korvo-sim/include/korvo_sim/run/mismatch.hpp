#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_sim/run/layout_conflicts.hpp"

namespace korvo_sim {

// The first wrong byte a run found, mapped back to where it came from.
struct Mismatch {
  enum class Kind : std::uint8_t {
    Input,      // a host input byte is not in its tile after the input stage
    Output,     // a host output byte that came back differs from its tile
    TileWrite,  // a request wrote tile memory outside every host input slice and command word
    AreaWrite,  // a tile-to-host packet wrote the area outside every host output slice
  };

  Kind kind = Kind::Input;
  std::optional<SliceRef> slice{};          // the region slice of the byte
  std::uint64_t byte_offset = 0;            // in the binding's tensor
  std::optional<std::size_t> host_slice{};  // index in the call's inputs or outputs
  std::uint64_t host_offset = 0;  // where the byte lies in the area, or, in no host slice,
                                  // where its binding's placement puts it
  std::uint32_t tile = 0;
  std::uint64_t tile_address = 0;
  std::optional<std::size_t> transfer{};     // in the stage's transfers
  std::optional<std::size_t> chunk{};        // in the transfer's plan
  std::optional<std::size_t> instruction{};  // the send that carried the byte's packet
  std::vector<std::byte> expected{};         // from the first wrong byte on, up to 16 bytes
  std::vector<std::byte> found{};

  friend bool operator==(const Mismatch&, const Mismatch&) = default;
};

// A few lines: what is wrong and where, then the expected and the found bytes in hex.
[[nodiscard]] std::string mismatch_text(const korvo_runtime::ExecutableGraph& graph,
                                        const Mismatch& mismatch);

}  // namespace korvo_sim
