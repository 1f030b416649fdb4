#include "page_map.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "korvo_runtime/layout/host_placement.hpp"

namespace korvo_hostx {
namespace {

using korvo_exchange::checked_add;
// The bytes of the command word at the start of the command page.
constexpr std::uint64_t COMMAND_WORD_BYTES = 4;

struct Run {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

struct PlacedBinding {
  std::string name{};
  std::vector<Run> runs{};  // one per region slice, in host offsets
};

// The bindings of one direction where the layout builder placed them, their slices at their
// start plus their file offsets.
std::expected<std::vector<PlacedBinding>, Failure> place(
    std::span<const korvo_package::Binding> bindings,
    const korvo_runtime::HostDirectionPlacement& placement) {
  std::vector<PlacedBinding> placed;
  placed.reserve(bindings.size());
  for (std::size_t k = 0; k < bindings.size(); ++k) {
    const std::uint64_t start = placement.bindings[k].host_offset;
    PlacedBinding binding{.name = bindings[k].name};
    binding.runs.reserve(bindings[k].slices.size());
    for (const korvo_package::RegionSlice& slice : bindings[k].slices) {
      const auto begin = checked_add(start, slice.file_offset);
      const auto end = begin ? checked_add(*begin, slice.size) : std::nullopt;
      if (!end) {
        return system_failure("layout: binding \"" + korvo_exchange::echoed_text(bindings[k].name) +
                              "\" runs past 2^64");
      }
      binding.runs.push_back({*begin, *end});
    }
    placed.push_back(std::move(binding));
  }
  return placed;
}

constexpr std::string_view FULL_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view PART_LETTERS = "abcdefghijklmnopqrstuvwxyz";

// Bindings after the 26th take the letters again; the legend tells them apart by offsets.
char letter(std::size_t binding, bool full) {
  return (full ? FULL_LETTERS : PART_LETTERS)[binding % FULL_LETTERS.size()];
}

// The marks of every cell of `pages` host pages for the bindings of one direction, cell c
// covering host offsets [128 c, 128 c + 128). Bindings follow one another in host memory, so a
// cell that an earlier binding marked and this one touches is shared. Each binding counts the
// bytes of its own cells once, so the work grows with the cells its slices cover.
std::string cell_marks(const std::vector<PlacedBinding>& bindings, std::size_t pages) {
  std::string marks(pages * CELLS_PER_PAGE, '.');
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    std::uint64_t first = UINT64_MAX;
    std::uint64_t last = 0;
    for (const Run& run : bindings[b].runs) {
      if (run.begin < run.end) {
        first = std::min(first, run.begin / CELL_BYTES);
        last = std::max(last, (run.end - 1) / CELL_BYTES);
      }
    }
    if (first > last || last >= marks.size()) {
      continue;
    }
    std::vector<std::uint64_t> covered(last - first + 1, 0);
    for (const Run& run : bindings[b].runs) {
      for (std::uint64_t at = run.begin; at < run.end;) {
        const std::uint64_t cell_end = (at / CELL_BYTES + 1) * CELL_BYTES;
        const std::uint64_t to = std::min(run.end, cell_end);
        covered[at / CELL_BYTES - first] += to - at;
        at = to;
      }
    }
    for (std::uint64_t c = first; c <= last; ++c) {
      if (covered[c - first] != 0) {
        marks[c] = marks[c] != '.' ? '+' : letter(b, covered[c - first] >= CELL_BYTES);
      }
    }
  }
  return marks;
}

// One page of one direction: a cell per 128 bytes.
std::string bar(const std::string& marks, std::uint32_t page) {
  return "|" + marks.substr(std::size_t{page} * CELLS_PER_PAGE, CELLS_PER_PAGE) + "|";
}

std::string legend(std::string_view title, const std::vector<PlacedBinding>& bindings) {
  std::string text = title.empty() ? "" : std::string(title) + "\n";
  std::size_t name_width = 0;
  for (const PlacedBinding& binding : bindings) {
    name_width = std::max(name_width, binding.name.size());
  }
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const PlacedBinding& binding = bindings[b];
    std::string line = std::string("  ") + letter(b, true) + "  " + binding.name +
                       std::string(name_width - binding.name.size(), ' ') + "  ";
    if (binding.runs.empty()) {
      text += line + "no slices\n";
      continue;
    }
    std::uint64_t first = binding.runs.front().begin;
    std::uint64_t last = binding.runs.front().end;
    // Each slice of a built layout has fewer than 2^32 bytes, so the total cannot wrap.
    std::uint64_t bytes = 0;
    for (const Run& run : binding.runs) {
      first = std::min(first, run.begin);
      last = std::max(last, run.end);
      bytes += run.end - run.begin;
    }
    text += line + "host offsets " + std::to_string(first) + ".." + std::to_string(last - 1) +
            ", " + std::to_string(bytes) + " bytes in " + std::to_string(binding.runs.size()) +
            (binding.runs.size() == 1 ? " slice\n" : " slices\n");
  }
  return text;
}

}  // namespace

std::expected<std::string, Failure> page_map(const korvo_runtime::ExecutableGraph& graph,
                                             const korvo_runtime::HostLayout& layout,
                                             const korvo_runtime::HostPlacement& placement) {
  const korvo_package::HostExchange& protocol = layout.protocol;
  if (protocol.pages.empty()) {
    return std::string("no host bindings: no host pages\n");
  }
  // Each binding's slices once per cell they cover.
  const auto inputs = place(graph.host_inputs, placement.inputs);
  if (!inputs) {
    return std::unexpected(inputs.error());
  }
  const auto outputs = place(graph.host_outputs, placement.outputs);
  if (!outputs) {
    return std::unexpected(outputs.error());
  }
  const std::string input_marks = cell_marks(*inputs, protocol.pages.size());
  const std::string output_marks = cell_marks(*outputs, protocol.pages.size());

  const std::string blank(CELLS_PER_PAGE + 2, ' ');
  std::string text = "page  holds    " + ("inputs" + blank).substr(0, blank.size()) + "  outputs\n";
  for (const korvo_package::HostPage& page : protocol.pages) {
    const std::string index = std::to_string(page.index);
    text += std::string(index.size() < 4 ? 4 - index.size() : 0, ' ') + index + "  ";
    if (page.index == protocol.command_page) {
      text += "command  command word, " + std::to_string(COMMAND_WORD_BYTES) +
              " bytes at page offset " + std::to_string(protocol.command_offset) + "\n";
      continue;
    }
    text += "data     " + bar(input_marks, page.index) + "  " + bar(output_marks, page.index) + "\n";
  }
  text += "\neach cell is " + std::to_string(CELL_BYTES) +
          " bytes of a page: a capital marks the binding that fills it,\n"
          "a small letter one that fills part of it, + two or more bindings\n";
  text += legend("inputs", *inputs) + legend("outputs", *outputs);
  return text;
}

}  // namespace korvo_hostx
