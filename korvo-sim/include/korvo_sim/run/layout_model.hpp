#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/run/host_tensors.hpp"
#include "korvo_sim/run/run_error.hpp"
#include "korvo_sim/run/run_layout.hpp"

namespace korvo_sim {

// The exchange model for a runtime that runs layout after layout: each run gives exactly what
// run_host_layout gives for the same arguments, but the model keeps its host exchange area and
// its tile memory from one run to the next, and `run` reuses the memory of the result it is
// handed. After each run the model zeroes the part of the area the run used and forgets the
// tile memory it wrote, so that the next run starts as a fresh one would; a run that failed or
// found a mismatch leaves nothing behind either. Steady runs of layouts of one size then write
// to pages written before, instead of taking new ones.
class LayoutModel {
 public:
  // Runs `layout` of `graph` as run_host_layout does and writes its result into `run`, whose
  // vectors (the outputs, the programs and the log) are reused. On error `run` is left empty.
  [[nodiscard]] std::expected<void, RunError> run(const korvo_runtime::ExecutableGraph& graph,
                                                  const korvo_runtime::HostLayout& layout,
                                                  std::span<const HostTensor> inputs,
                                                  std::span<const HostTensor> outputs,
                                                  LayoutRun& run, const RunOptions& options = {});

 private:
  [[nodiscard]] std::expected<void, RunError> run_stages(
      const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
      std::span<const HostTensor> inputs, std::span<const HostTensor> outputs, LayoutRun& run,
      const RunOptions& options);
  [[nodiscard]] std::span<std::byte> area(std::size_t bytes);

  std::unique_ptr<std::byte[]> area_;  // zero but while a run uses it
  std::size_t area_capacity_ = 0;
  std::size_t area_used_ = 0;
  ExchangeModel model_{std::span<std::byte>{}};
  std::vector<HostTensor> outputs_;  // the tensors of the last result handed in
};

}  // namespace korvo_sim
