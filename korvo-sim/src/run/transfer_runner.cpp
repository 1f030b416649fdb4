#include "run/transfer_runner.hpp"

#include <array>
#include <span>
#include <utility>

#include "korvo_exchange/hex_text.hpp"
#include "korvo_exchange/planning/chunk_count.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_runtime/programs/host_program.hpp"
#include "korvo_runtime/programs/host_program_explanation.hpp"

namespace korvo_sim::detail {
namespace {

using korvo_runtime::HostDirection;
using korvo_runtime::HostProgramRole;
using korvo_runtime::HostTransfer;

constexpr std::uint64_t PACKET_PAIR_BYTES = 8;

// The packet area the program will have, from the packet layout of its kind: a guess that only
// saves assembling twice, since the assembled program's own size decides.
std::uint64_t expected_packet_bytes(const HostTransfer& transfer, HostProgramRole role) {
  if (transfer.direction != HostDirection::ToHost) {
    // The pair 1, 0, two unsent words and the request header; or one of the two pairs.
    return role == HostProgramRole::Complete ? 3 * PACKET_PAIR_BYTES : PACKET_PAIR_BYTES;
  }
  const std::uint64_t chunks =
      korvo_exchange::host_transfer_ends_fit(transfer.tile_address, transfer.host_offset,
                                             transfer.bytes)
          ? korvo_exchange::host_transfer_chunk_count(transfer.host_offset, transfer.bytes,
                                                      korvo_exchange::TILE_TO_HOST_LONG_MAX_BYTES)
          : 0;
  // The chunk headers and the closing header, then the xreq pair but in the source.
  return PACKET_PAIR_BYTES * (chunks + (role == HostProgramRole::Source ? 1 : 2));
}

const char* role_text(HostProgramRole role) {
  switch (role) {
    case HostProgramRole::Complete:
      return "complete";
    case HostProgramRole::Coordinator:
      return "coordinator";
    case HostProgramRole::Source:
      return "source";
  }
  return "unknown role";
}

}  // namespace

const char* direction_text(HostDirection direction) {
  switch (direction) {
    case HostDirection::CommandRead:
      return "command-read";
    case HostDirection::ToTile:
      return "to-tile";
    case HostDirection::ToHost:
      return "to-host";
  }
  return "unknown direction";
}

std::string transfer_text(const HostTransfer& transfer, HostStage stage, std::size_t index) {
  return std::string(stage == HostStage::Input ? "input" : "output") + " transfer " +
         std::to_string(index) + " (" + direction_text(transfer.direction) + ", tile " +
         std::to_string(transfer.physical_tile) + ", tile address " +
         korvo_exchange::hex_text(transfer.tile_address) + ", host offset " +
         std::to_string(transfer.host_offset) + ", " + std::to_string(transfer.bytes) + " bytes)";
}

std::expected<void, RunError> run_transfer(ExchangeModel& model, const PacketAreas& areas,
                                           const HostTransfer& transfer, HostStage stage,
                                           std::size_t index, const RunOptions& options,
                                           std::vector<ProgramRun>& programs) {
  struct Part {
    HostProgramRole role;
    std::uint32_t tile;
  };
  const std::uint32_t tile = transfer.physical_tile;
  // Any other tile serves as the coordinator; the neighbour keeps it near.
  const std::uint32_t neighbour = tile ^ 1u;
  const bool split = options.split && transfer.direction != HostDirection::CommandRead;
  const std::array<Part, 2> split_parts{
      {{HostProgramRole::Coordinator, neighbour}, {HostProgramRole::Source, tile}}};
  const std::array<Part, 1> whole{{{HostProgramRole::Complete, tile}}};
  const std::span<const Part> parts = split ? std::span<const Part>(split_parts) : whole;
  const std::uint32_t zero_read = areas.zero_read_address(tile);
  for (const Part& part : parts) {
    const auto failed = [&](RunError::Kind kind, std::string what) {
      return RunError{.kind = kind,
                      .message = transfer_text(transfer, stage, index) + ", " +
                                 role_text(part.role) + " program on tile " +
                                 std::to_string(part.tile) + ": " + std::move(what),
                      .transfer = index,
                      .tile = part.tile};
    };
    const auto assemble = [&](std::uint32_t packet_address) {
      return korvo_runtime::assemble_host_program(transfer, part.role, packet_address,
                                                  transfer.tile_address, zero_read);
    };
    const auto no_room = [&](std::uint64_t bytes) {
      RunError error =
          failed(RunError::Kind::NoRoom, "no room for a packet area of " + std::to_string(bytes) +
                                             " bytes on tile " + std::to_string(part.tile));
      error.packet_bytes = bytes;
      return error;
    };
    const std::uint64_t guess = expected_packet_bytes(transfer, part.role);
    auto packet_address = areas.packet_address(part.tile, guess);
    if (!packet_address) {
      return std::unexpected(no_room(guess));
    }
    auto program = assemble(*packet_address);
    if (program && program->packet_words.size() * 4 != guess) {
      const std::uint64_t bytes = program->packet_words.size() * 4;
      packet_address = areas.packet_address(part.tile, bytes);
      if (!packet_address) {
        return std::unexpected(no_room(bytes));
      }
      program = assemble(*packet_address);
    }
    if (!program) {
      RunError error = failed(RunError::Kind::Program, program.error().message());
      error.runtime = program.error();
      if (const auto explanation = korvo_runtime::explain_host_program(
              transfer, part.role, *packet_address, transfer.tile_address, zero_read)) {
        error.notes = explanation->notes();
      }
      return std::unexpected(std::move(error));
    }
    programs.push_back(ProgramRun{.stage = stage,
                                  .transfer = index,
                                  .role = part.role,
                                  .tile = part.tile,
                                  .packet_address = *packet_address});
    if (const auto ran = model.run_program(part.tile, *program, *packet_address); !ran) {
      RunError error = failed(RunError::Kind::Model, ran.error().message());
      error.model = ran.error();
      return std::unexpected(std::move(error));
    }
  }
  return {};
}

}  // namespace korvo_sim::detail
