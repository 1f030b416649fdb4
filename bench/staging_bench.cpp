#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench_case.hpp"
#include "bench_registry.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "korvo_runtime/staging/host_exchange_area.hpp"
#include "korvo_runtime/staging/host_staging.hpp"

namespace korvo_bench {
namespace {

using korvo_runtime::RuntimeError;

constexpr std::uint32_t SLICE_BYTES = 4096;
constexpr std::uint64_t BINDING_BYTES = std::uint64_t{4} << 20;
constexpr std::uint32_t DEVICE_TILES = 1472;
// At least 0.8 times memcpy's throughput.
constexpr double STAGING_TARGET = 1.25;

// Bindings of 4096-byte region slices, each used as host input and as host output. Every binding
// starts 64 bytes past a page boundary, so each region slice is two host slices of 4032 and 64
// bytes. The tensors, the area and the layout are made on first use, outside any measurement.
class StagingFixture {
 public:
  StagingFixture(std::uint64_t bytes, bool collects) : bytes_(bytes), collects_(collects) {}

  // Stages every input and, unless the fixture only stages, collects every output; the bytes
  // moved.
  std::expected<std::size_t, RuntimeError> stage_and_collect() {
    if (const auto ready = set_up(); !ready) {
      return std::unexpected(ready.error());
    }
    const auto staged =
        korvo_runtime::stage_host_inputs(*placement_, *layout_, input_spans_, area_->bytes());
    if (!staged) {
      return std::unexpected(staged.error());
    }
    if (!collects_) {
      benchmark::ClobberMemory();
      return bytes_;
    }
    const auto collected = korvo_runtime::collect_host_outputs(
        *placement_, *layout_, std::as_const(*area_).bytes(), output_spans_);
    if (!collected) {
      return std::unexpected(collected.error());
    }
    benchmark::ClobberMemory();
    return 2 * bytes_;
  }

  // The same bytes with one memcpy per tensor each way, at the binding's place in the area.
  // Runs only once stage_and_collect succeeded, so the fixture is set up.
  void copy_whole_tensors() {
    const std::span<std::byte> area = area_->bytes();
    for (std::size_t k = 0; k < inputs_.size(); ++k) {
      std::memcpy(area.data() + placement_->inputs.bindings[k].host_offset, inputs_[k].data(),
                  inputs_[k].size());
    }
    for (std::size_t k = 0; collects_ && k < outputs_.size(); ++k) {
      std::memcpy(outputs_[k].data(), area.data() + placement_->outputs.bindings[k].host_offset,
                  outputs_[k].size());
    }
    benchmark::ClobberMemory();
  }

  std::size_t host_slices() const {
    const korvo_package::HostCall& call = layout_->protocol.calls.front();
    return call.inputs.size() + (collects_ ? call.outputs.size() : 0);
  }

 private:
  std::expected<void, RuntimeError> set_up() {
    if (layout_) {
      return {};
    }
    korvo_runtime::ExecutableGraph graph;
    std::uint32_t tile = 0;
    for (std::uint64_t start = 0; start < bytes_; start += BINDING_BYTES) {
      korvo_package::Binding binding{.name = "tensor", .dtype = "u8"};
      const std::uint64_t size = std::min(BINDING_BYTES, bytes_ - start);
      for (std::uint64_t offset = 0; offset < size; offset += SLICE_BYTES) {
        binding.slices.push_back(korvo_package::RegionSlice{
            .tile = tile,
            .tile_address = 0x50000 + static_cast<std::uint32_t>(offset % 0x4000),
            .file_offset = offset,
            .size = SLICE_BYTES});
        tile = (tile + 1) % DEVICE_TILES;
      }
      graph.host_inputs.push_back(binding);
      graph.host_outputs.push_back(std::move(binding));
    }
    auto placement = korvo_runtime::place_host_bindings(graph);
    auto layout = korvo_runtime::build_host_layout(graph);
    if (!placement || !layout) {
      return std::unexpected(placement ? layout.error() : placement.error());
    }
    auto area = korvo_runtime::HostExchangeArea::create(layout->protocol);
    if (!area) {
      return std::unexpected(area.error());
    }
    placement_ = std::move(*placement);
    area_ = std::move(*area);
    for (const korvo_runtime::HostBindingPlacement& binding : placement_->inputs.bindings) {
      inputs_.emplace_back(binding.size, std::byte{0x5A});
      outputs_.emplace_back(binding.size, std::byte{0});
    }
    input_spans_.assign(inputs_.begin(), inputs_.end());
    output_spans_.assign(outputs_.begin(), outputs_.end());
    layout_ = std::move(*layout);
    return {};
  }

  std::uint64_t bytes_;
  bool collects_;
  std::optional<korvo_runtime::HostLayout> layout_;
  std::optional<korvo_runtime::HostPlacement> placement_;
  std::optional<korvo_runtime::HostExchangeArea> area_;
  std::vector<std::vector<std::byte>> inputs_;
  std::vector<std::vector<std::byte>> outputs_;
  std::vector<std::span<const std::byte>> input_spans_;
  std::vector<std::span<std::byte>> output_spans_;
};

void register_staging(const std::string& name, std::uint64_t bytes, double target,
                      bool collects = true) {
  const auto fixture = std::make_shared<StagingFixture>(bytes, collects);
  register_case(
      name, "bytes_per_second", target, [fixture] { return fixture->stage_and_collect(); },
      [fixture](std::size_t moved) {
        return Output{.records = fixture->host_slices(), .bytes = moved, .items = moved};
      },
      [fixture](std::size_t) { fixture->copy_whole_tensors(); });
}

}  // namespace

void register_staging_benchmarks() {
  register_staging("stage_and_collect/64KiB", std::uint64_t{64} << 10, 0);
  register_staging("stage_and_collect/256MiB", std::uint64_t{256} << 20, STAGING_TARGET);
  // The small call that bench/python_staging.py compares its Python form with.
  register_staging("stage/4KiB", std::uint64_t{4} << 10, 0, false);
}

}  // namespace korvo_bench
