#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench_case.hpp"
#include "bench_registry.hpp"
#include "copy_team.hpp"
#include "korvo_package/binding.hpp"
#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/records/host_transfer.hpp"

namespace korvo_bench {
namespace {

using korvo_package::HostSlice;
using korvo_package::RegionSlice;
using korvo_runtime::HostLayout;
using korvo_runtime::HostTransfer;

// Slices of 64 bytes keep ten million of them below the 512 MiB that a layout's command page
// must lie under.
constexpr std::uint32_t SLICES_PER_BINDING = 10;
constexpr std::uint32_t SLICE_BYTES = 64;
constexpr std::uint32_t DEVICE_TILES = 1472;

// Targets: by value against the baseline; into a reused layout against the limit, on one core
// and on eight (whose limit is still one core's); time per slice of ten million over ten
// thousand; peak memory of ten million by value over its output.
constexpr double LAYOUT_BASELINE_TARGET = 1.3;
constexpr double REUSED_LAYOUT_TARGET = 2.0;
constexpr double THREADED_LAYOUT_TARGET = 1.0;
constexpr double LAYOUT_GROWTH_TARGET = 1.3;
constexpr double LAYOUT_PEAK_TARGET = 1.15;
// Ten million slices into a reused layout: on 8 threads at least 5 times as fast as on one, on
// 15 at least 8 times, and on 8 at most twice the time of an 8-thread memcpy of its output.
constexpr double EIGHT_THREAD_SCALING_TARGET = 1.0 / 5;
constexpr double ALL_THREAD_SCALING_TARGET = 1.0 / 8;
constexpr double THREADED_COPY_TARGET = 2.0;
constexpr std::uint32_t TARGET_SLICES = 1000000;
constexpr std::uint32_t PEAK_SLICES = 10000000;

// Half the bindings are host inputs, half host outputs, each of 10 slices spread over the
// tiles. Input slices land in the host exchange window.
korvo_runtime::ExecutableGraph graph_of(std::uint32_t bindings) {
  korvo_runtime::ExecutableGraph graph;
  graph.host_inputs.reserve(bindings / 2 + 1);
  graph.host_outputs.reserve(bindings / 2 + 1);
  std::uint32_t tile = 0;
  for (std::uint32_t b = 0; b < bindings; ++b) {
    const bool input = b % 2 == 0;
    korvo_package::Binding binding{.name = "tensor" + std::to_string(b), .dtype = "float32"};
    binding.shape = {SLICES_PER_BINDING, SLICE_BYTES / 4};
    binding.slices.reserve(SLICES_PER_BINDING);
    for (std::uint32_t s = 0; s < SLICES_PER_BINDING; ++s) {
      binding.slices.push_back(RegionSlice{
          .tile = tile,
          .tile_address = input ? 0x50000 + (s % 8) * 0x400 : 0x60000 + s * SLICE_BYTES,
          .file_offset = std::uint64_t{s} * SLICE_BYTES,
          .size = SLICE_BYTES});
      tile = (tile + 1) % DEVICE_TILES;
    }
    (input ? graph.host_inputs : graph.host_outputs).push_back(std::move(binding));
  }
  return graph;
}

// A graph built on first use, outside any measurement, so that a filtered run builds only the
// graphs it lays out.
class LazyGraph {
 public:
  explicit LazyGraph(std::uint32_t slices) : bindings_(slices / SLICES_PER_BINDING) {}
  const korvo_runtime::ExecutableGraph& get() {
    if (!graph_) {
      graph_ = graph_of(bindings_);
    }
    return *graph_;
  }

 private:
  std::uint32_t bindings_;
  std::optional<korvo_runtime::ExecutableGraph> graph_;
};

std::size_t region_slices(const korvo_runtime::ExecutableGraph& graph) {
  std::size_t slices = 0;
  for (const auto* bindings : {&graph.host_inputs, &graph.host_outputs}) {
    for (const korvo_package::Binding& binding : *bindings) {
      slices += binding.slices.size();
    }
  }
  return slices;
}

// Every vector of the layout: the transfers, the slices of the call, the pages, the attach order.
Output output_of_layout(const HostLayout& layout, std::size_t slices) {
  const korvo_package::HostCall& call = layout.protocol.calls.front();
  const Output parts[] = {
      output_of(layout.inputs),         output_of(layout.outputs),
      output_of(call.inputs),           output_of(call.outputs),
      output_of(layout.protocol.pages), output_of(layout.protocol.attach_order)};
  Output total{.items = slices};
  for (const Output& part : parts) {
    total.records += part.records;
    total.bytes += part.bytes;
  }
  return total;
}

// How many records of each kind a layout holds.
struct LayoutSizes {
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  std::size_t input_slices = 0;
  std::size_t output_slices = 0;
  std::size_t pages = 0;
  std::size_t attach_order = 0;
};

LayoutSizes sizes_of(const HostLayout& layout) {
  const korvo_package::HostCall& call = layout.protocol.calls.front();
  return {.inputs = layout.inputs.size(),
          .outputs = layout.outputs.size(),
          .input_slices = call.inputs.size(),
          .output_slices = call.outputs.size(),
          .pages = layout.protocol.pages.size(),
          .attach_order = layout.protocol.attach_order.size()};
}

// The records of a layout's size, written by a trivial loop that reads every region slice of
// the graph and makes one record of each kind from it; records past the slices come from the
// loop counter. `write` clears the vectors first, so one object written again keeps its memory.
struct LayoutRecords {
  std::vector<HostTransfer> inputs;
  std::vector<HostTransfer> outputs;
  std::vector<HostSlice> input_slices;
  std::vector<HostSlice> output_slices;
  std::vector<korvo_package::HostPage> pages;
  std::vector<std::uint32_t> attach_order;

  void write(const korvo_runtime::ExecutableGraph& graph, const LayoutSizes& sizes) {
    write_stage(graph.host_inputs, inputs, sizes.inputs, input_slices, sizes.input_slices);
    write_stage(graph.host_outputs, outputs, sizes.outputs, output_slices, sizes.output_slices);
    rewrite_records(pages, sizes.pages, [](std::uint32_t i) {
      return korvo_package::HostPage{.index = i, .size = 4096};
    });
    rewrite_records(attach_order, sizes.attach_order, [](std::uint32_t i) { return i; });
  }

 private:
  static void write_stage(std::span<const korvo_package::Binding> bindings,
                          std::vector<HostTransfer>& transfers, std::size_t transfer_count,
                          std::vector<HostSlice>& slices, std::size_t slice_count) {
    transfers.clear();
    slices.clear();
    transfers.reserve(transfer_count);
    slices.reserve(slice_count);
    for (const korvo_package::Binding& binding : bindings) {
      for (const RegionSlice& slice : binding.slices) {
        if (transfers.size() < transfer_count) {
          transfers.push_back(HostTransfer{.direction = korvo_runtime::HostDirection::ToTile,
                                           .physical_tile = static_cast<std::uint16_t>(slice.tile),
                                           .tile_address = slice.tile_address,
                                           .host_offset = static_cast<std::uint32_t>(slice.file_offset),
                                           .bytes = static_cast<std::uint32_t>(slice.size)});
        }
        if (slices.size() < slice_count) {
          slices.push_back(HostSlice{.page = slice.tile,
                                     .page_offset = slice.file_offset,
                                     .file_offset = slice.file_offset,
                                     .size = slice.size});
        }
      }
    }
    for (auto i = static_cast<std::uint32_t>(transfers.size()); i < transfer_count; ++i) {
      transfers.push_back(HostTransfer{.tile_address = i, .host_offset = i, .bytes = 4});
    }
    for (auto i = static_cast<std::uint32_t>(slices.size()); i < slice_count; ++i) {
      slices.push_back(HostSlice{.page = i, .page_offset = i, .file_offset = i, .size = 4});
    }
    benchmark::DoNotOptimize(transfers.data());
    benchmark::DoNotOptimize(slices.data());
    benchmark::ClobberMemory();
  }
};

std::string slices_name(std::uint32_t slices) {
  return std::to_string(slices) + "slices";
}

// Registers a layout case of `call(graph)` on the graph of `slices` slices, with both
// baselines: a result by value must at least allocate and write its records; the limit writes
// them into memory it keeps.
template <class Call>
void register_layout(const std::string& name, const std::shared_ptr<LazyGraph>& graph,
                     Targets targets, const Call& call) {
  register_case(
      name, "slices_per_second", targets, [graph, call] { return call(graph->get()); },
      [graph](const HostLayout& layout) {
        return output_of_layout(layout, region_slices(graph->get()));
      },
      [graph](const HostLayout& layout) { LayoutRecords{}.write(graph->get(), sizes_of(layout)); },
      [graph](const HostLayout& layout) {
        return [graph, sizes = sizes_of(layout), records = LayoutRecords{}]() mutable {
          records.write(graph->get(), sizes);
        };
      });
}

// A layout written into one kept from call to call.
auto reused_layout(korvo_runtime::HostLayoutOptions options) {
  return [options, layout = std::make_shared<HostLayout>()](const korvo_runtime::ExecutableGraph& g)
             -> std::expected<std::reference_wrapper<const HostLayout>, korvo_runtime::RuntimeError> {
    if (auto built = korvo_runtime::build_host_layout(g, *layout, options); !built) {
      return std::unexpected(built.error());
    }
    return std::cref(*layout);
  };
}

// A memcpy of as many bytes as a layout's output on `threads` threads, each copying its equal
// part, between buffers it keeps: what a layout written on as many threads cannot beat.
class OutputCopy {
 public:
  OutputCopy(std::size_t bytes, std::uint32_t threads)
      : from_(bytes, std::byte{0x5A}), to_(bytes), team_(threads) {}
  void run() {
    team_.run([this](std::uint32_t p, std::uint32_t parts) {
      const std::size_t first = from_.size() * p / parts;
      const std::size_t last = from_.size() * (p + 1) / parts;
      std::memcpy(to_.data() + first, from_.data() + first, last - first);
    });
    benchmark::ClobberMemory();
  }

 private:
  std::vector<std::byte> from_;
  std::vector<std::byte> to_;
  CopyTeam team_;
};

// A reused layout on `threads` threads, against the same reused layout on one thread as its
// baseline and a memcpy of its output bytes on as many threads as its limit, all in one run.
void register_layout_scaling(const std::string& name, const std::shared_ptr<LazyGraph>& graph,
                             std::uint32_t threads, Targets targets) {
  register_case(
      name, "slices_per_second", targets,
      [graph, call = reused_layout({.threads = threads})] { return call(graph->get()); },
      [graph](const HostLayout& layout) {
        return output_of_layout(layout, region_slices(graph->get()));
      },
      [graph, one = reused_layout({})](const HostLayout&) {
        benchmark::DoNotOptimize(one(graph->get()));
        benchmark::ClobberMemory();
      },
      [graph, threads](const HostLayout& layout) {
        const std::size_t bytes = output_of_layout(layout, region_slices(graph->get())).bytes;
        return [copy = std::make_shared<OutputCopy>(bytes, threads)] { copy->run(); };
      });
}

}  // namespace

void register_layout_benchmarks() {
  std::map<std::uint32_t, std::shared_ptr<LazyGraph>> graphs;
  for (const std::uint32_t slices : {100u, 10000u, TARGET_SLICES, PEAK_SLICES}) {
    graphs[slices] = std::make_shared<LazyGraph>(slices);
  }
  for (const std::uint32_t slices : {100u, 10000u, TARGET_SLICES, PEAK_SLICES}) {
    const Targets targets{.baseline = slices == TARGET_SLICES ? LAYOUT_BASELINE_TARGET : 0,
                          .peak = slices == PEAK_SLICES ? LAYOUT_PEAK_TARGET : 0};
    register_layout("build_host_layout/" + slices_name(slices), graphs[slices], targets,
                    [](const korvo_runtime::ExecutableGraph& g) {
                      return korvo_runtime::build_host_layout(g);
                    });
  }
  for (const std::uint32_t slices : {10000u, TARGET_SLICES, PEAK_SLICES}) {
    register_layout("build_host_layout_reused/" + slices_name(slices), graphs[slices],
                    Targets{.limit = slices == TARGET_SLICES ? REUSED_LAYOUT_TARGET : 0},
                    reused_layout({}));
  }
  set_growth_target("build_host_layout_reused/" + slices_name(10000),
                    "build_host_layout_reused/" + slices_name(PEAK_SLICES), LAYOUT_GROWTH_TARGET);
  register_layout("build_host_layout_reused/" + slices_name(TARGET_SLICES) + "/8threads",
                  graphs[TARGET_SLICES], Targets{.limit = THREADED_LAYOUT_TARGET},
                  reused_layout({.threads = 8}));
  register_layout_scaling("layout_scaling/" + slices_name(PEAK_SLICES) + "/8threads",
                          graphs[PEAK_SLICES], 8,
                          Targets{.baseline = EIGHT_THREAD_SCALING_TARGET,
                                  .limit = THREADED_COPY_TARGET});
  register_layout_scaling("layout_scaling/" + slices_name(PEAK_SLICES) + "/15allthreads",
                          graphs[PEAK_SLICES], 15,
                          Targets{.baseline = ALL_THREAD_SCALING_TARGET});
}

}  // namespace korvo_bench
