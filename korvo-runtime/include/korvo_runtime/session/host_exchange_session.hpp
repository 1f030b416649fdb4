#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvo_runtime/device/host_exchange_device.hpp"
#include "korvo_runtime/programs/host_packet_areas.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"

namespace korvo_runtime {

struct HostSessionOptions {
  // Host exchange areas: 1, or 2 so that submit stages a call into one area while the device
  // runs the call before in the other.
  std::uint32_t buffers = 1;
  // Runs each transfer as its Coordinator program on the neighbouring tile and its Source
  // program on the transfer's tile, instead of its Complete program on the transfer's tile.
  bool split = false;
  // Where each program keeps its packet words; when empty, the lowest place of its tile that
  // no region slice or command word takes (HostPacketAreas).
  HostPacketAddresses packet_addresses{};
  // The word each call writes into the command page; when empty, the command of the layout's
  // call.
  std::optional<std::uint32_t> command_word{};
};

// A program the session loaded: the transfer it carries out, where it runs, and the device's
// name for it.
struct SessionProgram {
  DeviceStage stage = DeviceStage::Input;
  std::size_t transfer = 0;  // in the layout's transfers of the stage
  HostProgramPart part{};
  std::uint32_t packet_address = 0;
  DeviceProgram device_program = 0;

  friend bool operator==(const SessionProgram&, const SessionProgram&) = default;
};

// Why a session was not made or a call was refused. The message is one line; the notes say
// where, as explain_host_layout's do.
struct HostSessionError {
  enum class Kind : std::uint8_t {
    Layout,   // the graph cannot be laid out, or its layout's pages cannot be made
    Program,  // a transfer's program has no room for its packet area or cannot be assembled
    Tensors,  // a count or size of tensors that differs from the graph's bindings
    Device,   // the device reported a failure
    Order,    // buffers other than 1 or 2; submit while every area holds a call, run while one
              // does, or wait without a call submitted
  };

  Kind kind = Kind::Layout;
  std::string message{};
  std::vector<std::string> notes{};
  std::optional<RuntimeError> runtime{};  // Layout, Program and Tensors
  std::optional<DeviceError> device{};    // Device
  // The program that failed: its stage, transfer and part (Program and Device), and for
  // Program without room the bytes of its packet area.
  std::optional<DeviceStage> stage{};
  std::optional<std::size_t> transfer{};
  std::optional<HostProgramPart> part{};
  std::optional<std::uint64_t> packet_bytes{};

  friend bool operator==(const HostSessionError&, const HostSessionError&) = default;
};

// Runs host call after host call of one graph on one device. `create` prepares once: the
// prepared exchange (the layout, the placement of the bindings and the copies that stage and
// collect them), the host exchange areas, every transfer's program
// assembled at its packet area and loaded, the pages attached. Each call then stages the host
// inputs and the command word, runs the input stage, lets the device compute, runs the output
// stage and collects the host outputs. A refused call writes nothing into the caller's
// outputs. The device must outlive the session. Moves, but does not copy.
class HostExchangeSession {
 public:
  [[nodiscard]] static std::expected<HostExchangeSession, HostSessionError> create(
      const ExecutableGraph& graph, HostExchangeDevice& device,
      const HostSessionOptions& options = {});
  // The same for a layout of the graph made elsewhere (a stored one, say), or one prepared.
  [[nodiscard]] static std::expected<HostExchangeSession, HostSessionError> create(
      const ExecutableGraph& graph, HostLayout layout, HostExchangeDevice& device,
      const HostSessionOptions& options = {});
  [[nodiscard]] static std::expected<HostExchangeSession, HostSessionError> create(
      const ExecutableGraph& graph, PreparedHostExchange&& prepared, HostExchangeDevice& device,
      const HostSessionOptions& options = {});
  // The same on an exchange the caller keeps, which must outlive the session as the device
  // must.
  [[nodiscard]] static std::expected<HostExchangeSession, HostSessionError> create(
      const ExecutableGraph& graph, const PreparedHostExchange& prepared,
      HostExchangeDevice& device, const HostSessionOptions& options = {});

  HostExchangeSession(HostExchangeSession&&) noexcept;
  HostExchangeSession& operator=(HostExchangeSession&&) noexcept;
  // Waits for the calls the device still runs.
  ~HostExchangeSession();

  // One call: one tensor per host input and per host output, in binding order, each exactly
  // its binding's size. Refused while a submitted call is not waited for.
  [[nodiscard]] std::expected<void, HostSessionError> run(
      std::span<const std::span<const std::byte>> inputs,
      std::span<const std::span<std::byte>> outputs);

  // Stages a call into a free area and hands it to the device; with two buffers the device
  // runs it while the caller stages the next. `outputs` must stay until its wait. Refused
  // when every area holds a call not yet waited for.
  [[nodiscard]] std::expected<void, HostSessionError> submit(
      std::span<const std::span<const std::byte>> inputs,
      std::span<const std::span<std::byte>> outputs);
  // Waits for the oldest call submitted and collects its host outputs; a call that failed
  // leaves its outputs as they were. What the device threw while it ran the call (memory
  // running out) is thrown here, on the caller's thread, and the session stays usable.
  [[nodiscard]] std::expected<void, HostSessionError> wait();

  [[nodiscard]] const PreparedHostExchange& prepared() const;
  [[nodiscard]] const HostLayout& layout() const;
  // Every program loaded, the input stage's then the output stage's, in the order they run.
  [[nodiscard]] std::span<const SessionProgram> programs() const;

 private:
  struct State;
  explicit HostExchangeSession(std::unique_ptr<State> state);
  [[nodiscard]] static std::expected<HostExchangeSession, HostSessionError> make(
      const ExecutableGraph& graph, std::unique_ptr<State> state,
      const HostSessionOptions& options);

  std::unique_ptr<State> state_;
};

}  // namespace korvo_runtime
