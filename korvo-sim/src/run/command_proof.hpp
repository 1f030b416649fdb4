#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/run/layout_conflicts.hpp"
#include "korvo_sim/run/run_error.hpp"

namespace korvo_sim::detail {

// Proves that the command word reaches the tiles where the protocol puts it: a stage with host
// bindings reads it first, and the input stage of a schedule with phases once more last; each
// of these command reads must forward exactly the run's word from tile 0 at tile address
// 0x50000, where the request put it, before the stage's next transfer runs. No other transfer
// of a stage is a command read, and no data transfer runs before its stage's word arrived.
class CommandProof {
 public:
  CommandProof(std::uint32_t word, const korvo_runtime::ExecutableGraph& graph,
               const korvo_runtime::HostLayout& layout);

  // Before transfer `index` of `stage` runs.
  [[nodiscard]] std::expected<void, RunError> before(CallStage stage, std::size_t index) const;
  // After command read `index` of `stage` ran on `tile`; the model has forwarded
  // `forwarded_before` command words before it.
  [[nodiscard]] std::expected<void, RunError> after(const ExchangeModel& model,
                                                    std::size_t forwarded_before,
                                                    CallStage stage, std::size_t index);
  // After the last transfer of `stage` ran.
  [[nodiscard]] std::expected<void, RunError> finish(CallStage stage) const;

 private:
  struct StageReads {
    std::span<const korvo_runtime::HostTransfer> transfers;
    bool first = false;     // a command read comes first
    bool trailing = false;  // and one more last
    bool delivered = false;  // the first has delivered the word
    bool trailed = false;    // the last has
  };
  [[nodiscard]] const StageReads& of(CallStage stage) const {
    return stage == CallStage::Input ? inputs_ : outputs_;
  }
  // Whether transfer `index` of the stage is one of its command reads.
  [[nodiscard]] bool reads_there(const StageReads& reads, std::size_t index) const;

  std::uint32_t word_;
  StageReads inputs_;
  StageReads outputs_;
};

}  // namespace korvo_sim::detail
