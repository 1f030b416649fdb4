#pragma once

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_hostx {

// The page map draws each host page as this many cells of equal bytes.
inline constexpr std::uint64_t CELLS_PER_PAGE = 32;
inline constexpr std::uint64_t CELL_BYTES = korvo_exchange::HOST_PAGE_BYTES / CELLS_PER_PAGE;

// A map of the host pages, one row per page: which binding occupies which bytes of each page,
// for the inputs and the outputs side by side, and where the command word lies; a legend
// gives each binding's exact host offsets. Made by `page_map`, which refuses what cannot be
// drawn, and written row by row, so that the text is never held whole.
class PageMap {
 public:
  // Host offsets [begin, end).
  struct Run {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  // A binding where the layout builder placed it: a view of its name in the graph, and one run
  // per region slice.
  struct PlacedBinding {
    std::string_view name{};
    std::vector<Run> runs{};
  };

  // Views of the names in its own graph: moved, never copied.
  PageMap(PageMap&&) = default;
  PageMap& operator=(PageMap&&) = default;
  PageMap(const PageMap&) = delete;
  PageMap& operator=(const PageMap&) = delete;
  ~PageMap() = default;

  void write(std::ostream& out) const;
  // The whole text, for a caller that wants it at once.
  [[nodiscard]] std::string text() const;

 private:
  friend std::expected<PageMap, Failure> page_map(
      korvo_runtime::ExecutableGraph graph, const korvo_runtime::HostLayout& layout,
      const korvo_runtime::HostPlacement& placement);
  PageMap() = default;

  korvo_runtime::ExecutableGraph graph_{};  // whose names the legend shows
  std::vector<std::uint32_t> pages_{};      // the layout's page indices, in its order
  std::uint32_t command_page_ = 0;
  std::uint64_t command_offset_ = 0;
  std::vector<PlacedBinding> inputs_{};
  std::vector<PlacedBinding> outputs_{};
  std::string input_marks_{};  // a mark per cell of every page
  std::string output_marks_{};
};

// The page map of `layout`, the one built from `graph`, whose bindings lie where `placement`
// says. The graph is kept for the names, and of the layout what its rows show.
[[nodiscard]] std::expected<PageMap, Failure> page_map(
    korvo_runtime::ExecutableGraph graph, const korvo_runtime::HostLayout& layout,
    const korvo_runtime::HostPlacement& placement);

}  // namespace korvo_hostx
