/*
 * Follows a run's transfers and turns a missing, misplaced or wrong command read into a
 * CommandWord error. For each stage the caller asks `before` ahead of a transfer, hands a finished
 * command read to `after`, and calls `finish` at the end. Only `after` changes state: until it has
 * accepted a stage's first command read, `before` refuses that stage's data transfers.
 */
#include "run/command_proof.hpp"

#include <optional>
#include <string>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/hex_text.hpp"
#include "korvo_runtime/programs/host_names.hpp"
#include "run/tile_places.hpp"
#include "run/transfer_runner.hpp"

namespace korvo_sim::detail {
namespace {

using korvo_exchange::hex_text;
using korvo_runtime::HostDirection;

// The rule every refusal of the proof breaks.
RunError undelivered(std::string message, std::optional<std::size_t> transfer = std::nullopt,
                     std::optional<std::uint32_t> tile = std::nullopt) {
  // The transfer and tile stay empty when a whole stage is refused, as in `finish`.
  return RunError{.kind = RunError::Kind::CommandWord,
                  .message = std::move(message),
                  .transfer = transfer,
                  .tile = tile,
                  .notes = {"each stage reads the command word into tile 0 at tile address "
                            "0x50000 before its data moves, and the input stage of a schedule "
                            "with phases reads it once more after its data"}};
}

}  // namespace

// The spans view the layout's transfers, so the layout must outlive the proof. With phases and
// only host outputs, the input stage has no first read but still a trailing one, which is then its
// only command read.
CommandProof::CommandProof(std::uint32_t word, const korvo_runtime::ExecutableGraph& graph,
                           const korvo_runtime::HostLayout& layout)
    : word_(word),
      inputs_{.transfers = layout.inputs,
              .first = !graph.host_inputs.empty(),
              .trailing = !graph.schedule.phases.empty() &&
                          !(graph.host_inputs.empty() && graph.host_outputs.empty())},
      outputs_{.transfers = layout.outputs, .first = !graph.host_outputs.empty()} {}

// With both flags set and five transfers, the command reads stand at 0 and 4. With a single
// transfer, index 0 counts as the first read and `finish` reports the last as missing. The stage
// must not be empty, or `size() - 1` wraps.
bool CommandProof::reads_there(const StageReads& reads, std::size_t index) const {
  const std::size_t last = reads.transfers.size() - 1;
  return (reads.first && index == 0) ||
         (reads.trailing && index == last && (!reads.first || last != 0));
}

std::expected<void, RunError> CommandProof::before(CallStage stage, std::size_t index) const {
  const StageReads& reads = of(stage);
  const korvo_runtime::HostTransfer& transfer = reads.transfers[index];
  const auto refused = [&](std::string why) {
    return std::unexpected(undelivered(transfer_text(transfer, stage, index) + ": " + std::move(why),
                                       index, transfer.physical_tile));
  };
  const bool command_read = transfer.direction == HostDirection::CommandRead;
  if (command_read && !reads_there(reads, index)) {
    return refused("a command read where the " + std::string(korvo_runtime::device_stage_name(stage)) +
                   " stage reads none; it reads the command word " + hex_text(word_) + " first" +
                   (stage == CallStage::Input ? ", and last when the schedule has phases" : ""));
  }
  // Tested ahead of the position, so a data transfer at index 0 is refused for the undelivered
  // word, and the test below is left with the trailing position of the input stage.
  if (!command_read && !reads.delivered) {
    return refused("runs before a command read of the " + std::string(korvo_runtime::device_stage_name(stage)) +
                   " stage delivered the command word " + hex_text(word_) + " to tile 0");
  }
  if (!command_read && reads_there(reads, index)) {
    return refused("a data transfer where the input stage reads the command word " +
                   hex_text(word_) + " once more, as the schedule has phases");
  }
  return {};
}

// The caller takes `forwarded_before` from the log's length just before the read. The first read
// accepted in a stage sets `delivered`, a later one `trailed`.
std::expected<void, RunError> CommandProof::after(const ExchangeModel& model,
                                                  std::size_t forwarded_before, CallStage stage,
                                                  std::size_t index) {
  StageReads& reads = stage == CallStage::Input ? inputs_ : outputs_;
  const korvo_runtime::HostTransfer& transfer = reads.transfers[index];
  const auto& words = model.log().command_words;
  const std::string wanted = "the command word " + hex_text(word_) + " to tile " +
                             std::to_string(COMMAND_WORD_TILE) + " at tile address " +
                             hex_text(korvo_exchange::HOST_EXCHANGE_WINDOW_BASE);
  std::string found;
  // The count comes first: it ensures that `back()` exists and is this read's own word. With one
  // word logged before, there must now be two.
  if (words.size() != forwarded_before + 1) {
    found = "forwarded " + std::to_string(words.size() - forwarded_before) + " words";
  } else if (const ForwardedCommandWord& sent = words.back();
             sent.value != word_ || sent.site.tile != COMMAND_WORD_TILE ||
             sent.address != korvo_exchange::HOST_EXCHANGE_WINDOW_BASE) {
    found = "delivered " + hex_text(sent.value) + " to tile " + std::to_string(sent.site.tile) +
            " at tile address " + hex_text(sent.address);
  }
  // Returning here leaves the flags as they were, so a refused read does not open the stage to
  // data transfers.
  if (!found.empty()) {
    return std::unexpected(undelivered(
        transfer_text(transfer, stage, index) + ": the command read " + found + ", not " + wanted,
        index, transfer.physical_tile));
  }
  (reads.delivered ? reads.trailed : reads.delivered) = true;
  return {};
}

// A stage without a first read records its trailing read in `delivered`, not `trailed`, so the
// second test picks the flag by `first`. A stage that needs no command read passes.
std::expected<void, RunError> CommandProof::finish(CallStage stage) const {
  const StageReads& reads = of(stage);
  std::string missing;
  if (reads.first && !reads.delivered) {
    missing = "no command read first";
  } else if (reads.trailing && !(reads.first ? reads.trailed : reads.delivered)) {
    missing = "no command read last, where a schedule with phases reads the command word once "
              "more after the inputs";
  }
  if (missing.empty()) {
    return {};
  }
  return std::unexpected(undelivered(std::string("the ") + std::string(korvo_runtime::device_stage_name(stage)) + " stage has " +
                                     missing + ", to deliver the command word " + hex_text(word_) +
                                     " to tile 0"));
}

}  // namespace korvo_sim::detail
