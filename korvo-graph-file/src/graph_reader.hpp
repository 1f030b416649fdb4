#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvo_graph_file/read_graph.hpp"
#include "field_reader.hpp"
#include "korvo_runtime/records/executable_graph.hpp"

namespace korvo_graph_file::detail {

// What a value of a graph file must be where it stands.
enum class GraphSlot : std::uint8_t {
  Graph,     // the object at the top
  Phases,    // a number
  Bindings,  // host_inputs or host_outputs
  Binding,
  Text,  // name or dtype
  Shape,
  Dimension,  // one number of a shape
  Slices,
  Slice,
  SliceNumber,
};

// Builds the executable graph from the parser's events as they come, so that no JSON tree is
// ever held: each value is checked against the format where it stands and stored at once. The
// first problem is kept in `error`; a passed limit, or nesting deeper than the format's, stops
// the parse there, any other problem lets the parser go on to the end without storing more, so
// that a file that is no JSON at all is refused as such.
class GraphReader : public FieldReader<GraphReader, GraphSlot> {
 public:
  explicit GraphReader(const GraphFileLimits& limits) : limits_(limits) {}

  // The events of nlohmann-json's SAX interface (the rest are FieldReader's); false stops the
  // parse.
  bool number_integer(std::int64_t value);
  bool number_unsigned(std::uint64_t value);
  bool number_float(double value, const std::string& literal);
  bool string(std::string& value);
  bool start_object(std::size_t elements);
  bool key(std::string& name);
  bool end_object();
  bool start_array(std::size_t elements);
  bool end_array();

  [[nodiscard]] korvo_runtime::ExecutableGraph take_graph() { return std::move(graph_); }

 private:
  friend class FieldReader<GraphReader, GraphSlot>;
  using Slot = GraphSlot;

  // The members an object slot may hold, in the order the format lists them.
  [[nodiscard]] static std::span<const std::string_view> fields(Slot object);
  [[nodiscard]] static bool is_object(Slot slot) {
    return slot == Slot::Graph || slot == Slot::Binding || slot == Slot::Slice;
  }
  [[nodiscard]] static std::size_t field_count(Slot object) { return fields(object).size(); }
  [[nodiscard]] static std::string_view field_name(Slot object, std::size_t field) {
    return fields(object)[field];
  }
  [[nodiscard]] static bool number_slot(Slot slot) {
    return slot == Slot::Phases || slot == Slot::Dimension || slot == Slot::SliceNumber;
  }
  // The slot of the value that begins now; in an array it counts the element.
  [[nodiscard]] Slot begin_value();
  // The largest number the value being read may hold.
  [[nodiscard]] std::uint64_t number_max() const;
  bool wrong_type(Slot slot);
  // Opens an object or array within the format's nesting.
  bool open(Slot slot);
  bool store_number(std::uint64_t value);
  bool store_text(std::string& value);

  GraphFileLimits limits_;
  korvo_runtime::ExecutableGraph graph_{};
  std::vector<korvo_package::Binding>* bindings_ = nullptr;  // the list being read
  std::size_t binding_count_ = 0;
  std::size_t slice_count_ = 0;
};

}  // namespace korvo_graph_file::detail
