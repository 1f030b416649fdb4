/*
 * Lets Python prepare a graph once and run call after call on the exchange model, with an optional
 * Python callable standing in for the kernels. A session turns dicts of tensors into spans in
 * binding order, submits them without the GIL, and queues the output arrays until the matching
 * wait hands them back. The device's hook takes the GIL again, shows tile memory as numpy arrays
 * and writes them back when the callable returns. An exception raised there is parked in a slot
 * shared with the device, and the session raises it once it has the GIL again.
 */
#include <korvo_runtime.hpp>
#include <korvo_sim.hpp>

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bindings.hpp"
#include "buffers.hpp"
#include "errors.hpp"
#include "record.hpp"

namespace korvo_python {

namespace kr = korvo_runtime;
namespace ks = korvo_sim;
using py::arg;

namespace {

// The tile memory a compute hook asks for, as numpy arrays: each `view` reads its bytes, and
// when the hook returns, every view is written back and made read-only, so that a write
// after the hook raises instead of being lost.
class ComputeMemory {
 public:
  // Keeps only a reference, so the tile memory must outlive this object; the hook below creates
  // one for each call and drops it before returning.
  explicit ComputeMemory(ks::TileMemory& memory) : memory_(memory) {}

  // Copies the range into a fresh array and remembers it for write_back. The array is not a window
  // on tile memory, so a change shows there only after the hook has returned.
  py::object view(std::uint32_t tile, std::uint32_t address, std::size_t bytes,
                  const py::object& dtype) {
    const py::module_ numpy = py::module_::import("numpy");
    const py::object type = numpy.attr("dtype")(dtype);
    const auto item = type.attr("itemsize").cast<std::size_t>();
    // The zero test comes first because the remainder would divide by it, and numpy has dtypes of
    // item size 0, such as an unsized string. With uint32, 12 bytes make 3 items, while 10 bytes
    // leave a remainder of 2 and raise.
    if (item == 0 || bytes % item != 0) {
      throw py::value_error(std::to_string(bytes) + " bytes are no whole number of " +
                            py::str(type).cast<std::string>() + " items");
    }
    // numpy's empty leaves the contents undefined; the read below fills them.
    py::object array = numpy.attr("empty")(bytes / item, type);
    const BufferBytes out(array, true);
    value_or_raise(memory_.read(tile, address, out.bytes()));
    // Recorded only after the read succeeded, so write_back never stores an array that was not
    // filled or a range the memory refused.
    views_.push_back({tile, address, array});
    return array;
  }

  // Writes every view back into the tile memory; the ranges were read, so they fit.
  void write_back() {
    // Views go back in the order they were taken, so where two of them overlap, the bytes of the
    // later one stand.
    for (const View& view : views_) {
      const BufferBytes bytes(view.array, false);
      value_or_raise(memory_.write(view.tile, view.address, bytes.bytes()));
    }
  }

  // Needs the GIL, as it touches numpy attributes and drops references. The hook may have kept an
  // array, which then lives on as a read-only copy.
  void close() {
    for (const View& view : views_) {
      view.array.attr("flags").attr("writeable") = false;
    }
    views_.clear();
  }

 private:
  struct View {
    std::uint32_t tile;
    std::uint32_t address;
    py::object array;
  };
  ks::TileMemory& memory_;
  std::vector<View> views_;
};

// The exchange model as a device for a session, with a Python callable as its compute hook.
// The hook runs with the GIL taken again; what it raises fails the call and is raised again
// from the session's call once the device has stopped.
class PythonModelDevice {
 public:
  // The initialisers run in the order the members are declared: hook() copies raised_ into its
  // closure, so the slot must exist before device_ is built.
  explicit PythonModelDevice(std::optional<py::function> compute)
      : raised_(std::make_shared<std::exception_ptr>()), device_(hook(std::move(compute))) {}
  PythonModelDevice(const PythonModelDevice&) = delete;
  PythonModelDevice& operator=(const PythonModelDevice&) = delete;
  // Moving is needed to hand a new device to py::cast. The closure shares the slot by pointer and
  // captures no `this`, so it still reaches the right slot after a move.
  PythonModelDevice(PythonModelDevice&&) = default;
  PythonModelDevice& operator=(PythonModelDevice&&) = default;
  ~PythonModelDevice() = default;

  [[nodiscard]] ks::ModelDevice& device() { return device_; }
  [[nodiscard]] ks::ExchangeLog log() const { return device_.model().log(); }

  // Raises what the hook raised in the last call, if anything.
  void raise_pending() {
    // Call this with the GIL held, since the stored exception may own Python objects. The slot is
    // emptied before the rethrow, so one failure is raised once and does not surface again in a
    // later call.
    if (*raised_) {
      const std::exception_ptr raised = std::exchange(*raised_, nullptr);
      std::rethrow_exception(raised);
    }
  }

 private:
  ks::ComputeHook hook(std::optional<py::function> compute) {
    // Without a callable the device gets an empty hook.
    if (!compute) {
      return {};
    }
    // The callable is held in a shared object, so that the std::function copies no Python
    // reference while the GIL is released.
    auto function = std::make_shared<py::function>(std::move(*compute));
    return [function, raised = raised_](ks::TileMemory& memory) -> std::expected<void, std::string> {
      // Declared before the views, so it is destroyed after them: their array references are
      // dropped while the GIL is still held.
      const py::gil_scoped_acquire locked;
      // Lives on this stack frame and goes to Python by reference, so the memory object is valid
      // only while the hook runs.
      ComputeMemory views(memory);
      try {
        (*function)(py::cast(&views, py::return_value_policy::reference));
        // Inside the try, so a write the tile memory refuses is reported the same way as an
        // exception from the callable.
        views.write_back();
      } catch (...) {
        // When the callable itself raised, write_back was never reached, and its changes are
        // dropped with the views.
        views.close();
        *raised = std::current_exception();
        // The device sees only this text; the real exception waits in the slot for raise_pending.
        return std::unexpected("the compute hook raised");
      }
      views.close();
      return {};
    };
  }

  // Must stay declared before device_, whose hook copies this pointer during construction.
  std::shared_ptr<std::exception_ptr> raised_;
  ks::ModelDevice device_;
};

// numpy's name for a binding's dtype, where it has one.
std::optional<std::string> numpy_dtype(const std::string& dtype) {
  // A dtype missing here gives no name, and output_array then falls back to plain bytes.
  static const std::map<std::string, std::string> NAMES = {
      {"u8", "uint8"},   {"i8", "int8"},   {"u16", "uint16"},  {"i16", "int16"},
      {"u32", "uint32"}, {"i32", "int32"}, {"u64", "uint64"},  {"i64", "int64"},
      {"f16", "float16"}, {"f32", "float32"}, {"f64", "float64"}, {"bool", "bool"}};
  const auto found = NAMES.find(dtype);
  return found == NAMES.end() ? std::nullopt : std::optional(found->second);
}

// A new array for a host output: of its dtype and shape where they make exactly its size,
// bytes otherwise.
py::object output_array(const korvo_package::Binding& binding, std::uint64_t size) {
  const py::module_ numpy = py::module_::import("numpy");
  if (const auto dtype = numpy_dtype(binding.dtype)) {
    const py::object type = numpy.attr("dtype")(*dtype);
    const auto item = type.attr("itemsize").cast<std::uint64_t>();
    // Starts at 1, so an empty shape counts as one item. For f32 and shape {2, 3} the count goes
    // 1, 2, 6, which makes 24 bytes: a size of 24 gives a float32 array of that shape, a size of
    // 32 gives 32 uint8 items.
    std::uint64_t count = 1;
    bool fits = true;
    for (const std::uint64_t extent : binding.shape) {
      const auto product = korvo_exchange::checked_mul(count, extent);
      // Once a product overflows, fits stays false, so the 0 put into count cannot make a later
      // product look valid.
      fits = fits && product;
      count = product.value_or(0);
    }
    const auto bytes = korvo_exchange::checked_mul(count, item);
    if (fits && bytes && *bytes == size) {
      return numpy.attr("zeros")(py::tuple(py::cast(binding.shape)), type);
    }
  }
  return numpy.attr("zeros")(size, "uint8");
}

// The tensors of one direction by binding name: exactly the binding names, each once.
std::vector<py::object> by_name(const py::dict& tensors, std::span<const std::string> names,
                                const char* direction) {
  std::vector<py::object> ordered;
  for (const std::string& name : names) {
    if (!tensors.contains(name)) {
      throw py::key_error(std::string("no tensor for host ") + direction + " \"" + name + "\"");
    }
    ordered.push_back(tensors[py::str(name)]);
  }
  // Every name was found above and the constructor refuses duplicate names, so equal sizes prove
  // there is no extra key. The loop runs only to name the culprit: for names {a} and keys {a, b}
  // the sizes are 1 and 2, and b is reported.
  if (tensors.size() != names.size()) {
    for (const auto& [key, value] : tensors) {
      if (std::find(names.begin(), names.end(), py::str(key).cast<std::string>()) == names.end()) {
        throw py::key_error(std::string("no host ") + direction + " is named " +
                            py::repr(key).cast<std::string>());
      }
    }
  }
  return ordered;
}

// Keeps its own queue of submitted calls in step with the runtime session's: submit appends a call
// once it is accepted, and wait removes the oldest one.
class PythonSession {
 public:
  // With None as device it makes a model device without a hook. In both cases owner_ holds the
  // Python object, which keeps the device_ reference valid.
  PythonSession(const kr::ExecutableGraph& graph, py::object device, std::uint32_t buffers,
                bool split)
      : owner_(device.is_none() ? py::cast(PythonModelDevice(std::nullopt)) : std::move(device)),
        device_(owner_.cast<PythonModelDevice&>()) {
    for (const auto& binding : graph.host_inputs) {
      input_names_.push_back(binding.name);
    }
    for (const auto& binding : graph.host_outputs) {
      output_names_.push_back(binding.name);
      outputs_.push_back(binding);
    }
    // Tensors are matched by name, so two equal names would share one dict entry and break the
    // count in by_name. A copy is sorted, because the name lists must keep binding order: a, b, a
    // sorts to a, a, b, and the neighbours reveal the pair. An input and an output may share a
    // name.
    for (const auto* names : {&input_names_, &output_names_}) {
      std::vector<std::string> sorted = *names;
      std::ranges::sort(sorted);
      if (std::ranges::adjacent_find(sorted) != sorted.end()) {
        throw py::value_error("the graph names two bindings of one direction alike");
      }
    }
    // The lambda ends the GIL-free scope before value_or_raise, which may have to raise a Python
    // exception.
    auto session = [&] {
      const py::gil_scoped_release unlocked;
      return kr::HostExchangeSession::create(graph, device_.device(),
                                             {.buffers = buffers, .split = split});
    }();
    session_.emplace(value_or_raise(std::move(session)));
  }

  py::dict run(const py::dict& inputs, const std::optional<py::dict>& outputs) {
    submit(inputs, outputs);
    return wait();
  }

  // Everything that can raise over names or buffers happens before the session is called, so a bad
  // argument leaves both queues as they were.
  void submit(const py::dict& inputs, const std::optional<py::dict>& outputs) {
    const std::vector<py::object> input_objects = by_name(inputs, input_names_, "input");
    Pending call;
    if (outputs) {
      // The caller's own dict is kept and returned by wait, with its arrays filled in place.
      call.outputs = *outputs;
      call.arrays = by_name(*outputs, output_names_, "output");
    } else {
      for (std::size_t b = 0; b < outputs_.size(); ++b) {
        call.arrays.push_back(output_array(outputs_[b], session_->prepared().placement().outputs.bindings[b].size));
        call.outputs[py::str(output_names_[b])] = call.arrays.back();
      }
    }
    // Input buffers are held only until submit returns, while the output buffers move into the
    // queue and stay held until the call is waited for.
    std::vector<std::unique_ptr<BufferBytes>> input_views;
    std::vector<std::span<const std::byte>> input_spans;
    for (const py::object& tensor : input_objects) {
      input_views.push_back(std::make_unique<BufferBytes>(tensor, false));
      input_spans.push_back(input_views.back()->bytes());
    }
    for (const py::object& array : call.arrays) {
      // Held by pointer, so that a growing vector never moves a BufferBytes whose span has already
      // been taken.
      call.views.push_back(std::make_unique<BufferBytes>(array, true));
      call.spans.push_back(call.views.back()->bytes());
    }
    std::expected<void, kr::HostSessionError> submitted;
    {
      const py::gil_scoped_release unlocked;
      submitted = session_->submit(input_spans, call.spans);
    }
    // Checked before the session's own error, so that Python sees the exception its hook raised
    // and not the general text that replaced it.
    device_.raise_pending();
    value_or_raise(std::move(submitted));
    // Reached only for an accepted call. Moving the vectors keeps their elements in place, so the
    // spans passed to the session stay valid.
    pending_.push_back(std::move(call));
  }

  py::dict wait() {
    std::expected<void, kr::HostSessionError> waited;
    {
      const py::gil_scoped_release unlocked;
      waited = session_->wait();
    }
    // The call waited for, done or failed, gives up its outputs.
    std::optional<Pending> call;
    // An error of kind Order leaves the queue alone; any other failure still uses up its call, and
    // keeping that entry would pair each later wait with the wrong outputs.
    if (!pending_.empty() && (waited || waited.error().kind != kr::HostSessionError::Kind::Order)) {
      call.emplace(std::move(pending_.front()));
      pending_.pop_front();
    }
    // The finished call has left the queue by now, so raising here does not put later calls out of
    // step.
    device_.raise_pending();
    value_or_raise(std::move(waited));
    return call->outputs;
  }

  PythonSession(const PythonSession&) = delete;
  PythonSession& operator=(const PythonSession&) = delete;
  // The device may be running a call whose hook waits for the GIL.
  ~PythonSession() {
    // Covers only this body: the session goes first, while the pending output buffers are still
    // held, and the GIL is back before the members that own Python references are destroyed.
    const py::gil_scoped_release unlocked;
    session_.reset();
  }

  [[nodiscard]] const kr::HostLayout& layout() const { return session_->layout(); }

 private:
  // What one call needs until it is waited for: the dict to return, the arrays, the buffers held
  // on them and their spans. Members are destroyed in reverse, so the views go before the arrays
  // they look at.
  struct Pending {
    py::dict outputs;
    std::vector<py::object> arrays;
    std::vector<std::unique_ptr<BufferBytes>> views;
    std::vector<std::span<std::byte>> spans;
  };

  // Must stay declared before device_, which refers into this object.
  py::object owner_;
  PythonModelDevice& device_;
  std::vector<std::string> input_names_;
  std::vector<std::string> output_names_;
  std::vector<korvo_package::Binding> outputs_;
  std::optional<kr::HostExchangeSession> session_;
  std::deque<Pending> pending_;
};

}  // namespace

void bind_session(py::module_& runtime, py::module_& sim) {
  // No constructor is bound, so scripts get one only as the argument of a compute hook.
  py::class_<ComputeMemory>(sim, "ComputeMemory",
                            "The tile memories as a compute hook sees them.")
      .def("view", &ComputeMemory::view, arg("tile"), arg("address"), arg("bytes"),
           py::arg_v("dtype", py::str("uint8"), "'uint8'"),
           "`bytes` bytes of `tile`'s memory from `address` as a numpy array of `dtype`; what "
           "the hook writes into it reaches the tile memory when the hook returns.");
  py::class_<PythonModelDevice>(
      sim, "ModelDevice",
      "The exchange model as a device for a Session. `compute(memory)`, when given, stands in "
      "for the kernels between the input and the output stage of each call; `memory.view(...)` "
      "gives it numpy arrays of the tile memories.")
      .def(py::init<std::optional<py::function>>(), py::arg_v("compute", py::none(), "None"))
      .def_property_readonly("log", &PythonModelDevice::log,
                             "The exchange of the call that ran last.");
  py::class_<PythonSession>(
      runtime, "HostExchangeSession",
      "Prepares `graph` once on `device` and runs call after call: run({name: tensor}) stages "
      "the host inputs (numpy arrays or any buffers, by binding name), runs both stages and "
      "returns the host outputs by name, as numpy arrays of their dtype and shape, or fills "
      "the arrays given as `outputs`. With buffers=2, submit() stages a call while the device "
      "runs the one before, and wait() returns the oldest call's outputs. The device runs "
      "without the GIL.")
      .def(py::init<const kr::ExecutableGraph&, py::object, std::uint32_t, bool>(), arg("graph"),
           py::arg_v("device", py::none(), "None"), py::arg_v("buffers", 1),
           py::arg_v("split", false))
      .def("run", &PythonSession::run, arg("inputs"), py::arg_v("outputs", py::none(), "None"))
      .def("submit", &PythonSession::submit, arg("inputs"),
           py::arg_v("outputs", py::none(), "None"))
      .def("wait", &PythonSession::wait)
      .def_property_readonly("layout", [](const PythonSession& session) {
        // A read-only copy: the session runs its own layout, which nothing may change.
        return read_only(session.layout(), "HostExchangeSession.layout", false);
      });
}

}  // namespace korvo_python
