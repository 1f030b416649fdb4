/*
 * Reads a graph description from a JSON file into an executable graph. The text is parsed as a
 * whole, then readers descend from the root through bindings to slices, each handing a longer
 * field path to the next so that a message can name the exact place. The first error passes
 * straight up through every level, and no partial graph is returned. The readers check the form of
 * the file; whether slices overlap or fit together is not examined here.
 */
#include "graph_file.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "numbers.hpp"

namespace korvo_hostx {
namespace {

using nlohmann::json;

template <class T>
using Read = std::expected<T, Failure>;

// Where a value lies in the file, for messages: "graph.json: host_inputs[0].slices[1].tile".
struct Where {
  std::string file;
  std::string field{};

  // The root has an empty field, so its members get no leading dot. A new value is returned, which
  // leaves the parent's path usable for its other members.
  [[nodiscard]] Where member(std::string_view key) const {
    return {file, field.empty() ? std::string(key) : field + "." + std::string(key)};
  }
  [[nodiscard]] Where element(std::size_t index) const {
    return {file, field + "[" + std::to_string(index) + "]"};
  }
  [[nodiscard]] std::string text() const { return field.empty() ? file : file + ": " + field; }
};

std::unexpected<Failure> field_error(const Where& where, std::string_view problem) {
  return bad_input(where.text() + ": " + std::string(problem));
}

// Every key of `object` must be one of `known`, so that a misspelt field is not ignored.
Read<void> check_keys(const json& object, const Where& where,
                      std::initializer_list<std::string_view> known) {
  // The object readers call this before they look up a key, so a wrong type is reported as such
  // and not as a missing field.
  if (!object.is_object()) {
    return field_error(where, "must be an object");
  }
  for (const auto& [key, value] : object.items()) {
    if (std::ranges::find(known, key) == known.end()) {
      return field_error(where, "unknown field \"" + key + "\"");
    }
  }
  return {};
}

// An unsigned field, written as a JSON number or as a string in decimal or 0x-hex.
template <std::unsigned_integral T>
Read<T> read_number(const json& value, const Where& where) {
  // The parser stores an integer without a minus sign as unsigned, so the signed branch further
  // down is left for input such as -5. A fraction such as 1.5, or an integer too large for 64
  // bits, is held as floating point and reaches the last error.
  if (value.is_number_unsigned()) {
    return number_in_range<T>(where.text(), value.get<std::uint64_t>());
  }
  if (value.is_string()) {
    return parse_number_for<T>(where.text(), value.get<std::string>());
  }
  if (value.is_number_integer()) {
    return field_error(where, std::to_string(value.get<std::int64_t>()) + " is negative");
  }
  return field_error(where, "must be an unsigned integer or a string such as \"0x53000\"");
}

template <std::unsigned_integral T>
Read<T> read_required(const json& object, const Where& where, const char* key) {
  // A missing key is reported against the enclosing object, while a bad value is reported against
  // the field itself.
  if (!object.contains(key)) {
    return field_error(where, std::string("missing field \"") + key + "\"");
  }
  return read_number<T>(object.at(key), where.member(key));
}

Read<std::string> read_text(const json& object, const Where& where, const char* key,
                            std::string_view fallback) {
  // The fallback covers an absent key only; a key that is present with null is still an error.
  if (!object.contains(key)) {
    return std::string(fallback);
  }
  const json& value = object.at(key);
  if (!value.is_string()) {
    return field_error(where.member(key), "must be a string");
  }
  return value.get<std::string>();
}

Read<korvo_package::RegionSlice> read_slice(const json& object, const Where& where) {
  if (auto keys = check_keys(object, where, {"tile", "tile_address", "file_offset", "size"});
      !keys) {
    return std::unexpected(keys.error());
  }
  const auto tile = read_required<std::uint32_t>(object, where, "tile");
  if (!tile) {
    return std::unexpected(tile.error());
  }
  const auto tile_address = read_required<std::uint32_t>(object, where, "tile_address");
  if (!tile_address) {
    return std::unexpected(tile_address.error());
  }
  const auto file_offset = read_required<std::uint64_t>(object, where, "file_offset");
  if (!file_offset) {
    return std::unexpected(file_offset.error());
  }
  const auto size = read_required<std::uint64_t>(object, where, "size");
  if (!size) {
    return std::unexpected(size.error());
  }
  return korvo_package::RegionSlice{
      .tile = *tile, .tile_address = *tile_address, .file_offset = *file_offset, .size = *size};
}

// A JSON array at object[key], empty when the key is absent.
Read<const json*> read_array(const json& object, const Where& where, const char* key,
                             bool required) {
  // The caller receives a pointer, so the empty array must outlive this call. In the other case
  // the pointer leads into the parsed document, which has to stay alive and unchanged while it is
  // used.
  static const json empty = json::array();
  if (!object.contains(key)) {
    if (required) {
      return field_error(where, std::string("missing field \"") + key + "\"");
    }
    return &empty;
  }
  const json& value = object.at(key);
  if (!value.is_array()) {
    return field_error(where.member(key), "must be an array");
  }
  return &value;
}

// Name and slices must be present, although the slices array may be empty. An absent dtype becomes
// "u8", and an absent shape leaves no dimensions.
Read<korvo_package::Binding> read_binding(const json& object, const Where& where) {
  if (auto keys = check_keys(object, where, {"name", "dtype", "shape", "slices"}); !keys) {
    return std::unexpected(keys.error());
  }
  korvo_package::Binding binding;
  // Tested here because the text reader would quietly turn an absent name into its fallback.
  if (!object.contains("name")) {
    return field_error(where, "missing field \"name\"");
  }
  const auto name = read_text(object, where, "name", "");
  if (!name) {
    return std::unexpected(name.error());
  }
  binding.name = *name;
  const auto dtype = read_text(object, where, "dtype", "u8");
  if (!dtype) {
    return std::unexpected(dtype.error());
  }
  binding.dtype = *dtype;

  const auto shape = read_array(object, where, "shape", false);
  if (!shape) {
    return std::unexpected(shape.error());
  }
  for (std::size_t i = 0; i < (*shape)->size(); ++i) {
    // The first star unwraps the result and the second follows the pointer to the array. The path
    // built here reads like "host_inputs[0].shape[2]".
    const auto dimension =
        read_number<std::uint32_t>((**shape)[i], where.member("shape").element(i));
    if (!dimension) {
      return std::unexpected(dimension.error());
    }
    binding.shape.push_back(*dimension);
  }

  const auto slices = read_array(object, where, "slices", true);
  if (!slices) {
    return std::unexpected(slices.error());
  }
  for (std::size_t i = 0; i < (*slices)->size(); ++i) {
    const auto slice = read_slice((**slices)[i], where.member("slices").element(i));
    if (!slice) {
      return std::unexpected(slice.error());
    }
    binding.slices.push_back(*slice);
  }
  return binding;
}

// An absent key gives an empty list, so a graph may leave out its inputs, its outputs or both.
Read<std::vector<korvo_package::Binding>> read_bindings(const json& graph, const Where& root,
                                                        const char* key) {
  const auto array = read_array(graph, root, key, false);
  if (!array) {
    return std::unexpected(array.error());
  }
  std::vector<korvo_package::Binding> bindings;
  for (std::size_t i = 0; i < (*array)->size(); ++i) {
    auto binding = read_binding((**array)[i], root.member(key).element(i));
    if (!binding) {
      return std::unexpected(binding.error());
    }
    bindings.push_back(std::move(*binding));
  }
  return bindings;
}

}  // namespace

std::expected<korvo_runtime::ExecutableGraph, Failure> read_graph_file(const std::string& path) {
  // A directory opens as a stream but reads as nothing.
  std::error_code ignored;
  // This overload does not throw. If the path cannot be examined it returns false, and opening the
  // file below reports the problem.
  if (std::filesystem::is_directory(path, ignored)) {
    return bad_input(path + ": cannot be read: it is a directory");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return bad_input(path + ": cannot be read: " + std::strerror(errno));
  }
  std::ostringstream text;
  // An empty file leaves the text empty, which the parser then rejects as invalid JSON.
  text << file.rdbuf();

  json graph;
  try {
    graph = json::parse(text.str());
  } catch (const json::parse_error& error) {
    // nlohmann prefixes its own error id; the position and reason follow it.
    std::string_view reason = error.what();
    // Cuts everything through the first "] ", so the message starts at "parse error at line". If
    // that mark is not found, the full text is kept.
    if (const auto id_end = reason.find("] "); id_end != std::string_view::npos) {
      reason.remove_prefix(id_end + 2);
    }
    return bad_input(path + ": not valid JSON: " + std::string(reason));
  }
  const Where root{path};
  // Also rejects valid JSON whose top level is not an object, such as a bare array; the message
  // then carries just the path.
  if (auto keys = check_keys(graph, root, {"phases", "host_inputs", "host_outputs"}); !keys) {
    return std::unexpected(keys.error());
  }

  korvo_runtime::ExecutableGraph executable;
  if (graph.contains("phases")) {
    const auto phases = read_number<std::uint32_t>(graph.at("phases"), root.member("phases"));
    if (!phases) {
      return std::unexpected(phases.error());
    }
    // The builder reads only whether the schedule has phases, so one stands for any number.
    if (*phases > 0) {
      executable.schedule.phases.resize(1);
    }
  }
  auto inputs = read_bindings(graph, root, "host_inputs");
  if (!inputs) {
    return std::unexpected(inputs.error());
  }
  auto outputs = read_bindings(graph, root, "host_outputs");
  if (!outputs) {
    return std::unexpected(outputs.error());
  }
  executable.host_inputs = std::move(*inputs);
  executable.host_outputs = std::move(*outputs);
  return executable;
}

}  // namespace korvo_hostx
