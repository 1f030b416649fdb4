/*
 * Renders a host layout as plain text: a summary, then one table each for transfers, host slices
 * and pages. Each table is made in two passes over the same records. The first finds the largest
 * value of each column, and the second writes the rows to the stream at the widths fixed by the
 * first, so no row has to be stored. A column added or changed in one pass must be changed in the
 * other as well.
 */
#include "layout_tables.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "korvo_exchange/echo_text.hpp"
#include "names.hpp"
#include "table.hpp"

namespace korvo_hostx {
namespace {

using Align = Table::Align;
using korvo_package::HostSlice;
using korvo_runtime::HostTransfer;

constexpr std::string_view INPUT_STAGE = "input";
constexpr std::string_view OUTPUT_STAGE = "output";

// The widest stage name among the stages that have rows.
std::size_t stage_width(bool inputs, bool outputs) {
  // A stage without rows adds nothing to the width: inputs alone give 5, outputs with or without
  // inputs give 6, and no rows at all give 0.
  return std::max(inputs ? INPUT_STAGE.size() : 0, outputs ? OUTPUT_STAGE.size() : 0);
}

// Inputs and outputs share one table, so the maxima run over both stages before the table is
// built. The numbers start at 0, which is also what the widths are taken from when there are no
// transfers.
void write_transfers(std::ostream& out, const korvo_runtime::HostLayout& layout) {
  std::size_t direction = 0;
  std::uint64_t tile = 0;
  std::uint64_t tile_address = 0;
  std::uint64_t host_offset = 0;
  std::uint64_t bytes = 0;
  for (const std::span<const HostTransfer> stage : {std::span(layout.inputs),
                                                    std::span(layout.outputs)}) {
    for (const HostTransfer& t : stage) {
      direction = std::max(direction, direction_name(t.direction).size());
      tile = std::max<std::uint64_t>(tile, t.physical_tile);
      tile_address = std::max<std::uint64_t>(tile_address, t.tile_address);
      host_offset = std::max<std::uint64_t>(host_offset, t.host_offset);
      bytes = std::max<std::uint64_t>(bytes, t.bytes);
    }
  }
  // Rows are numbered from 0 within each stage, so the longer stage sets the width of "#": 11 rows
  // end at index 10 and need two digits, 10 rows end at 9 and need one. The test for 0 below keeps
  // the unsigned `most - 1` from wrapping when both stages are empty.
  const std::size_t most = std::max(layout.inputs.size(), layout.outputs.size());
  Table table({{"stage", Align::Left, stage_width(!layout.inputs.empty(), !layout.outputs.empty())},
               {"#", Align::Right, most == 0 ? 0 : decimal_width(most - 1)},
               {"direction", Align::Left, direction},
               {"tile", Align::Right, decimal_width(tile)},
               {"tile address", Align::Right, hex_width(tile_address)},
               {"host offset", Align::Right, decimal_width(host_offset)},
               {"bytes", Align::Right, decimal_width(bytes)}});
  table.write_header(out);
  for (const auto& [name, stage] : {std::pair{INPUT_STAGE, std::span(layout.inputs)},
                                    std::pair{OUTPUT_STAGE, std::span(layout.outputs)}}) {
    for (std::size_t i = 0; i < stage.size(); ++i) {
      const HostTransfer& t = stage[i];
      // The NumberText temporaries live until the end of this full expression, so their views stay
      // valid while write_row runs. The tile address is the one column measured with hex_width,
      // and its `true` has to stay paired with that.
      table.write_row(out, {name, NumberText(i).view(), direction_name(t.direction),
                            NumberText(t.physical_tile).view(),
                            NumberText(t.tile_address, true).view(),
                            NumberText(t.host_offset).view(), NumberText(t.bytes).view()});
    }
  }
}

// The slices of all calls go into one table, in call order and with each call's inputs before its
// outputs. A stage counts as present if at least one call has slices in it.
void write_slices(std::ostream& out, const korvo_package::HostExchange& protocol) {
  bool inputs = false;
  bool outputs = false;
  std::size_t most = 0;
  std::uint64_t page = 0;
  std::uint64_t page_offset = 0;
  std::uint64_t file_offset = 0;
  std::uint64_t size = 0;
  for (const korvo_package::HostCall& call : protocol.calls) {
    inputs = inputs || !call.inputs.empty();
    outputs = outputs || !call.outputs.empty();
    for (const std::span<const HostSlice> stage : {std::span(call.inputs), std::span(call.outputs)}) {
      // This is the longest single stage of a call, not a total, because "#" starts again at 0 for
      // each stage of each call. With stages of 3 and 12 slices the highest index is 11, so two
      // digits are enough.
      most = std::max(most, stage.size());
      for (const HostSlice& s : stage) {
        page = std::max<std::uint64_t>(page, s.page);
        page_offset = std::max(page_offset, s.page_offset);
        file_offset = std::max(file_offset, s.file_offset);
        size = std::max(size, s.size);
      }
    }
  }
  Table table({{"stage", Align::Left, stage_width(inputs, outputs)},
               {"#", Align::Right, most == 0 ? 0 : decimal_width(most - 1)},
               {"page", Align::Right, decimal_width(page)},
               {"page offset", Align::Right, decimal_width(page_offset)},
               {"file offset", Align::Right, decimal_width(file_offset)},
               {"size", Align::Right, decimal_width(size)}});
  table.write_header(out);
  for (const korvo_package::HostCall& call : protocol.calls) {
    for (const auto& [name, stage] : {std::pair{INPUT_STAGE, std::span(call.inputs)},
                                      std::pair{OUTPUT_STAGE, std::span(call.outputs)}}) {
      for (std::size_t i = 0; i < stage.size(); ++i) {
        const HostSlice& s = stage[i];
        table.write_row(out, {name, NumberText(i).view(), NumberText(s.page).view(),
                              NumberText(s.page_offset).view(), NumberText(s.file_offset).view(),
                              NumberText(s.size).view()});
      }
    }
  }
}

void write_pages(std::ostream& out, const korvo_package::HostExchange& protocol) {
  // Each page's place in the attach order (its first), looked up once for all pages.
  constexpr std::size_t NOT_ATTACHED = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> attached(protocol.pages.size(), NOT_ATTACHED);
  // Walking backwards lets the earliest place be written last and so win: with three pages and the
  // attach order 2, 0, 2, page 2 first gets place 2 and then place 0. Testing `place-- > 0` ends
  // the loop at 0 without an unsigned index running below it.
  for (std::size_t place = protocol.attach_order.size(); place-- > 0;) {
    // An entry that names a page index outside the table is skipped, which keeps the write within
    // the vector.
    if (protocol.attach_order[place] < attached.size()) {
      attached[protocol.attach_order[place]] = place;
    }
  }
  // The lookup goes by a page's own index, not its position in the list. An index past the end of
  // the table counts as not attached.
  const auto attached_to = [&](std::uint32_t index) {
    return index < attached.size() ? attached[index] : NOT_ATTACHED;
  };
  constexpr std::string_view UNATTACHED = "-";
  constexpr std::string_view COMMAND = "command word";
  constexpr std::string_view DATA = "data";
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  // Starts at the width of the dash, so the column has room for it even when no page is attached.
  std::size_t place = UNATTACHED.size();
  std::size_t holds = 0;
  for (const korvo_package::HostPage& p : protocol.pages) {
    index = std::max<std::uint64_t>(index, p.index);
    size = std::max<std::uint64_t>(size, p.size);
    if (const std::size_t at = attached_to(p.index); at != NOT_ATTACHED) {
      place = std::max(place, decimal_width(at));
    }
    holds = std::max(holds, p.index == protocol.command_page ? COMMAND.size() : DATA.size());
  }
  Table table({{"page", Align::Right, decimal_width(index)},
               {"size", Align::Right, decimal_width(size)},
               {"attached", Align::Right, place},
               {"holds", Align::Left, holds}});
  table.write_header(out);
  for (const korvo_package::HostPage& p : protocol.pages) {
    const std::size_t at = attached_to(p.index);
    // Held in a named object because write_row reads a view of it. For an unattached page it holds
    // a 0 that is never shown, as the dash is chosen instead; this keeps NOT_ATTACHED from being
    // printed as a number.
    const NumberText place_text(at == NOT_ATTACHED ? 0 : at);
    table.write_row(out, {NumberText(p.index).view(), NumberText(p.size).view(),
                          at == NOT_ATTACHED ? UNATTACHED : place_text.view(),
                          p.index == protocol.command_page ? COMMAND : DATA});
  }
}

void write_summary(std::ostream& out, const korvo_package::HostExchange& protocol) {
  out << protocol.pages.size() << " host pages, command word at offset " << protocol.command_offset
      << " of page " << protocol.command_page << ", startup mark " << protocol.startup_mark
      << "\n";
  for (const korvo_package::HostCall& call : protocol.calls) {
    // The call name passes through escaped_text before it is put between the quotes, unlike the
    // numbers around it.
    out << "call \"" << korvo_exchange::escaped_text(call.name) << "\": command " << call.command
        << ", " << call.phases << " phases\n";
  }
}

}  // namespace

// The short line is for a layout with neither pages nor transfers. If any one of the three lists
// has entries, all sections are written, and a table without records still gets its header.
void write_layout_tables(std::ostream& out, const korvo_runtime::HostLayout& layout) {
  const korvo_package::HostExchange& protocol = layout.protocol;
  if (protocol.pages.empty() && layout.inputs.empty() && layout.outputs.empty()) {
    out << "no host bindings: no transfers and no host pages\n";
    return;
  }
  write_summary(out, protocol);
  out << "\ntransfers\n";
  write_transfers(out, layout);
  out << "\nhost slices\n";
  write_slices(out, protocol);
  out << "\npages\n";
  write_pages(out, protocol);
}

std::string layout_tables(const korvo_runtime::HostLayout& layout) {
  std::ostringstream text;
  write_layout_tables(text, layout);
  // Calling str() on an rvalue stream lets the finished text be moved out instead of copied.
  return std::move(text).str();
}

}  // namespace korvo_hostx
