#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "korvo_graph_file/read_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_graph_file {

// What a layout file may hold. The file is read whole into a JSON tree before it is checked, so
// its size is bounded more tightly than a graph file's.
struct LayoutFileLimits {
  std::uint64_t max_bytes = std::uint64_t{256} << 20;

  friend bool operator==(const LayoutFileLimits&, const LayoutFileLimits&) = default;
};

// Reads a host layout in the form `korvo-hostx layout --json` writes: the input and output
// transfers and the host exchange description. A file that cannot be read, is not JSON, has an
// unknown, repeated or missing field, a value of the wrong type, an unknown direction or a
// number out of its field's range, or passes the limit, is refused; `json_path` names the value.
[[nodiscard]] std::expected<korvo_runtime::HostLayout, GraphFileError> read_layout_file(
    const std::filesystem::path& path, const LayoutFileLimits& limits = {});

// The same for a layout held in memory.
[[nodiscard]] std::expected<korvo_runtime::HostLayout, GraphFileError> read_layout_text(
    std::string_view text, const LayoutFileLimits& limits = {});

}  // namespace korvo_graph_file
