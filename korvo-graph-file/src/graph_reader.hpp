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
#include "korvo_runtime/records/executable_graph.hpp"

namespace korvo_graph_file::detail {

// Builds the executable graph from the parser's events as they come, so that no JSON tree is
// ever held: each value is checked against the format where it stands and stored at once. The
// first problem is kept in `error`; a passed limit stops the parse there, any other problem
// lets the parser go on to the end without storing more, so that a file that is no JSON at
// all is refused as such.
class GraphReader {
 public:
  explicit GraphReader(const GraphFileLimits& limits) : limits_(limits) {}

  // The events of nlohmann-json's SAX interface; false stops the parse.
  bool null();
  bool boolean(bool value);
  bool number_integer(std::int64_t value);
  bool number_unsigned(std::uint64_t value);
  bool number_float(double value, const std::string& literal);
  bool string(std::string& value);
  bool binary(nlohmann::json::binary_t& value);
  bool start_object(std::size_t elements);
  bool key(std::string& name);
  bool end_object();
  bool start_array(std::size_t elements);
  bool end_array();
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& problem);

  // The problem that stopped the parse, if one did.
  [[nodiscard]] const std::optional<GraphFileError>& error() const { return error_; }
  // Whether the parser itself refused the text.
  [[nodiscard]] bool syntax_error() const { return syntax_error_; }
  [[nodiscard]] korvo_runtime::ExecutableGraph take_graph() { return std::move(graph_); }

 private:
  // What a value must be where it stands.
  enum class Slot : std::uint8_t {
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

  // An object or array being read.
  struct Frame {
    Slot slot = Slot::Graph;
    std::size_t elements = 0;  // arrays: elements begun so far
    std::size_t field = 0;     // objects: the member being read, an index into its field list
    std::uint32_t seen = 0;    // objects: a bit per member read
  };

  // The members an object slot may hold, in the order the format lists them.
  [[nodiscard]] static std::span<const std::string_view> fields(Slot object);
  [[nodiscard]] static bool number_slot(Slot slot) {
    return slot == Slot::Phases || slot == Slot::Dimension || slot == Slot::SliceNumber;
  }
  // The slot of the value that begins now; in an array it counts the element.
  [[nodiscard]] Slot begin_value();
  // The largest number the value being read may hold.
  [[nodiscard]] std::uint64_t number_max() const;
  // The JSON path of the value that the first `frames` frames lead to.
  [[nodiscard]] std::string path(std::size_t frames) const;
  // Keeps the problem of the value the first `frames` frames lead to; the parse goes on.
  bool fail(std::size_t frames, std::string message);
  // Keeps the problem of the value being read, and stops the parse.
  bool stop(std::string message);
  bool fail_here(std::string message) { return fail(stack_.size(), std::move(message)); }
  bool wrong_type(Slot slot);
  bool store_number(std::uint64_t value);
  bool store_text(std::string& value);

  GraphFileLimits limits_;
  korvo_runtime::ExecutableGraph graph_{};
  std::vector<Frame> stack_{};
  std::vector<korvo_package::Binding>* bindings_ = nullptr;  // the list being read
  std::size_t binding_count_ = 0;
  std::size_t slice_count_ = 0;
  std::optional<GraphFileError> error_{};
  bool syntax_error_ = false;
};

}  // namespace korvo_graph_file::detail
