#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "korvo_exchange/programs/tile_program.hpp"

namespace korvo_runtime {

// The two stages of a host call: the input stage brings the command word and the host inputs
// into the tiles, the output stage takes the host outputs out of them.
enum class DeviceStage : std::uint8_t { Input = 0, Output = 1 };

// One host page as a device attaches it: its index in the host exchange description and its
// 4096 bytes of host memory.
struct AttachedHostPage {
  std::uint32_t index = 0;
  std::span<std::byte> bytes{};
};

// A failure the device reports. `program` is the position, in the list run_stage was given,
// of the program that failed, when one did.
struct DeviceError {
  std::string message{};
  std::optional<std::size_t> program{};

  friend bool operator==(const DeviceError&, const DeviceError&) = default;
};

// Names a program that a device holds, as load returned it.
using DeviceProgram = std::size_t;

// What a host exchange session needs of a device, and nothing more.
//
// A session calls its device in this order: attach every host exchange area it stages into,
// once; load every program of every transfer, once; then, for each call, run_stage(area,
// Input, ...) and run_stage(area, Output, ...) with the same area. Calls to one device come
// from one thread at a time, not always the same thread; the session stages and collects
// another area on its own thread meanwhile.
//
// What an implementation promises:
// - attach: the device reads and writes the host pages only while one of its stages runs on
//   that area; outside run_stage the host owns them. The pages are given in attach order
//   (the command page first) and stay valid until the device is destroyed.
// - load: the program's instruction words and packet words are kept by the device; the
//   session's copy may go. A program's packet words are placed at its packet address on its
//   tile right before the program runs, for programs of other transfers may share the place.
// - run_stage: runs the programs in the order given, each to its end before the next starts;
//   when it returns, every byte the stage writes to host memory is there and visible to the
//   host, and every byte it reads from host memory has been read, so the host may stage the
//   next call into the area. Between the input and the output stage of a call the device
//   computes on the tile memories as the graph's kernels would. A failure is an error value;
//   the area then holds whatever the stage wrote before it, and the session reads none of it.
class HostExchangeDevice {
 public:
  virtual ~HostExchangeDevice() = default;

  // Attaches the pages of host exchange area `area` (0, or 1 for a second area).
  [[nodiscard]] virtual std::expected<void, DeviceError> attach(
      std::uint32_t area, std::span<const AttachedHostPage> pages) = 0;
  // Loads `program` to run on `tile` with its packet words at `packet_address`.
  [[nodiscard]] virtual std::expected<DeviceProgram, DeviceError> load(
      std::uint32_t tile, const korvo_exchange::TileToHostProgram& program,
      std::uint32_t packet_address) = 0;
  // Runs `programs` of `stage`, in order, on host exchange area `area`.
  [[nodiscard]] virtual std::expected<void, DeviceError> run_stage(
      std::uint32_t area, DeviceStage stage, std::span<const DeviceProgram> programs) = 0;
};

}  // namespace korvo_runtime
