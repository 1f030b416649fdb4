#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/staging/host_staging.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "run/tile_places.hpp"
#include "run/verify.hpp"

namespace korvo_sim::detail {

// Collects the host outputs while the output stage runs: after each program, the host slices
// whose area bytes this run's packets have all written are copied out and handed to the proof
// while they are still in the caches. What a later packet could change is not trusted: a
// host-to-tile packet after the first slice was collected (the command read that opens the
// stage comes before), or a tile-to-host packet into a slice already collected, makes the run
// collect every slice again at the end, into a new proof.
class StreamedOutputs {
 public:
  StreamedOutputs(const ExchangeModel& model, const korvo_runtime::HostOutputCollector& collector,
                  const std::function<void(const korvo_runtime::CollectedPiece&)>& collected)
      : model_(model), collector_(collector), collected_(collected) {
    scanned_ = model.log().packets.size();
  }

  // After each program of the output stage.
  void after_program();
  // Whether what was collected so far still stands; slices from `next()` on are still to be
  // collected.
  [[nodiscard]] bool stands() const { return !broken_; }
  [[nodiscard]] std::size_t next() const { return next_; }

 private:
  [[nodiscard]] bool written(std::uint64_t start, std::uint64_t end) const;

  const ExchangeModel& model_;
  const korvo_runtime::HostOutputCollector& collector_;
  const std::function<void(const korvo_runtime::CollectedPiece&)>& collected_;
  std::size_t scanned_ = 0;      // packets looked at
  std::size_t new_writes_ = 0;   // the first area write range the last program may have changed
  std::size_t next_ = 0;         // the first slice not collected
  ByteRanges taken_;             // the area ranges collected, in order and apart
  bool broken_ = false;
};

}  // namespace korvo_sim::detail
