#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench_case.hpp"
#include "bench_registry.hpp"
#include "copy_team.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "korvo_runtime/staging/host_exchange_area.hpp"
#include "korvo_runtime/staging/host_staging.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"

namespace korvo_bench {
namespace {

using korvo_runtime::RuntimeError;

constexpr std::uint32_t SLICE_BYTES = 4096;
constexpr std::uint64_t BINDING_BYTES = std::uint64_t{4} << 20;
constexpr std::uint32_t DEVICE_TILES = 1472;
// At least 0.8 times memcpy's throughput for 256 MiB, and 1 / 1.1 of it for 4 MiB, whose 2,048
// host slices a direction were checked and walked on every call before the exchange was
// prepared.
constexpr double STAGING_TARGET = 1.25;
constexpr double SMALL_STAGING_TARGET = 1.1;
// On eight threads at least 0.7 times the throughput of eight threads of memcpy.
constexpr double THREADED_STAGING_TARGET = 1 / 0.7;
constexpr std::uint32_t STAGING_THREADS = 8;

// Which forms a case stages and collects with.
enum class Forms : std::uint8_t { Prepared, PlacementAndLayout };

// Bindings of 4096-byte region slices, each used as host input and as host output. Every binding
// starts 64 bytes past a page boundary, so each region slice is two host slices of 4032 and 64
// bytes. The tensors, the area and the layout are made on first use, outside any measurement.
class StagingFixture {
 public:
  StagingFixture(std::uint64_t bytes, Forms forms, std::uint32_t threads, bool collects = true)
      : bytes_(bytes), forms_(forms), threads_(threads), collects_(collects) {}

  // Stages every input and, unless the fixture only stages, collects every output; the bytes
  // moved.
  std::expected<std::size_t, RuntimeError> stage_and_collect() {
    if (const auto ready = set_up(); !ready) {
      return std::unexpected(ready.error());
    }
    const auto staged =
        forms_ == Forms::Prepared
            ? korvo_runtime::stage_host_inputs(*prepared_, input_spans_, area_->bytes())
            : korvo_runtime::stage_host_inputs(placement(), layout(), input_spans_,
                                               area_->bytes());
    if (!staged) {
      return std::unexpected(staged.error());
    }
    if (!collects_) {
      benchmark::ClobberMemory();
      return bytes_;
    }
    const std::span<const std::byte> area = std::as_const(*area_).bytes();
    const auto collected =
        forms_ == Forms::Prepared
            ? korvo_runtime::collect_host_outputs(*prepared_, area, output_spans_)
            : korvo_runtime::collect_host_outputs(placement(), layout(), area, output_spans_);
    if (!collected) {
      return std::unexpected(collected.error());
    }
    benchmark::ClobberMemory();
    return 2 * bytes_;
  }

  // The same bytes with one memcpy per tensor each way, at the binding's place in the area.
  // Runs only once stage_and_collect succeeded, so the fixture is set up.
  void copy_whole_tensors() {
    copy_part(0, 1);
    benchmark::ClobberMemory();
  }

  // The same copies cut into one equal part of each tensor a thread.
  void copy_on_threads() {
    if (!copy_team_) {
      copy_team_.emplace(threads_);
    }
    copy_team_->run([this](std::uint32_t p, std::uint32_t parts) { copy_part(p, parts); });
    benchmark::ClobberMemory();
  }

  std::size_t host_slices() const {
    const korvo_package::HostCall& call = layout().protocol.calls.front();
    return call.inputs.size() + (collects_ ? call.outputs.size() : 0);
  }

 private:
  const korvo_runtime::HostLayout& layout() const { return prepared_->layout(); }
  const korvo_runtime::HostPlacement& placement() const { return prepared_->placement(); }

  // Part `p` of `parts` of every tensor, each way.
  void copy_part(std::uint32_t p, std::uint32_t parts) {
    const std::span<std::byte> area = area_->bytes();
    const auto piece = [p, parts](std::size_t size) {
      return std::pair{size * p / parts, size * (p + 1) / parts};
    };
    for (std::size_t k = 0; k < inputs_.size(); ++k) {
      const auto [from, to] = piece(inputs_[k].size());
      std::memcpy(area.data() + placement().inputs.bindings[k].host_offset + from,
                  inputs_[k].data() + from, to - from);
    }
    for (std::size_t k = 0; collects_ && k < outputs_.size(); ++k) {
      const auto [from, to] = piece(outputs_[k].size());
      std::memcpy(outputs_[k].data() + from,
                  area.data() + placement().outputs.bindings[k].host_offset + from, to - from);
    }
  }

  std::expected<void, RuntimeError> set_up() {
    if (prepared_) {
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
    auto prepared = korvo_runtime::prepare_host_exchange(
        graph, korvo_runtime::HostLayoutOptions{.threads = threads_});
    if (!prepared) {
      return std::unexpected(prepared.error());
    }
    auto area = korvo_runtime::HostExchangeArea::create(prepared->layout().protocol);
    if (!area) {
      return std::unexpected(area.error());
    }
    area_ = std::move(*area);
    for (const korvo_runtime::HostBindingPlacement& binding : prepared->placement().inputs.bindings) {
      inputs_.emplace_back(binding.size, std::byte{0x5A});
      outputs_.emplace_back(binding.size, std::byte{0});
    }
    input_spans_.assign(inputs_.begin(), inputs_.end());
    output_spans_.assign(outputs_.begin(), outputs_.end());
    prepared_ = std::move(*prepared);
    return {};
  }

  std::uint64_t bytes_;
  Forms forms_;
  std::uint32_t threads_;
  bool collects_;
  std::optional<korvo_runtime::PreparedHostExchange> prepared_;
  std::optional<korvo_runtime::HostExchangeArea> area_;
  std::vector<std::vector<std::byte>> inputs_;
  std::vector<std::vector<std::byte>> outputs_;
  std::vector<std::span<const std::byte>> input_spans_;
  std::vector<std::span<std::byte>> output_spans_;
  std::optional<CopyTeam> copy_team_;
};

void register_staging(const std::string& name, std::uint64_t bytes, Forms forms, double target,
                      bool collects = true) {
  const auto fixture = std::make_shared<StagingFixture>(bytes, forms, 1, collects);
  register_case(
      name, "bytes_per_second", target, [fixture] { return fixture->stage_and_collect(); },
      [fixture](std::size_t moved) {
        return Output{.records = fixture->host_slices(), .bytes = moved, .items = moved};
      },
      [fixture](std::size_t) { fixture->copy_whole_tensors(); });
}

// On threads: the baseline is one memcpy per tensor on one thread, the limit the same bytes
// copied on as many threads in equal parts.
void register_threaded_staging(const std::string& name, std::uint64_t bytes,
                               std::uint32_t threads, Targets targets) {
  const auto fixture = std::make_shared<StagingFixture>(bytes, Forms::Prepared, threads);
  register_case(
      name, "bytes_per_second", targets, [fixture] { return fixture->stage_and_collect(); },
      [fixture](std::size_t moved) {
        return Output{.records = fixture->host_slices(), .bytes = moved, .items = moved};
      },
      [fixture](std::size_t) { fixture->copy_whole_tensors(); },
      [fixture](std::size_t) { return [fixture] { fixture->copy_on_threads(); }; });
}

}  // namespace

void register_staging_benchmarks() {
  register_staging("stage_and_collect/64KiB", std::uint64_t{64} << 10, Forms::Prepared, 0);
  register_staging("stage_and_collect/4MiB", std::uint64_t{4} << 20, Forms::Prepared,
                   SMALL_STAGING_TARGET);
  register_staging("stage_and_collect_unprepared/4MiB", std::uint64_t{4} << 20,
                   Forms::PlacementAndLayout, 0);
  register_staging("stage_and_collect/256MiB", std::uint64_t{256} << 20, Forms::Prepared,
                   STAGING_TARGET);
  register_threaded_staging("stage_and_collect/256MiB/8threads", std::uint64_t{256} << 20,
                            STAGING_THREADS, Targets{.limit = THREADED_STAGING_TARGET});
  // The calls that bench/python_staging.py compares their Python forms with.
  register_staging("stage_and_collect_unprepared/256MiB", std::uint64_t{256} << 20,
                   Forms::PlacementAndLayout, 0);
  register_staging("stage/4KiB", std::uint64_t{4} << 10, Forms::PlacementAndLayout, 0, false);
}

}  // namespace korvo_bench
