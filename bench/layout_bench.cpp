#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_case.hpp"
#include "bench_registry.hpp"
#include "korvo_package/binding.hpp"
#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/records/host_transfer.hpp"

namespace korvo_bench {
namespace {

using korvo_package::HostSlice;
using korvo_runtime::HostTransfer;

constexpr std::uint32_t SLICES_PER_BINDING = 10;
constexpr std::uint32_t SLICE_BYTES = 256;
constexpr std::uint32_t DEVICE_TILES = 1472;

// The layout of a million slices must stay within this multiple of the baseline's time per
// record, and its time per slice within this multiple of the same at a hundredth of the slices.
constexpr double LAYOUT_TARGET = 3.0;
constexpr double LAYOUT_GROWTH_TARGET = 1.3;

// Half the bindings are host inputs, half host outputs, each of 10 slices of 256 bytes spread
// over the tiles. Input slices land in the host exchange window; a binding's base is only
// 64-aligned, so some input slices cross a page and go as two chunks.
korvo_runtime::ExecutableGraph graph_of(std::uint32_t bindings) {
  korvo_runtime::ExecutableGraph graph;
  std::uint32_t tile = 0;
  for (std::uint32_t b = 0; b < bindings; ++b) {
    const bool input = b % 2 == 0;
    korvo_package::Binding binding{.name = "tensor" + std::to_string(b), .dtype = "float32"};
    binding.shape = {SLICES_PER_BINDING, SLICE_BYTES / 4};
    for (std::uint32_t s = 0; s < SLICES_PER_BINDING; ++s) {
      binding.slices.push_back(korvo_package::RegionSlice{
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
Output output_of_layout(const korvo_runtime::HostLayout& layout, std::size_t slices) {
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

void write_layout_records(const korvo_runtime::HostLayout& layout) {
  const auto transfer = [](std::uint32_t i) {
    return HostTransfer{.direction = korvo_runtime::HostDirection::ToTile,
                        .physical_tile = static_cast<std::uint16_t>(i),
                        .tile_address = i,
                        .host_offset = i << 6,
                        .bytes = 256};
  };
  const auto slice = [](std::uint32_t i) {
    return HostSlice{.page = i >> 4, .page_offset = i, .file_offset = i, .size = 256};
  };
  const korvo_package::HostCall& call = layout.protocol.calls.front();
  write_records<HostTransfer>(layout.inputs.size(), transfer);
  write_records<HostTransfer>(layout.outputs.size(), transfer);
  write_records<HostSlice>(call.inputs.size(), slice);
  write_records<HostSlice>(call.outputs.size(), slice);
  write_records<korvo_package::HostPage>(layout.protocol.pages.size(), [](std::uint32_t i) {
    return korvo_package::HostPage{.index = i, .size = 4096};
  });
  write_records<std::uint32_t>(layout.protocol.attach_order.size(),
                               [](std::uint32_t i) { return i; });
}

std::string layout_name(std::uint32_t bindings) {
  return "build_host_layout/" + std::to_string(bindings) + "bindings";
}

}  // namespace

void register_layout_benchmarks() {
  for (const std::uint32_t bindings : {10u, 1000u, 100000u}) {
    // Shared by the case and its baseline; built once, outside the measured loop.
    const auto graph = std::make_shared<const korvo_runtime::ExecutableGraph>(graph_of(bindings));
    const std::size_t slices = region_slices(*graph);
    register_case(
        layout_name(bindings), "slices_per_second", bindings == 100000 ? LAYOUT_TARGET : 0,
        [graph] { return korvo_runtime::build_host_layout(*graph); },
        [slices](const korvo_runtime::HostLayout& layout) {
          return output_of_layout(layout, slices);
        },
        write_layout_records);
  }
  set_growth_target(layout_name(1000), layout_name(100000), LAYOUT_GROWTH_TARGET);
}

}  // namespace korvo_bench
