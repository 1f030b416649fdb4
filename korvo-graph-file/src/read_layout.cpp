/*
 * Reads a host layout by parsing the whole JSON tree under a byte limit and then walking it. Names
 * given twice are noted during the parse, because the finished tree no longer shows them.
 * LayoutWalk then checks the form of each object and copies its values, keeping the first problem
 * with its path. Problems rank in a fixed order: a NUL byte, too many bytes, invalid JSON, a
 * repeated name, and last what the walk finds.
 */
#include "korvo_graph_file/read_layout.hpp"

#include <algorithm>
#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bounded_input.hpp"
#include "file_source.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "korvo_graph_file/numbers.hpp"

namespace korvo_graph_file {
namespace {

using nlohmann::json;
using Layout = std::expected<korvo_runtime::HostLayout, GraphFileError>;

// Checks the tree against the format as it builds the layout. The first problem is kept; after
// it the walk builds nothing more.
class LayoutWalk {
 public:
  [[nodiscard]] const std::optional<GraphFileError>& error() const { return error_; }

  // The result may be partly filled after a problem, so the caller must look at error() before
  // using it.
  korvo_runtime::HostLayout layout(const json& root) {
    korvo_runtime::HostLayout layout;
    // The top object has the empty path; its members start the paths of everything below. The at()
    // calls that follow rely on this check, as they throw for a missing name.
    if (require_fields(root, "", {"inputs", "outputs", "protocol"})) {
      layout.inputs = transfers(root.at("inputs"), "inputs");
      layout.outputs = transfers(root.at("outputs"), "outputs");
      layout.protocol = protocol(root.at("protocol"), "protocol");
    }
    return layout;
  }

 private:
  void refuse(const std::string& path, std::string message) {
    // Later problems are dropped, so the walk may carry on with filler values without hiding the
    // real cause.
    if (!error_) {
      error_ = GraphFileError{.json_path = path, .message = std::move(message)};
    }
  }

  static std::string member_path(const std::string& path, std::string_view name) {
    // No dot is put before the first name: "" and "inputs" give inputs, while "protocol" and
    // "pages" give protocol.pages.
    return path.empty() ? std::string(name) : path + "." + std::string(name);
  }

  // The members of an object, all of them required, none other allowed.
  bool require_fields(const json& value, const std::string& path,
                      std::initializer_list<std::string_view> fields) {
    // False also after an earlier problem, which keeps callers from reaching into an object that
    // was not checked.
    if (error_) {
      return false;
    }
    if (!value.is_object()) {
      refuse(path, "must be an object");
      return false;
    }
    for (const auto& [name, member] : value.items()) {
      // Unknown names are looked for before missing ones, so a misspelt member is reported under
      // the spelling in the file.
      if (std::ranges::find(fields, name) == fields.end()) {
        refuse(path, "unknown field \"" + korvo_exchange::echoed_text(name) + "\"");
        return false;
      }
    }
    for (const std::string_view name : fields) {
      if (!value.contains(name)) {
        refuse(path, "missing field \"" + std::string(name) + "\"");
        return false;
      }
    }
    return true;
  }

  template <std::unsigned_integral T>
  T number(const json& value, const std::string& path) {
    // The parser holds a non-negative integer as unsigned. Floating-point values such as 64.0 are
    // refused, and so are numbers written as text, which a graph file accepts.
    if (!value.is_number_unsigned()) {
      refuse(path,
             value.is_number_integer() ? "must not be negative" : "must be an unsigned integer");
      // A filler, like the other zeros here: the kept problem makes read_from discard the layout.
      return 0;
    }
    // T sets the range: as a std::uint16_t, a physical_tile of 65536 is refused although it fits
    // the 64-bit value read here.
    const auto number = number_in_range<T>(value.get<std::uint64_t>());
    if (!number) {
      refuse(path, number.error());
      return 0;
    }
    return *number;
  }

  // Needs an object that has passed require_fields with this name.
  template <std::unsigned_integral T>
  T number_field(const json& object, const std::string& path, std::string_view name) {
    return number<T>(object.at(name), member_path(path, name));
  }

  template <class Each>
  void for_each_element(const json& value, const std::string& path, const Each& each) {
    if (!value.is_array()) {
      refuse(path, "must be an array");
      return;
    }
    // Ends at the first problem, so no element after a refused one is visited. The path given to
    // the callback carries the index, as in inputs[2].
    for (std::size_t i = 0; i < value.size() && !error_; ++i) {
      each(value[i], path + "[" + std::to_string(i) + "]");
    }
  }

  std::string text(const json& value, const std::string& path) {
    if (!value.is_string()) {
      refuse(path, "must be a text");
      return {};
    }
    return value.get<std::string>();
  }

  korvo_runtime::HostDirection direction(const json& value, const std::string& path) {
    // If the value is no string, name is empty and matches nothing; the refusal at the end is then
    // dropped in favour of the one text() made.
    const std::string name = text(value, path);
    if (name == "CommandRead") {
      return korvo_runtime::HostDirection::CommandRead;
    }
    if (name == "ToTile") {
      return korvo_runtime::HostDirection::ToTile;
    }
    if (name == "ToHost") {
      return korvo_runtime::HostDirection::ToHost;
    }
    refuse(path, "\"" + korvo_exchange::echoed_text(name) +
                     "\" is not a direction (CommandRead, ToTile or ToHost)");
    // A filler to satisfy the return type; the problem has been kept by now.
    return korvo_runtime::HostDirection::CommandRead;
  }

  std::vector<korvo_runtime::HostTransfer> transfers(const json& value, const std::string& path) {
    std::vector<korvo_runtime::HostTransfer> transfers;
    for_each_element(value, path, [&](const json& t, const std::string& at) {
      if (require_fields(t, at,
                         {"direction", "physical_tile", "tile_address", "host_offset", "bytes"})) {
        // A braced list is evaluated from left to right, so with several bad members the first one
        // listed here is reported.
        transfers.push_back(
            {.direction = direction(t.at("direction"), member_path(at, "direction")),
             .physical_tile = number_field<std::uint16_t>(t, at, "physical_tile"),
             .tile_address = number_field<std::uint32_t>(t, at, "tile_address"),
             .host_offset = number_field<std::uint32_t>(t, at, "host_offset"),
             .bytes = number_field<std::uint32_t>(t, at, "bytes")});
      }
    });
    return transfers;
  }

  // Serves the inputs and the outputs of a call alike. The page is 32 bits wide, the offsets and
  // the size 64.
  std::vector<korvo_package::HostSlice> slices(const json& value, const std::string& path) {
    std::vector<korvo_package::HostSlice> slices;
    for_each_element(value, path, [&](const json& s, const std::string& at) {
      if (require_fields(s, at, {"page", "page_offset", "file_offset", "size"})) {
        slices.push_back({.page = number_field<std::uint32_t>(s, at, "page"),
                          .page_offset = number_field<std::uint64_t>(s, at, "page_offset"),
                          .file_offset = number_field<std::uint64_t>(s, at, "file_offset"),
                          .size = number_field<std::uint64_t>(s, at, "size")});
      }
    });
    return slices;
  }

  korvo_package::HostExchange protocol(const json& value, const std::string& path) {
    korvo_package::HostExchange protocol;
    // On failure the untouched protocol is returned, because the members read below may be absent.
    if (!require_fields(
            value, path,
            {"startup_mark", "command_page", "command_offset", "pages", "attach_order", "calls"})) {
      return protocol;
    }
    protocol.startup_mark = number_field<std::uint32_t>(value, path, "startup_mark");
    protocol.command_page = number_field<std::uint32_t>(value, path, "command_page");
    protocol.command_offset = number_field<std::uint64_t>(value, path, "command_offset");
    for_each_element(
        value.at("pages"), member_path(path, "pages"), [&](const json& p, const std::string& at) {
          if (require_fields(p, at, {"index", "size"})) {
            protocol.pages.push_back({.index = number_field<std::uint32_t>(p, at, "index"),
                                      .size = number_field<std::uint64_t>(p, at, "size")});
          }
        });
    // The elements are plain numbers, so number() is used directly with the element's path, as in
    // protocol.attach_order[1].
    for_each_element(value.at("attach_order"), member_path(path, "attach_order"),
                     [&](const json& page, const std::string& at) {
                       protocol.attach_order.push_back(number<std::uint32_t>(page, at));
                     });
    for_each_element(
        value.at("calls"), member_path(path, "calls"), [&](const json& c, const std::string& at) {
          if (require_fields(c, at, {"name", "command", "phases", "inputs", "outputs"})) {
            // The slices extend the path of their call, so a problem deep inside reads like
            // protocol.calls[0].inputs[1].size.
            protocol.calls.push_back(
                {.name = text(c.at("name"), member_path(at, "name")),
                 .command = number_field<std::uint32_t>(c, at, "command"),
                 .phases = number_field<std::uint32_t>(c, at, "phases"),
                 .inputs = slices(c.at("inputs"), member_path(at, "inputs")),
                 .outputs = slices(c.at("outputs"), member_path(at, "outputs"))});
          }
        });
    return protocol;
  }

  std::optional<GraphFileError> error_{};
};

Layout read_from(detail::BoundedInput::Source source, const LayoutFileLimits& limits) {
  detail::BoundedInput input(std::move(source), limits.max_bytes);
  std::istream stream(&input);
  // nlohmann keeps the last of two equal keys; the names seen in each open object say so first.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> repeated;
  // Called during the parse. Inserting a name that the set already holds returns false in second,
  // which marks the repetition; just the first one is kept.
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::object_end && !open_objects.empty()) {
      open_objects.pop_back();
    } else if (event == json::parse_event_t::key && !open_objects.empty() && !repeated &&
               !open_objects.back().insert(parsed.get<std::string>()).second) {
      repeated = parsed.get<std::string>();
    }
    // Keeps the value in the tree; false would make the parser drop it.
    return true;
  };
  // With exceptions off, a syntax error gives a discarded value, which is tested below.
  const json root = json::parse(stream, watch, /*allow_exceptions=*/false);
  // Asked before the parse result, because a cut input may look like complete JSON or like broken
  // JSON, and neither tells the cause.
  if (input.nul_offset()) {
    return detail::nul_byte_error(*input.nul_offset());
  }
  if (input.over_limit()) {
    return detail::too_large(limits.max_bytes, "a layout file");
  }
  if (root.is_discarded()) {
    return detail::whole_file_error("not valid JSON");
  }
  if (repeated) {
    // Reported without a path, since the sets record names and not where their objects stand.
    return detail::whole_file_error("field \"" + korvo_exchange::echoed_text(*repeated) +
                                    "\" is given twice");
  }
  LayoutWalk walk;
  // The tree is sound JSON without repeated names by now, so the walk has only the format to
  // check.
  korvo_runtime::HostLayout layout = walk.layout(root);
  if (walk.error()) {
    return std::unexpected(*walk.error());
  }
  return layout;
}

}  // namespace

Layout read_layout_file(const std::filesystem::path& path, const LayoutFileLimits& limits) {
  return detail::read_regular_file<korvo_runtime::HostLayout>(
      path, limits.max_bytes, "a layout file", [&limits](detail::BoundedInput::Source source) {
        return read_from(std::move(source), limits);
      });
}

Layout read_layout_text(std::string_view text, const LayoutFileLimits& limits) {
  return read_from(detail::text_source(text), limits);
}

}  // namespace korvo_graph_file
