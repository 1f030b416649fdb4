#include "korvo_runtime/layout/build_host_layout.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "korvo_runtime/layout/host_placement.hpp"
#include "layout/host_exchange_description.hpp"
#include "layout/host_phase_count.hpp"
#include "layout/count_host_stages.hpp"
#include "layout/count_stages_on_team.hpp"
#include "layout/placed_host_layout.hpp"
#include "layout/thread_team.hpp"
#include "layout/write_host_stages.hpp"

namespace korvo_runtime {
namespace {

// A layout without pages, calls or transfers, whose vectors keep their memory.
void clear_layout(HostLayout& layout) {
  layout.inputs.clear();
  layout.outputs.clear();
  layout.protocol.startup_mark = 0;
  layout.protocol.command_page = 0;
  layout.protocol.command_offset = 0;
  layout.protocol.pages.clear();
  layout.protocol.attach_order.clear();
  layout.protocol.calls.clear();
}

}  // namespace

std::expected<HostLayout, RuntimeError> build_host_layout(const ExecutableGraph& graph) {
  return build_host_layout(graph, HostLayoutOptions{});
}

std::expected<HostLayout, RuntimeError> build_host_layout(const ExecutableGraph& graph,
                                                          const HostLayoutOptions& options) {
  HostLayout layout;
  if (auto built = build_host_layout(graph, layout, options); !built) {
    return std::unexpected(built.error());
  }
  return layout;
}

std::expected<void, RuntimeError> build_host_layout(const ExecutableGraph& graph,
                                                    HostLayout& layout,
                                                    const HostLayoutOptions& options) {
  return detail::build_placed_host_layout(graph, layout, options, nullptr);
}

namespace detail {

// Every error is found before `layout` is touched: the bindings are sized and placed, the
// command page found, and every slice counted or refused first.
std::expected<void, RuntimeError> build_placed_host_layout(const ExecutableGraph& graph,
                                                           HostLayout& layout,
                                                           const HostLayoutOptions& options,
                                                           HostPlacement* placement_out,
                                                           ThreadTeam* shared_team) {
  // Without host bindings there is nothing to exchange, whatever the schedule holds.
  if (graph.host_inputs.empty() && graph.host_outputs.empty()) {
    clear_layout(layout);
    if (placement_out != nullptr) {
      *placement_out = HostPlacement{.inputs = {.end = HOST_BINDING_ALIGNMENT},
                                     .outputs = {.end = HOST_BINDING_ALIGNMENT}};
    }
    return {};
  }
  // On one thread each stage is placed and counted in one walk, the two stages in turns; on
  // several the threads size parts of the bindings, a pass over the parts places them, and the
  // threads write their parts (counting first those whose records the sizing did not give).
  // The team starts once, with no more members than bindings, and serves every pass. A refusal
  // on threads is found again by the one-thread count, which finds the one that comes first.
  std::optional<ThreadTeam> own_team;
  ThreadTeam* team = nullptr;
  std::optional<CountedStages> counted;
  if (options.threads > 1) {
    if (shared_team != nullptr) {
      team = shared_team;
    } else {
      team = &own_team.emplace(std::min<std::size_t>(
          {options.threads, MAX_LAYOUT_THREADS,
           graph.host_inputs.size() + graph.host_outputs.size()}));
    }
    counted = count_stages_on_team(graph, *team);
  }
  // Placed on threads, the placement is made as the parts are written.
  const bool placed_on_team = counted.has_value();
  if (!counted) {
    auto one_thread = count_host_stages(graph.host_inputs, graph.host_outputs, placement_out);
    if (!one_thread) {
      return std::unexpected(one_thread.error());
    }
    counted = std::move(*one_thread);
  }
  const CountedStage* const inputs = &counted->inputs;
  const CountedStage* const outputs = &counted->outputs;
  const auto command_page = command_page_after(inputs->end, outputs->end);
  if (!command_page) {
    return std::unexpected(command_page.error());
  }
  for (const CountedStage* stage : {inputs, outputs}) {
    if (stage->refusal) {
      return std::unexpected(*stage->refusal);
    }
  }
  // A schedule with phases reads the command word once more after the inputs are in.
  const bool trailing_command = !graph.schedule.phases.empty();
  const std::size_t input_transfers =
      stage_transfers(!graph.host_inputs.empty(), inputs->records, trailing_command);
  const std::size_t output_transfers =
      stage_transfers(!graph.host_outputs.empty(), outputs->records, false);
  const auto phases = host_phase_count(input_transfers, output_transfers);
  if (!phases) {
    return std::unexpected(phases.error());
  }

  const auto command = command_read_transfer(command_page->host_offset);
  if (!command) {
    return std::unexpected(command.error());
  }
  HostPlacement* const placement = placed_on_team ? placement_out : nullptr;
  if (placement != nullptr) {
    placement->inputs = {.bindings = std::vector<HostBindingPlacement>(graph.host_inputs.size()),
                         .end = inputs->end};
    placement->outputs = {.bindings = std::vector<HostBindingPlacement>(graph.host_outputs.size()),
                          .end = outputs->end};
  }
  describe_host_exchange(layout.protocol, command_page->index, *phases);
  korvo_package::HostCall& call = layout.protocol.calls.front();
  write_host_stages(
      StageToWrite{.bindings = graph.host_inputs,
                   .direction = HostDirection::ToTile,
                   .counted = inputs,
                   .placement = placement != nullptr ? &placement->inputs : nullptr,
                   .trailing_command = trailing_command,
                   .transfers = &layout.inputs,
                   .slices = &call.inputs},
      StageToWrite{.bindings = graph.host_outputs,
                   .direction = HostDirection::ToHost,
                   .counted = outputs,
                   .placement = placement != nullptr ? &placement->outputs : nullptr,
                   .trailing_command = false,
                   .transfers = &layout.outputs,
                   .slices = &call.outputs},
      *command, team);
  return {};
}

}  // namespace detail
}  // namespace korvo_runtime
