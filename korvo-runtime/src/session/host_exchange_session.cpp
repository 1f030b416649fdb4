/*
 * Runs a graph's host exchange on a device, call by call: it stages the input tensors into a host
 * exchange area, has the device run the input and output programs, and copies the outputs out when
 * the caller waits. Creation attaches the areas, then places and loads the programs, and last
 * starts a device thread if there are two areas. submit fills the next slot and wait empties the
 * oldest, so the slots form a ring and results come back in the order of submission. With one area
 * the device runs inside submit. The ring's counters are not guarded by the mutex, so submit and
 * wait must not run at the same time.
 */
#include "korvo_runtime/session/host_exchange_session.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "korvo_exchange/echo_text.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_layout_explanation.hpp"
#include "korvo_runtime/programs/host_names.hpp"
#include "korvo_runtime/staging/host_exchange_area.hpp"
#include "korvo_runtime/staging/host_staging.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"

namespace korvo_runtime {
namespace {

constexpr std::uint32_t MAX_BUFFERS = 2;

HostSessionError layout_error(const RuntimeError& error) {
  return HostSessionError{
      .kind = HostSessionError::Kind::Layout, .message = error.message(), .runtime = error};
}

// "input transfer 3, program on tile 5", for the messages of a program's failure.
std::string program_place(DeviceStage stage, std::size_t transfer, std::uint32_t tile) {
  return std::string(device_stage_name(stage)) + " transfer " + std::to_string(transfer) + ", program on tile " +
         std::to_string(tile);
}

}  // namespace

// One host exchange area and the call it holds.
struct Slot {
  HostExchangeArea area;
  // The collector is made over these spans, so they are replaced only while the slot is free. The
  // buffers behind them stay the caller's and must live until the call is waited for.
  std::vector<std::span<std::byte>> outputs{};
  // Set by submit once all its checks have passed; wait copies the outputs through it.
  std::optional<HostOutputCollector> collector{};
  bool done = false;     // the device has run it
  // What run_device returned; wait reads it after `done`.
  std::optional<HostSessionError> failure{};
  std::exception_ptr thrown{};  // what the device threw (memory running out), for `wait`
};

// Lives behind a unique_ptr, so its address stays the same when the session is moved. The device
// thread's pointer to it and the reference `prepared`, which may point into `owned`, both depend
// on that.
struct HostExchangeSession::State {
  HostExchangeDevice& device;
  // Must be declared before `prepared`: members are initialised in this order, and one constructor
  // binds `prepared` to the value held here. When this is empty, `prepared` is the caller's object
  // and must outlive the session.
  std::optional<PreparedHostExchange> owned;  // when the session took the exchange over
  const PreparedHostExchange& prepared;
  std::optional<std::uint32_t> command_word;
  std::vector<std::string> input_names;
  std::vector<std::string> output_names;
  // In load order, the whole input stage before the output stage; run_device turns a stage's
  // program index into a place in this list by that order.
  std::vector<SessionProgram> programs;
  // Indexed by the numeric value of DeviceStage.
  std::vector<DeviceProgram> stage_programs[2];
  // Filled before the thread starts and not resized afterwards, so a reference to a slot stays
  // good through a call.
  std::vector<Slot> slots;
  std::size_t next_slot = 0;    // where the next call is staged
  std::size_t oldest_slot = 0;  // the call the next wait collects
  std::size_t waiting = 0;      // calls submitted and not yet waited for

  // With two areas the device runs on a thread of its own, taking calls in order.
  std::mutex mutex;
  // Serves both directions: the thread waits on it for work or the stop, and wait for a finished
  // call. Hence notify_all, as waking one waiter could wake the wrong one.
  std::condition_variable changed;
  std::deque<std::size_t> queue;
  bool stopping = false;
  std::thread runner;

  State(HostExchangeDevice& device_, PreparedHostExchange&& prepared_)
      : device(device_), owned(std::move(prepared_)), prepared(*owned) {}
  State(HostExchangeDevice& device_, const PreparedHostExchange& prepared_)
      : device(device_), prepared(prepared_) {}

  // Calls still queued are run before the thread ends, so destroying a session can block on the
  // device. The join has to come before the members that the thread uses are destroyed.
  ~State() {
    if (runner.joinable()) {
      {
        // Set under the lock so that the thread cannot test the flag, miss the change and then
        // sleep through the notification.
        const std::lock_guard lock(mutex);
        stopping = true;
      }
      changed.notify_all();
      runner.join();
    }
  }

  // Runs the call in `slot` and keeps its failure, or what the device threw, for `wait` to
  // hand on: an exception must not end the device's thread, nor leave the call half waited.
  void run_caught(std::size_t slot) {
    try {
      slots[slot].failure = run_device(slot);
    } catch (...) {
      slots[slot].thrown = std::current_exception();
    }
  }

  // Runs both stages of the call in `slot` on the device.
  [[nodiscard]] std::optional<HostSessionError> run_device(std::size_t slot) {
    // Where the current stage begins in `programs`. With 3 input programs, a failure of output
    // program 1 is programs[3 + 1].
    std::size_t first = 0;
    for (const DeviceStage stage : {DeviceStage::Input, DeviceStage::Output}) {
      const auto& ids = stage_programs[static_cast<std::size_t>(stage)];
      // The slot number is the one its area was attached under. A failed input stage returns
      // below, so the output stage does not run on inputs that did not arrive.
      const auto ran = device.run_stage(static_cast<std::uint32_t>(slot), stage, ids);
      if (!ran) {
        HostSessionError error{.kind = HostSessionError::Kind::Device,
                               .message = ran.error().message,
                               .device = ran.error(),
                               .stage = stage};
        // The device may name no program, and an index past the stage's list is ignored; the error
        // then tells the stage alone.
        if (ran.error().program && *ran.error().program < ids.size()) {
          const SessionProgram& program = programs[first + *ran.error().program];
          error.message = program_place(stage, program.transfer, program.part.tile) + ": " +
                          error.message;
          error.transfer = program.transfer;
          error.part = program.part;
        }
        return error;
      }
      first += ids.size();
    }
    return std::nullopt;
  }

  // Body of the device thread: takes slots in the order of submission until it is told to stop and
  // the queue is empty.
  void run_queue() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return stopping || !queue.empty(); });
      // The wait ended with nothing queued, so `stopping` is set; testing the queue rather than
      // the flag lets submitted calls finish first.
      if (queue.empty()) {
        return;
      }
      const std::size_t slot = queue.front();
      queue.pop_front();
      // Released while the device runs, so that submit can queue another call meanwhile. The slot
      // is the thread's alone until `done` is set.
      lock.unlock();
      run_caught(slot);
      lock.lock();
      // Set under the lock and after the outcome is stored, so a waiter that sees `done` also sees
      // `failure` and `thrown`.
      slots[slot].done = true;
      changed.notify_all();
    }
  }

  // A refusal of the tensors, with a note that names the count or the binding.
  template <class Byte>
  [[nodiscard]] HostSessionError tensors_error(const RuntimeError& error, bool inputs,
                                               std::span<const std::span<Byte>> tensors) const {
    HostSessionError refused{
        .kind = HostSessionError::Kind::Tensors, .message = error.message(), .runtime = error};
    const HostDirectionPlacement& placed =
        inputs ? prepared.placement().inputs : prepared.placement().outputs;
    const auto& names = inputs ? input_names : output_names;
    const std::string direction = inputs ? "host input" : "host output";
    // Names and tensors share an index only when their counts agree, so the count is compared
    // first. A refusal for another cause, such as a tensor overlapping the area, gets no note.
    if (tensors.size() != names.size()) {
      refused.notes.push_back(std::to_string(tensors.size()) + " " + direction +
                              " tensors for " + std::to_string(names.size()) + " bindings");
    } else if (const auto misfit = misfit_host_tensor(placed, tensors)) {
      refused.notes.push_back(direction + " " + std::to_string(*misfit) + " \"" +
                              korvo_exchange::echoed_text(names[*misfit]) + "\" has " +
                              std::to_string(tensors[*misfit].size()) + " bytes, its binding " +
                              std::to_string(placed.bindings[*misfit].size));
    }
    return refused;
  }
};

HostExchangeSession::HostExchangeSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, as destroying the unique_ptr requires. Assigning over a
// session destroys its old State and so waits for that one's thread.
HostExchangeSession::HostExchangeSession(HostExchangeSession&&) noexcept = default;
HostExchangeSession& HostExchangeSession::operator=(HostExchangeSession&&) noexcept = default;
HostExchangeSession::~HostExchangeSession() = default;

std::expected<HostExchangeSession, HostSessionError> HostExchangeSession::create(
    const ExecutableGraph& graph, HostExchangeDevice& device, const HostSessionOptions& options) {
  auto prepared = prepare_host_exchange(graph);
  if (!prepared) {
    HostSessionError error = layout_error(prepared.error());
    // The explanation is built only after a refusal, and only in this overload, which is given no
    // layout or prepared exchange.
    if (const auto explanation = explain_host_layout(graph)) {
      error.notes = explanation->notes();
    }
    return std::unexpected(std::move(error));
  }
  return create(graph, std::move(*prepared), device, options);
}

std::expected<HostExchangeSession, HostSessionError> HostExchangeSession::create(
    const ExecutableGraph& graph, HostLayout layout, HostExchangeDevice& device,
    const HostSessionOptions& options) {
  auto prepared = prepare_host_exchange(graph, std::move(layout));
  if (!prepared) {
    return std::unexpected(layout_error(prepared.error()));
  }
  return create(graph, std::move(*prepared), device, options);
}

// Takes the exchange over, so the caller has nothing to keep alive for it.
std::expected<HostExchangeSession, HostSessionError> HostExchangeSession::create(
    const ExecutableGraph& graph, PreparedHostExchange&& prepared, HostExchangeDevice& device,
    const HostSessionOptions& options) {
  return make(graph, std::make_unique<State>(device, std::move(prepared)), options);
}

// Borrows the exchange: the session keeps a reference, and `prepared` must outlive it.
std::expected<HostExchangeSession, HostSessionError> HostExchangeSession::create(
    const ExecutableGraph& graph, const PreparedHostExchange& prepared, HostExchangeDevice& device,
    const HostSessionOptions& options) {
  return make(graph, std::make_unique<State>(device, prepared), options);
}

std::expected<HostExchangeSession, HostSessionError> HostExchangeSession::make(
    const ExecutableGraph& graph, std::unique_ptr<State> state,
    const HostSessionOptions& options) {
  // With no area, submit would refuse each call, since its ring would count as full from the
  // start.
  if (options.buffers == 0 || options.buffers > MAX_BUFFERS) {
    return std::unexpected(HostSessionError{
        .kind = HostSessionError::Kind::Order,
        .message = "a session stages into 1 or 2 host exchange areas, not " +
                   std::to_string(options.buffers)});
  }
  HostExchangeDevice& device = state->device;
  state->command_word = options.command_word;
  // The names are copied because State holds no graph, and tensors_error needs them during later
  // calls.
  for (const auto& binding : graph.host_inputs) {
    state->input_names.push_back(binding.name);
  }
  for (const auto& binding : graph.host_outputs) {
    state->output_names.push_back(binding.name);
  }
  const HostLayout& laid = state->prepared.layout();

  for (std::uint32_t slot = 0; slot < options.buffers; ++slot) {
    auto area = HostExchangeArea::create(laid.protocol);
    if (!area) {
      return std::unexpected(layout_error(area.error()));
    }
    std::vector<AttachedHostPage> pages;
    // Pages are handed over in the protocol's attach order, which need not be that of their
    // indexes, so each one carries its index.
    for (const std::uint32_t index : laid.protocol.attach_order) {
      const auto page = area->page(index);
      if (!page) {
        return std::unexpected(layout_error(page.error()));
      }
      pages.push_back({.index = index, .bytes = *page});
    }
    if (const auto attached = device.attach(slot, pages); !attached) {
      return std::unexpected(HostSessionError{.kind = HostSessionError::Kind::Device,
                                              .message = attached.error().message,
                                              .device = attached.error()});
    }
    // Moving the area after attaching it is fine for the device: the move passes on the same
    // memory, so the page addresses it was given still hold.
    state->slots.push_back(Slot{.area = std::move(*area)});
  }

  const HostPacketAreas areas(graph, laid);
  // Refers to `areas` on this stack frame, so it must not be kept beyond this function.
  const HostPacketAddresses rule = [&](const HostPacketRequest& request) {
    return areas.packet_address(request.part.tile, request.bytes);
  };
  // A caller's rule replaces the search for packet addresses alone; the zero-read address below
  // still comes from `areas`.
  const HostPacketAddresses& addresses = options.packet_addresses ? options.packet_addresses : rule;
  // Inputs must come first, as run_device counts the output programs from the end of the input
  // ones.
  for (const DeviceStage stage : {DeviceStage::Input, DeviceStage::Output}) {
    const auto& transfers = stage == DeviceStage::Input ? laid.inputs : laid.outputs;
    for (std::size_t k = 0; k < transfers.size(); ++k) {
      const HostTransfer& transfer = transfers[k];
      const std::uint32_t zero_read = areas.zero_read_address(transfer.physical_tile);
      const HostProgramParts parts = host_program_parts(transfer, options.split);
      for (const HostProgramPart& part : parts.list()) {
        auto placed = place_host_program(transfer, part, zero_read, addresses);
        if (!placed) {
          HostSessionError error{.kind = HostSessionError::Kind::Program,
                                 .runtime = placed.error().error,
                                 .stage = stage,
                                 .transfer = k,
                                 .part = part,
                                 .packet_bytes = placed.error().packet_bytes};
          error.message = program_place(stage, k, part.tile) + ": " +
                          (placed.error().packet_bytes
                               ? "no room for a packet area of " +
                                     std::to_string(*placed.error().packet_bytes) + " bytes"
                               : placed.error().error->message());
          return std::unexpected(std::move(error));
        }
        const auto loaded = device.load(part.tile, placed->program, placed->packet_address);
        if (!loaded) {
          return std::unexpected(
              HostSessionError{.kind = HostSessionError::Kind::Device,
                               .message = program_place(stage, k, part.tile) + ": " +
                                          loaded.error().message,
                               .device = loaded.error(),
                               .stage = stage,
                               .transfer = k,
                               .part = part});
        }
        // Each loaded program goes into both lists, in the same order, or a failure would be
        // reported for the wrong transfer.
        state->programs.push_back(SessionProgram{.stage = stage,
                                                 .transfer = k,
                                                 .part = part,
                                                 .packet_address = placed->packet_address,
                                                 .device_program = *loaded});
        state->stage_programs[static_cast<std::size_t>(stage)].push_back(*loaded);
      }
    }
  }
  // Started last, when slots and programs are complete and no refusal can follow: the thread reads
  // them without the lock, and an earlier return has no thread to stop.
  if (options.buffers > 1) {
    State* running = state.get();
    state->runner = std::thread([running] { running->run_queue(); });
  }
  return HostExchangeSession(std::move(state));
}

std::expected<void, HostSessionError> HostExchangeSession::run(
    std::span<const std::span<const std::byte>> inputs,
    std::span<const std::span<std::byte>> outputs) {
  // wait collects the oldest call, so with one still pending this would return that call's result
  // instead of its own.
  if (state_->waiting != 0) {
    return std::unexpected(
        HostSessionError{.kind = HostSessionError::Kind::Order,
                         .message = "a call runs only once the calls submitted are waited for"});
  }
  if (auto submitted = submit(inputs, outputs); !submitted) {
    return submitted;
  }
  return wait();
}

// Success means staged and handed over. A failure of the device is reported by wait, even with one
// area, where the device has already run when this returns.
std::expected<void, HostSessionError> HostExchangeSession::submit(
    std::span<const std::span<const std::byte>> inputs,
    std::span<const std::span<std::byte>> outputs) {
  State& state = *state_;
  if (state.waiting == state.slots.size()) {
    return std::unexpected(HostSessionError{
        .kind = HostSessionError::Kind::Order,
        .message = "every host exchange area holds a call that was not waited for"});
  }
  // This slot holds no call, so the thread does not touch it and it is filled without the lock;
  // queueing its index under the mutex is what hands it over.
  Slot& slot = state.slots[state.next_slot];
  // Checked before anything is staged; the collector holds the session's copy of the spans.
  slot.outputs.assign(outputs.begin(), outputs.end());
  // Kept in a local until the inputs are staged too. A refusal leaves the ring's counters as they
  // were, and the next submit uses the same slot.
  auto collector = HostOutputCollector::create(state.prepared, slot.area.bytes(), slot.outputs);
  if (!collector) {
    return std::unexpected(state.tensors_error(collector.error(), false, outputs));
  }
  if (auto staged = stage_host_inputs(state.prepared, inputs, slot.area.bytes()); !staged) {
    return std::unexpected(state.tensors_error(staged.error(), true, inputs));
  }
  // Written anew for each call, after the inputs. The command word of the options wins over that
  // of the layout's first call; a layout without calls has none to write.
  if (const auto& calls = state.prepared.layout().protocol.calls; !calls.empty()) {
    if (auto written =
            slot.area.write_command_word(state.command_word.value_or(calls.front().command));
        !written) {
      return std::unexpected(layout_error(written.error()));
    }
  }
  slot.collector = std::move(*collector);
  slot.done = false;
  slot.failure.reset();
  slot.thrown = nullptr;
  const std::size_t index = state.next_slot;
  // Advanced only past the last refusal. With two slots the index goes 0, 1, 0.
  state.next_slot = (state.next_slot + 1) % state.slots.size();
  ++state.waiting;
  // No thread means one area: the device runs here on the caller's thread, so `done` needs no
  // lock.
  if (!state.runner.joinable()) {
    state.run_caught(index);
    slot.done = true;
    return {};
  }
  {
    const std::lock_guard lock(state.mutex);
    state.queue.push_back(index);
  }
  state.changed.notify_all();
  return {};
}

// Collects the oldest call, blocking until the device is done with it; what the device threw is
// thrown again here.
std::expected<void, HostSessionError> HostExchangeSession::wait() {
  State& state = *state_;
  if (state.waiting == 0) {
    return std::unexpected(HostSessionError{.kind = HostSessionError::Kind::Order,
                                            .message = "no call was submitted to wait for"});
  }
  Slot& slot = state.slots[state.oldest_slot];
  if (state.runner.joinable()) {
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return slot.done; });
  }
  // The slot is given back before the outcome is looked at, so a failed call does not block the
  // ring.
  state.oldest_slot = (state.oldest_slot + 1) % state.slots.size();
  --state.waiting;
  if (slot.thrown) {
    // The exchange clears the slot's pointer, so the exception is not kept alive by the session.
    std::rethrow_exception(std::exchange(slot.thrown, nullptr));
  }
  if (slot.failure) {
    return std::unexpected(std::move(*slot.failure));
  }
  // Reached only after both stages succeeded, so a failed call leaves the output tensors as they
  // were. Asking for the full range lets the collector use the copies planned in advance.
  slot.collector->collect(0, slot.collector->slices().size());
  return {};
}

const PreparedHostExchange& HostExchangeSession::prepared() const { return state_->prepared; }

const HostLayout& HostExchangeSession::layout() const { return state_->prepared.layout(); }

// A view into the session's state, in load order; it must not be used after the session is gone.
std::span<const SessionProgram> HostExchangeSession::programs() const {
  return state_->programs;
}

}  // namespace korvo_runtime
