/*
 * Builds the plain values that the layout tests feed in and compare against. On the input side
 * region slices go into a binding and bindings into a graph; on the expected side the helpers fill
 * transfers and host slices field by field. Values are stored as given, without checks or
 * rounding, so a test can also describe a graph that must be refused.
 */
#pragma once

// Small builders for the graphs and expected records of the layout tests.

#include <korvo_runtime.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace korvo_runtime::layout_test {

inline korvo_package::RegionSlice region(std::uint32_t tile, std::uint32_t tile_address,
                                         std::uint64_t file_offset, std::uint64_t size) {
  return {.tile = tile, .tile_address = tile_address, .file_offset = file_offset, .size = size};
}

// Name, type and shape are the same for every binding; tests vary only the slices, whose ends give
// the binding its size.
inline korvo_package::Binding binding(std::vector<korvo_package::RegionSlice> slices) {
  return {.name = "tensor", .dtype = "u8", .shape = {}, .slices = std::move(slices)};
}

// A graph whose schedule has one phase when `with_phases` is set.
inline ExecutableGraph graph(std::vector<korvo_package::Binding> host_inputs,
                             std::vector<korvo_package::Binding> host_outputs,
                             bool with_phases = false) {
  ExecutableGraph result{.host_inputs = std::move(host_inputs),
                         .host_outputs = std::move(host_outputs)};
  if (with_phases) {
    // One default phase is enough: the tests expect a closing command read after the inputs as
    // soon as the schedule is not empty.
    result.schedule.phases.push_back(korvo_compiler::Exchange{});
  }
  return result;
}

inline HostTransfer transfer(HostDirection direction, std::uint16_t tile,
                             std::uint32_t tile_address, std::uint32_t host_offset,
                             std::uint32_t bytes) {
  return {.direction = direction,
          .physical_tile = tile,
          .tile_address = tile_address,
          .host_offset = host_offset,
          .bytes = bytes};
}

// Only the host offset varies, as the command page moves with the amount of data before it.
inline HostTransfer command_read(std::uint32_t host_offset) {
  return transfer(HostDirection::CommandRead, 0, 0x50000, host_offset, 4);
}
inline HostTransfer to_tile(std::uint16_t tile, std::uint32_t tile_address,
                            std::uint32_t host_offset, std::uint32_t bytes) {
  return transfer(HostDirection::ToTile, tile, tile_address, host_offset, bytes);
}
inline HostTransfer to_host(std::uint16_t tile, std::uint32_t tile_address,
                            std::uint32_t host_offset, std::uint32_t bytes) {
  return transfer(HostDirection::ToHost, tile, tile_address, host_offset, bytes);
}

// The page offset counts from the start of the page, the file offset from the start of the
// binding's image: in host_slice(1, 0, 4032, 64) byte 4032 of the image opens page 1.
inline korvo_package::HostSlice host_slice(std::uint32_t page, std::uint64_t page_offset,
                                           std::uint64_t file_offset, std::uint64_t size) {
  return {.page = page, .page_offset = page_offset, .file_offset = file_offset, .size = size};
}

}  // namespace korvo_runtime::layout_test
