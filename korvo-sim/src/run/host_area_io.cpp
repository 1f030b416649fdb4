/*
 * Carries tensors between the host and the exchange area of a run, and finds the place of a byte
 * in that area. A plan from `plan_area` comes first; `stage_area` then writes the command word and
 * the inputs, and `output_collector` makes what copies results out. Both work from a prepared
 * exchange if the plan points to one, else from the plan's own placement. `prepare_outputs` leaves
 * the bytes that collecting will fill unset, so output tensors are complete only after collecting.
 */
#include "run/host_area_io.hpp"

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include <algorithm>
#include <bit>
#include <cstring>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/staging/host_exchange_area.hpp"
#include "korvo_runtime/staging/host_staging.hpp"

namespace korvo_sim::detail {
namespace {

// The command word is copied into the area in the host's own byte order, which matches the area's
// only on a little-endian host.
static_assert(std::endian::native == std::endian::little);

using korvo_package::HostSlice;

// The host offset of the slice's first byte, empty if it does not fit 64 bits. Page 2 with page
// offset 16 gives 2 * 4096 + 16 = 8208.
std::optional<std::uint64_t> area_offset(const HostSlice& slice) {
  return korvo_exchange::checked_mul(std::uint64_t{slice.page},
                                     std::uint64_t{korvo_exchange::HOST_PAGE_BYTES})
      .and_then(
          [&](std::uint64_t base) { return korvo_exchange::checked_add(base, slice.page_offset); });
}

// Without a call the span is empty, so callers simply find nothing. Otherwise it views the layout,
// which must outlive it.
std::span<const HostSlice> stage_slices(const korvo_runtime::HostLayout& layout, bool outputs) {
  if (layout.protocol.calls.empty()) {
    return {};
  }
  const korvo_package::HostCall& call = layout.protocol.calls.front();
  return outputs ? call.outputs : call.inputs;
}

RunError staging_error(const korvo_runtime::RuntimeError& error) {
  return RunError{.kind = RunError::Kind::Staging, .message = error.message(), .runtime = error};
}

// The bytes [start, end) of tensor `tensor` that a host slice fills when outputs are collected.
struct Filled {
  std::size_t tensor = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  // Compares tensor, then start, then end, in the order the members are declared; the zeroing walk
  // in `size_outputs` needs this order.
  friend auto operator<=>(const Filled&, const Filled&) = default;
};

// Sizes `outputs` as zero_tensors does, but zeroes only the bytes that no host slice fills, so
// that collecting into them gives what collecting into zero tensors gives without writing
// every byte twice. A slice collecting refuses fills nothing here, nor anything after the
// refusal.
void size_outputs(std::span<const korvo_package::Binding> bindings,
                  std::span<const korvo_runtime::HostBindingPlacement> placed,
                  std::span<const HostSlice> slices, std::vector<HostTensor>& outputs) {
  outputs.resize(bindings.size());
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    // A size that cannot be computed or does not fit 32 bits leaves an empty tensor, and the first
    // non-empty slice that falls in it ends the loop below.
    const auto size = korvo_runtime::binding_size(bindings[b]).value_or(0);
    outputs[b].resize(korvo_exchange::checked_narrow<std::uint32_t>(size).value_or(0));
  }
  std::vector<Filled> filled;
  filled.reserve(slices.size());
  std::size_t holder = 0;
  for (const HostSlice& slice : slices) {
    if (slice.size == 0) {
      continue;
    }
    // The binding whose image holds the slice: the images lie in binding order, and slices
    // mostly follow one another through them, so the binding of the slice before is tried
    // first.
    const bool same = holder < placed.size() && placed[holder].image_offset <= slice.file_offset &&
                      (holder + 1 == placed.size() || slice.file_offset < placed[holder + 1].image_offset);
    if (!same) {
      // Finds the first image that begins past the offset and steps back one. With images at 0,
      // 4096 and 8192, file offset 5000 finds the third, so the holder is binding 1 and `start` is
      // 904.
      const auto after = std::ranges::upper_bound(
          placed, slice.file_offset, {}, &korvo_runtime::HostBindingPlacement::image_offset);
      // The slice begins before the first image, or nothing is placed, so there is no image to
      // step back to.
      if (after == placed.begin()) {
        continue;
      }
      holder = static_cast<std::size_t>(after - 1 - placed.begin());
    }
    const std::uint64_t start = slice.file_offset - placed[holder].image_offset;
    // `start` is compared with the size before it is subtracted from it, so the difference cannot
    // wrap. Leaving the loop keeps this slice and the later ones out of `filled`, and bytes that
    // only they cover are zeroed.
    if (holder >= outputs.size() || start >= placed[holder].size ||
        slice.size > placed[holder].size - start || placed[holder].size != outputs[holder].size()) {
      break;
    }
    filled.push_back({holder, start, start + slice.size});
  }
  if (!std::ranges::is_sorted(filled)) {
    std::ranges::sort(filled);
  }
  // One pass over the sorted ranges, with `zero_from` as the end of what is settled. In a tensor
  // of 100 bytes with 10 to 39 and 30 to 59 filled, it zeroes 0 to 9 and 60 to 99.
  auto next = filled.begin();
  for (std::size_t b = 0; b < outputs.size(); ++b) {
    std::uint64_t zero_from = 0;
    for (; next != filled.end() && next->tensor == b; ++next) {
      if (next->start > zero_from) {
        std::memset(outputs[b].data() + zero_from, 0, next->start - zero_from);
      }
      // The maximum keeps a range nested in an earlier one from pulling `zero_from` back, which
      // would zero bytes that a slice fills.
      zero_from = std::max(zero_from, next->end);
    }
    if (zero_from < outputs[b].size()) {
      std::memset(outputs[b].data() + zero_from, 0, outputs[b].size() - zero_from);
    }
  }
}

}  // namespace

// For a graph without a prepared exchange: the placement is computed here and owned by the plan.
std::expected<AreaPlan, RunError> plan_area(const korvo_runtime::ExecutableGraph& graph,
                                            const korvo_runtime::HostLayout& layout) {
  auto placement = korvo_runtime::place_host_bindings(graph);
  if (!placement) {
    return std::unexpected(staging_error(placement.error()));
  }
  const auto command_word = korvo_runtime::HostExchangeArea::command_word_offset(layout.protocol);
  if (!command_word) {
    return std::unexpected(staging_error(command_word.error()));
  }
  return AreaPlan{.own_placement = std::move(*placement),
                  .bytes = layout.protocol.pages.size() * korvo_exchange::HOST_PAGE_BYTES,
                  .command_word = *command_word};
}

// The plan only points to `prepared`, which must outlive it; its own placement stays unfilled.
std::expected<AreaPlan, RunError> plan_area(const korvo_runtime::PreparedHostExchange& prepared) {
  const auto command_word =
      korvo_runtime::HostExchangeArea::command_word_offset(prepared.layout().protocol);
  if (!command_word) {
    return std::unexpected(staging_error(command_word.error()));
  }
  return AreaPlan{
      .prepared = &prepared, .bytes = prepared.area_bytes(), .command_word = *command_word};
}

// The area must have the plan's size. The command word goes in before the inputs, so it is already
// written if staging them fails.
std::expected<void, RunError> stage_area(const AreaPlan& plan,
                                         const korvo_runtime::HostLayout& layout,
                                         std::uint32_t command_word,
                                         std::span<const HostTensor> inputs,
                                         std::span<std::byte> area) {
  // A layout without host bindings has no pages and no call: nothing to stage.
  if (layout.protocol.calls.empty()) {
    return {};
  }
  if (!plan.command_word) {
    return std::unexpected(staging_error(
        korvo_runtime::RuntimeError::fixed(korvo_runtime::HOST_AREA_WITHOUT_COMMAND_PAGE)));
  }
  // Least significant byte first, as the area's command word lies.
  std::memcpy(area.data() + *plan.command_word, &command_word, sizeof command_word);
  // Views of the tensors; their bytes are copied only once, into the area.
  const std::vector<std::span<const std::byte>> tensors(inputs.begin(), inputs.end());
  if (auto copied = plan.prepared != nullptr
                        ? korvo_runtime::stage_host_inputs(*plan.prepared, tensors, area)
                        : korvo_runtime::stage_host_inputs(plan.own_placement, layout, tensors, area);
      !copied) {
    return std::unexpected(staging_error(copied.error()));
  }
  return {};
}

void prepare_outputs(const korvo_runtime::ExecutableGraph& graph, const AreaPlan& plan,
                     const korvo_runtime::HostLayout& layout, std::vector<HostTensor>& outputs) {
  // Without a call there are no slices to collect from, so the tensors are zeroed in full.
  if (layout.protocol.calls.empty()) {
    zero_tensors(graph.host_outputs, outputs);
    return;
  }
  size_outputs(graph.host_outputs, plan.placement().outputs.bindings, stage_slices(layout, true),
               outputs);
}

std::expected<korvo_runtime::HostOutputCollector, RunError> output_collector(
    const AreaPlan& plan, const korvo_runtime::HostLayout& layout, std::span<const std::byte> area,
    std::span<const std::span<std::byte>> tensors) {
  auto collector =
      plan.prepared != nullptr
          ? korvo_runtime::HostOutputCollector::create(*plan.prepared, area, tensors)
          : korvo_runtime::HostOutputCollector::create(plan.own_placement, layout, area, tensors);
  if (!collector) {
    return std::unexpected(staging_error(collector.error()));
  }
  return *collector;
}

// Goes from a binding's byte to its image offset, then to the slice that holds it. Byte 100 of a
// binding at image offset 4096 is image byte 4196; a slice with file offset 4096 at the start of
// page 3 puts it at host offset 12388. The byte offset must lie inside the binding, as only the
// binding's index is checked.
std::optional<HostPlace> host_place(const korvo_runtime::HostPlacement& placement,
                                    const korvo_runtime::HostLayout& layout, bool outputs,
                                    std::size_t binding, std::uint64_t byte_offset) {
  const auto& bindings = outputs ? placement.outputs.bindings : placement.inputs.bindings;
  if (binding >= bindings.size()) {
    return std::nullopt;
  }
  const std::uint64_t image_offset = bindings[binding].image_offset + byte_offset;
  const auto slices = stage_slices(layout, outputs);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const HostSlice& slice = slices[i];
    // The first test keeps the subtraction from wrapping, and comparing the distance with the size
    // avoids a sum that could overflow.
    if (slice.file_offset <= image_offset && image_offset - slice.file_offset < slice.size) {
      if (const auto at = area_offset(slice)) {
        return HostPlace{i, *at + (image_offset - slice.file_offset)};
      }
    }
  }
  return std::nullopt;
}

// The way back from a host offset to the index of the first slice holding it. For 256 bytes at the
// start of page 1, offset 4200 is inside and 4352 is the first one past it; an offset in no slice
// gives an empty result.
std::optional<std::size_t> host_slice_at(const korvo_runtime::HostLayout& layout, bool outputs,
                                         std::uint64_t host_offset) {
  const auto slices = stage_slices(layout, outputs);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const auto at = area_offset(slices[i]);
    if (at && *at <= host_offset && host_offset - *at < slices[i].size) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace korvo_sim::detail
