#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvo_exchange/programs/tile_program.hpp"
#include "korvo_runtime/device/host_exchange_device.hpp"
#include "korvo_sim/memory/tile_blocks.hpp"
#include "korvo_sim/memory/tile_memory.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/model/model_error.hpp"

namespace korvo_sim {

// Stands in for the graph's kernels: called between the input and the output stage of each
// call with the tile memories, which it may read and write. Its error fails the call.
using ComputeHook = std::function<std::expected<void, std::string>(TileMemory& memory)>;

// Looks on while a stage runs: called right before and right after each program, with the
// stage and the program's position in the list run_stage was given. Its error stops the stage
// there, as a failing program would.
enum class ProgramPoint : std::uint8_t { Before = 0, After = 1 };
using ProgramObserver = std::function<std::expected<void, std::string>(
    korvo_runtime::DeviceStage stage, std::size_t position, ProgramPoint point)>;

// The exchange model as a host exchange device. Its tile memory lives as long as the device,
// from call to call, as a device's does. Each call's input stage starts the model's log again
// on that call's area, so that the log is the last call's. Without a compute hook the output
// stage takes the host outputs from the tile memory as the input stage left it. The packet areas
// of the programs loaded and the host exchange windows are bounded as a run's tile memory is.
class ModelDevice final : public korvo_runtime::HostExchangeDevice {
 public:
  explicit ModelDevice(ComputeHook compute = {}, ProgramObserver observer = {})
      : compute_(std::move(compute)), observer_(std::move(observer)) {}

  // The model reads the area as one run of bytes: the pages must lie end to end in index
  // order, as a HostExchangeArea's do. A packet may name only bytes of the pages attached.
  [[nodiscard]] std::expected<void, korvo_runtime::DeviceError> attach(
      std::uint32_t area, std::span<const korvo_runtime::AttachedHostPage> pages) override;
  [[nodiscard]] std::expected<korvo_runtime::DeviceProgram, korvo_runtime::DeviceError> load(
      std::uint32_t tile, const korvo_exchange::TileToHostProgram& program,
      std::uint32_t packet_address) override;
  [[nodiscard]] std::expected<void, korvo_runtime::DeviceError> run_stage(
      std::uint32_t area, korvo_runtime::DeviceStage stage,
      std::span<const korvo_runtime::DeviceProgram> programs) override;

  // The tile memory, and the log of the call that ran last.
  [[nodiscard]] const ExchangeModel& model() const { return model_; }
  // The model's own error where the last failing stage had one.
  [[nodiscard]] const std::optional<ModelError>& model_error() const { return model_error_; }

 private:
  struct Loaded {
    std::uint32_t tile = 0;
    korvo_exchange::TileToHostProgram program{};
    std::uint32_t packet_address = 0;
  };

  struct Area {
    std::span<std::byte> bytes{};
    std::vector<std::uint32_t> attach_order{};
  };

  ComputeHook compute_;
  ProgramObserver observer_;
  std::vector<Area> areas_;
  std::vector<Loaded> programs_;
  // What the packet areas of the loaded programs take of the tile memory: a load that would
  // pass MAX_TILE_MEMORY_BLOCKS is refused.
  TileBlocks blocks_;
  ExchangeModel model_{std::span<std::byte>{}};
  std::optional<ModelError> model_error_;
};

}  // namespace korvo_sim
