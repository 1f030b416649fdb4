#include "layout_tables.hpp"

#include <string>
#include <vector>

#include "korvo_exchange/echo_text.hpp"
#include "korvo_exchange/hex_text.hpp"
#include "names.hpp"
#include "table.hpp"

namespace korvo_hostx {
namespace {

using korvo_exchange::hex_text;
using Align = Table::Align;

void add_transfers(Table& table, std::string_view stage,
                   const std::vector<korvo_runtime::HostTransfer>& transfers) {
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const korvo_runtime::HostTransfer& t = transfers[i];
    table.add_row({std::string(stage), std::to_string(i), std::string(direction_name(t.direction)),
                   std::to_string(t.physical_tile), hex_text(t.tile_address),
                   std::to_string(t.host_offset), std::to_string(t.bytes)});
  }
}

void add_slices(Table& table, std::string_view stage,
                const std::vector<korvo_package::HostSlice>& slices) {
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const korvo_package::HostSlice& s = slices[i];
    table.add_row({std::string(stage), std::to_string(i), std::to_string(s.page),
                   std::to_string(s.page_offset), std::to_string(s.file_offset),
                   std::to_string(s.size)});
  }
}

std::string summary(const korvo_package::HostExchange& protocol) {
  std::string text = std::to_string(protocol.pages.size()) +
                     " host pages, command word at offset " +
                     std::to_string(protocol.command_offset) + " of page " +
                     std::to_string(protocol.command_page) + ", startup mark " +
                     std::to_string(protocol.startup_mark) + "\n";
  for (const korvo_package::HostCall& call : protocol.calls) {
    text += "call \"" + korvo_exchange::escaped_text(call.name) + "\": command " + std::to_string(call.command) + ", " +
            std::to_string(call.phases) + " phases\n";
  }
  return text;
}

}  // namespace

std::string layout_tables(const korvo_runtime::HostLayout& layout) {
  const korvo_package::HostExchange& protocol = layout.protocol;
  if (protocol.pages.empty() && layout.inputs.empty() && layout.outputs.empty()) {
    return "no host bindings: no transfers and no host pages\n";
  }

  Table transfers({{"stage", Align::Left},
                   {"#"},
                   {"direction", Align::Left},
                   {"tile"},
                   {"tile address"},
                   {"host offset"},
                   {"bytes"}});
  add_transfers(transfers, "input", layout.inputs);
  add_transfers(transfers, "output", layout.outputs);

  Table slices(
      {{"stage", Align::Left}, {"#"}, {"page"}, {"page offset"}, {"file offset"}, {"size"}});
  for (const korvo_package::HostCall& call : protocol.calls) {
    add_slices(slices, "input", call.inputs);
    add_slices(slices, "output", call.outputs);
  }

  // Each page's place in the attach order, looked up once for all pages.
  std::vector<std::string> attached(protocol.pages.size(), "-");
  for (std::size_t place = protocol.attach_order.size(); place-- > 0;) {
    if (protocol.attach_order[place] < attached.size()) {
      attached[protocol.attach_order[place]] = std::to_string(place);
    }
  }
  Table pages({{"page"}, {"size"}, {"attached"}, {"holds", Align::Left}});
  for (const korvo_package::HostPage& page : protocol.pages) {
    pages.add_row({std::to_string(page.index), std::to_string(page.size),
                   page.index < attached.size() ? attached[page.index] : "-",
                   page.index == protocol.command_page ? "command word" : "data"});
  }

  return summary(protocol) + "\ntransfers\n" + transfers.text() + "\nhost slices\n" +
         slices.text() + "\npages\n" + pages.text();
}

}  // namespace korvo_hostx
