/*
 * Finds out why a graph's host layout is refused and puts it into words. One function runs the
 * checked layout build and, on failure, uses the refusal's indices to copy the binding's name and
 * the slice's values out of the graph. The notes are then made from the explanation alone, without
 * the graph, as two strings: where it failed and why. A slice or chunk that is not set drops out
 * of the text.
 */
#include "korvo_runtime/layout/host_layout_explanation.hpp"

#include <span>

#include "korvo_exchange/echo_text.hpp"
#include "korvo_exchange/hex_text.hpp"
#include "layout/checked_host_layout.hpp"
#include "layout/layout_refusal.hpp"

namespace korvo_runtime {
namespace {

using korvo_exchange::hex_text;

std::string decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace

std::vector<std::string> HostLayoutExplanation::notes() const {
  std::string where;
  switch (stage) {
    case HostLayoutStage::HostInputs:
    case HostLayoutStage::HostOutputs:
      where = std::string(stage == HostLayoutStage::HostInputs ? "in host input " : "in host output ") +
              decimal(binding.value_or(0)) + " \"" +
              korvo_exchange::echoed_text(binding_name) + "\"";
      break;
    case HostLayoutStage::CommandPage:
      where = "in the command page";
      break;
    case HostLayoutStage::PhaseCount:
      where = "in the phase count of the host call";
      break;
  }
  // A refusal that concerns no single slice leaves both unset, and the text ends at the binding's
  // name.
  if (slice && region_slice) {
    where += ", slice " + decimal(*slice) + " (tile " + decimal(region_slice->tile) +
             ", tile address " + hex_text(region_slice->tile_address) + ", file offset " +
             decimal(region_slice->file_offset) + ", " + decimal(region_slice->size) + " bytes)";
  }
  std::string why = reason;
  if (chunk) {
    why = "chunk " + decimal(chunk->index) + " at tile address " +
          hex_text(chunk->place.tile_address) + ", host offset " +
          decimal(chunk->place.host_offset) + ", " + decimal(chunk->place.bytes) + " bytes: " +
          reason;
  }
  return {where, why};
}

std::optional<HostLayoutExplanation> explain_host_layout(const ExecutableGraph& graph) {
  const auto layout = detail::build_checked_host_layout(graph);
  if (layout) {
    return std::nullopt;
  }
  const detail::LayoutRefusal& refusal = layout.error();
  HostLayoutExplanation explanation{.error = refusal.error,
                                    .stage = refusal.stage,
                                    .reason = refusal.reason.text()};
  const bool in_bindings = refusal.stage == HostLayoutStage::HostInputs ||
                           refusal.stage == HostLayoutStage::HostOutputs;
  // Every stage but HostInputs selects the outputs here, even the command page and phase count;
  // `in_bindings` below keeps those from using the list.
  const std::span<const korvo_package::Binding> bindings =
      refusal.stage == HostLayoutStage::HostInputs ? graph.host_inputs : graph.host_outputs;
  // The indices are checked against this graph's sizes before they are used, slice inside binding,
  // so a slice is never given without its binding.
  if (in_bindings && refusal.binding && *refusal.binding < bindings.size()) {
    const korvo_package::Binding& binding = bindings[*refusal.binding];
    explanation.binding = *refusal.binding;
    explanation.binding_name = binding.name;
    if (refusal.slice && *refusal.slice < binding.slices.size()) {
      explanation.slice = *refusal.slice;
      explanation.region_slice = binding.slices[*refusal.slice];
    }
  }
  const auto& plan = refusal.reason.plan;
  // The chunk's index comes from the refusal but its place from where the plan stopped, so both
  // must be present.
  if (refusal.slice && refusal.chunk && plan && plan->stop) {
    explanation.chunk = HostLayoutChunk{.index = *refusal.chunk, .place = *plan->stop};
  }
  return explanation;
}

}  // namespace korvo_runtime
