#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "korvo_graph_file/read_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_graph_file {

// What a layout file may hold. Each limit is checked while the file is read, so that a huge or
// endless input stops at the limit, not once it has been read whole. The deepest nesting of the
// format (layout, protocol, call list, call, slice list, slice) is six levels; the host headers
// reach 512 MiB of host offsets, 131072 pages, and so many a layout may hold.
struct LayoutFileLimits {
  std::uint64_t max_bytes = std::uint64_t{256} << 20;
  std::size_t max_depth = 6;
  std::size_t max_pages = std::size_t{1} << 17;      // and as many in the attach order
  std::size_t max_transfers = std::size_t{1} << 24;  // inputs and outputs together
  std::size_t max_slices = std::size_t{1} << 24;     // host slices, over all calls

  friend bool operator==(const LayoutFileLimits&, const LayoutFileLimits&) = default;
};

// Reads a host layout in the form `korvo-hostx layout --json` writes: the input and output
// transfers and the host exchange description, streamed into the records as a graph file is. A
// file that cannot be read, is not JSON (with the line and column where it stops being JSON),
// has an unknown, repeated or missing field, a value of the wrong type, an unknown direction or
// a number out of its field's range, or passes a limit, is refused; `json_path` names the value.
[[nodiscard]] std::expected<korvo_runtime::HostLayout, GraphFileError> read_layout_file(
    const std::filesystem::path& path, const LayoutFileLimits& limits = {});

// The same for a layout held in memory.
[[nodiscard]] std::expected<korvo_runtime::HostLayout, GraphFileError> read_layout_text(
    std::string_view text, const LayoutFileLimits& limits = {});

}  // namespace korvo_graph_file
