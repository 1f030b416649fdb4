#include "exchange_trace.hpp"

#include <nlohmann/json.hpp>

#include "names.hpp"

namespace korvo_hostx {
namespace {

using korvo_exchange::HostPacketKind;
using nlohmann::ordered_json;

const char* kind_name(HostPacketKind kind) {
  switch (kind) {
    case HostPacketKind::HostToTile:
      return "host-to-tile";
    case HostPacketKind::TileToHost:
      return "tile-to-host";
    case HostPacketKind::ZeroByteRead:
      return "zero-byte read";
  }
  return "unknown";
}

}  // namespace

void write_exchange_trace(std::ostream& out, const korvo_sim::LayoutRun& run) {
  out << "{\"traceEvents\":[";
  // The model keeps no time: each packet takes one microsecond after the one before.
  std::uint64_t at = 0;
  for (const korvo_sim::ExchangedPacket& packet : run.log.packets) {
    const auto& header = packet.header;
    ordered_json args = {
        {"kind", kind_name(header.kind)},
        {"size", header.size == korvo_exchange::HostPacketSize::Long ? "long" : "short"},
        {"tile", header.physical_tile},
        {"host_offset", header.host_offset},
        {"bytes", header.bytes},
        {"instruction", packet.site.instruction}};
    if (header.tile_address) {
      args["tile_address"] = *header.tile_address;
    }
    if (packet.site.run < run.programs.size()) {
      const korvo_sim::ProgramRun& program = run.programs[packet.site.run];
      args["stage"] = program.stage == korvo_sim::HostStage::Input ? "input" : "output";
      args["transfer"] = program.transfer;
      args["role"] = role_name(program.role);
    }
    // Each event is written as it is made, so that the trace is never held whole.
    out << (at == 0 ? "" : ",");
    out << ordered_json{{"name", kind_name(header.kind)},
                      {"cat", "host packet"},
                      {"ph", "X"},
                      {"ts", at},
                      {"dur", 1},
                      {"pid", 0},
                      {"tid", packet.site.tile},
                        {"args", std::move(args)}}
               .dump();
    ++at;
  }
  out << "],\"displayTimeUnit\":\"ms\"}\n";
}

}  // namespace korvo_hostx
