/*
 * Gives every host binding its placement, the inputs first and then the outputs, by running the
 * same placement walk once for each direction. The walk asks a callback for each binding's size
 * and hands the resulting placement to another, which stores it under the binding's index. The
 * first refusal ends the work and carries the stage it came from. The public function returns the
 * same result with the refusal's reason dropped.
 */
#include "korvo_runtime/layout/host_placement.hpp"

#include <cstdint>
#include <cstddef>
#include <span>
#include <string_view>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/place_bindings.hpp"

namespace korvo_runtime {
namespace {

// Places one direction's bindings, each sized by `size_of` as place_sized_bindings asks.
template <class SizeOf>
std::expected<void, detail::LayoutRefusal> place_direction(
    std::span<const korvo_package::Binding> bindings, std::string_view image_overflow,
    HostLayoutStage stage, const SizeOf& size_of, HostDirectionPlacement& placement) {
  // Sized before the walk because the callback below writes by index and does not append.
  placement.bindings.resize(bindings.size());
  const auto end = detail::place_sized_bindings(
      bindings, detail::HOST_BINDING_ALIGNMENT, image_overflow, size_of,
      [&placement](std::size_t index, const HostBindingPlacement& binding) {
        placement.bindings[index] = binding;
      });
  if (!end) {
    // The walk is not told which direction it places, so the stage is filled in here, on a copy
    // since `end` is const.
    detail::LayoutRefusal refusal = end.error();
    refusal.stage = stage;
    return std::unexpected(refusal);
  }
  placement.end = *end;
  return {};
}

// Both directions, inputs first. `size_of(bindings, direction, first, index)` sizes binding
// `index` of `bindings`, whose placement is `direction` and whose first binding is binding
// `first` of the inputs followed by the outputs.
template <class SizeOf>
std::expected<void, detail::LayoutRefusal> place_directions(const ExecutableGraph& graph,
                                                            const SizeOf& size_of,
                                                            HostPlacement& placement) {
  // Adapts `size_of` to the walk's callback, dropping the two offsets the walk passes. `direction`
  // is held by reference, so `size_of` sees the vector after place_direction has resized it.
  // `first` turns an index into one over both lists: with 3 inputs, output 1 is binding 3 + 1 = 4.
  const auto sized = [&size_of](std::span<const korvo_package::Binding> bindings,
                                const HostDirectionPlacement& direction, std::size_t first) {
    return [&size_of, bindings, &direction, first](std::size_t index, std::uint64_t,
                                                   std::uint64_t) {
      return size_of(bindings, direction, first, index);
    };
  };
  // Returning here leaves the outputs unplaced, so an input's refusal is reported ahead of any
  // output's.
  if (auto inputs = place_direction(graph.host_inputs, HOST_INPUT_SIZE_OVERFLOW,
                                    HostLayoutStage::HostInputs,
                                    sized(graph.host_inputs, placement.inputs, 0),
                                    placement.inputs);
      !inputs) {
    return inputs;
  }
  return place_direction(graph.host_outputs, HOST_OUTPUT_SIZE_OVERFLOW,
                         HostLayoutStage::HostOutputs,
                         sized(graph.host_outputs, placement.outputs, graph.host_inputs.size()),
                         placement.outputs);
}

}  // namespace

namespace detail {

std::expected<HostPlacement, LayoutRefusal> reasoned_place_host_bindings(
    const ExecutableGraph& graph) {
  HostPlacement placement;
  if (auto placed = place_directions(
          graph,
          [](std::span<const korvo_package::Binding> bindings, const HostDirectionPlacement&,
             std::size_t, std::size_t index) {
            // With 10 bindings, index 5 asks for the slices of binding 9; from index 6 on there is
            // nothing left to fetch.
            prefetch_slices_ahead(bindings, index);
            return reasoned_binding_size(bindings[index]);
          },
          placement);
      !placed) {
    // The partly filled placement is local and is discarded, so a caller gets either both
    // directions or the refusal.
    return std::unexpected(placed.error());
  }
  return placement;
}

}  // namespace detail

std::expected<HostPlacement, RuntimeError> place_host_bindings(const ExecutableGraph& graph) {
  return detail::without_reason(detail::reasoned_place_host_bindings(graph));
}

}  // namespace korvo_runtime
