/*
 * Stands in for a device by running a call's stages on the exchange model. Attached pages are kept
 * per area and loaded programs in one table, and a stage runs programs by their number there, so
 * an area has to be attached and a program loaded before the stage that uses them. The input stage
 * points the model at the area and starts its records afresh; the other stage carries on from that
 * state, after the optional compute step has had the tile memory.
 */
#include "korvo_sim/device/model_device.hpp"

#include <utility>

#include "korvo_exchange/encoding/host_packet.hpp"

namespace korvo_sim {

using korvo_runtime::DeviceError;

// Every page is checked before anything is stored, so a refused call leaves what the area held
// before.
std::expected<void, DeviceError> ModelDevice::attach(
    std::uint32_t area, std::span<const korvo_runtime::AttachedHostPage> pages) {
  constexpr std::size_t PAGE = korvo_exchange::HOST_PAGE_BYTES;
  std::byte* base = nullptr;
  for (const auto& page : pages) {
    if (page.index == 0) {
      base = page.bytes.data();
    }
  }
  std::vector<bool> seen(pages.size());
  for (const auto& page : pages) {
    // Pages may come in any order: indices 2, 0, 1 pass if page 2 starts two pages after page 0.
    // Indices 0, 0, 1 fail at the second 0, and 1, 2 fail because no page 0 gives a base.
    if (base == nullptr || page.index >= pages.size() || seen[page.index] ||
        page.bytes.size() != PAGE || page.bytes.data() != base + std::size_t{page.index} * PAGE) {
      return std::unexpected(
          DeviceError{.message = "the model reads host pages only end to end in index order"});
    }
    seen[page.index] = true;
  }
  if (areas_.size() <= area) {
    areas_.resize(std::size_t{area} + 1);
  }
  Area& attached = areas_[area];
  attached.bytes = pages.empty() ? std::span<std::byte>{} : std::span(base, pages.size() * PAGE);
  attached.attach_order.clear();
  for (const auto& page : pages) {
    attached.attach_order.push_back(page.index);
  }
  return {};
}

std::expected<korvo_runtime::DeviceProgram, DeviceError> ModelDevice::load(
    std::uint32_t tile, const korvo_exchange::TileToHostProgram& program,
    std::uint32_t packet_address) {
  // Its packet area is written when it runs; what it takes is counted now, as the run's is.
  const std::uint64_t bytes = std::as_bytes(std::span(program.packet_words)).size();
  // Tested before add_write, so a refused load changes neither the count nor the table.
  if (blocks_.count() + blocks_.new_write_blocks(tile, packet_address, bytes) >
      MAX_TILE_MEMORY_BLOCKS) {
    return std::unexpected(DeviceError{.message = std::string(TILE_MEMORY_PAST_LIMIT)});
  }
  blocks_.add_write(tile, packet_address, bytes);
  programs_.push_back({.tile = tile, .program = program, .packet_address = packet_address});
  return programs_.size() - 1;
}

std::expected<void, DeviceError> ModelDevice::run_stage(
    std::uint32_t area, korvo_runtime::DeviceStage stage,
    std::span<const korvo_runtime::DeviceProgram> programs) {
  // Cleared first, so that after a failed stage it is set only if the model itself refused a
  // program.
  model_error_.reset();
  if (area >= areas_.size()) {
    return std::unexpected(
        DeviceError{.message = "host exchange area " + std::to_string(area) + " is not attached"});
  }
  if (stage == korvo_runtime::DeviceStage::Input) {
    model_.use_area(areas_[area].bytes);
    // Has to follow use_area, which forgets the attach order.
    model_.attach_pages(areas_[area].attach_order);
  } else if (compute_) {
    if (auto computed = compute_(model_.memory()); !computed) {
      return std::unexpected(DeviceError{.message = "compute: " + computed.error()});
    }
  }
  for (std::size_t k = 0; k < programs.size(); ++k) {
    if (programs[k] >= programs_.size()) {
      return std::unexpected(DeviceError{
          .message = "program " + std::to_string(programs[k]) + " is not loaded", .program = k});
    }
    const auto observed = [&](ProgramPoint point) -> std::expected<void, DeviceError> {
      if (auto seen = observer_ ? observer_(stage, k, point) : std::expected<void, std::string>{};
          !seen) {
        return std::unexpected(DeviceError{.message = std::move(seen.error()), .program = k});
      }
      return {};
    };
    if (auto seen = observed(ProgramPoint::Before); !seen) {
      return seen;
    }
    const Loaded& loaded = programs_[programs[k]];
    if (auto ran = model_.run_program(loaded.tile, loaded.program, loaded.packet_address); !ran) {
      model_error_ = ran.error();
      return std::unexpected(DeviceError{.message = ran.error().message(), .program = k});
    }
    if (auto seen = observed(ProgramPoint::After); !seen) {
      return seen;
    }
  }
  return {};
}

}  // namespace korvo_sim
