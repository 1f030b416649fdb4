#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "korvo_runtime/programs/host_packet_areas.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/run/packet_areas.hpp"
#include "korvo_sim/run/run_layout.hpp"

namespace korvo_sim::detail {

// Runs the programs of transfer `index` of `stage`: the Complete program on the transfer's
// tile, or split, the Coordinator on the neighbouring tile and the Source on the transfer's.
// A command read has only its Complete program. Each run is appended to `programs`.
[[nodiscard]] std::expected<void, RunError> run_transfer(
    ExchangeModel& model, const PacketAreas& areas, const korvo_runtime::HostTransfer& transfer,
    CallStage stage, std::size_t index, const RunOptions& options,
    std::vector<ProgramRun>& programs);

// The failure of a program of transfer `index` of `stage`, named by its transfer and part.
[[nodiscard]] RunError program_failure(RunError::Kind kind,
                                       const korvo_runtime::HostTransfer& transfer,
                                       CallStage stage, std::size_t index,
                                       const korvo_runtime::HostProgramPart& part,
                                       std::string what);
// The same for the model's error while the program ran.
[[nodiscard]] RunError model_failure(const korvo_runtime::HostTransfer& transfer, CallStage stage,
                                     std::size_t index,
                                     const korvo_runtime::HostProgramPart& part,
                                     const ModelError& error);

// "command-read", "to-tile" or "to-host", as the inspector names directions.
[[nodiscard]] std::string direction_text(korvo_runtime::HostDirection direction);

// e.g. "input transfer 3 (to-tile, tile 63, tile address 0x53000, host offset 64, 64 bytes)".
[[nodiscard]] std::string transfer_text(const korvo_runtime::HostTransfer& transfer,
                                        CallStage stage, std::size_t index);

}  // namespace korvo_sim::detail
