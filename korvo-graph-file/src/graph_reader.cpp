/*
 * Builds an executable graph directly from JSON parser events, without a document tree in between.
 * The stack of frames records where the parse stands: each value first asks begin_value what
 * belongs there, then is stored in the graph or refused with its JSON path. Nested records are
 * appended as their object opens, so later events fill the last binding and its last slice. After
 * a first problem most events are accepted but store nothing, while brackets are still counted
 * against the depth limit.
 */
#include "graph_reader.hpp"

#include <array>
#include <limits>

#include "korvo_exchange/echo_text.hpp"
#include "korvo_graph_file/numbers.hpp"
#include "streamed_parse.hpp"

namespace korvo_graph_file::detail {
namespace {

using korvo_exchange::echoed_text;

// The order of the names in these tables matters: a field's index is what the frames keep and what
// the code below compares with, partly as bare numbers.
constexpr std::array<std::string_view, 3> GRAPH_FIELDS = {"phases", "host_inputs", "host_outputs"};
constexpr std::array<std::string_view, 4> BINDING_FIELDS = {"name", "dtype", "shape", "slices"};
constexpr std::array<std::string_view, 4> SLICE_FIELDS = {"tile", "tile_address", "file_offset",
                                                          "size"};
constexpr std::size_t BINDING_NAME = 0;
constexpr std::size_t BINDING_SLICES = 3;
// Slice fields from this index on are 64 bits wide, those before it 32 bits.
constexpr std::size_t SLICE_FILE_OFFSET = 2;

std::string limit_text(std::size_t limit, std::string_view what) {
  return "more than " + std::to_string(limit) + " " + std::string(what) +
         ", the limit of a graph file";
}

}  // namespace

std::span<const std::string_view> GraphReader::fields(Slot object) {
  switch (object) {
    case Slot::Graph:
      return GRAPH_FIELDS;
    case Slot::Binding:
      return BINDING_FIELDS;
    default:
      return SLICE_FIELDS;
  }
}

// Call this once for each value, before any failure is reported: in an array it also counts the
// element, and the JSON path is made from that count. The first element raises it to 1 and is
// named [0].
GraphReader::Slot GraphReader::begin_value() {
  if (stack_.empty()) {
    return Slot::Graph;
  }
  Frame& top = stack_.back();
  switch (top.slot) {
    case Slot::Graph:
      return top.field == 0 ? Slot::Phases : Slot::Bindings;
    case Slot::Binding:
      return top.field == BINDING_NAME || top.field == 1 ? Slot::Text
             : top.field == 2                            ? Slot::Shape
                                                         : Slot::Slices;
    case Slot::Slice:
      return Slot::SliceNumber;
    case Slot::Bindings:
      ++top.elements;
      return Slot::Binding;
    case Slot::Shape:
      ++top.elements;
      return Slot::Dimension;
    default:
      ++top.elements;
      return Slot::Slice;
  }
}

// Returns true, as fail_here does, so the parser goes on and a later syntax error can still
// replace this problem.
bool GraphReader::wrong_type(Slot slot) {
  switch (slot) {
    case Slot::Graph:
    case Slot::Binding:
    case Slot::Slice:
      return fail_here("must be an object");
    case Slot::Bindings:
    case Slot::Shape:
    case Slot::Slices:
      return fail_here("must be an array");
    case Slot::Text:
      return fail_here("must be a string");
    default:
      return fail_here("must be an unsigned integer or a string such as \"0x53000\"");
  }
}

std::uint64_t GraphReader::number_max() const {
  const bool wide = stack_.back().slot == Slot::Slice && stack_.back().field >= SLICE_FILE_OFFSET;
  return wide ? std::numeric_limits<std::uint64_t>::max()
              : std::numeric_limits<std::uint32_t>::max();
}

// Expects begin_value to have accepted a number here. The frame on top is the one that holds the
// number, so a dimension is seen as Slot::Shape and a tile as Slot::Slice.
bool GraphReader::store_number(std::uint64_t value) {
  const Frame& top = stack_.back();
  if (top.slot == Slot::Slice && top.field >= SLICE_FILE_OFFSET) {
    korvo_package::RegionSlice& slice = bindings_->back().slices.back();
    (top.field == SLICE_FILE_OFFSET ? slice.file_offset : slice.size) = value;
    return true;
  }
  const auto narrow = number_in_range<std::uint32_t>(value);
  if (!narrow) {
    return fail_here(narrow.error());
  }
  if (top.slot == Slot::Graph) {
    // The builder reads only whether the schedule has phases, so one stands for any number.
    graph_.schedule.phases.resize(*narrow > 0 ? 1 : 0);
    return true;
  }
  korvo_package::Binding& binding = bindings_->back();
  if (top.slot == Slot::Shape) {
    // Tested before the append: with a limit of 32, the 33rd dimension stops the parse and is
    // named shape[32].
    if (binding.shape.size() == limits_.max_shape_rank) {
      return stop(limit_text(limits_.max_shape_rank, "dimensions in a shape"));
    }
    binding.shape.push_back(*narrow);
    return true;
  }
  korvo_package::RegionSlice& slice = binding.slices.back();
  (top.field == 0 ? slice.tile : slice.tile_address) = *narrow;
  return true;
}

bool GraphReader::store_text(std::string& value) {
  korvo_package::Binding& binding = bindings_->back();
  (stack_.back().field == BINDING_NAME ? binding.name : binding.dtype) = std::move(value);
  return true;
}

bool GraphReader::number_unsigned(std::uint64_t value) {
  if (error_) {
    return true;
  }
  const Slot slot = begin_value();
  return number_slot(slot) ? store_number(value) : wrong_type(slot);
}

bool GraphReader::number_integer(std::int64_t value) {
  if (error_) {
    return true;
  }
  const Slot slot = begin_value();
  if (!number_slot(slot)) {
    return wrong_type(slot);
  }
  // The parser hands every negative integer here, and -0 too, which is 0.
  return value == 0 ? store_number(0) : fail_here(std::to_string(value) + " is negative");
}

// For a tile, 18446744073709551616 is reported as out of range 0..4294967295, whereas 1.5 and 1e3
// are of the wrong type, even though 1e3 is a whole number.
bool GraphReader::number_float(double, const std::string& literal) {
  if (error_) {
    return true;
  }
  const Slot slot = begin_value();
  if (!number_slot(slot)) {
    return wrong_type(slot);
  }
  // An integer too large for 64 bits reaches the parser as a floating-point number.
  if (!integer_literal(literal)) {
    return wrong_type(slot);
  }
  if (literal.starts_with('-')) {
    return fail_here(echoed_text(literal) + " is negative");
  }
  return fail_here(out_of_range_text(echoed_text(literal), number_max()));
}

bool GraphReader::string(std::string& value) {
  if (error_) {
    return true;
  }
  const Slot slot = begin_value();
  if (slot == Slot::Text) {
    return store_text(value);
  }
  if (!number_slot(slot)) {
    return wrong_type(slot);
  }
  // Checking against the field's own maximum here lets the message echo the number as it was
  // written, hex included.
  const auto number = number_at_most(value, number_max());
  if (!number) {
    return fail_here(number.error());
  }
  return store_number(*number);
}

bool GraphReader::start_object(std::size_t) {
  if (error_) {
    return open(Slot::Graph);
  }
  const Slot slot = begin_value();
  if (slot == Slot::Binding) {
    // The count runs over host inputs and outputs together, so it can't be replaced by the size of
    // the current list.
    if (binding_count_ == limits_.max_bindings) {
      return stop(limit_text(limits_.max_bindings, "bindings"));
    }
    ++binding_count_;
    // A binding that gives no dtype keeps "u8", and one without a shape keeps an empty one.
    bindings_->push_back({.dtype = "u8"});
  } else if (slot == Slot::Slice) {
    if (slice_count_ == limits_.max_slices) {
      return stop(limit_text(limits_.max_slices, "slices"));
    }
    ++slice_count_;
    bindings_->back().slices.emplace_back();
  } else if (slot != Slot::Graph) {
    // The problem is now kept, so the open below counts the bracket but pushes no frame.
    wrong_type(slot);
  }
  return open(slot);
}

bool GraphReader::key(std::string& name) {
  if (error_) {
    return true;
  }
  const auto field = take_field(name);
  if (field && stack_.back().slot == Slot::Graph && *field != 0) {
    // Binding objects can only appear inside one of these two lists, so the pointer is set before
    // anything is stored through it.
    bindings_ = *field == 1 ? &graph_.host_inputs : &graph_.host_outputs;
  }
  return true;
}

bool GraphReader::end_object() {
  // Comes before the error check because open counted this bracket even if a problem was already
  // known.
  close();
  if (error_) {
    return true;
  }
  // Every member of a slice is required; of a binding, its name and slices.
  const Slot slot = stack_.back().slot;
  // Must run before the frame is popped, since the frame holds the bits of the members read and
  // leads to the object's path. No member of the graph object is required here, so {} passes.
  if (lacks_field([slot](std::size_t field) {
        return slot == Slot::Slice ||
               (slot == Slot::Binding && (field == BINDING_NAME || field == BINDING_SLICES));
      })) {
    return true;
  }
  stack_.pop_back();
  return true;
}

bool GraphReader::start_array(std::size_t) {
  if (error_) {
    // With a problem already kept, open ignores the slot and any value would do.
    return open(Slot::Bindings);
  }
  const Slot slot = begin_value();
  if (slot != Slot::Bindings && slot != Slot::Shape && slot != Slot::Slices) {
    wrong_type(slot);
  }
  return open(slot);
}

bool GraphReader::end_array() {
  close();
  if (error_) {
    return true;
  }
  stack_.pop_back();
  return true;
}

bool GraphReader::open(Slot slot) {
  return FieldReader::open(slot, limits_.max_depth, "a graph file");
}

}  // namespace korvo_graph_file::detail
