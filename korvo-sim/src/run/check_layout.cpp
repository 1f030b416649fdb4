/*
 * Holds a host layout against the rules of the exchange and answers with the first breach as a
 * field path, a problem and a rule. The checks run in a fixed order because later ones build on
 * earlier ones: the pages are settled before the attach order and the command word's place are
 * judged, and the call count before the call's slices are read. Both stages then pass the transfer
 * check before either stage's slices are compared with its transfers. Nothing is changed or moved;
 * the layout is only read.
 */
#include "korvo_sim/run/check_layout.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "run/tile_places.hpp"
#include "run/transfer_runner.hpp"

namespace korvo_sim {
namespace {

using korvo_exchange::checked_add;
using korvo_exchange::HOST_PAGE_BYTES;
using korvo_package::HostSlice;
using korvo_runtime::HostDirection;
using korvo_runtime::HostTransfer;

constexpr const char* EMPTY_RULE = "a graph without host bindings exchanges nothing";
// N is the command page's index, so N at least 1 means two pages or more: data page 0 and command
// page 1 make the smallest layout.
constexpr const char* PAGES_RULE =
    "the pages are numbered 0 to N in order, N at least 1, each of 4096 bytes";
constexpr const char* ATTACH_RULE = "the attach order names every page exactly once";
constexpr const char* CALL_RULE = "a layout has exactly one host call";
constexpr const char* PHASES_RULE = "a call has one phase for each transfer and one more";
constexpr const char* DIRECTION_RULE =
    "the input stage holds command reads and to-tile transfers, the output stage command reads "
    "and to-host transfers";
constexpr const char* SLICE_RULE = "a host slice lies inside one data page";
constexpr const char* COVER_RULE =
    "each stage's host slices cover exactly the host bytes its data transfers move";

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// "inputs[3]": the field's name is made only for a finding.
std::string item(const char* list, std::size_t index) {
  return std::string(list) + "[" + decimal(index) + "]";
}

// Only exactly 1 takes the singular, so zero reads "0 calls".
std::string counted(std::uint64_t count, const char* one, const char* many) {
  return decimal(count) + " " + (count == 1 ? one : many);
}

using Found = std::expected<void, LayoutFinding>;

// Gives the error side of `Found`, so a check can return the result as it is.
std::unexpected<LayoutFinding> found(std::string field, std::string problem, std::string rule) {
  return std::unexpected(
      LayoutFinding{.field = std::move(field), .problem = std::move(problem), .rule = std::move(rule)});
}

// The stage's fields as a stored layout names them.
struct Stage {
  const char* transfers;  // "inputs"
  const char* slices;     // "protocol.calls[0].inputs"
  const char* name;       // "input"
  // The one direction besides command reads that the stage may hold; only transfers of this
  // direction are compared with the slices.
  HostDirection data;
  // Both spans view the layout's own storage, so a Stage must not outlive the layout.
  std::span<const HostTransfer> moves;
  std::span<const HostSlice> host_slices;
};

// Without bindings all five lists must be empty. The command page and its offset are not looked
// at, as there is no page they could name.
Found check_empty(const korvo_runtime::HostLayout& layout) {
  const korvo_package::HostExchange& protocol = layout.protocol;
  if (!layout.inputs.empty()) {
    return found("inputs", counted(layout.inputs.size(), "transfer", "transfers"), EMPTY_RULE);
  }
  if (!layout.outputs.empty()) {
    return found("outputs", counted(layout.outputs.size(), "transfer", "transfers"), EMPTY_RULE);
  }
  if (!protocol.pages.empty()) {
    return found("protocol.pages", counted(protocol.pages.size(), "page", "pages"), EMPTY_RULE);
  }
  if (!protocol.attach_order.empty()) {
    return found("protocol.attach_order",
                 counted(protocol.attach_order.size(), "page", "pages"), EMPTY_RULE);
  }
  if (!protocol.calls.empty()) {
    return found("protocol.calls", counted(protocol.calls.size(), "call", "calls"), EMPTY_RULE);
  }
  return {};
}

// Settles what the later checks compute with: a page's position is its index, and the command page
// comes last, so each page below it is a data page. With three pages the command page is 2 and the
// command word lies at host offset 2 * 4096 = 8192.
Found check_pages(const korvo_package::HostExchange& protocol) {
  const std::size_t count = protocol.pages.size();
  // This test also keeps `count - 1` below from wrapping on an empty list.
  if (count < 2) {
    return found("protocol.pages", counted(count, "page", "pages") +
                                       ", where a data page and the command page are needed",
                 PAGES_RULE);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const korvo_package::HostPage& page = protocol.pages[i];
    const auto field = [i] { return item("protocol.pages", i); };
    // Comparing with the position refuses gaps, repeats and swapped pages in one test.
    if (page.index != i) {
      return found(field() + ".index", "page " + decimal(page.index) + " where page " + decimal(i) +
                                         " belongs",
                   PAGES_RULE);
    }
    if (page.size != HOST_PAGE_BYTES) {
      return found(field() + ".size", counted(page.size, "byte", "bytes"), PAGES_RULE);
    }
  }
  if (protocol.command_page != count - 1) {
    return found("protocol.command_page",
                 "page " + decimal(protocol.command_page) + ", not the last page " +
                     decimal(count - 1),
                 "the command page is the last page");
  }
  if (protocol.command_offset != 0) {
    return found("protocol.command_offset",
                 "offset " + decimal(protocol.command_offset) + " of the command page, not 0",
                 "the command word is the first 4 bytes of the command page");
  }
  return {};
}

// Marks each page as the order names it, then looks for pages left unmarked. With pages 0 to 2,
// the order 2, 0, 2 fails at its third entry, and the order 2, 0 fails because page 1 is missing.
Found check_attach_order(const korvo_package::HostExchange& protocol) {
  const std::size_t count = protocol.pages.size();
  std::vector<bool> attached(count, false);
  for (std::size_t i = 0; i < protocol.attach_order.size(); ++i) {
    const std::uint32_t page = protocol.attach_order[i];
    const auto field = [i] { return item("protocol.attach_order", i); };
    // Must come before the lookup in `attached`, which has one entry per existing page.
    if (page >= count) {
      return found(field(),
                   "page " + decimal(page) + " does not exist (" + counted(count, "page", "pages") +
                       ")",
                   ATTACH_RULE);
    }
    if (attached[page]) {
      return found(field(), "page " + decimal(page) + " is attached a second time", ATTACH_RULE);
    }
    attached[page] = true;
  }
  // Entries are distinct and in range by now, so only missing pages remain to be found; the lowest
  // is reported.
  for (std::size_t page = 0; page < count; ++page) {
    if (!attached[page]) {
      return found("protocol.attach_order", "page " + decimal(page) + " is never attached",
                   ATTACH_RULE);
    }
  }
  return {};
}

// Three input and two output transfers need a call of 1 + 3 + 2 = 6 phases. Command reads count as
// transfers here, since the list sizes are summed as they stand.
Found check_call(const korvo_runtime::HostLayout& layout) {
  const auto& calls = layout.protocol.calls;
  if (calls.size() != 1) {
    return found("protocol.calls", counted(calls.size(), "call", "calls"), CALL_RULE);
  }
  // Vector sizes, far below the top of 64 bits; checked all the same.
  const auto phases = checked_add<std::uint64_t>(layout.inputs.size(), layout.outputs.size())
                          .and_then([](std::uint64_t n) { return checked_add<std::uint64_t>(n, 1); });
  // An empty `phases` means the sum overflowed. It counts as a mismatch and is tested first, so
  // the value is never read from an empty result.
  if (!phases || calls.front().phases != *phases) {
    return found("protocol.calls[0].phases",
                 counted(calls.front().phases, "phase", "phases") + ", where 1 + " +
                     decimal(layout.inputs.size()) + " input and " +
                     decimal(layout.outputs.size()) + " output transfers make " +
                     (phases ? decimal(*phases) : std::string("more than 64 bits hold")),
                 PHASES_RULE);
  }
  return {};
}

// Lets a transfer pass if it is a read of exactly the command word or goes in the stage's own data
// direction. How many command reads a stage has, and at which positions, is not judged here;
// CommandProof does that during a run.
Found check_transfers(const Stage& stage, std::uint64_t command_host_offset) {
  for (std::size_t k = 0; k < stage.moves.size(); ++k) {
    const HostTransfer& transfer = stage.moves[k];
    const auto field = [&stage, k] { return item(stage.transfers, k); };
    if (transfer.direction == HostDirection::CommandRead) {
      // The place is the same for both stages, as a layout has one command word.
      if (transfer.host_offset != command_host_offset) {
        return found(field() + ".host_offset",
                     "host offset " + decimal(transfer.host_offset) + ", not " +
                         decimal(command_host_offset) + " where the command word lies",
                     "every command read reads the command word");
      }
      if (transfer.bytes != detail::COMMAND_WORD_BYTES) {
        return found(field() + ".bytes", counted(transfer.bytes, "byte", "bytes"),
                     "a command read reads the command word's 4 bytes");
      }
    } else if (transfer.direction != stage.data) {
      return found(field() + ".direction",
                   detail::direction_text(transfer.direction) + " in the " +
                       stage.name + " stage",
                   DIRECTION_RULE);
    }
  }
  return {};
}

// Ranges are half open while the text names the last byte: 4096 and 4160 give "host offsets 4096
// to 4159". The range must not be empty, or `end - 1` would fall below the start.
std::string offsets_text(std::uint64_t start, std::uint64_t end) {
  return "host offsets " + decimal(start) + " to " + decimal(end - 1);
}

// Turns slices and data transfers into ranges of host offsets and subtracts each set from the
// other; both remainders must be empty. How the bytes are divided does not matter: one slice over
// bytes 0 to 511 matches two transfers of 256 bytes each.
Found check_slices(const Stage& stage, std::uint32_t command_page) {
  detail::ByteRanges sliced;
  sliced.reserve(stage.host_slices.size());
  for (std::size_t j = 0; j < stage.host_slices.size(); ++j) {
    const HostSlice& slice = stage.host_slices[j];
    const auto field = [&stage, j] { return item(stage.slices, j); };
    if (slice.page == command_page) {
      return found(field() + ".page", "page " + decimal(slice.page) + " is the command page",
                   SLICE_RULE);
    }
    // The command page is the last one, so a higher number names no page and the page count is
    // `command_page + 1`, widened so that the sum cannot wrap.
    if (slice.page > command_page) {
      return found(field() + ".page",
                   "page " + decimal(slice.page) + " does not exist (" +
                       counted(std::uint64_t{command_page} + 1, "page", "pages") + ")",
                   SLICE_RULE);
    }
    const std::uint64_t end = detail::range_end(slice.page_offset, slice.size);
    // Ending exactly at the page's end is allowed: 96 bytes at page offset 4000 end at 4096 and
    // pass, 97 do not.
    if (end > HOST_PAGE_BYTES) {
      return found(field(),
                   "page offset " + decimal(slice.page_offset) + " + " +
                       counted(slice.size, "byte", "bytes") + " pass the end of page " +
                       decimal(slice.page),
                   SLICE_RULE);
    }
    // Widened before the multiplication, so a high page number does not wrap. Page 1, page offset
    // 64 and 128 bytes give the range from 4160 up to, but not including, 4288.
    const std::uint64_t start = std::uint64_t{slice.page} * HOST_PAGE_BYTES + slice.page_offset;
    sliced.emplace_back(start, start + slice.size);
  }
  detail::ByteRanges moved;
  // Command reads are left out, as no slice may lie in the command page. A data transfer that
  // reaches into that page, or past it, therefore shows up below as bytes without a slice.
  for (const HostTransfer& transfer : stage.moves) {
    if (transfer.direction == stage.data) {
      moved.emplace_back(transfer.host_offset,
                         std::uint64_t{transfer.host_offset} + transfer.bytes);
    }
  }
  // Slices and transfers may come in any order of offsets, so both lists are merged before they
  // are compared.
  detail::merge_ranges(sliced);
  detail::merge_ranges(moved);
  // If transfers move bytes 0 to 511 and slices hold 0 to 255, `unsliced` is 256 to 511 and
  // `unmoved` is empty.
  const detail::ByteRanges unsliced = detail::subtract_ranges(moved, sliced);
  const detail::ByteRanges unmoved = detail::subtract_ranges(sliced, moved);
  // The lower of the two first differences names the first byte that breaks the rule.
  if (!unsliced.empty() && (unmoved.empty() || unsliced.front() < unmoved.front())) {
    const auto [start, end] = unsliced.front();
    // Merged ranges no longer tell which transfer they came from, so the first data transfer that
    // holds the start byte is looked up and named.
    for (std::size_t k = 0; k < stage.moves.size(); ++k) {
      const HostTransfer& transfer = stage.moves[k];
      if (transfer.direction == stage.data && transfer.host_offset <= start &&
          start < std::uint64_t{transfer.host_offset} + transfer.bytes) {
        return found(item(stage.transfers, k),
                     offsets_text(start, end) + " that it moves lie in no host " + stage.name +
                         " slice of the call",
                     COVER_RULE);
      }
    }
  }
  // Reached with a non-empty `unmoved` when the lowest difference is a slice byte that no data
  // transfer moves.
  if (!unmoved.empty()) {
    const auto [start, end] = unmoved.front();
    for (std::size_t j = 0; j < stage.host_slices.size(); ++j) {
      const HostSlice& slice = stage.host_slices[j];
      const std::uint64_t first = std::uint64_t{slice.page} * HOST_PAGE_BYTES + slice.page_offset;
      // An empty slice holds no byte and so is never the one named.
      if (first <= start && start < first + slice.size) {
        return found(item(stage.slices, j),
                     offsets_text(start, end) + " of the slice are moved by no " +
                         detail::direction_text(stage.data) + " transfer",
                     COVER_RULE);
      }
    }
  }
  return {};
}

}  // namespace

// The graph only decides whether there are host bindings at all; a single one, input or output,
// calls for the full protocol. Its bindings are not compared with the layout's transfers.
std::expected<void, LayoutFinding> check_host_layout(const korvo_runtime::ExecutableGraph& graph,
                                                     const korvo_runtime::HostLayout& layout) {
  if (graph.host_inputs.empty() && graph.host_outputs.empty()) {
    return check_empty(layout);
  }
  const korvo_package::HostExchange& protocol = layout.protocol;
  if (auto checked = check_pages(protocol); !checked) {
    return checked;
  }
  if (auto checked = check_attach_order(protocol); !checked) {
    return checked;
  }
  if (auto checked = check_call(layout); !checked) {
    return checked;
  }
  // The call exists, since check_call accepted exactly one.
  const korvo_package::HostCall& call = protocol.calls.front();
  const Stage stages[] = {
      {"inputs", "protocol.calls[0].inputs", "input", HostDirection::ToTile, layout.inputs,
       call.inputs},
      {"outputs", "protocol.calls[0].outputs", "output", HostDirection::ToHost, layout.outputs,
       call.outputs},
  };
  const std::uint64_t command_host_offset =
      std::uint64_t{protocol.command_page} * HOST_PAGE_BYTES + protocol.command_offset;
  // Two separate loops, so a bad output transfer is reported ahead of a bad input slice, and
  // slices are compared only with transfers whose directions have been checked.
  for (const Stage& stage : stages) {
    if (auto checked = check_transfers(stage, command_host_offset); !checked) {
      return checked;
    }
  }
  for (const Stage& stage : stages) {
    if (auto checked = check_slices(stage, protocol.command_page); !checked) {
      return checked;
    }
  }
  return {};
}

}  // namespace korvo_sim
