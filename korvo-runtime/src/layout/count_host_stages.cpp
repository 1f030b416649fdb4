#include "layout/count_host_stages.hpp"

#include <algorithm>
#include <utility>

#include "layout/count_walk.hpp"
#include "layout/stage_walk.hpp"

namespace korvo_runtime::detail {

std::expected<CountedStages, RuntimeError> count_host_stages(
    std::span<const korvo_package::Binding> inputs, std::span<const korvo_package::Binding> outputs,
    HostPlacement* placement) {
  CountWalk input_walk(inputs, HostDirection::ToTile,
                       placement != nullptr ? &placement->inputs : nullptr);
  CountWalk output_walk(outputs, HostDirection::ToHost,
                        placement != nullptr ? &placement->outputs : nullptr);
  // An error of placing the inputs comes before any of the outputs, so the outputs stop at
  // theirs and the inputs walk on.
  bool outputs_walk = true;
  in_turns(std::max(inputs.size(), outputs.size()), [&](std::size_t stop) {
    if (!input_walk.count_until(std::min(stop, inputs.size()))) {
      return false;
    }
    outputs_walk = outputs_walk && output_walk.count_until(std::min(stop, outputs.size()));
    return true;
  });
  for (const CountWalk* walk : {&input_walk, &output_walk}) {
    if (walk->error()) {
      return std::unexpected(*walk->error());
    }
  }
  return CountedStages{.inputs = std::move(input_walk).counted(),
                       .outputs = std::move(output_walk).counted()};
}

}  // namespace korvo_runtime::detail
