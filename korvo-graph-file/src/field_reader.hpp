#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo_exchange/echo_text.hpp"
#include "korvo_graph_file/read_graph.hpp"
#include "streamed_parse.hpp"

namespace korvo_graph_file::detail {

// An integer as JSON writes one: an optional minus and digits only.
[[nodiscard]] inline bool integer_literal(std::string_view literal) {
  if (literal.starts_with('-')) {
    literal.remove_prefix(1);
  }
  return !literal.empty() &&
         std::ranges::all_of(literal, [](char c) { return c >= '0' && c <= '9'; });
}

// What the graph and the layout readers share as they build their records from the parser's
// events: the objects and arrays being read, the JSON path of a value, the first problem, and
// the rules of an object's members (each a known field, given once). `Reader` names, for each
// `Slot`, whether it is an object and its fields (`is_object`, `field_count`, `field_name`), what a value
// must be where it stands (`begin_value`, `wrong_type`) and how a number beyond a double is
// refused (`number_float`).
template <class Reader, class Slot>
class FieldReader {
 public:
  // The events that refuse a value wherever it stands, and the parser's own refusal.
  bool null() { return error_ ? true : self().wrong_type(self().begin_value()); }
  bool boolean(bool) { return null(); }
  bool binary(nlohmann::json::binary_t&) { return null(); }
  bool parse_error(std::size_t, const std::string& last_token,
                   const nlohmann::detail::exception& problem) {
    // A number beyond the range of a double: the value where it stands is refused as any other
    // number that is no unsigned integer would be.
    if (problem.id == NUMBER_OVERFLOW) {
      self().number_float(0, last_token);
      return false;
    }
    syntax_error_ = true;
    error_ = not_json(problem);
    return false;
  }

  // The problem that stopped the parse, if one did.
  [[nodiscard]] const std::optional<GraphFileError>& error() const { return error_; }
  // Whether the parser itself refused the text.
  [[nodiscard]] bool syntax_error() const { return syntax_error_; }

 protected:
  // An object or array being read.
  struct Frame {
    Slot slot{};
    std::size_t elements = 0;  // arrays: elements begun so far
    std::size_t field = 0;     // objects: the member being read, an index into its fields
    std::uint32_t seen = 0;    // objects: a bit per member read
  };

  // The JSON path of the value that the first `frames` frames lead to.
  [[nodiscard]] std::string path(std::size_t frames) const {
    std::string text;
    for (std::size_t i = 0; i < frames; ++i) {
      const Frame& frame = stack_[i];
      if (Reader::is_object(frame.slot)) {
        text += (text.empty() ? "" : ".") + std::string(Reader::field_name(frame.slot, frame.field));
      } else {
        text += "[" + std::to_string(frame.elements - 1) + "]";
      }
    }
    return text;
  }
  // Keeps the problem of the value the first `frames` frames lead to; the parse goes on.
  bool fail(std::size_t frames, std::string message) {
    error_ = GraphFileError{.json_path = path(frames), .message = std::move(message)};
    return true;
  }
  bool fail_here(std::string message) { return fail(stack_.size(), std::move(message)); }
  // Keeps the problem of the value being read, and stops the parse.
  bool stop(std::string message) {
    fail_here(std::move(message));
    return false;
  }

  // The member `name` of the object being read: its index among the object's fields, marked as
  // read; nothing, with the problem kept, for an unknown field or one given twice.
  [[nodiscard]] std::optional<std::size_t> take_field(std::string_view name) {
    Frame& top = stack_.back();
    const std::size_t count = Reader::field_count(top.slot);
    const std::size_t object = stack_.size() - 1;
    std::size_t field = 0;
    while (field < count && Reader::field_name(top.slot, field) != name) {
      ++field;
    }
    if (field == count) {
      fail(object, "unknown field \"" + korvo_exchange::echoed_text(name) + "\"");
      return std::nullopt;
    }
    const std::uint32_t bit = std::uint32_t{1} << field;
    if ((top.seen & bit) != 0) {
      fail(object, "field \"" + korvo_exchange::echoed_text(name) + "\" is given twice");
      return std::nullopt;
    }
    top.seen |= bit;
    top.field = field;
    return field;
  }

  // Whether the object being read lacks a member that `required(field)` asks for: the first
  // such is kept as the problem.
  template <class Required>
  [[nodiscard]] bool lacks_field(Required required) {
    const Frame& top = stack_.back();
    for (std::size_t field = 0; field < Reader::field_count(top.slot); ++field) {
      if (required(field) && (top.seen & (std::uint32_t{1} << field)) == 0) {
        fail(stack_.size() - 1,
             "missing field \"" + std::string(Reader::field_name(top.slot, field)) + "\"");
        return true;
      }
    }
    return false;
  }

  // Opens an object or array that holds a value of `slot`, a frame of its own unless a problem
  // was found. The format's own nesting, `max_depth`, bounds every file: deeper brackets stop
  // the parse at once, even after another problem, so that nesting costs neither memory nor
  // time. `file` names the kind of file ("a layout file").
  bool open(Slot slot, std::size_t max_depth, std::string_view file) {
    if (depth_ == max_depth) {
      if (!error_) {
        fail_here("nested deeper than " + std::to_string(max_depth) + " levels, the limit of " +
                  std::string(file));
      }
      return false;
    }
    ++depth_;
    if (!error_) {
      stack_.push_back({.slot = slot});
    }
    return true;
  }
  // Closes what `open` opened; whether a frame goes is the reader's to say.
  void close() { --depth_; }

  std::vector<Frame> stack_{};
  std::optional<GraphFileError> error_{};
  bool syntax_error_ = false;

 private:
  // Every object and array open, those the format has no place for included.
  std::size_t depth_ = 0;

  Reader& self() { return static_cast<Reader&>(*this); }
};

}  // namespace korvo_graph_file::detail
