#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "run/tile_places.hpp"

namespace korvo_sim::detail {

// The host exchange area of a model that runs layout after layout, kept from one run to the
// next. Each run finds it as a fresh area would be wherever the run reads it before writing
// it: the bytes an earlier run left there are zeroed there and then (the bytes a request reads,
// and the host output slices no packet of this run wrote), rather than the whole area after
// every run. Steady runs of layouts of one size then write to pages written before, instead of
// taking new ones.
class ReusedArea {
 public:
  // The area of a run: `bytes` bytes, taken anew only when the area kept is too small.
  [[nodiscard]] std::span<std::byte> take(std::size_t bytes);
  // After staging wrote the layout's input slices and the command word at `command_word`:
  // those bytes are this run's, no longer left over.
  void take_staged(const korvo_runtime::HostLayout& layout,
                   std::optional<std::size_t> command_word);
  // Has `model`, restarted on the area, zero what an earlier run left before a request reads
  // it.
  void watch(ExchangeModel& model);
  // Before collecting: zeroes what earlier runs left that this run's packets did not write.
  void zero_unwritten(const ExchangeModel& model);
  // After the run, whatever its end: what it wrote stays until a later run would read it.
  void settle(const ExchangeModel& model);

 private:
  void take_written(const ExchangeModel& model);
  void zero_stale(std::uint64_t start, std::uint64_t end);
  void prepare_request(const ExchangeModel& model, std::size_t host_offset, std::size_t bytes);

  // Area bytes are zero but in `stale_`, what earlier runs wrote, sorted and apart.
  std::unique_ptr<std::byte[]> area_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;  // the bytes of the running layout's area
  ByteRanges stale_;
  ByteRanges staged_;   // what this run staged
  ByteRanges written_;  // what this run's tile-to-host packets wrote
  std::optional<std::size_t> written_ranges_;  // the model's ranges `written_` was taken from
  std::size_t scanned_packets_ = 0;
  bool wrote_area_ = false;  // a tile-to-host packet of this run has written the area
};

}  // namespace korvo_sim::detail
