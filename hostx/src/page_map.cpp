#include "page_map.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "korvo_exchange/programs/command_read_program.hpp"
#include "escaped_output.hpp"
#include "korvo_runtime/layout/host_placement.hpp"

namespace korvo_hostx {
namespace {

using korvo_exchange::checked_add;
using korvo_exchange::COMMAND_WORD_BYTES;

// The bindings of one direction where the layout builder placed them, their slices at their
// start plus their file offsets.
std::expected<std::vector<PageMap::PlacedBinding>, Failure> place(
    std::span<const korvo_package::Binding> bindings,
    const korvo_runtime::HostDirectionPlacement& placement) {
  std::vector<PageMap::PlacedBinding> placed;
  placed.reserve(bindings.size());
  for (std::size_t k = 0; k < bindings.size(); ++k) {
    const std::uint64_t start = placement.bindings[k].host_offset;
    PageMap::PlacedBinding binding{.name = bindings[k].name};
    binding.runs.reserve(bindings[k].slices.size());
    for (const korvo_package::RegionSlice& slice : bindings[k].slices) {
      const auto begin = checked_add(start, slice.file_offset);
      const auto end = begin ? checked_add(*begin, slice.size) : std::nullopt;
      if (!end) {
        return system_failure("layout: binding \"" + korvo_exchange::echoed_text(bindings[k].name) +
                              "\" runs past 2^64");
      }
      binding.runs.push_back({.begin = *begin, .end = *end});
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
std::string cell_marks(const std::vector<PageMap::PlacedBinding>& bindings, std::size_t pages) {
  std::string marks(pages * CELLS_PER_PAGE, '.');
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    std::uint64_t first = UINT64_MAX;
    std::uint64_t last = 0;
    for (const PageMap::Run& run : bindings[b].runs) {
      if (run.begin < run.end) {
        first = std::min(first, run.begin / CELL_BYTES);
        last = std::max(last, (run.end - 1) / CELL_BYTES);
      }
    }
    if (first > last || last >= marks.size()) {
      continue;
    }
    std::vector<std::uint64_t> covered(last - first + 1, 0);
    for (const PageMap::Run& run : bindings[b].runs) {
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
void write_bar(std::ostream& out, const std::string& marks, std::uint32_t page) {
  out << '|';
  out.write(marks.data() + std::size_t{page} * CELLS_PER_PAGE, CELLS_PER_PAGE);
  out << '|';
}

// A line per binding, its name escaped as all text from the graph file is shown.
void write_legend(std::ostream& out, std::string_view title,
                  const std::vector<PageMap::PlacedBinding>& bindings) {
  out << title << '\n';
  std::vector<std::size_t> widths;
  widths.reserve(bindings.size());
  for (const PageMap::PlacedBinding& binding : bindings) {
    widths.push_back(escaped_size(binding.name));
  }
  const std::size_t name_width = widths.empty() ? 0 : std::ranges::max(widths);
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const PageMap::PlacedBinding& binding = bindings[b];
    out << "  " << letter(b, true) << "  ";
    write_escaped(out, binding.name);
    out << std::string(name_width - widths[b], ' ') << "  ";
    if (binding.runs.empty()) {
      out << "no slices\n";
      continue;
    }
    std::uint64_t first = binding.runs.front().begin;
    std::uint64_t last = binding.runs.front().end;
    // Each slice of a built layout has fewer than 2^32 bytes, so the total cannot wrap.
    std::uint64_t bytes = 0;
    for (const PageMap::Run& run : binding.runs) {
      first = std::min(first, run.begin);
      last = std::max(last, run.end);
      bytes += run.end - run.begin;
    }
    out << "host offsets " << first << ".." << last - 1 << ", " << bytes << " bytes in "
        << binding.runs.size() << (binding.runs.size() == 1 ? " slice\n" : " slices\n");
  }
}

}  // namespace

std::expected<PageMap, Failure> page_map(korvo_runtime::ExecutableGraph graph,
                                         const korvo_runtime::HostLayout& layout,
                                         const korvo_runtime::HostPlacement& placement) {
  PageMap map;
  const korvo_package::HostExchange& protocol = layout.protocol;
  if (!protocol.pages.empty()) {
    // Each binding's slices once per cell they cover.
    auto inputs = place(graph.host_inputs, placement.inputs);
    if (!inputs) {
      return std::unexpected(inputs.error());
    }
    auto outputs = place(graph.host_outputs, placement.outputs);
    if (!outputs) {
      return std::unexpected(outputs.error());
    }
    map.input_marks_ = cell_marks(*inputs, protocol.pages.size());
    map.output_marks_ = cell_marks(*outputs, protocol.pages.size());
    map.inputs_ = std::move(*inputs);
    map.outputs_ = std::move(*outputs);
  }
  map.pages_.reserve(protocol.pages.size());
  for (const korvo_package::HostPage& page : protocol.pages) {
    map.pages_.push_back(page.index);
  }
  map.command_page_ = protocol.command_page;
  map.command_offset_ = protocol.command_offset;
  // Moving the graph keeps its bindings where they are, so the names stay in place.
  map.graph_ = std::move(graph);
  return map;
}

void PageMap::write(std::ostream& out) const {
  if (pages_.empty()) {
    out << "no host bindings: no host pages\n";
    return;
  }
  const std::string blank(CELLS_PER_PAGE + 2, ' ');
  out << "page  holds    " << ("inputs" + blank).substr(0, blank.size()) << "  outputs\n";
  for (const std::uint32_t page : pages_) {
    const std::string index = std::to_string(page);
    out << std::string(index.size() < 4 ? 4 - index.size() : 0, ' ') << index << "  ";
    if (page == command_page_) {
      out << "command  command word, " << COMMAND_WORD_BYTES << " bytes at page offset "
          << command_offset_ << '\n';
      continue;
    }
    out << "data     ";
    write_bar(out, input_marks_, page);
    out << "  ";
    write_bar(out, output_marks_, page);
    out << '\n';
  }
  out << "\neach cell is " << CELL_BYTES
      << " bytes of a page: a capital marks the binding that fills it,\n"
         "a small letter one that fills part of it, + two or more bindings\n";
  write_legend(out, "inputs", inputs_);
  write_legend(out, "outputs", outputs_);
}

std::string PageMap::text() const {
  std::ostringstream out;
  write(out);
  return std::move(out).str();
}

}  // namespace korvo_hostx
