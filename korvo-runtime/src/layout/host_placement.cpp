#include "korvo_runtime/layout/host_placement.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/host_area.hpp"
#include "layout/plain_slice.hpp"
#include "layout/place_bindings.hpp"
#include "layout/thread_team.hpp"

namespace korvo_runtime {
namespace {

// Places one direction's bindings, each sized by `size_of` as place_sized_bindings asks.
template <class SizeOf>
std::expected<void, detail::LayoutRefusal> place_direction(
    std::span<const korvo_package::Binding> bindings, std::string_view image_overflow,
    HostLayoutStage stage, const SizeOf& size_of, HostDirectionPlacement& placement) {
  placement.bindings.resize(bindings.size());
  const auto end = detail::place_sized_bindings(
      bindings, detail::HOST_BINDING_ALIGNMENT, image_overflow, size_of,
      [&placement](std::size_t index, const HostBindingPlacement& binding) {
        placement.bindings[index] = binding;
      });
  if (!end) {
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
  const auto sized = [&size_of](std::span<const korvo_package::Binding> bindings,
                                const HostDirectionPlacement& direction, std::size_t first) {
    return [&size_of, bindings, &direction, first](std::size_t index, std::uint64_t,
                                                   std::uint64_t) {
      return size_of(bindings, direction, first, index);
    };
  };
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
            prefetch_slices_ahead(bindings, index);
            return reasoned_binding_size(bindings[index]);
          },
          placement);
      !placed) {
    return std::unexpected(placed.error());
  }
  return placement;
}

std::expected<HostPlacement, LayoutRefusal> reasoned_place_host_bindings(
    const ExecutableGraph& graph, ThreadTeam& team,
    std::array<std::vector<std::uint32_t>, 2>* block_plain) {
  // The inputs' bindings, then the outputs', as one sequence cut into parts. Each part sizes its
  // bindings and places them as if its first binding of each direction started at host offset 0
  // and image offset 0, in one walk over their slices. A binding's start is the 64-aligned end of
  // the one before it, so a run of bindings placed from 0 lies at the same offsets from the
  // 64-aligned end of the run before it: a pass over the parts (not the bindings) finds where each
  // part's run starts, and the parts add that to their bindings. Any refusal found on the way,
  // an offset that would pass 32 bits among them, is left to the one-thread placement, so that the
  // error is the one it meets first.
  const std::size_t inputs = graph.host_inputs.size();
  const std::size_t total = inputs + graph.host_outputs.size();
  const std::size_t parts = team.parts_for(total);
  HostPlacement placement;
  placement.inputs.bindings.resize(inputs);
  placement.outputs.bindings.resize(graph.host_outputs.size());
  // Where each part's run of each direction ends when placed from 0, and where it starts.
  struct Run {
    std::uint64_t end = 0;
    std::uint64_t image = 0;
    std::uint64_t host_shift = 0;
    std::uint64_t image_shift = 0;
  };
  std::vector<std::array<Run, 2>> runs(parts);
  if (block_plain != nullptr) {
    (*block_plain)[0].resize(inputs);
    (*block_plain)[1].resize(graph.host_outputs.size());
  }
  const auto refuse_in_order = [&] {
    if (block_plain != nullptr) {
      (*block_plain)[0].clear();
      (*block_plain)[1].clear();
    }
    return reasoned_place_host_bindings(graph);
  };
  std::vector<unsigned char> refused(parts, 0);
  const auto direction_of = [&](std::size_t at) {
    const bool input = at < inputs;
    return std::pair{input ? std::size_t{0} : std::size_t{1}, input ? at : at - inputs};
  };
  const auto part_range = [&](std::size_t p) {
    return std::pair{p * total / parts, (p + 1) * total / parts};
  };
  team.run(parts, [&](std::size_t p) {
    std::array<Run, 2> local{};
    const auto [first, last] = part_range(p);
    for (std::size_t at = first; at < last; ++at) {
      const auto [d, index] = direction_of(at);
      const std::span<const korvo_package::Binding> bindings =
          d == 0 ? std::span(graph.host_inputs) : std::span(graph.host_outputs);
      prefetch_slices_ahead(bindings, index);
      const auto size = reasoned_binding_size(bindings[index]);
      // Below 2^32 all along, or refused: every end past that is refused in the end as well.
      const std::uint64_t base = (local[d].end + (HOST_BINDING_ALIGNMENT - 1)) &
                                 ~std::uint64_t{HOST_BINDING_ALIGNMENT - 1};
      if (!size || *size > UINT32_MAX || base + *size > UINT32_MAX) {
        refused[p] = 1;
        return;
      }
      if (block_plain != nullptr) {
        (*block_plain)[d][index] = block_plain_slices(
            bindings[index], d == 0 ? HostDirection::ToTile : HostDirection::ToHost);
      }
      (d == 0 ? placement.inputs : placement.outputs).bindings[index] = HostBindingPlacement{
          .host_offset = static_cast<std::uint32_t>(base), .image_offset = local[d].image,
          .size = *size};
      local[d].end = base + *size;
      local[d].image += *size;
    }
    runs[p] = local;
  });
  if (std::ranges::find(refused, 1) != refused.end()) {
    return refuse_in_order();
  }
  // The runs of each direction end to end, from host offset 64.
  for (std::size_t d = 0; d < 2; ++d) {
    std::uint64_t end = HOST_BINDING_ALIGNMENT;
    std::uint64_t image = 0;
    for (std::size_t p = 0; p < parts; ++p) {
      const auto [first, last] = part_range(p);
      const std::size_t first_of_direction = d == 0 ? 0 : inputs;
      const std::size_t last_of_direction = d == 0 ? inputs : total;
      if (std::max(first, first_of_direction) >= std::min(last, last_of_direction)) {
        continue;
      }
      Run& run = runs[p][d];
      run.host_shift = align_up(static_cast<std::uint32_t>(end), HOST_BINDING_ALIGNMENT);
      run.image_shift = image;
      end = run.host_shift + run.end;
      image += run.image;
      if (end > UINT32_MAX) {
        return refuse_in_order();
      }
    }
    (d == 0 ? placement.inputs : placement.outputs).end = static_cast<std::uint32_t>(end);
  }
  team.run(parts, [&](std::size_t p) {
    const auto [first, last] = part_range(p);
    for (std::size_t at = first; at < last; ++at) {
      const auto [d, index] = direction_of(at);
      HostBindingPlacement& binding =
          (d == 0 ? placement.inputs : placement.outputs).bindings[index];
      // Within the direction's end, which fits 32 bits.
      binding.host_offset += static_cast<std::uint32_t>(runs[p][d].host_shift);
      binding.image_offset += runs[p][d].image_shift;
    }
  });
  return placement;
}

}  // namespace detail

std::expected<HostPlacement, RuntimeError> place_host_bindings(const ExecutableGraph& graph) {
  return detail::without_reason(detail::reasoned_place_host_bindings(graph));
}

}  // namespace korvo_runtime
