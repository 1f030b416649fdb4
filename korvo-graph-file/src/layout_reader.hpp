#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "field_reader.hpp"
#include "korvo_graph_file/read_graph.hpp"
#include "korvo_graph_file/read_layout.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_graph_file::detail {

// What a value of a layout file must be where it stands.
enum class LayoutSlot : std::uint8_t {
  Layout,     // the object at the top
  Transfers,  // inputs or outputs
  Transfer,
  Protocol,
  Pages,
  Page,
  AttachOrder,
  Calls,
  Call,
  Slices,  // a call's inputs or outputs
  Slice,
  Number,     // an unsigned integer no larger than the field's largest
  Text,       // a call's name
  Direction,  // a transfer's direction, by its enumerator's name
};

// Builds the host layout from the parser's events as they come, as GraphReader builds a graph:
// no JSON tree is held, each value is checked where it stands and stored at once, every field
// is required. The first problem is kept; a passed limit (nesting, pages, transfers, slices)
// stops the parse there, any other lets the parser go on to the end without storing more, so
// that a file that is no JSON at all is refused as such.
class LayoutReader : public FieldReader<LayoutReader, LayoutSlot> {
 public:
  explicit LayoutReader(const LayoutFileLimits& limits) : limits_(limits) {}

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

  [[nodiscard]] korvo_runtime::HostLayout take_layout() { return std::move(layout_); }

 private:
  friend class FieldReader<LayoutReader, LayoutSlot>;

  // Whether `slot` is an object, and the members it may hold, in the order the records list them.
  [[nodiscard]] static bool is_object(LayoutSlot slot);
  [[nodiscard]] static std::size_t field_count(LayoutSlot object);
  [[nodiscard]] static std::string_view field_name(LayoutSlot object, std::size_t field);
  // The slot of the value that begins now, and the largest number it may hold; in an array it
  // counts the element.
  [[nodiscard]] LayoutSlot begin_value();
  [[nodiscard]] std::uint64_t number_max() const;
  bool wrong_type(LayoutSlot slot);
  // Counts one more of what a limit bounds; false once the count passes the limit.
  bool count(std::size_t& counted, std::size_t limit, std::string_view what);
  bool open(LayoutSlot slot);
  void store_number(std::uint64_t value);

  LayoutFileLimits limits_;
  korvo_runtime::HostLayout layout_{};
  std::vector<korvo_runtime::HostTransfer>* transfers_ = nullptr;  // the list being read
  std::vector<korvo_package::HostSlice>* slices_ = nullptr;        // the list being read
  std::size_t transfer_count_ = 0;
  std::size_t page_count_ = 0;
  std::size_t attached_count_ = 0;
  std::size_t slice_count_ = 0;
};

}  // namespace korvo_graph_file::detail
