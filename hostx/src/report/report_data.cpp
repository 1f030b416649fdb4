/*
 * Renders the facts of a report as one JSON object for the page's script. report_data builds the
 * outer object, and a helper per part (bindings, layout, run, events, mismatch) returns finished
 * JSON text that its caller nests with Members::raw. Bindings, slices, transfers, programs and
 * events go out as parallel columns, where a row is the same position in each, so a push left out
 * for one row shifts the later rows of that column. Bindings are numbered across both stages, and
 * conflicts and mismatches refer to them by that number. Parts that do not apply are left out
 * rather than written as null.
 */
#include "report_data.hpp"

#include <nlohmann/json.hpp>

#include "exchange_events.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_sim/run/mismatch.hpp"
#include "report/number_column.hpp"

namespace korvo_hostx {
namespace {

using korvo_runtime::HostDirection;
using korvo_sim::CallStage;

// Texts as JSON strings; bytes that are not UTF-8 show as U+FFFD rather than stop the report.
std::string json_string(std::string_view text) {
  // Without the replace handler, dump throws on invalid UTF-8. The -1 keeps the text on one line,
  // and false leaves other non-ASCII characters as UTF-8, the charset the page declares.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes one JSON object member by member.
class Members {
 public:
  // `json` goes in verbatim, so it must already be valid JSON; only the name is quoted here. While
  // text_ has size 1 it is still the bare opening brace, so the first member gets no comma. Both
  // views are copied at once, which lets callers pass temporaries such as another object's
  // close().
  Members& raw(std::string_view name, std::string_view json) {
    text_ += (text_.size() == 1 ? "" : ",") + json_string(name) + ":" + std::string(json);
    return *this;
  }
  Members& number(std::string_view name, std::uint64_t value) {
    // Counts and small fields only; columns carry everything that may pass 2^53.
    return raw(name, std::to_string(value));
  }
  Members& text(std::string_view name, std::string_view value) { return raw(name, json_string(value)); }
  Members& flag(std::string_view name, bool value) { return raw(name, value ? "true" : "false"); }
  // Adds the brace to a copy; text_ itself stays open.
  [[nodiscard]] std::string close() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

// An empty list gives []. As in Members, size 1 means that nothing follows the bracket yet.
std::string texts(const std::vector<std::string>& lines) {
  std::string text = "[";
  for (const std::string& line : lines) {
    text += (text.size() == 1 ? "" : ",") + json_string(line);
  }
  return text + "]";
}

// The bindings of both stages, inputs first: binding b of the report is host input b, or host
// output b − (number of host inputs). Their slices follow one another in that order.
std::string bindings_json(const korvo_runtime::ExecutableGraph& graph) {
  // From stage to dtypes there is one entry per binding, except that first_slice gets one more at
  // the end, and host_offset and size stay empty without a placement. The columns from
  // slice_binding on have one entry per slice.
  NumberColumn stage;
  NumberColumn host_offset;
  NumberColumn size;
  NumberColumn first_slice;
  std::vector<std::string> names;
  std::vector<std::string> dtypes;
  NumberColumn slice_binding;
  NumberColumn tile;
  NumberColumn tile_address;
  NumberColumn file_offset;
  NumberColumn slice_size;
  // Where each slice lies in the host exchange area, as the page map of `layout --map` puts it:
  // its binding's start plus its file offset; none when a binding cannot be placed.
  NumberColumn slice_host_offset;
  bool placed_all = true;
  // Empty when the bindings cannot be placed. The graph is still reported then, without host
  // offsets or binding sizes.
  const auto placement = korvo_runtime::place_host_bindings(graph);
  std::size_t slices = 0;
  // Called once for each stage, inputs first. The columns, names and slices carry on from one call
  // to the next, and that makes the numbering run across both stages.
  const auto add = [&](std::span<const korvo_package::Binding> bindings, CallStage where,
                       const korvo_runtime::HostDirectionPlacement* placed) {
    for (std::size_t b = 0; b < bindings.size(); ++b) {
      const korvo_package::Binding& binding = bindings[b];
      stage.push(static_cast<std::uint64_t>(where));
      if (placed != nullptr) {
        // Placement entries are matched by position: placed->bindings[b] belongs to bindings[b] of
        // the same stage.
        host_offset.push(placed->bindings[b].host_offset);
        size.push(placed->bindings[b].size);
      }
      // Taken before this binding's slices are counted, so it is the row of its first slice.
      first_slice.push(slices);
      names.push_back(binding.name);
      dtypes.push_back(binding.dtype);
      for (const korvo_package::RegionSlice& slice : binding.slices) {
        // The name was pushed just above, so the last index in names is this binding's number
        // across both stages, whereas b starts again at 0 for the outputs.
        slice_binding.push(names.size() - 1);
        tile.push(slice.tile);
        tile_address.push(slice.tile_address);
        file_offset.push(slice.file_offset);
        slice_size.push(slice.size);
        if (placed != nullptr) {
          // A binding placed at 4096 with a slice at file offset 256 gives start 4352. The end is
          // computed only to see whether the slice runs past 64 bits; it is not reported.
          const auto start = korvo_exchange::checked_add(
              std::uint64_t{placed->bindings[b].host_offset}, slice.file_offset);
          const auto end = start ? korvo_exchange::checked_add(*start, slice.size) : std::nullopt;
          // One slice that overflows clears this for good, but the loop goes on because the other
          // columns need every row. The 0 pushed for a missing start only fills its row, as the
          // whole column is then dropped below.
          placed_all = placed_all && end.has_value();
          slice_host_offset.push(start.value_or(0));
        }
        ++slices;
      }
    }
  };
  add(graph.host_inputs, CallStage::Input, placement ? &placement->inputs : nullptr);
  add(graph.host_outputs, CallStage::Output, placement ? &placement->outputs : nullptr);
  // With bindings of 2, 0 and 3 slices the column reads 0, 2, 2, 5. The slices of binding b are
  // the rows from first_slice[b] up to, but not including, first_slice[b + 1], which holds for the
  // last binding and for empty ones too.
  first_slice.push(slices);  // one past the last binding's slices
  Members bindings;
  bindings.raw("stage", stage.json())
      .raw("name", texts(names))
      .raw("dtype", texts(dtypes))
      .raw("first_slice", first_slice.json());
  if (placement) {
    bindings.raw("host_offset", host_offset.json()).raw("size", size.json());
  }
  Members slice_members;
  slice_members.raw("binding", slice_binding.json())
      .raw("tile", tile.json())
      .raw("tile_address", tile_address.json())
      .raw("file_offset", file_offset.json())
      .raw("size", slice_size.json());
  // All or nothing: a column with filler zeros would look like real offsets, so a single slice
  // without a valid range removes it for every slice.
  if (placement && placed_all) {
    slice_members.raw("host_offset", slice_host_offset.json());
  }
  const std::string slice_text = slice_members.close();
  return Members().raw("bindings", bindings.close()).raw("slices", slice_text).close();
}

// Writes the transfers and the host's side of the protocol: pages, attach order, calls and their
// slices. Offsets that could pass 2^53 go as columns or as strings, not as plain JSON numbers.
std::string layout_json_for_report(const korvo_runtime::HostLayout& layout) {
  NumberColumn stage;
  NumberColumn direction;
  NumberColumn tile;
  NumberColumn tile_address;
  NumberColumn host_offset;
  NumberColumn bytes;
  // Inputs fill the first rows, and input_transfers below gives their count. With 5 input
  // transfers, output transfer 2 is row 7.
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const korvo_runtime::HostTransfer& transfer : *transfers) {
      // The loop variable points at one of the two lists, so comparing addresses tells the stage.
      stage.push(transfers == &layout.inputs ? 0 : 1);
      direction.push(static_cast<std::uint64_t>(transfer.direction));
      tile.push(transfer.physical_tile);
      tile_address.push(transfer.tile_address);
      host_offset.push(transfer.host_offset);
      bytes.push(transfer.bytes);
    }
  }
  const korvo_package::HostExchange& protocol = layout.protocol;
  NumberColumn page_index;
  NumberColumn page_size;
  for (const korvo_package::HostPage& page : protocol.pages) {
    page_index.push(page.index);
    page_size.push(page.size);
  }
  NumberColumn attach;
  for (const std::uint32_t page : protocol.attach_order) {
    attach.push(page);
  }
  std::string calls = "[";
  NumberColumn slice_call;
  NumberColumn slice_stage;
  NumberColumn page;
  NumberColumn page_offset;
  NumberColumn file_offset;
  NumberColumn size;
  // Calls become objects, since they carry names, while their slices go into shared columns. A
  // call without slices adds no slice row, so slice_call is what ties a row to its call.
  for (std::size_t c = 0; c < protocol.calls.size(); ++c) {
    const korvo_package::HostCall& call = protocol.calls[c];
    calls += (c == 0 ? "" : ",") + Members()
                                       .text("name", call.name)
                                       .number("command", call.command)
                                       .number("phases", call.phases)
                                       .close();
    for (const auto* slices : {&call.inputs, &call.outputs}) {
      for (const korvo_package::HostSlice& slice : *slices) {
        slice_call.push(c);
        slice_stage.push(slices == &call.inputs ? 0 : 1);
        page.push(slice.page);
        page_offset.push(slice.page_offset);
        file_offset.push(slice.file_offset);
        size.push(slice.size);
      }
    }
  }
  calls += "]";
  // Each nested Members is a temporary that lives until the end of the statement, and close()
  // returns its text by value, so nothing here refers to a destroyed object.
  return Members()
      .raw("transfers", Members()
                            .raw("stage", stage.json())
                            .raw("direction", direction.json())
                            .raw("tile", tile.json())
                            .raw("tile_address", tile_address.json())
                            .raw("host_offset", host_offset.json())
                            .raw("bytes", bytes.json())
                            .close())
      .number("input_transfers", layout.inputs.size())
      .number("startup_mark", protocol.startup_mark)
      .number("command_page", protocol.command_page)
      .raw("command_offset", "\"" + std::to_string(protocol.command_offset) + "\"")
      .raw("pages", Members().raw("index", page_index.json()).raw("size", page_size.json()).close())
      .raw("attach_order", attach.json())
      .raw("calls", calls)
      .raw("host_slices", Members()
                              .raw("call", slice_call.json())
                              .raw("stage", slice_stage.json())
                              .raw("page", page.json())
                              .raw("page_offset", page_offset.json())
                              .raw("file_offset", file_offset.json())
                              .raw("size", size.json())
                              .close())
      .close();
}

// The report's number of a region slice: its binding's slices follow the earlier bindings'.
std::uint64_t report_binding(const korvo_runtime::ExecutableGraph& graph,
                             const korvo_sim::SliceRef& slice) {
  // With 3 host inputs, output binding 1 is number 4, the same number bindings_json gives it. The
  // two must change together.
  return slice.stage == CallStage::Input ? slice.binding
                                         : graph.host_inputs.size() + slice.binding;
}

std::string slice_json(const korvo_runtime::ExecutableGraph& graph,
                       const korvo_sim::SliceRef& slice) {
  // Only the binding is renumbered; the slice number goes out as the model gives it.
  return Members()
      .number("binding", report_binding(graph, slice))
      .number("slice", slice.slice)
      .close();
}

// Event kinds as the script reads them.
enum class EventKind : std::uint8_t {
  // events_json casts a packet header's own kind straight into the same column as these values, so
  // the first three must agree with the header's numbering and the later ones must stay clear of
  // it.
  HostToTile = 0,
  TileToHost = 1,
  ZeroByteRead = 2,
  ControlPair = 3,
  XreqPair = 4,
  CommandWord = 5
};

// Every event's kind, program run and send, in the model's order; the header fields of the
// packets among them in their order, and the value (and the tile address a command word was
// sent from) of the others in theirs, so that each column steps evenly.
std::string events_json(const korvo_sim::LayoutRun& run) {
  // kind, program and instruction get one entry per event; the three packet columns get one per
  // packet, and value and address one per other event. For a control pair, a packet and a command
  // word that makes 3, 1 and 2 entries. A reader needs a separate counter for each group, advanced
  // according to kind.
  NumberColumn kind;
  NumberColumn program;
  NumberColumn instruction;
  NumberColumn host_offset;
  NumberColumn bytes;
  NumberColumn tile_address;
  NumberColumn value;
  NumberColumn address;
  const korvo_sim::ExchangeLog& log = run.log;
  for (const ExchangeEvent& event : exchange_events(log)) {
    program.push(event.site.run);
    instruction.push(event.site.instruction);
    switch (event.kind) {
      case ExchangeEvent::Kind::Packet: {
        // event.index counts within the list of the event's own kind, not within the merged
        // sequence.
        const auto& header = log.packets[event.index].header;
        kind.push(static_cast<std::uint64_t>(header.kind));
        host_offset.push(header.host_offset);
        bytes.push(header.bytes);
        // A packet without a tile address still needs an entry, or later packets would read each
        // other's addresses.
        tile_address.push(header.tile_address.value_or(0));
        break;
      }
      case ExchangeEvent::Kind::ControlPair: {
        const korvo_sim::ControlPair& pair = log.control_pairs[event.index];
        // A pair of value 1 is a ControlPair and one of any other value an XreqPair; the value
        // itself is kept as well.
        kind.push(static_cast<std::uint64_t>(pair.value == 1 ? EventKind::ControlPair
                                                             : EventKind::XreqPair));
        value.push(pair.value);
        // Control pairs carry no address here, so 0 keeps this column in step with value.
        address.push(0);
        break;
      }
      case ExchangeEvent::Kind::CommandWord: {
        const korvo_sim::ForwardedCommandWord& forwarded = log.command_words[event.index];
        kind.push(static_cast<std::uint64_t>(EventKind::CommandWord));
        value.push(forwarded.value);
        address.push(forwarded.address);
        break;
      }
    }
  }
  return Members()
      .raw("kind", kind.json())
      .raw("program", program.json())
      .raw("instruction", instruction.json())
      .raw("packet_host_offset", host_offset.json())
      .raw("packet_bytes", bytes.json())
      .raw("packet_tile_address", tile_address.json())
      .raw("value", value.json())
      .raw("address", address.json())
      .close();
}

// Rows keep the order of run.programs, as no column carries a program's number.
std::string programs_json(const korvo_sim::LayoutRun& run) {
  NumberColumn stage;
  NumberColumn transfer;
  NumberColumn role;
  NumberColumn tile;
  for (const korvo_sim::ProgramRun& program : run.programs) {
    stage.push(static_cast<std::uint64_t>(program.stage));
    transfer.push(program.transfer);
    role.push(static_cast<std::uint64_t>(program.role));
    tile.push(program.tile);
  }
  return Members()
      .raw("stage", stage.json())
      .raw("transfer", transfer.json())
      .raw("role", role.json())
      .raw("tile", tile.json())
      .close();
}

// Two digits per byte with single spaces between: bytes 0x0a and 0xff give "0a ff", and no bytes
// give an empty text.
std::string hex_bytes(const std::vector<std::byte>& bytes) {
  constexpr std::string_view HEX = "0123456789abcdef";
  std::string text;
  for (const std::byte byte : bytes) {
    const auto value = std::to_integer<unsigned>(byte);
    // The braces make a string of two characters; parentheses would mean a repeat count and a
    // character. For 0x3f, the shift gives 3 and the mask gives f.
    text += (text.empty() ? "" : " ") + std::string{HEX[value >> 4], HEX[value & 0xF]};
  }
  return text;
}

std::string mismatch_json(const korvo_runtime::ExecutableGraph& graph,
                          const korvo_sim::Mismatch& mismatch) {
  using Kind = korvo_sim::Mismatch::Kind;
  // These two kinds are shown with the outputs; every other kind counts as stage 0, the inputs.
  const bool output = mismatch.kind == Kind::Output || mismatch.kind == Kind::AreaWrite;
  Members members;
  members.number("kind", static_cast<std::uint64_t>(mismatch.kind))
      .number("stage", output ? 1 : 0)
      .raw("host_offset", "\"" + std::to_string(mismatch.host_offset) + "\"")
      .number("tile", mismatch.tile)
      .raw("tile_address", "\"" + std::to_string(mismatch.tile_address) + "\"")
      .text("text", mismatch_text(graph, mismatch))
      .text("expected", hex_bytes(mismatch.expected))
      .text("found", hex_bytes(mismatch.found));
  // A mismatch need not belong to a slice or a transfer. The member is then absent, so that 0
  // keeps its meaning as a real number.
  if (mismatch.slice) {
    members.raw("slice", slice_json(graph, *mismatch.slice));
  }
  if (mismatch.transfer) {
    members.number("transfer", *mismatch.transfer);
  }
  return members.close();
}

// Gives one of two shapes: a stopped run has "error" and "notes", and perhaps "transfer", while a
// finished run has the counts, conflicts, programs and events. Only the first shape has "error",
// which tells them apart.
std::string run_json(const korvo_runtime::ExecutableGraph& graph,
                     const std::expected<korvo_sim::LayoutRun, korvo_sim::RunError>& outcome) {
  if (!outcome) {
    Members error;
    error.text("error", one_line(outcome.error().message))
        .raw("notes", texts(outcome.error().notes));
    if (outcome.error().transfer) {
      error.number("transfer", *outcome.error().transfer);
    }
    return error.close();
  }
  const korvo_sim::LayoutRun& run = *outcome;
  // Conflicts are objects rather than columns because each carries its own text and slice. Their
  // addresses and byte counts go as strings.
  std::string conflicts = "[";
  for (const korvo_sim::LayoutConflict& conflict : run.conflicts) {
    conflicts += (conflicts.size() == 1 ? "" : ",") +
                 Members()
                     .number("kind", static_cast<std::uint64_t>(conflict.kind))
                     .number("tile", conflict.tile)
                     .raw("tile_address", "\"" + std::to_string(conflict.tile_address) + "\"")
                     .raw("bytes", "\"" + std::to_string(conflict.bytes) + "\"")
                     .raw("slice", slice_json(graph, conflict.slice))
                     .text("text", korvo_sim::conflict_text(graph, conflict))
                     .close();
  }
  conflicts += "]";
  Members members;
  members.number("input_bytes", run.input_bytes)
      .number("output_bytes", run.output_bytes)
      .number("packets", run.log.packets.size())
      .flag("verified", run.verified())
      .text("findings", run_findings(graph, run))
      .raw("conflicts", conflicts)
      .raw("programs", programs_json(run))
      .raw("events", events_json(run));
  if (run.mismatch) {
    members.raw("mismatch", mismatch_json(graph, *run.mismatch));
  }
  return members.close();
}

}  // namespace

// Dereferences facts.graph without a test, so it must be set. The layout path, layout, refusal and
// run are each written only when present.
std::string report_data(const ReportFacts& facts) {
  Members data;
  data.text("graph_path", facts.graph_path)
      .raw("seed", "\"" + std::to_string(facts.choice.seed) + "\"")
      .flag("split", facts.choice.split)
      .raw("graph", bindings_json(*facts.graph));
  if (facts.layout_path) {
    data.text("layout_path", *facts.layout_path);
  }
  if (facts.layout != nullptr) {
    data.raw("layout", layout_json_for_report(*facts.layout));
  }
  if (facts.refusal) {
    data.raw("refusal", Members()
                            .text("message", facts.refusal->message)
                            .raw("notes", texts(facts.refusal->notes))
                            .close());
  }
  if (facts.run != nullptr) {
    data.raw("run", run_json(*facts.graph, *facts.run));
  }
  return data.close();
}

}  // namespace korvo_hostx
