/*
 * Checks that the JSON, the tables and the page map drawn from one host layout tell the same story
 * as the layout itself. The JSON is parsed back into a layout and compared whole, while the two
 * text outputs are split into lines, counted and compared in part with the layout's fields. For
 * the map, the host slices of the first call are turned into sets of touched cells, and each mark
 * in a data row must fall inside them. Every mismatch goes through require with a sentence naming
 * the broken rule.
 */
#include "layout_outputs.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "korvo_exchange/echo_text.hpp"
#include "korvo_runtime/programs/host_names.hpp"
#include "layout_json.hpp"
#include "layout_tables.hpp"
#include "page_map.hpp"
#include "require.hpp"

namespace korvo_fuzz {
namespace {

using korvo_exchange::HOST_PAGE_BYTES;
using korvo_hostx::CELL_BYTES;
using korvo_hostx::CELLS_PER_PAGE;
using nlohmann::json;

// An unknown name is reported by require; the ToHost fallback merely gives the return statement a
// value without the throw that value() would bring.
korvo_runtime::HostDirection direction_named(const std::string& name) {
  const auto direction = korvo_runtime::host_direction_of_enumerator(name);
  require(direction.has_value(), "the JSON names a direction by its enumerator");
  return direction.value_or(korvo_runtime::HostDirection::ToHost);
}

// at() throws on a missing key, so a member left out of the JSON cannot pass as a zero. The list's
// order is kept.
std::vector<korvo_runtime::HostTransfer> transfers_of(const json& list) {
  std::vector<korvo_runtime::HostTransfer> transfers;
  for (const json& t : list) {
    transfers.push_back({.direction = direction_named(t.at("direction").get<std::string>()),
                         .physical_tile = t.at("physical_tile").get<std::uint16_t>(),
                         .tile_address = t.at("tile_address").get<std::uint32_t>(),
                         .host_offset = t.at("host_offset").get<std::uint32_t>(),
                         .bytes = t.at("bytes").get<std::uint32_t>()});
  }
  return transfers;
}

// Serves both the inputs and the outputs of a call, and like transfers_of it throws on a missing
// member.
std::vector<korvo_package::HostSlice> slices_of(const json& list) {
  std::vector<korvo_package::HostSlice> slices;
  for (const json& s : list) {
    slices.push_back({.page = s.at("page").get<std::uint32_t>(),
                      .page_offset = s.at("page_offset").get<std::uint64_t>(),
                      .file_offset = s.at("file_offset").get<std::uint64_t>(),
                      .size = s.at("size").get<std::uint64_t>()});
  }
  return slices;
}

// The layout that `--json` describes.
korvo_runtime::HostLayout layout_of(const json& out) {
  // Starts from a default layout and fills it field by field. A field that is not copied here
  // keeps its default, so a member added to the layout and its comparison must be read here too,
  // or the round trip fails for other values.
  korvo_runtime::HostLayout layout;
  layout.inputs = transfers_of(out.at("inputs"));
  layout.outputs = transfers_of(out.at("outputs"));
  const json& protocol = out.at("protocol");
  layout.protocol.startup_mark = protocol.at("startup_mark").get<std::uint32_t>();
  layout.protocol.command_page = protocol.at("command_page").get<std::uint32_t>();
  layout.protocol.command_offset = protocol.at("command_offset").get<std::uint64_t>();
  for (const json& page : protocol.at("pages")) {
    layout.protocol.pages.push_back(
        {.index = page.at("index").get<std::uint32_t>(), .size = page.at("size").get<std::uint64_t>()});
  }
  layout.protocol.attach_order = protocol.at("attach_order").get<std::vector<std::uint32_t>>();
  for (const json& call : protocol.at("calls")) {
    layout.protocol.calls.push_back({.name = call.at("name").get<std::string>(),
                                     .command = call.at("command").get<std::uint32_t>(),
                                     .phases = call.at("phases").get<std::uint32_t>(),
                                     .inputs = slices_of(call.at("inputs")),
                                     .outputs = slices_of(call.at("outputs"))});
  }
  return layout;
}

// Text a terminal shows as it stands: well-formed UTF-8 with no control character (C0, DEL,
// C1) and no line or paragraph separator but the line feeds that end its lines.
bool shows_as_it_stands(std::string_view text) {
  // The step has no fixed size: one byte for ASCII, the whole sequence otherwise, so the index
  // always stands at the start of a character.
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      // Tab and carriage return are refused as well, since the line feed is the one exception
      // below 0x20.
      if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
        return false;
      }
      ++i;
      continue;
    }
    // A length of 0 means no well-formed sequence starts here, and it must be caught before the
    // index is advanced by it.
    const std::size_t length = korvo_exchange::detail::utf8_sequence(text.substr(i));
    if (length == 0) {
      return false;
    }
    const std::uint32_t point = korvo_exchange::detail::code_point(text.substr(i), length);
    // Code points below 0x80 were handled above, so this bound catches C1: the bytes C2 85 give
    // U+0085 and are refused, while C3 A9 gives U+00E9 and passes.
    if (point <= 0x9F || point == 0x2028 || point == 0x2029) {
      return false;
    }
    i += length;
  }
  return true;
}

// Blank lines count, but a final line feed adds no extra line: "a\n\nb\n" gives "a", "" and "b".
// The line counts checked below rely on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Which cells of the pages the host slices of one direction touch.
std::vector<bool> touched_cells(const std::vector<korvo_package::HostSlice>& slices,
                                std::size_t pages) {
  // One flat row of cells for all pages: cell c of page p is at p * CELLS_PER_PAGE + c, the same
  // index the map check uses.
  std::vector<bool> touched(pages * CELLS_PER_PAGE, false);
  for (const korvo_package::HostSlice& s : slices) {
    // An empty slice has no last byte: at position 0, `begin + s.size - 1` would wrap around to
    // the largest 64-bit value.
    if (s.size == 0) {
      continue;
    }
    // The page number is widened before the multiplication, so the product is not cut to 32 bits.
    const std::uint64_t begin = std::uint64_t{s.page} * HOST_PAGE_BYTES + s.page_offset;
    // Runs to the cell of the last byte, inclusive. Two bytes from CELL_BYTES - 1 touch cells 0
    // and 1; a single byte there touches cell 0 alone.
    for (std::uint64_t c = begin / CELL_BYTES; c <= (begin + s.size - 1) / CELL_BYTES; ++c) {
      require(c < touched.size(), "a host slice lies in the layout's pages");
      touched[c] = true;
    }
  }
  return touched;
}

void require_map_agrees(const korvo_runtime::ExecutableGraph& graph,
                        const korvo_runtime::HostLayout& layout) {
  // The placement is computed afresh from the graph, because the layout does not hand it over and
  // the map needs it.
  const auto placement = korvo_runtime::place_host_bindings(graph);
  require(placement.has_value(), "the bindings of a built layout are placed");
  const auto map = korvo_hostx::page_map(graph, layout, *placement);
  require(map.has_value(), "the page map of a built layout is drawn");
  const std::string text = map->text();
  require(shows_as_it_stands(text), "the page map shows its names escaped");
  const std::vector<std::string> lines = lines_of(text);
  const korvo_package::HostExchange& protocol = layout.protocol;
  // Leaves before the row checks, which need a first call and at least a header line.
  if (protocol.pages.empty()) {
    require(text == "no host bindings: no host pages\n", "a layout without pages says so");
    return;
  }
  // The header, a row per page, the explanation and a legend line per binding.
  require(lines.size() == 1 + protocol.pages.size() + 5 + graph.host_inputs.size() +
                              graph.host_outputs.size(),
          "the page map has a row per page and a legend line per binding");
  // The marks are compared with the first call alone; at() throws if there is none.
  const korvo_package::HostCall& call = protocol.calls.at(0);
  const std::vector<bool> inputs = touched_cells(call.inputs, protocol.pages.size());
  const std::vector<bool> outputs = touched_cells(call.outputs, protocol.pages.size());
  // "PPPP  data     |" then 32 cells, "|  |", 32 cells, "|".
  constexpr std::size_t INPUT_CELLS = 16;
  // With 32 cells per page this is 16 + 32 + 4 = 52, so a full row is 52 + 32 + 1 = 85 characters
  // long.
  constexpr std::size_t OUTPUT_CELLS = INPUT_CELLS + CELLS_PER_PAGE + 4;
  for (std::size_t row = 0; row < protocol.pages.size(); ++row) {
    const std::string& line = lines[1 + row];
    const std::uint32_t page = protocol.pages[row].index;
    // This row carries text in place of cells, so the cell checks below do not apply to it.
    if (page == protocol.command_page) {
      require(line.find("command  command word") != std::string::npos,
              "the command page's row names the command word");
      continue;
    }
    // The exact length must be settled first, because the loop indexes the line directly.
    require(line.size() == OUTPUT_CELLS + CELLS_PER_PAGE + 1, "a data page row has 64 cells");
    for (std::size_t c = 0; c < CELLS_PER_PAGE; ++c) {
      // Uses the page's own index, not its row, since the slices refer to pages by index.
      const std::size_t cell = std::size_t{page} * CELLS_PER_PAGE + c;
      // The check runs one way: a mark outside the slices fails, but a touched cell drawn as '.'
      // does not.
      require(line[INPUT_CELLS + c] == '.' || inputs.at(cell),
              "a marked input cell lies in an input host slice");
      require(line[OUTPUT_CELLS + c] == '.' || outputs.at(cell),
              "a marked output cell lies in an output host slice");
    }
  }
}

void require_tables_agree(const korvo_runtime::HostLayout& layout) {
  const std::string tables = korvo_hostx::layout_tables(layout);
  const korvo_package::HostExchange& protocol = layout.protocol;
  // Transfers count here too, unlike in the map, whose empty text depends on pages alone.
  if (protocol.pages.empty() && layout.inputs.empty() && layout.outputs.empty()) {
    require(tables == "no host bindings: no transfers and no host pages\n",
            "a layout without transfers or pages says so");
    return;
  }
  require(shows_as_it_stands(tables), "the tables show their names escaped");
  const std::vector<std::string> lines = lines_of(tables);
  // Summed over all calls, as the slice table has a row for each. With 1 call, 3 transfers, 3 host
  // slices and 2 pages, the expected count is 1 + 1 + 9 + 3 + 3 + 2 = 19 lines.
  std::size_t host_slices = 0;
  for (const korvo_package::HostCall& call : protocol.calls) {
    host_slices += call.inputs.size() + call.outputs.size();
  }
  // The summary and a line per call, then three tables, each a blank line, title and header.
  require(lines.size() == 1 + protocol.calls.size() + 9 + layout.inputs.size() +
                              layout.outputs.size() + host_slices + protocol.pages.size(),
          "the tables have a row per transfer, host slice and page");
  require(lines[0] == std::to_string(protocol.pages.size()) + " host pages, command word at offset " +
                          std::to_string(protocol.command_offset) + " of page " +
                          std::to_string(protocol.command_page) + ", startup mark " +
                          std::to_string(protocol.startup_mark),
          "the summary states the protocol");
}

}  // namespace

void require_outputs_agree(const korvo_runtime::ExecutableGraph& graph,
                           const korvo_runtime::HostLayout& layout) {
  // The last argument turns parse exceptions off: bad text yields a discarded value, which must be
  // tested before layout_of reads from it.
  const json out = json::parse(korvo_hostx::layout_json(layout), nullptr, false);
  require(!out.is_discarded(), "--json prints JSON");
  require(layout_of(out) == layout, "--json reads back as the same layout");
  require_tables_agree(layout);
  require_map_agrees(graph, layout);
}

}  // namespace korvo_fuzz
