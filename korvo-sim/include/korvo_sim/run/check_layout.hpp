#pragma once

#include <expected>
#include <string>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_sim {

// The first rule of the host exchange that a layout breaks: the field, the value found there
// and the rule it breaks.
struct LayoutFinding {
  std::string field{};    // e.g. "protocol.attach_order[2]"
  std::string problem{};  // what the field holds, e.g. "page 9 does not exist (3 pages)"
  std::string rule{};     // the rule, e.g. "the attach order names every page exactly once"

  // "protocol.attach_order[2]: page 9 does not exist (3 pages)".
  [[nodiscard]] std::string text() const { return field + ": " + problem; }

  friend bool operator==(const LayoutFinding&, const LayoutFinding&) = default;
};

// Checks `layout` against the rules every layout of `graph` keeps, and names the first it
// breaks. Each rule is checked over all its fields before the next rule, in this order:
//  1. A graph without host bindings has the empty layout: no transfers, pages or calls.
//  2. The pages are numbered 0 to N in order, each of HOST_PAGE_BYTES, N at least 1; the
//     command page is the last one (N) and the command word its first 4 bytes
//     (`command_offset` 0).
//  3. `attach_order` names every page exactly once.
//  4. There is exactly one call, whose `phases` is 1 plus the number of transfers.
//  5. Every transfer of `inputs` is a command read or host-to-tile, of `outputs` a command read
//     or tile-to-host, and every command read reads the command word's 4 bytes.
//  6. Every host slice of the call lies inside a data page, and each stage's slices cover
//     exactly the host bytes its data transfers move.
// What the rules do not cover (which tile and tile address a transfer names, whether the bytes
// arrive) only a run shows. `startup_mark` is not checked: nothing reads it.
[[nodiscard]] std::expected<void, LayoutFinding> check_host_layout(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout);

}  // namespace korvo_sim
