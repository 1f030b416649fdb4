#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvo_exchange/encoding/instructions.hpp"
#include "korvo_exchange/programs/tile_program.hpp"
#include "korvo_runtime/programs/detail/tile_ranges.hpp"
#include "korvo_runtime/programs/host_program.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime {

// The tile memory a program's sends can reach: word addresses up to the largest base word.
inline constexpr std::uint64_t HOST_PROGRAM_REACH_BYTES =
    (std::uint64_t{korvo_exchange::MAX_SEND_BASE_WORD} + 1) * 4;

// Where the programs of a layout may keep their packet areas: tile memory that no region slice
// of either stage covers, nor the command word of a command read.
class HostPacketAreas {
 public:
  HostPacketAreas(const ExecutableGraph& graph, const HostLayout& layout);

  // The lowest address on the 8-byte grid of packet pairs where `bytes` bytes fit on `tile`
  // below the reach of a program's sends, or nothing when the tile has no room.
  [[nodiscard]] std::optional<std::uint32_t> packet_address(std::uint32_t tile,
                                                            std::uint64_t bytes) const;
  // A 32-byte place of the host exchange window for the zero-byte read to name, free of region
  // slices where the tile has one; the window's first place otherwise, since the read writes
  // nothing.
  [[nodiscard]] std::uint32_t zero_read_address(std::uint32_t tile) const;

 private:
  // Per tile, the taken ranges [start, end), sorted and merged.
  detail::TileRanges taken_;

  [[nodiscard]] std::optional<std::uint64_t> first_fit(std::uint32_t tile, std::uint64_t from,
                                                       std::uint64_t limit, std::uint64_t bytes,
                                                       std::uint64_t alignment) const;
};

// One program of a transfer and the tile it runs on.
struct HostProgramPart {
  HostProgramRole role = HostProgramRole::Complete;
  std::uint32_t tile = 0;

  friend bool operator==(const HostProgramPart&, const HostProgramPart&) = default;
};

// The programs that carry out `transfer`, in the order they run: its Complete program on its
// tile, or `split`, the Coordinator on the neighbouring tile (the tile number with its lowest
// bit flipped) and then the Source on its own. A command read has only its Complete program.
struct HostProgramParts {
  std::array<HostProgramPart, 2> parts{};
  std::size_t count = 0;

  [[nodiscard]] std::span<const HostProgramPart> list() const& { return {parts.data(), count}; }
  // The parts live in the record: a list of a temporary one would outlive them.
  std::span<const HostProgramPart> list() const&& = delete;
};
[[nodiscard]] HostProgramParts host_program_parts(const HostTransfer& transfer, bool split);

// The packet area the `role` program of `transfer` takes, from the packet layout of its kind:
// the size `place_host_program` asks a packet address for first (asking again should the
// assembled program's own size differ).
[[nodiscard]] std::uint64_t host_packet_area_bytes(const HostTransfer& transfer,
                                                   HostProgramRole role);

// Which program asks for a packet area, and of how many bytes.
struct HostPacketRequest {
  const HostTransfer& transfer;
  HostProgramPart part;
  std::uint64_t bytes = 0;
};

// Gives the packet address of a program, or nothing when there is no room for it.
using HostPacketAddresses = std::function<std::optional<std::uint32_t>(const HostPacketRequest&)>;

// A program assembled at its packet area.
struct PlacedHostProgram {
  HostProgramPart part{};
  std::uint32_t packet_address = 0;
  korvo_exchange::TileToHostProgram program{};
};

// Why a program could not be placed: no packet address for its `packet_bytes`, or the
// assembler's error.
struct HostProgramRefusal {
  std::optional<std::uint64_t> packet_bytes{};
  std::optional<RuntimeError> error{};
};

// Assembles `part` of `transfer` at the packet address `addresses` gives for the size its
// program will have (asked again when the assembled program has another size); the command
// word goes to the transfer's tile address, the zero-byte read names `zero_read_address`.
[[nodiscard]] std::expected<PlacedHostProgram, HostProgramRefusal> place_host_program(
    const HostTransfer& transfer, HostProgramPart part, std::uint32_t zero_read_address,
    const HostPacketAddresses& addresses);

}  // namespace korvo_runtime
