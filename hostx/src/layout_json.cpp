#include "layout_json.hpp"

#include <nlohmann/json.hpp>

namespace korvo_hostx {
namespace {

using nlohmann::ordered_json;

const char* enumerator_name(korvo_runtime::HostDirection direction) {
  switch (direction) {
    case korvo_runtime::HostDirection::CommandRead:
      return "CommandRead";
    case korvo_runtime::HostDirection::ToTile:
      return "ToTile";
    case korvo_runtime::HostDirection::ToHost:
      return "ToHost";
  }
  return "Unknown";
}

ordered_json transfers_json(const std::vector<korvo_runtime::HostTransfer>& transfers) {
  ordered_json out = ordered_json::array();
  for (const korvo_runtime::HostTransfer& t : transfers) {
    out.push_back({{"direction", enumerator_name(t.direction)},
                   {"physical_tile", t.physical_tile},
                   {"tile_address", t.tile_address},
                   {"host_offset", t.host_offset},
                   {"bytes", t.bytes}});
  }
  return out;
}

ordered_json slices_json(const std::vector<korvo_package::HostSlice>& slices) {
  ordered_json out = ordered_json::array();
  for (const korvo_package::HostSlice& s : slices) {
    out.push_back({{"page", s.page},
                   {"page_offset", s.page_offset},
                   {"file_offset", s.file_offset},
                   {"size", s.size}});
  }
  return out;
}

ordered_json protocol_json(const korvo_package::HostExchange& protocol) {
  ordered_json pages = ordered_json::array();
  for (const korvo_package::HostPage& page : protocol.pages) {
    pages.push_back({{"index", page.index}, {"size", page.size}});
  }
  ordered_json calls = ordered_json::array();
  for (const korvo_package::HostCall& call : protocol.calls) {
    calls.push_back({{"name", call.name},
                     {"command", call.command},
                     {"phases", call.phases},
                     {"inputs", slices_json(call.inputs)},
                     {"outputs", slices_json(call.outputs)}});
  }
  return {{"startup_mark", protocol.startup_mark},     {"command_page", protocol.command_page},
          {"command_offset", protocol.command_offset}, {"pages", pages},
          {"attach_order", protocol.attach_order},     {"calls", calls}};
}

}  // namespace

std::string layout_json(const korvo_runtime::HostLayout& layout) {
  const ordered_json out = {{"inputs", transfers_json(layout.inputs)},
                            {"outputs", transfers_json(layout.outputs)},
                            {"protocol", protocol_json(layout.protocol)}};
  return out.dump(2) + "\n";
}

}  // namespace korvo_hostx
