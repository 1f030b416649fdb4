#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "korvo_runtime/programs/host_program.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "korvo_sim/model/exchange_log.hpp"
#include "korvo_sim/run/host_tensors.hpp"
#include "korvo_sim/run/layout_conflicts.hpp"
#include "korvo_sim/run/mismatch.hpp"
#include "korvo_sim/run/run_error.hpp"

namespace korvo_sim {

// The command word of a run that is given none: not 0, which a page never written holds.
inline constexpr std::uint32_t DEFAULT_COMMAND_WORD = 0x5EED0C0D;

struct RunOptions {
  // Runs each transfer as its Coordinator program on a neighbouring tile (the tile whose number
  // differs in bit 0) and its Source program on the transfer's tile, instead of the Complete
  // program on the transfer's tile.
  bool split = false;
  // The word the run writes into the command page, which every command read must deliver
  // (seeded_command_word gives one per seed). A runtime's call writes its `command`; a word
  // of 0, though, cannot be told from a page never written.
  std::uint32_t command_word = DEFAULT_COMMAND_WORD;
};

// One program the run handed to the model; the model's sites count these runs.
struct ProgramRun {
  CallStage stage = CallStage::Input;
  std::size_t transfer = 0;
  korvo_runtime::HostProgramRole role = korvo_runtime::HostProgramRole::Complete;
  std::uint32_t tile = 0;
  std::uint32_t packet_address = 0;

  friend bool operator==(const ProgramRun&, const ProgramRun&) = default;
};

struct LayoutRun {
  std::vector<LayoutConflict> conflicts{};
  std::optional<Mismatch> mismatch{};  // the first wrong byte
  std::uint64_t input_bytes = 0;       // host input bytes that region slices cover
  std::uint64_t output_bytes = 0;      // the same for host outputs
  std::uint64_t area_bytes = 0;        // the host exchange area
  std::uint64_t tile_bytes = 0;        // tile memory the run touched
  std::vector<HostTensor> outputs{};   // the host outputs as they came back
  std::vector<ProgramRun> programs{};
  ExchangeLog log{};

  // No conflict and every byte where it belongs.
  [[nodiscard]] bool verified() const { return conflicts.empty() && !mismatch; }

  friend bool operator==(const LayoutRun&, const LayoutRun&) = default;
};

// Runs `layout` of `graph` in the exchange model and checks every byte. First the layout is
// checked with check_host_layout (a finding is a Layout error). Then the run writes
// `options.command_word` and stages `inputs` into the host exchange area, attaches the pages in
// the layout's attach order, runs the program of every input transfer in order, checks that
// each host input lies at its region slices, places `outputs` at the host outputs' region
// slices, runs the program of every output transfer, and checks that each output that came
// back equals its slices and that no packet wrote outside the slices. Each stage's first
// command read, and the input stage's last when the schedule has phases, must deliver the
// command word to tile 0 at tile address 0x50000 before any data transfer of the stage runs;
// any other command read, one that delivers other bytes or elsewhere, or a stage without its
// command read is a CommandWord error. Each program's packet area lies where no region slice
// or command word is. `layout` may be any layout, not only one that `build_host_layout` made.
// The run proves where the bytes go, not when: the model has no timing and no synchronisation.
[[nodiscard]] std::expected<LayoutRun, RunError> run_host_layout(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
    std::span<const HostTensor> inputs, std::span<const HostTensor> outputs,
    const RunOptions& options = {});

// The same for the layout of `prepared`, made for `graph` by prepare_host_exchange, whose
// placement and copies stage the inputs and collect the outputs; the result is the one
// run_host_layout gives for its layout. It runs as one call of a HostExchangeSession on a
// ModelDevice, the device telling the checks where the call stands; where the session refuses
// for a reason of its own (a program it cannot assemble, which it meets before the run, or its
// staging), the layout runs transfer by transfer, so that the failure is the one the run meets
// first.
[[nodiscard]] std::expected<LayoutRun, RunError> run_host_layout(
    const korvo_runtime::ExecutableGraph& graph,
    const korvo_runtime::PreparedHostExchange& prepared, std::span<const HostTensor> inputs,
    std::span<const HostTensor> outputs, const RunOptions& options = {});

}  // namespace korvo_sim
