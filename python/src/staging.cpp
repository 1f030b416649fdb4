#include <korvo_runtime.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bindings.hpp"
#include "buffers.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "fast_function.hpp"
#include "staging_errors.hpp"

namespace korvo_python {

namespace kr = korvo_runtime;
using py::arg;

namespace {

// The views of a sequence of buffers, held for one call, and their bytes. A few are kept in
// place, so that a small call allocates nothing.
template <class Byte>
class BufferViews {
 public:
  BufferViews(const py::object& tensors, bool writable) {
    if (PySequence_Check(tensors.ptr()) == 0) {
      throw py::type_error("tensors must be a sequence of buffers, not " +
                           std::string(py::str(py::type::of(tensors).attr("__name__"))));
    }
    const auto owners = py::reinterpret_borrow<py::sequence>(tensors);
    const auto count = owners.size();
    if (count > INLINE) {
      more_views_.resize(count);
      more_spans_.resize(count);
    }
    views_ = count > INLINE ? more_views_.data() : inline_views_.data();
    spans_ = {count > INLINE ? more_spans_.data() : inline_spans_.data(), count};
    const int flags = PyBUF_C_CONTIGUOUS | (writable ? PyBUF_WRITABLE : 0);
    for (const py::handle owner : owners) {
      if (held_ == count) {
        break;  // the sequence grew while it was read
      }
      Py_buffer& view = views_[held_];
      if (PyObject_GetBuffer(owner.ptr(), &view, flags) != 0) {
        throw py::error_already_set();
      }
      // The protocol gives a length of 0 or more.
      spans_[held_] = {static_cast<Byte*>(view.buf),
                       korvo_exchange::checked_narrow<std::size_t>(view.len).value_or(0)};
      ++held_;
    }
    spans_ = spans_.first(held_);
  }
  BufferViews(const BufferViews&) = delete;
  BufferViews& operator=(const BufferViews&) = delete;
  ~BufferViews() {
    for (std::size_t i = 0; i < held_; ++i) {
      PyBuffer_Release(&views_[i]);
    }
  }

  [[nodiscard]] std::span<const std::span<Byte>> spans() const { return spans_; }
  // The bytes of every view together, in 64 bits (no sum of buffers comes near it).
  [[nodiscard]] std::uint64_t total() const {
    std::uint64_t bytes = 0;
    for (const auto span : spans_) {
      bytes = korvo_exchange::checked_add(bytes, std::uint64_t{span.size()}).value_or(UINT64_MAX);
    }
    return bytes;
  }

 private:
  static constexpr std::size_t INLINE = 4;
  std::array<Py_buffer, INLINE> inline_views_{};
  std::array<std::span<Byte>, INLINE> inline_spans_{};
  std::vector<Py_buffer> more_views_;
  std::vector<std::span<Byte>> more_spans_;
  Py_buffer* views_ = nullptr;
  std::span<std::span<Byte>> spans_;
  std::size_t held_ = 0;
};

// The C++ object of a Python object of exactly the bound class T, or nullptr for any other
// object (a subclass included): found by the class's type object, looked up once, where a
// cast looks the class up by its C++ type on every call.
template <class T>
T* bound_object(const py::handle& object) {
  static const py::detail::type_info* const info = py::detail::get_type_info(typeid(T));
  if (info == nullptr || Py_TYPE(object.ptr()) != info->type) {
    return nullptr;
  }
  auto holder = reinterpret_cast<py::detail::instance*>(object.ptr())->get_value_and_holder(info);
  return holder.holder_constructed() ? holder.template value_ptr<T>() : nullptr;
}

// The C++ object of an argument of the bound class T: a cast, made quicker for exactly T. Any
// other object raises the cast's TypeError.
template <class T>
const T& bound(const py::object& object, const char* name) {
  if (const T* value = bound_object<T>(object)) {
    return *value;
  }
  if (!py::isinstance<T>(object)) {
    throw py::type_error(std::string(name) + " must be a " +
                         std::string(py::str(py::type::of<T>().attr("__name__"))) + ", not " +
                         std::string(py::str(py::type::of(object).attr("__name__"))));
  }
  return object.cast<const T&>();
}

// The bytes of the area argument: a HostExchangeArea's own, or any buffer's, held for the call.
class AreaBytes {
 public:
  AreaBytes(const py::object& area, bool writable) {
    if (auto* own = bound_object<kr::HostExchangeArea>(area)) {
      bytes_ = own->bytes();
    } else {
      view_.emplace(area, writable);
      bytes_ = view_->bytes();
    }
  }

  [[nodiscard]] std::span<std::byte> bytes() const { return bytes_; }

 private:
  std::optional<BufferBytes> view_;
  std::span<std::byte> bytes_;
};

// Copies of up to this many bytes run with the GIL held: releasing and taking it back costs
// more than they do. Without the GIL, the call holds the record lock.
constexpr std::uint64_t GIL_FREE_BYTES = std::uint64_t{64} << 10;

template <class Copy>
std::expected<void, kr::RuntimeError> copy_records(std::uint64_t bytes, const Copy& copy) {
  if (bytes <= GIL_FREE_BYTES) {
    return copy();
  }
  const py::gil_scoped_release unlocked;
  const RecordReads reading;
  return copy();
}

// Placement and layout are read in place: the call's arguments keep their objects alive, and
// the record lock keeps them unchanged while a large copy runs without the GIL. The buffers are
// held for the call.
void stage(const py::object& placement_object, const py::object& layout_object,
           const py::object& tensors, const py::object& area) {
  const auto& placement = bound<kr::HostPlacement>(placement_object, "placement");
  const auto& layout = bound<kr::HostLayout>(layout_object, "layout");
  const BufferViews<const std::byte> views(tensors, false);
  const AreaBytes area_bytes(area, true);
  const auto staged = copy_records(views.total(), [&] {
    return kr::stage_host_inputs(placement, layout, views.spans(), area_bytes.bytes());
  });
  if (!staged) {
    raise_staging_error<const std::byte>(staged.error(), placement.inputs, views.spans(),
                                         area_bytes.bytes());
  }
}

void collect(const py::object& placement_object, const py::object& layout_object,
             const py::object& area, const py::object& tensors) {
  const auto& placement = bound<kr::HostPlacement>(placement_object, "placement");
  const auto& layout = bound<kr::HostLayout>(layout_object, "layout");
  const AreaBytes area_bytes(area, false);
  const BufferViews<std::byte> views(tensors, true);
  const auto collected = copy_records(views.total(), [&] {
    return kr::collect_host_outputs(placement, layout, area_bytes.bytes(), views.spans());
  });
  if (!collected) {
    raise_staging_error<std::byte>(collected.error(), placement.outputs, views.spans(),
                                   area_bytes.bytes());
  }
}

// The same on a prepared exchange, which cannot change, so that the call needs no copy of it.
void stage_prepared(const py::object& prepared_object, const py::object& tensors,
                    const py::object& area) {
  const auto& prepared = bound<kr::PreparedHostExchange>(prepared_object, "prepared");
  const BufferViews<const std::byte> views(tensors, false);
  const AreaBytes area_bytes(area, true);
  const auto staged = copy_records(views.total(), [&] {
    return kr::stage_host_inputs(prepared, views.spans(), area_bytes.bytes());
  });
  if (!staged) {
    raise_staging_error<const std::byte>(staged.error(), prepared.placement().inputs,
                                         views.spans(), area_bytes.bytes());
  }
}

void collect_prepared(const py::object& prepared_object, const py::object& area,
                      const py::object& tensors) {
  const auto& prepared = bound<kr::PreparedHostExchange>(prepared_object, "prepared");
  const AreaBytes area_bytes(area, false);
  const BufferViews<std::byte> views(tensors, true);
  const auto collected = copy_records(views.total(), [&] {
    return kr::collect_host_outputs(prepared, area_bytes.bytes(), views.spans());
  });
  if (!collected) {
    raise_staging_error<std::byte>(collected.error(), prepared.placement().outputs,
                                   views.spans(), area_bytes.bytes());
  }
}

void bind_prepared(py::module_& m) {
  bind_record<kr::HostCopyRun>(
      m, "HostCopyRun",
      "One copy of staging or collecting: a run of host slices that continue one another in "
      "their tensor and in the area.",
      Field<&kr::HostCopyRun::tensor>{"tensor"},
      Field<&kr::HostCopyRun::tensor_offset>{"tensor_offset"},
      Field<&kr::HostCopyRun::host_offset>{"host_offset"}, Field<&kr::HostCopyRun::bytes>{"bytes"},
      Field<&kr::HostCopyRun::first_slice>{"first_slice"});
  py::class_<kr::PreparedHostExchange>(
      m, "PreparedHostExchange",
      "A layout made ready for call after call: the layout, the placement of its graph's "
      "bindings and the copies that stage and collect it, on its threads when it has several. "
      "It cannot be changed.")
      // Copies, so that nothing can change the exchange through them.
      .def_property_readonly(
          "layout",
          [](const kr::PreparedHostExchange& p) {
            return read_only(p.layout(), "PreparedHostExchange.layout", false);
          },
          "The layout (a read-only copy).")
      .def_property_readonly(
          "placement",
          [](const kr::PreparedHostExchange& p) {
            return read_only(p.placement(), "PreparedHostExchange.placement", false);
          },
          "The placement of the graph's bindings (a read-only copy).")
      .def_property_readonly("area_bytes", &kr::PreparedHostExchange::area_bytes,
                             "The bytes of the layout's pages, the least an area may hold.")
      .def_property_readonly("threads", &kr::PreparedHostExchange::threads,
                             "The threads that stage and collect, the caller among them.")
      .def(
          "copies",
          [](const kr::PreparedHostExchange& prepared, kr::HostDirection direction) {
            const std::span<const kr::HostCopyRun> copies = prepared.copies(direction);
            return std::vector<kr::HostCopyRun>(copies.begin(), copies.end());
          },
          arg("direction"),
          "The copies of one direction (ToTile: staging, ToHost: collecting) in slice order.");
  // Built without the GIL: the graph and the layout are the call's own copies.
  m.def(
      "prepare_host_exchange",
      [](kr::ExecutableGraph graph, std::uint32_t threads) {
        auto prepared = [&] {
          const py::gil_scoped_release unlocked;
          return kr::prepare_host_exchange(graph, kr::HostLayoutOptions{.threads = threads});
        }();
        return value_or_raise(std::move(prepared));
      },
      arg("graph"), py::kw_only(), arg("threads") = 1,
      "Builds the graph's layout as build_host_layout does and keeps the placement the builder "
      "made and the copies that stage and collect it.");
  m.def(
      "prepare_host_exchange",
      [](kr::ExecutableGraph graph, kr::HostLayout layout, std::uint32_t threads) {
        auto prepared = [&] {
          const py::gil_scoped_release unlocked;
          return kr::prepare_host_exchange(graph, std::move(layout),
                                           kr::HostLayoutOptions{.threads = threads});
        }();
        return value_or_raise(std::move(prepared));
      },
      arg("graph"), arg("layout"), py::kw_only(), arg("threads") = 1,
      "Prepares a stored layout of `graph`, checking every slice of its call once.");
}

// A size as Python's index type; no buffer comes near its limit.
py::ssize_t python_size(std::size_t size) {
  const auto narrowed = korvo_exchange::checked_narrow<py::ssize_t>(size);
  if (!narrowed) {
    // pybind11 turns this into a Python OverflowError, so an oversized length never wraps round to
    // a negative one.
    throw std::overflow_error("buffer larger than Python can index");
  }
  return *narrowed;
}

// A memoryview of `bytes` of `area`, which keeps `area` alive.
py::object area_view(const py::object& area, std::span<const std::byte> whole,
                     std::span<const std::byte> bytes) {
  // `bytes` must lie within `whole`, as the offset is the distance between their starts. For page
  // 1 of an area the start is 4096 and the slice runs from 4096 up to, but not including, 8192.
  const py::ssize_t start = bytes.data() - whole.data();
  // The spans only locate the range. Whether the result is writable follows from the buffer `area`
  // exports, even though both spans are const.
  return py::memoryview(area)[py::slice(start, start + python_size(bytes.size()), 1)];
}

constexpr detail_fast::Forms STAGE_FORMS{"stage_host_inputs",
                                         {"placement", "layout", "tensors", "area"},
                                         &stage,
                                         {"prepared", "tensors", "area"},
                                         &stage_prepared};
constexpr detail_fast::Forms COLLECT_FORMS{"collect_host_outputs",
                                           {"placement", "layout", "area", "tensors"},
                                           &collect,
                                           {"prepared", "area", "tensors"},
                                           &collect_prepared};

void bind_area(py::module_& m) {
  py::class_<kr::HostExchangeArea>(
      m, "HostExchangeArea",
      "The host pages of one host exchange description end to end, page-aligned and zeroed. "
      "It has the buffer protocol: memoryview(area) and numpy.asarray(area) are its bytes, "
      "writable and without a copy, and keep it alive.",
      py::buffer_protocol())
      .def(py::init(raising<&kr::HostExchangeArea::create>), arg("protocol"),
           "An area for the pages of `protocol`, as create makes it.")
      .def_static("create", raising<&kr::HostExchangeArea::create>, arg("protocol"),
                  "An area for the pages of `protocol`.")
      .def_buffer([](kr::HostExchangeArea& area) {
        const std::span<std::byte> bytes = area.bytes();
        return py::buffer_info(bytes.data(), 1, py::format_descriptor<std::uint8_t>::format(),
                               python_size(bytes.size()));
      })
      .def_property_readonly("page_count", &kr::HostExchangeArea::page_count)
      .def("__len__", [](const kr::HostExchangeArea& area) { return area.bytes().size(); })
      .def(
          "page",
          [](const py::object& self, std::uint32_t index) {
            const auto& area = self.cast<const kr::HostExchangeArea&>();
            const auto page = value_or_raise(area.page(index));
            return area_view(self, area.bytes(), page);
          },
          arg("index"), "The 4096 bytes of page `index`, as a writable memoryview.")
      .def("write_command_word", raising<&kr::HostExchangeArea::write_command_word>, arg("word"),
           "Writes the command word at its place in the command page.")
      .def("read_command_word", raising<&kr::HostExchangeArea::read_command_word>,
           "The command word at its place in the command page.");
}

}  // namespace

void bind_staging(py::module_& m) {
  bind_area(m);
  bind_prepared(m);
  // Called as often as a runtime stages, so they take their arguments straight from the
  // interpreter: pybind11's dispatch would cost more than a small copy.
  add_fast_function<&STAGE_FORMS>(
      m,
      "stage_host_inputs(placement, layout, tensors, area) or "
      "stage_host_inputs(prepared, tensors, area)\n\n"
      "Copies every host input tensor (any buffer: a numpy array, bytes, ...) into the writable "
      "buffer `area` where the layout's input slices put it; a call that copies more than "
      "64 KiB runs without the GIL.");
  add_fast_function<&COLLECT_FORMS>(
      m,
      "collect_host_outputs(placement, layout, area, tensors) or "
      "collect_host_outputs(prepared, area, tensors)\n\n"
      "Copies every host output out of `area` into its writable tensor; a call that copies "
      "more than 64 KiB runs without the GIL.");
  m.def(
      "misfit_host_tensor",
      [](const kr::HostDirectionPlacement& placement, const py::object& tensors) {
        const BufferViews<const std::byte> views(tensors, false);
        return kr::misfit_host_tensor(placement, views.spans());
      },
      arg("placement"), arg("tensors"),
      "The first binding whose tensor is not exactly its size, or None.");
}

}  // namespace korvo_python
