/*
 * Carries out one host transfer on the exchange model, from splitting it into program parts to
 * running each part's program. A part is first placed, which assembles its program around a packet
 * address drawn from the packet areas, then recorded in `programs`, then run on the model. The
 * first part that fails ends the transfer, while earlier parts keep their records and what they
 * did to the model. Failures are built by program_failure, so their messages begin with the same
 * account of stage, transfer, role and tile.
 */
#include "run/transfer_runner.hpp"

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "korvo_exchange/hex_text.hpp"
#include "korvo_runtime/programs/host_names.hpp"
#include "korvo_runtime/programs/host_packet_areas.hpp"
#include "korvo_runtime/programs/host_program_explanation.hpp"

namespace korvo_sim::detail {
namespace {

using korvo_runtime::HostDirection;
using korvo_runtime::HostProgramRole;
using korvo_runtime::HostTransfer;

// A role without a name still gives readable text, so building an error message cannot itself fail
// here.
std::string role_text(HostProgramRole role) {
  return std::string(korvo_runtime::host_program_role_name(role).value_or("unknown role"));
}

}  // namespace

std::string direction_text(HostDirection direction) {
  return std::string(korvo_runtime::host_direction_name(direction).value_or("unknown direction"));
}

std::string transfer_text(const HostTransfer& transfer, CallStage stage, std::size_t index) {
  return std::string(korvo_runtime::device_stage_name(stage)) + " transfer " +
         std::to_string(index) + " (" + direction_text(transfer.direction) + ", tile " +
         std::to_string(transfer.physical_tile) + ", tile address " +
         korvo_exchange::hex_text(transfer.tile_address) + ", host offset " +
         std::to_string(transfer.host_offset) + ", " + std::to_string(transfer.bytes) + " bytes)";
}

RunError program_failure(RunError::Kind kind, const HostTransfer& transfer, CallStage stage,
                         std::size_t index, const korvo_runtime::HostProgramPart& part,
                         std::string what) {
  // The message can name two tiles: the transfer's own and the one the part runs on, which differ
  // for the Coordinator of a split transfer. `.tile` holds the part's tile, and `.transfer` counts
  // within the stage, so it needs the stage to be unique.
  return RunError{.kind = kind,
                  .message = transfer_text(transfer, stage, index) + ", " + role_text(part.role) +
                             " program on tile " + std::to_string(part.tile) + ": " +
                             std::move(what),
                  .transfer = index,
                  .tile = part.tile};
}

RunError model_failure(const HostTransfer& transfer, CallStage stage, std::size_t index,
                       const korvo_runtime::HostProgramPart& part, const ModelError& error) {
  RunError failure = program_failure(RunError::Kind::Model, transfer, stage, index, part,
                                     error.message());
  // The message already holds the error's text; the error itself is kept too, so a caller need not
  // parse it.
  failure.model = error;
  return failure;
}

std::expected<void, RunError> run_transfer(ExchangeModel& model, const PacketAreas& areas,
                                           const HostTransfer& transfer, CallStage stage,
                                           std::size_t index, const RunOptions& options,
                                           std::vector<ProgramRun>& programs) {
  // Looked up once for the transfer's tile and used for each part, even one that runs on another
  // tile.
  const std::uint32_t zero_read = areas.zero_read_address(transfer.physical_tile);
  // The address last given, at which a refused program was assembled.
  std::optional<std::uint32_t> given;
  const korvo_runtime::HostPacketAddresses addresses =
      [&](const korvo_runtime::HostPacketRequest& request) {
        // Asks by the part's tile, not the transfer's, since the packet lies where the program
        // runs.
        given = areas.packet_address(request.part.tile, request.bytes);
        return given;
      };
  const auto parts = korvo_runtime::host_program_parts(transfer, options.split);
  for (const korvo_runtime::HostProgramPart& part : parts.list()) {
    const auto failed = [&](RunError::Kind kind, std::string what) {
      return program_failure(kind, transfer, stage, index, part, std::move(what));
    };
    auto placed = korvo_runtime::place_host_program(transfer, part, zero_read, addresses);
    // This refusal must be handled first: the branch below dereferences `error`, relying on it
    // being set whenever `packet_bytes` is not.
    if (!placed && placed.error().packet_bytes) {
      const std::uint64_t bytes = *placed.error().packet_bytes;
      RunError error =
          failed(RunError::Kind::NoRoom, "no room for a packet area of " + std::to_string(bytes) +
                                             " bytes on tile " + std::to_string(part.tile));
      error.packet_bytes = bytes;
      return std::unexpected(std::move(error));
    }
    if (!placed) {
      RunError error = failed(RunError::Kind::Program, placed.error().error->message());
      error.runtime = placed.error().error;
      // The default address stands in when placing failed before an address was given. Without an
      // explanation the error is still returned, just with no notes.
      if (const auto explanation = korvo_runtime::explain_host_program(
              transfer, part.role, given.value_or(korvo_runtime::DEFAULT_PACKET_ADDRESS),
              transfer.tile_address, zero_read)) {
        error.notes = explanation->notes();
      }
      return std::unexpected(std::move(error));
    }
    // Recorded before the run, so a program that fails midway has its entry. The checks in
    // verify.cpp look a packet's program up by its run number in this list, so entries must stay
    // in run order.
    programs.push_back(ProgramRun{.stage = stage,
                                  .transfer = index,
                                  .role = part.role,
                                  .tile = part.tile,
                                  .packet_address = placed->packet_address});
    if (const auto ran = model.run_program(part.tile, placed->program, placed->packet_address);
        !ran) {
      return std::unexpected(model_failure(transfer, stage, index, part, ran.error()));
    }
  }
  return {};
}

}  // namespace korvo_sim::detail
