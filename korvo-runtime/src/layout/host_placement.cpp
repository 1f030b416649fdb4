#include "korvo_runtime/layout/host_placement.hpp"

#include <span>
#include <string_view>

#include "layout/host_area.hpp"
#include "layout/place_bindings.hpp"

namespace korvo_runtime {
namespace {

std::expected<HostDirectionPlacement, RuntimeError> place_direction(
    std::span<const korvo_package::Binding> bindings, std::string_view image_overflow) {
  HostDirectionPlacement placement;
  placement.bindings.resize(bindings.size());
  const auto end =
      detail::place_bindings(bindings, detail::HOST_BINDING_ALIGNMENT, image_overflow,
                             [&placement](std::size_t index, const HostBindingPlacement& binding) {
                               placement.bindings[index] = binding;
                             });
  if (!end) {
    return std::unexpected(end.error());
  }
  placement.end = *end;
  return placement;
}

}  // namespace

std::expected<HostPlacement, RuntimeError> place_host_bindings(const ExecutableGraph& graph) {
  auto inputs = place_direction(graph.host_inputs, HOST_INPUT_SIZE_OVERFLOW);
  if (!inputs) {
    return std::unexpected(inputs.error());
  }
  auto outputs = place_direction(graph.host_outputs, HOST_OUTPUT_SIZE_OVERFLOW);
  if (!outputs) {
    return std::unexpected(outputs.error());
  }
  return HostPlacement{.inputs = std::move(*inputs), .outputs = std::move(*outputs)};
}

}  // namespace korvo_runtime
