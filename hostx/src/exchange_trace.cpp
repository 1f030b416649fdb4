/*
 * Turns the log of a run into one JSON object, written straight to the stream. An entry naming the
 * process comes first, then the merged events in order, each as a slice on the track of its tile,
 * with a tile's naming entry just before its first slice. A slice's arguments start with the
 * fields of its record and end with those of the program it came from.
 */
#include "exchange_trace.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "exchange_events.hpp"
#include "korvo_runtime/programs/host_names.hpp"
#include "names.hpp"

namespace korvo_hostx {
namespace {

using nlohmann::ordered_json;

// The trace names a packet by its header's kind, as the header's text does.
std::string_view kind_name(korvo_exchange::HostPacketKind kind) {
  // A kind that the lookup has no name for still gets its slice, shown as "unknown".
  return korvo_exchange::host_packet_kind_name(kind).value_or("unknown");
}

// The pair 1, 0 is the control pair, 2, 0 the xreq pair.
const char* pair_name(std::uint32_t value) { return value == 1 ? "control pair" : "xreq pair"; }

ordered_json packet_args(const korvo_sim::ExchangedPacket& packet) {
  const auto& header = packet.header;
  ordered_json args = {
      {"kind", kind_name(header.kind)},
      {"size", header.size == korvo_exchange::HostPacketSize::Long ? "long" : "short"},
      {"tile", header.physical_tile},
      {"host_offset", header.host_offset},
      {"bytes", header.bytes},
      {"instruction", packet.site.instruction}};
  // Left out, not written as null, when the header carries no tile address.
  if (header.tile_address) {
    args["tile_address"] = *header.tile_address;
  }
  return args;
}

// The stage, transfer and role of the program a record came from.
void add_program(ordered_json& args, const korvo_sim::LayoutRun& run, std::size_t program_run) {
  // A record whose run number has no entry in `run.programs` keeps its own fields and gets no
  // stage, transfer or role.
  if (program_run < run.programs.size()) {
    const korvo_sim::ProgramRun& program = run.programs[program_run];
    args["stage"] = korvo_runtime::device_stage_name(program.stage);
    args["transfer"] = program.transfer;
    args["role"] = role_name(program.role);
  }
}

ordered_json thread_name(std::uint32_t tile) {
  return {{"name", "thread_name"},
          {"ph", "M"},
          {"pid", 0},
          {"tid", tile},
          {"args", {{"name", "tile " + std::to_string(tile)}}}};
}

}  // namespace

void write_exchange_trace(std::ostream& out, const korvo_sim::LayoutRun& run) {
  const korvo_sim::ExchangeLog& log = run.log;
  // Each event is written as it is made, so that the trace is never held whole.
  out << "{\"traceEvents\":[";
  // Written without a comma, so that each later entry can put one before itself and an empty log
  // still gives well-formed JSON.
  out << ordered_json{
      {"name", "process_name"}, {"ph", "M"}, {"pid", 0}, {"args", {{"name", "host exchange"}}}};
  std::set<std::uint32_t> named;
  // The model keeps no time: each record takes one microsecond after the one before.
  std::uint64_t at = 0;
  for (const ExchangeEvent& event : exchange_events(log)) {
    // The insertion succeeds only for a tile not seen yet, so a track is named once however many
    // records it has.
    if (named.insert(event.site.tile).second) {
      out << ',' << thread_name(event.site.tile);
    }
    ordered_json args;
    std::string name;
    std::string category;
    switch (event.kind) {
      case ExchangeEvent::Kind::Packet: {
        const korvo_sim::ExchangedPacket& packet = log.packets[event.index];
        name = kind_name(packet.header.kind);
        category = "host packet";
        args = packet_args(packet);
        break;
      }
      case ExchangeEvent::Kind::ControlPair: {
        const korvo_sim::ControlPair& pair = log.control_pairs[event.index];
        name = pair_name(pair.value);
        category = "control pair";
        // The raw value is kept because the name calls every value other than 1 an xreq pair.
        args = {{"value", pair.value}, {"instruction", pair.site.instruction}};
        break;
      }
      case ExchangeEvent::Kind::CommandWord: {
        const korvo_sim::ForwardedCommandWord& word = log.command_words[event.index];
        name = "command word";
        category = "command word";
        args = {{"value", word.value},
                {"tile_address", word.address},
                {"instruction", word.site.instruction}};
        break;
      }
    }
    add_program(args, run, event.site.run);
    out << ',' << ordered_json{{"name", std::move(name)},
                               {"cat", std::move(category)},
                               {"ph", "X"},
                               {"ts", at},
                               {"dur", 1},
                               {"pid", 0},
                               {"tid", event.site.tile},
                               {"args", std::move(args)}};
    // The first slice spans 0 to 1, the second 1 to 2, so slices do not overlap even across tiles.
    ++at;
  }
  out << "],\"displayTimeUnit\":\"ms\"}\n";
}

}  // namespace korvo_hostx
