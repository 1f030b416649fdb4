/*
 * Runs the real placement and staging code on a built layout and compares every byte with the
 * model. The placement is checked first, for a layout of any size, and the byte checks follow only
 * for a small area. One area serves both halves: inputs are staged into it, and outputs are then
 * collected from that same content, so no device is needed. Canary bytes show writes outside the
 * covered offsets.
 */
#include "staging_rules.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/staging/host_exchange_area.hpp"
#include "korvo_runtime/staging/host_staging.hpp"
#include "require.hpp"

namespace korvo_fuzz {
namespace {

using Bytes = std::vector<std::byte>;

// Larger areas cost more time per input than they find.
constexpr std::size_t MAX_STAGED_PAGES = 64;
// The tensors' bytes are below it, so a byte that is still a canary was not written.
constexpr std::byte CANARY{0xFF};

// Calls `visit(binding, tensor_offset, host_offset)` for every byte a region slice covers, at
// the host offsets of the model.
template <class Visit>
void for_each_covered_byte(std::span<const korvo_package::Binding> bindings,
                           const PlacedDirection& model, const Visit& visit) {
  // The model lists the slices of all bindings in one flat sequence, so this index runs on across
  // bindings. The model must have been made from these same bindings.
  std::size_t next = 0;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (std::size_t s = 0; s < bindings[b].slices.size(); ++s) {
      const PlacedSlice& placed = model.slices[next++];
      for (std::uint64_t i = 0; i < placed.region.size; ++i) {
        visit(b, placed.region.file_offset + i, placed.host_offset + i);
      }
    }
  }
}

void require_placed_as_modelled(std::span<const korvo_package::Binding> bindings,
                                const PlacedDirection& model,
                                const korvo_runtime::HostDirectionPlacement& placement) {
  // The count is checked before the loop, which indexes the placement by binding.
  require(placement.bindings.size() == bindings.size() && placement.end == model.end,
          "the placement has every binding and the model's end");
  std::size_t next = 0;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (const korvo_package::RegionSlice& slice : bindings[b].slices) {
      const PlacedSlice& placed = model.slices[next++];
      require(placed.host_offset == placement.bindings[b].host_offset + slice.file_offset &&
                  placed.image_offset == placement.bindings[b].image_offset + slice.file_offset,
              "each region slice lies where the placement puts its binding");
    }
  }
}

// Makes one tensor per binding at its placed size, so bytes between region slices exist too and
// keep the fill.
std::vector<Bytes> tensors_of(const korvo_runtime::HostDirectionPlacement& placement,
                              std::byte fill) {
  std::vector<Bytes> tensors;
  for (const korvo_runtime::HostBindingPlacement& binding : placement.bindings) {
    tensors.emplace_back(binding.size, fill);
  }
  return tensors;
}

}  // namespace

void require_staging_rules(const korvo_runtime::ExecutableGraph& graph,
                           const ExpectedPlacement& model,
                           const korvo_runtime::HostLayout& layout) {
  const auto placement = korvo_runtime::place_host_bindings(graph);
  require(placement.has_value(), "the bindings of a built layout are placed");
  require_placed_as_modelled(graph.host_inputs, model.inputs, placement->inputs);
  require_placed_as_modelled(graph.host_outputs, model.outputs, placement->outputs);
  // The count includes the command page, so up to 63 data pages are staged. The placement of
  // larger layouts has been compared by now.
  if (layout.protocol.pages.size() > MAX_STAGED_PAGES) {
    return;
  }
  auto area = korvo_runtime::HostExchangeArea::create(layout.protocol);
  require(area.has_value(), "the area of a built layout is made");
  std::ranges::fill(area->bytes(), CANARY);

  std::vector<Bytes> inputs = tensors_of(placement->inputs, std::byte{0});
  for (std::size_t b = 0; b < inputs.size(); ++b) {
    for (std::size_t i = 0; i < inputs[b].size(); ++i) {
      // The remainder is at most 250 and so never the canary. The binding number shifts the
      // pattern: tensor 0 starts with 1 and tensor 1 with 132, so swapped tensors show up.
      inputs[b][i] = static_cast<std::byte>((b * 131 + i * 7 + 1) % 251);
    }
  }
  const std::vector<std::span<const std::byte>> input_spans(inputs.begin(), inputs.end());
  require(
      korvo_runtime::stage_host_inputs(*placement, layout, input_spans, area->bytes()).has_value(),
      "the inputs of a built layout are staged");
  // What no input slice covers stays a canary here: gaps between slices, alignment padding and the
  // command page. Overlapping slices of one binding agree, because a tensor byte has one host
  // offset.
  Bytes expected_area(area->bytes().size(), CANARY);
  for_each_covered_byte(graph.host_inputs, model.inputs,
                        [&](std::size_t b, std::uint64_t offset, std::uint64_t host_offset) {
                          expected_area[host_offset] = inputs[b][offset];
                        });
  require(std::ranges::equal(area->bytes(), expected_area),
          "staging writes each input byte at its host offset and no other byte");

  std::vector<Bytes> outputs = tensors_of(placement->outputs, CANARY);
  // The spans view the vectors, so the collected bytes land in `outputs` itself.
  const std::vector<std::span<std::byte>> output_spans(outputs.begin(), outputs.end());
  require(korvo_runtime::collect_host_outputs(*placement, layout, area->bytes(), output_spans)
              .has_value(),
          "the outputs of a built layout are collected");
  std::vector<Bytes> expected = tensors_of(placement->outputs, CANARY);
  // Output areas start at offset 64 like input areas, so an output byte is the input byte staged
  // at that offset, or a canary where none was.
  for_each_covered_byte(graph.host_outputs, model.outputs,
                        [&](std::size_t b, std::uint64_t offset, std::uint64_t host_offset) {
                          expected[b][offset] = expected_area[host_offset];
                        });
  require(outputs == expected,
          "collecting reads each output byte from its host offset and writes no other byte");
}

}  // namespace korvo_fuzz
