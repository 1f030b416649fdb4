#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_case.hpp"
#include "bench_registry.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_sim/run/layout_model.hpp"
#include "korvo_sim/run/run_layout.hpp"

namespace korvo_bench {
namespace {

// The device's tiles. Each tile but tile 0, whose window start takes the command word, holds
// one host input filling its host exchange window; every tile holds one host output.
constexpr std::uint32_t DEVICE_TILES = 1472;
constexpr std::uint32_t WINDOW_BYTES = 0x4000;

// The run and its checks at a quarter of the speed of copying the bytes once (in a kept model),
// in at most one and a half times the memory of the area, the tile memory touched and the
// tensors (in a new model).
constexpr double RUN_BASELINE_TARGET = 4.0;
constexpr double RUN_PEAK_TARGET = 1.5;

struct Fixture {
  korvo_runtime::ExecutableGraph graph;
  korvo_runtime::HostLayout layout;
  std::vector<korvo_sim::HostTensor> inputs;
  std::vector<korvo_sim::HostTensor> outputs;
  std::uint64_t tensor_bytes = 0;
};

std::shared_ptr<Fixture> fixture_of(std::uint32_t tiles, std::uint32_t output_bytes) {
  auto fixture = std::make_shared<Fixture>();
  for (std::uint32_t tile = 0; tile < tiles; ++tile) {
    const std::string name = std::to_string(tile);
    if (tile != 0) {
      fixture->graph.host_inputs.push_back(korvo_package::Binding{
          .name = "in" + name,
          .dtype = "u8",
          .slices = {{.tile = tile, .tile_address = 0x50000, .size = WINDOW_BYTES}}});
    }
    fixture->graph.host_outputs.push_back(korvo_package::Binding{
        .name = "out" + name,
        .dtype = "u8",
        .slices = {{.tile = tile, .tile_address = 0x60000, .size = output_bytes}}});
  }
  fixture->layout = *korvo_runtime::build_host_layout(fixture->graph);
  fixture->inputs = korvo_sim::seeded_tensors(fixture->graph.host_inputs, 1);
  fixture->outputs = korvo_sim::seeded_tensors(fixture->graph.host_outputs, 2);
  for (const auto* tensors : {&fixture->inputs, &fixture->outputs}) {
    for (const korvo_sim::HostTensor& tensor : *tensors) {
      fixture->tensor_bytes += tensor.size();
    }
  }
  return fixture;
}

// Records are the host bytes moved; the bytes the peak is judged against are those of the area,
// the tile memory touched and the tensors.
Output measure_run(const korvo_sim::LayoutRun& run, const Fixture& fixture) {
  const std::uint64_t moved = run.input_bytes + run.output_bytes;
  return {.records = moved,
          .bytes = run.area_bytes + run.tile_bytes + fixture.tensor_bytes,
          .items = run.log.packets.size()};
}

// One single-core copy of every host byte the run moves, into memory kept from call to call.
void copy_tensors(const Fixture& f, std::vector<std::byte>& copy_to) {
  std::size_t at = 0;
  for (const auto* tensors : {&f.inputs, &f.outputs}) {
    for (const korvo_sim::HostTensor& tensor : *tensors) {
      if (copy_to.size() < at + tensor.size()) {
        copy_to.resize(at + tensor.size());
      }
      std::memcpy(copy_to.data() + at, tensor.data(), tensor.size());
      at += tensor.size();
    }
  }
  benchmark::DoNotOptimize(copy_to.data());
  benchmark::ClobberMemory();
}

std::expected<korvo_sim::LayoutRun, korvo_sim::RunError> verified(
    std::expected<korvo_sim::LayoutRun, korvo_sim::RunError> run) {
  if (run && !run->verified()) {
    return std::unexpected(korvo_sim::RunError{.message = "not verified"});
  }
  return run;
}

// `sim/run_verify/SIZE` runs each call in a new model, which takes its area and tile memory
// anew: its peak is judged. `sim/run_verify_reused/SIZE` runs each call in one LayoutModel
// kept from call to call, filling one kept result, as a runtime that runs layout after layout
// does: its time is judged. Both do every step of the run and its checks. Only a run of at least
// 256 MiB is `judged`: a small one costs mostly what a run costs whatever its bytes.
void register_run(const std::string& size, std::uint32_t tiles, std::uint32_t output_bytes,
                  bool judged) {
  // Built on first use, so that a filtered run builds only what it runs.
  auto fixture = std::make_shared<std::shared_ptr<Fixture>>();
  const auto get = [fixture, tiles, output_bytes]() -> const Fixture& {
    if (!*fixture) {
      *fixture = fixture_of(tiles, output_bytes);
    }
    return **fixture;
  };
  auto copy_to = std::make_shared<std::vector<std::byte>>();
  const auto baseline = [get, copy_to](const auto&) { copy_tensors(get(), *copy_to); };
  register_case(
      "sim/run_verify/" + size, "packets", Targets{.peak = judged ? RUN_PEAK_TARGET : 0},
      [get]() {
        const Fixture& f = get();
        return verified(korvo_sim::run_host_layout(f.graph, f.layout, f.inputs, f.outputs));
      },
      [get](const korvo_sim::LayoutRun& run) { return measure_run(run, get()); }, baseline);

  struct Kept {
    korvo_sim::LayoutModel model;
    korvo_sim::LayoutRun run;
  };
  auto kept = std::make_shared<Kept>();
  register_case(
      "sim/run_verify_reused/" + size, "packets",
      Targets{.baseline = judged ? RUN_BASELINE_TARGET : 0},
      [get, kept]() -> std::expected<const korvo_sim::LayoutRun*, korvo_sim::RunError> {
        const Fixture& f = get();
        if (auto ran = kept->model.run(f.graph, f.layout, f.inputs, f.outputs, kept->run); !ran) {
          return std::unexpected(ran.error());
        }
        if (!kept->run.verified()) {
          return std::unexpected(korvo_sim::RunError{.message = "not verified"});
        }
        return &kept->run;
      },
      [get](const korvo_sim::LayoutRun* run) { return measure_run(*run, get()); }, baseline);
}

}  // namespace

void register_sim_benchmarks() {
  // 4 tiles for the tests' run of the small cases; the device's 1472 tiles move 23 MiB in and
  // 247 MiB out.
  register_run("64KiB", 4, 0x1000, false);
  register_run("256MiB", DEVICE_TILES, 168 * 1024, true);
}

}  // namespace korvo_bench
