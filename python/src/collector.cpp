/*
 * Lets Python collect host outputs slice by slice. PythonOutputCollector owns what the library's
 * collector works on: copies of the placement and layout, and held buffers of the area and the
 * tensors. Bytes are copied in collect, which can call back for each piece, and in pieces, which
 * returns them as a list. CollectedPieces calls pieces for one slice at a time and holds the
 * Python collector object, so the buffers stay held while the iterator lives.
 */
#include <korvo_runtime.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bindings.hpp"
#include "buffers.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "staging_errors.hpp"

namespace korvo_python {

namespace kr = korvo_runtime;
using py::arg;

namespace {

// A HostOutputCollector over its own copies of the placement and layout (taken once, so that
// no later change of the records reaches it) and the held buffers of the area and the tensors,
// which it keeps for its life. Pieces go to Python as they are copied, with the GIL held.
class PythonOutputCollector {
 public:
  // The area is opened for reading and each tensor for writing, so a read-only tensor raises here.
  // If anything throws, the members built so far are destroyed and their buffers released.
  PythonOutputCollector(kr::HostPlacement placement, kr::HostLayout layout,
                        const py::object& area, const py::sequence& tensors)
      : placement_(std::move(placement)),
        layout_(std::move(layout)),
        area_(area, false) {
    views_.reserve(tensors.size());
    for (const py::handle tensor : tensors) {
      // BufferBytes can be neither copied nor moved, so each one sits behind a pointer.
      views_.push_back(std::make_unique<BufferBytes>(tensor, true));
      spans_.push_back(views_.back()->bytes());
    }
    // Takes the members, since the parameters have been moved from.
    auto collector = kr::HostOutputCollector::create(placement_, layout_, area_.bytes(), spans_);
    if (!collector) {
      // Has to leave by throwing, because the result is dereferenced right after this block.
      raise_staging_error<std::byte>(collector.error(), placement_.outputs, spans_,
                                     area_.bytes());
    }
    collector_.emplace(*collector);
  }

  [[nodiscard]] std::size_t slice_count() const { return collector_->slices().size(); }

  [[nodiscard]] py::object slices() const {
    const auto slices = collector_->slices();
    return read_only(std::vector<korvo_package::HostSlice>(slices.begin(), slices.end()),
                     "HostOutputCollector.slices");
  }

  // Copies slices [first, last), handing `collected` each piece right after its copy.
  void collect(std::size_t first, std::size_t last, const py::object& collected) const {
    if (collected.is_none()) {
      collector_->collect(first, last);
      return;
    }
    collector_->collect(first, last, [&collected](const kr::CollectedPiece& piece) {
      collected(piece);
    });
  }

  // The pieces of slices [first, last), each copied as the list is made.
  [[nodiscard]] std::vector<kr::CollectedPiece> pieces(std::size_t first, std::size_t last) const {
    std::vector<kr::CollectedPiece> pieces;
    collector_->collect(first, last,
                        [&pieces](const kr::CollectedPiece& piece) { pieces.push_back(piece); });
    return pieces;
  }

 private:
  kr::HostPlacement placement_;
  kr::HostLayout layout_;
  BufferBytes area_;
  std::vector<std::unique_ptr<BufferBytes>> views_;
  std::vector<std::span<std::byte>> spans_;
  // Keep this last: members are destroyed in reverse order, so the collector goes before the
  // views, layout and placement it was created over.
  std::optional<kr::HostOutputCollector> collector_;
};

// The pieces of slices first to last, yielded one slice at a time: each slice is copied when
// its pieces are asked for.
class CollectedPieces {
 public:
  CollectedPieces(py::object collector, std::size_t first, std::size_t last)
      : collector_(std::move(collector)), next_(first), last_(last) {}

  kr::CollectedPiece next() {
    const auto& collector = collector_.cast<const PythonOutputCollector&>();
    // A loop, so that a slice giving no piece is passed over. For the range [2, 4) the first call
    // copies slice 2, and slice 3 is copied only once the pieces of slice 2 are used up.
    while (pending_.empty()) {
      // A range reaching past the last slice just ends here, and an empty one ends at once. next_
      // stays put, so asking again stops again.
      if (next_ >= last_ || next_ >= collector.slice_count()) {
        throw py::stop_iteration();
      }
      pending_ = collector.pieces(next_, next_ + 1);
      // Advances only after the copy, so a slice whose copy throws is tried again on the next
      // call.
      ++next_;
    }
    // Copied out first, because erase ends the life of what front() refers to.
    const kr::CollectedPiece piece = pending_.front();
    pending_.erase(pending_.begin());
    return piece;
  }

 private:
  py::object collector_;
  std::size_t next_;
  std::size_t last_;
  std::vector<kr::CollectedPiece> pending_;
};

}  // namespace

void bind_collector(py::module_& m) {
  bind_record<kr::CollectedPiece>(m, "CollectedPiece",
                                  "The bytes one output slice copied: `bytes` from "
                                  "`tensor_offset` on of tensor `tensor`.",
                                  Field<&kr::CollectedPiece::tensor>{"tensor"},
                                  Field<&kr::CollectedPiece::tensor_offset>{"tensor_offset"},
                                  Field<&kr::CollectedPiece::bytes>{"bytes"});
  py::class_<CollectedPieces>(m, "CollectedPieces",
                              "The pieces of HostOutputCollector.pieces, copied as they are "
                              "asked for.")
      .def("__iter__", [](const py::object& self) { return self; })
      .def("__next__", &CollectedPieces::next);
  py::class_<PythonOutputCollector>(
      m, "HostOutputCollector",
      "Collects the host outputs slice by slice, as their bytes arrive in the area. Takes the "
      "arguments of collect_host_outputs and refuses the same, before anything is copied; it "
      "keeps copies of the placement and layout and holds the area and the tensors.")
      .def(py::init<kr::HostPlacement, kr::HostLayout, const py::object&, const py::sequence&>(),
           arg("placement"), arg("layout"), arg("area"), arg("tensors"))
      .def_property_readonly("slices", &PythonOutputCollector::slices, "The call's output slices.")
      .def_property_readonly("slice_count", &PythonOutputCollector::slice_count,
                             "The number of output slices.")
      .def("collect", &PythonOutputCollector::collect, arg("first"), arg("last"),
           py::arg_v("collected", py::none(), "None"),
           "Copies output slices [first, last) as the area holds them now, calling "
           "`collected(piece)` right after each piece is copied.")
      .def(
          "pieces",
          [](const py::object& self, std::size_t first, std::size_t last) {
            // self comes in as a Python object, not a C++ reference, so that the iterator can keep
            // the collector alive.
            return CollectedPieces(self, first, last);
          },
          arg("first"), arg("last"),
          "The pieces of output slices [first, last), each slice copied as its pieces are "
          "yielded.");
}

}  // namespace korvo_python
