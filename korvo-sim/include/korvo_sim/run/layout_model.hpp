#pragma once

#include <cstddef>
#include <expected>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/run/host_tensors.hpp"
#include "korvo_sim/run/run_error.hpp"
#include "korvo_sim/run/run_layout.hpp"

namespace korvo_sim {

// The exchange model for a runtime that runs layout after layout: each run gives exactly what
// run_host_layout gives for the same arguments, but the model keeps its host exchange area and
// its tile memory from one run to the next, and `run` reuses the memory of the result it is
// handed. Each run starts as a fresh one would, whatever the run before it did (verified,
// found a mismatch or failed): the tile memory that run wrote is forgotten, and the area bytes
// it wrote read as zero wherever this run reads them before writing them (a request's bytes,
// and the host output slices that no packet of this run wrote), for the model zeroes those
// there and then rather than the whole area after every run. Steady runs of layouts of one
// size then write to pages written before, instead of taking new ones.
class LayoutModel {
 public:
  // Runs `layout` of `graph` as run_host_layout does and writes its result into `run`, whose
  // vectors (the outputs, the programs and the log) are reused. On error `run` is left empty.
  [[nodiscard]] std::expected<void, RunError> run(const korvo_runtime::ExecutableGraph& graph,
                                                  const korvo_runtime::HostLayout& layout,
                                                  std::span<const HostTensor> inputs,
                                                  std::span<const HostTensor> outputs,
                                                  LayoutRun& run, const RunOptions& options = {});
  // The same for the layout of `prepared`, made for `graph`, staged and collected through it.
  [[nodiscard]] std::expected<void, RunError> run(
      const korvo_runtime::ExecutableGraph& graph,
      const korvo_runtime::PreparedHostExchange& prepared, std::span<const HostTensor> inputs,
      std::span<const HostTensor> outputs, LayoutRun& run, const RunOptions& options = {});

 private:
  [[nodiscard]] std::expected<void, RunError> run_layout(
      const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
      const korvo_runtime::PreparedHostExchange* prepared, std::span<const HostTensor> inputs,
      std::span<const HostTensor> outputs, LayoutRun& run, const RunOptions& options);
  [[nodiscard]] std::expected<void, RunError> run_stages(
      const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
      const korvo_runtime::PreparedHostExchange* prepared, std::span<const HostTensor> inputs, std::span<const HostTensor> outputs, LayoutRun& run,
      const RunOptions& options);
  using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

  [[nodiscard]] std::span<std::byte> area(std::size_t bytes);
  void take_staged(const korvo_runtime::HostLayout& layout,
                   std::optional<std::size_t> command_word);
  void take_written();
  void zero_stale(std::uint64_t start, std::uint64_t end);
  void zero_stale_unwritten();
  void prepare_request(std::size_t host_offset, std::size_t bytes);
  void settle_area();

  // Area bytes are zero but in `stale_`, what earlier runs wrote, sorted and apart. A run
  // zeroes of them only what it would read before writing: the bytes a request reads, and
  // before collecting, those its packets did not write.
  std::unique_ptr<std::byte[]> area_;
  std::size_t area_capacity_ = 0;
  std::size_t area_used_ = 0;  // the bytes of the running layout's area
  Ranges stale_;
  Ranges staged_;   // what this run staged
  Ranges written_;  // what this run's tile-to-host packets wrote
  std::optional<std::size_t> written_ranges_;  // the model's ranges `written_` was taken from
  std::size_t scanned_packets_ = 0;
  bool wrote_area_ = false;  // a tile-to-host packet of this run has written the area
  ExchangeModel model_{std::span<std::byte>{}};
  std::vector<HostTensor> outputs_;  // the tensors of the last result handed in
  std::vector<std::span<std::byte>> output_spans_;  // the same, as the collector takes them
};

}  // namespace korvo_sim
