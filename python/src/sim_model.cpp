/*
 * Exposes the exchange model to Python over a buffer the caller supplies, used in place as the
 * host exchange area. Programs run without the GIL, while memory access and the queries keep it; a
 * mutex puts them all in turn. Errors from the model become Python exceptions once a call is done,
 * and logs are handed out as copies.
 */
#include <korvo_sim.hpp>

#include <mutex>
#include <utility>

#include "bindings.hpp"
#include "buffers.hpp"
#include "errors.hpp"
#include "record.hpp"

namespace korvo_python {

namespace ks = korvo_sim;
using py::arg;

namespace {

// The model over a Python object's bytes as its host exchange area. The object is held, and
// its buffer with it, for the model's life. Programs run without the GIL, so every use of the
// model takes its lock: two threads never run one model at once.
class PythonExchangeModel {
 public:
  // Takes a writable view of the object and builds the model on its bytes, so each step relies on
  // the one before it.
  explicit PythonExchangeModel(py::object area)
      : owner_(std::move(area)), area_(owner_, true), model_(area_.bytes()) {}

  // The program is taken by value, so other Python threads cannot change it while it runs without
  // the GIL.
  void run_program(std::uint32_t tile, korvo_exchange::TileToHostProgram program,
                   std::uint32_t packet_address) {
    std::expected<void, ks::ModelError> ran;
    {
      // The GIL is released before waiting for the mutex, and the mutex is given up before the GIL
      // is taken back. The other methods wait for the mutex with the GIL held, so the reverse
      // order could leave two threads waiting for each other.
      const py::gil_scoped_release unlocked;
      const std::lock_guard lock(mutex_);
      ran = model_.run_program(tile, program, packet_address);
    }
    // Outside the block, because raising needs the GIL.
    value_or_raise(std::move(ran));
  }

  // The length of `out` sets how many bytes are read.
  void read_memory(std::uint32_t tile, std::uint32_t address, const py::object& out) {
    const BufferBytes bytes(out, true);
    const std::lock_guard lock(mutex_);
    value_or_raise(model_.memory().read(tile, address, bytes.bytes()));
  }

  void write_memory(std::uint32_t tile, std::uint32_t address, const py::object& data) {
    const BufferBytes bytes(data, false);
    const std::lock_guard lock(mutex_);
    value_or_raise(model_.memory().write(tile, address, bytes.bytes()));
  }

  [[nodiscard]] std::uint64_t touched_bytes() {
    const std::lock_guard lock(mutex_);
    return model_.memory().touched_bytes();
  }
  // Returned by value, so the copy is made under the lock and a later run does not alter it.
  [[nodiscard]] ks::ExchangeLog log() {
    const std::lock_guard lock(mutex_);
    return model_.log();
  }
  [[nodiscard]] std::size_t runs() {
    const std::lock_guard lock(mutex_);
    return model_.runs();
  }
  [[nodiscard]] const py::object& area() const { return owner_; }

 private:
  // The order of these members matters: the object, the view on it, then the model on the view's
  // bytes. Destruction runs backwards, so the model is gone before its bytes are released.
  py::object owner_;
  BufferBytes area_;
  std::mutex mutex_;
  ks::ExchangeModel model_;
};

}  // namespace

void bind_sim_model(py::module_& m) {
  py::class_<PythonExchangeModel>(
      m, "ExchangeModel",
      "A functional model of the host exchange over `area`, a writable C-contiguous buffer "
      "(bytearray, numpy array, ...) whose bytes are the host exchange area, used in place.")
      .def(py::init<py::object>(), arg("area"))
      .def("run_program", &PythonExchangeModel::run_program, arg("tile"), arg("program"),
           arg("packet_address"),
           "Runs `program` on `tile` with its packet area at `packet_address`, without the GIL.")
      .def("read_memory", &PythonExchangeModel::read_memory, arg("tile"), arg("address"),
           arg("out"), "Fills the writable buffer `out` from the tile's memory at `address`.")
      .def("write_memory", &PythonExchangeModel::write_memory, arg("tile"), arg("address"),
           arg("data"), "Writes the bytes of `data` into the tile's memory at `address`.")
      .def_property_readonly("touched_bytes", &PythonExchangeModel::touched_bytes,
                             "Bytes of tile memory taken so far.")
      .def_property_readonly(
          "log",
          [](PythonExchangeModel& model) {
            return read_only(model.log(), "ExchangeModel.log", false);
          },
          "A read-only copy of everything the host side took in so far.")
      .def_property_readonly("runs", &PythonExchangeModel::runs, "The programs run so far.")
      .def_property_readonly("area", &PythonExchangeModel::area,
                             "The object whose bytes are the host exchange area.");
}

}  // namespace korvo_python
