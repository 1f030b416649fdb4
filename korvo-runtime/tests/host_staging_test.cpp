// Staging host tensors into the host exchange area and collecting them out of it: every byte a
// region slice covers lands where its binding's placement puts it, no other byte moves, and a
// refused call writes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "layout_graphs.hpp"
#include "staging_fixtures.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;
using korvo_package::Binding;
using korvo_package::RegionSlice;
std::vector<Bytes> tensors_of(const HostDirectionPlacement& placement, std::mt19937_64& engine) {
  std::vector<Bytes> tensors;
  for (const HostBindingPlacement& binding : placement.bindings) {
    Bytes tensor(binding.size);
    for (std::byte& b : tensor) {
      // 0xA5 never comes out, so a byte that stayed a canary is told from one that was copied.
      b = std::byte{static_cast<unsigned char>(engine() % 0xA5)};
    }
    tensors.push_back(std::move(tensor));
  }
  return tensors;
}

// One failure at the first byte that differs, rather than one per byte.
void expect_same_bytes(std::span<const std::byte> found, std::span<const std::byte> expected,
                       const std::string& what) {
  ASSERT_EQ(found.size(), expected.size()) << what;
  const auto [at, _] = std::ranges::mismatch(found, expected);
  if (at != found.end()) {
    const auto offset = at - found.begin();
    ADD_FAILURE() << what << ": byte " << offset << " is " << std::to_integer<int>(*at)
                  << ", expected "
                  << std::to_integer<int>(expected[static_cast<std::size_t>(offset)]);
  }
}

// Calls `visit(binding, tensor_offset, host_offset)` for every byte that a region slice
// covers, from the bindings and their placement alone.
template <class Visit>
void for_each_covered_byte(std::span<const Binding> bindings,
                           const HostDirectionPlacement& placement, const Visit& visit) {
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (const RegionSlice& slice : bindings[b].slices) {
      for (std::uint64_t i = 0; i < slice.size; ++i) {
        const std::uint64_t offset = slice.file_offset + i;
        visit(b, offset, placement.bindings[b].host_offset + offset);
      }
    }
  }
}

// Stages random inputs into a canary area, then collects the outputs out of that area into
// canary tensors, and checks every byte of the area and of the tensors.
void expect_round_trip(const ExecutableGraph& g, std::mt19937_64& engine) {
  const auto layout = build_host_layout(g);
  const auto placement = place_host_bindings(g);
  ASSERT_TRUE(layout && placement);
  auto area = HostExchangeArea::create(layout->protocol);
  ASSERT_TRUE(area) << area.error();
  std::ranges::fill(area->bytes(), CANARY);

  const std::vector<Bytes> inputs = tensors_of(placement->inputs, engine);
  const auto staged = stage_host_inputs(*placement, *layout, read_only(inputs), area->bytes());
  ASSERT_TRUE(staged) << staged.error();
  Bytes expected_area(area->bytes().size(), CANARY);
  for_each_covered_byte(g.host_inputs, placement->inputs,
                        [&](std::size_t b, std::size_t offset, std::size_t host_offset) {
                          expected_area[host_offset] = inputs[b][offset];
                        });
  expect_same_bytes(area->bytes(), expected_area, "area");

  std::vector<Bytes> outputs = canary_tensors(placement->outputs);
  const Bytes area_before(area->bytes().begin(), area->bytes().end());
  const auto collected =
      collect_host_outputs(*placement, *layout, std::as_const(*area).bytes(), writable(outputs));
  ASSERT_TRUE(collected) << collected.error();
  std::vector<Bytes> expected = canary_tensors(placement->outputs);
  for_each_covered_byte(g.host_outputs, placement->outputs,
                        [&](std::size_t b, std::size_t offset, std::size_t host_offset) {
                          expected[b][offset] = area_before[host_offset];
                        });
  ASSERT_EQ(outputs.size(), expected.size());
  for (std::size_t b = 0; b < outputs.size(); ++b) {
    expect_same_bytes(outputs[b], expected[b], "output " + std::to_string(b));
  }
}

TEST(HostStaging, GeneratedGraphsStageAndCollectEveryCoveredByteAndNoOther) {
  std::mt19937_64 engine(7);
  std::size_t staged = 0;
  std::size_t mirrored = 0;
  for_each_seeded_graph([&](const ExecutableGraph& g) {
    const auto layout = build_host_layout(g);
    if (!layout || layout->protocol.pages.size() > 256) {
      return;
    }
    ++staged;
    expect_round_trip(g, engine);
    // The inputs again as the outputs: what is collected is what was staged.
    ExecutableGraph mirror = g;
    mirror.host_outputs = g.host_inputs;
    if (build_host_layout(mirror)) {
      ++mirrored;
      expect_round_trip(mirror, engine);
    }
  });
  EXPECT_GE(staged, 300u);
  EXPECT_GE(mirrored, 100u);
}

TEST(HostStaging, ATensorComesBackAsItWentIn) {
  // One binding of two slices with a gap, as host input and host output: across a page end.
  const Binding payload = binding({region(0, 0x53000, 0, 4096), region(1, 0x50000, 4160, 64)});
  const ExecutableGraph g = graph({payload}, {payload});
  const auto layout = build_host_layout(g);
  const auto placement = place_host_bindings(g);
  ASSERT_TRUE(layout && placement);
  auto area = HostExchangeArea::create(layout->protocol);
  ASSERT_TRUE(area);
  std::mt19937_64 engine(3);
  const std::vector<Bytes> in = tensors_of(placement->inputs, engine);
  ASSERT_TRUE(stage_host_inputs(*placement, *layout, read_only(in), area->bytes()));
  std::vector<Bytes> out = {Bytes(4224, CANARY)};
  ASSERT_TRUE(collect_host_outputs(*placement, *layout, area->bytes(), writable(out)));
  Bytes expected = in[0];
  std::fill(expected.begin() + 4096, expected.begin() + 4160, CANARY);
  EXPECT_EQ(out[0], expected);
}

// Everything a staging call is given, spoilt one way at a time.
struct Call {
  HostPlacement placement;
  HostLayout layout;
  std::vector<Bytes> tensors{};
  Bytes area{};
};

ExecutableGraph endpoint_graph() {
  return graph({binding({region(63, 0x53000, 0, 64)}), binding({region(1, 0x53000, 0, 128)})},
               {binding({region(2, 0x54000, 0, 64), region(63, 0x54000, 64, 64)}), binding({})});
}

Call endpoint_call() {
  const ExecutableGraph g = endpoint_graph();
  Call call{.placement = *place_host_bindings(g), .layout = *build_host_layout(g)};
  std::mt19937_64 engine(11);
  call.tensors = tensors_of(call.placement.inputs, engine);
  call.area = Bytes(2 * 4096, CANARY);
  return call;
}

TEST(HostStaging, RefusesBadArgumentsBeforeWritingAnything) {
  using Slices = std::vector<korvo_package::HostSlice>;
  const auto slices = [](Call& c) -> Slices& { return c.layout.protocol.calls.front().inputs; };
  const struct {
    std::string name;
    std::function<void(Call&)> spoil;
    std::string_view message;
  } cases[] = {
      {"a tensor missing", [](Call& c) { c.tensors.pop_back(); }, HOST_TENSOR_COUNT_MISMATCH},
      {"a tensor too many", [](Call& c) { c.tensors.emplace_back(); }, HOST_TENSOR_COUNT_MISMATCH},
      {"the second tensor a byte short", [](Call& c) { c.tensors[1].pop_back(); },
       HOST_TENSOR_SIZE_MISMATCH},
      {"the first tensor a byte long", [](Call& c) { c.tensors[0].emplace_back(); },
       HOST_TENSOR_SIZE_MISMATCH},
      {"two calls",
       [](Call& c) { c.layout.protocol.calls.push_back(c.layout.protocol.calls.front()); },
       HOST_LAYOUT_CALL_COUNT},
      {"no call, with tensors that hold bytes", [](Call& c) { c.layout.protocol.calls.clear(); },
       HOST_LAYOUT_WITHOUT_CALL},
      {"an area a byte short of the pages", [](Call& c) { c.area.pop_back(); },
       HOST_AREA_TOO_SMALL},
      {"the last slice past its page end",
       [&](Call& c) { slices(c).back().page_offset = 4096 - 64; }, HOST_SLICE_PAST_PAGE},
      {"a slice offset past the page", [&](Call& c) { slices(c).back().page_offset = 5000; },
       HOST_SLICE_PAST_PAGE},
      {"the last slice on a page past the area", [&](Call& c) { slices(c).back().page = 2; },
       HOST_SLICE_PAST_AREA},
      {"a page that wraps 32 bits", [&](Call& c) { slices(c).back().page = 0xFFFFFFFF; },
       HOST_SLICE_PAST_AREA},
      {"the last slice past its tensor's end", [&](Call& c) { slices(c).back().file_offset += 4; },
       HOST_SLICE_PAST_TENSOR},
      {"the last slice past every tensor", [&](Call& c) { slices(c).back().file_offset = 1 << 20; },
       HOST_SLICE_PAST_TENSOR},
      {"a slice over two tensors", [&](Call& c) { slices(c).front().size = 96; },
       HOST_SLICE_PAST_TENSOR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call call = endpoint_call();
    c.spoil(call);
    const Call before = call;
    const auto staged =
        stage_host_inputs(call.placement, call.layout, read_only(call.tensors), call.area);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error(), RuntimeError::fixed(c.message)) << staged.error();
    EXPECT_EQ(call.area, before.area);

    // The same refusal on the way out, with the tensors unchanged. The outputs' slices and
    // placement are the inputs', so that each spoilt field is the same.
    call.placement.outputs = call.placement.inputs;
    for (korvo_package::HostCall& host_call : call.layout.protocol.calls) {
      host_call.outputs = host_call.inputs;
    }
    const auto collected =
        collect_host_outputs(call.placement, call.layout, call.area, writable(call.tensors));
    ASSERT_FALSE(collected);
    EXPECT_EQ(collected.error(), RuntimeError::fixed(c.message)) << collected.error();
    EXPECT_EQ(call.tensors, before.tensors);
  }
}

// A layout without a call is one whose bindings hold no bytes: with such bindings it stages
// and collects nothing and succeeds, on the old forms and prepared alike.
TEST(HostStaging, NeedsNoCallForBindingsWithoutBytes) {
  const ExecutableGraph g = graph({binding({})}, {binding({})});
  HostLayout layout = *build_host_layout(g);
  layout.protocol.calls.clear();
  const HostPlacement placement = *place_host_bindings(g);
  std::vector<Bytes> tensors(1);
  Bytes area(4096 * layout.protocol.pages.size(), CANARY);
  EXPECT_TRUE(stage_host_inputs(placement, layout, read_only(tensors), area));
  EXPECT_TRUE(collect_host_outputs(placement, layout, area, writable(tensors)));
  const auto prepared = prepare_host_exchange(g, layout);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_TRUE(stage_host_inputs(*prepared, read_only(tensors), area));
  EXPECT_EQ(area, Bytes(area.size(), CANARY));
}

// A tensor that shares a byte with the area, at its start, inside it or at its end, is refused
// in both directions with nothing written: a copy would read bytes it has already written. A
// tensor that ends where the area begins, or begins where it ends, is not.
TEST(HostStaging, RefusesATensorThatOverlapsTheArea) {
  constexpr std::size_t AREA_AT = 4096;
  const struct {
    std::string name;
    std::size_t tensor_at;  // where the first tensor (64 bytes) lies in memory
    bool overlaps;
  } cases[] = {
      {"across the area's start", AREA_AT - 32, true},
      {"inside the area", AREA_AT + 96, true},
      {"across the area's end", AREA_AT + 2 * 4096 - 32, true},
      {"up to the area's start", AREA_AT - 64, false},
      {"from the area's end", AREA_AT + 2 * 4096, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call call = endpoint_call();
    Bytes memory(3 * 4096 + 64, CANARY);
    std::copy(call.tensors[0].begin(), call.tensors[0].end(),
              memory.begin() + static_cast<std::ptrdiff_t>(c.tensor_at));
    const std::span<std::byte> area = std::span(memory).subspan(AREA_AT, 2 * 4096);
    const std::span<std::byte> tensor = std::span(memory).subspan(c.tensor_at, 64);
    const std::vector<std::span<const std::byte>> inputs = {tensor, call.tensors[1]};
    const Bytes before = memory;
    const auto staged = stage_host_inputs(call.placement, call.layout, inputs, area);
    EXPECT_EQ(staged.has_value(), !c.overlaps);
    if (c.overlaps) {
      ASSERT_FALSE(staged);
      EXPECT_EQ(staged.error(), RuntimeError::fixed(HOST_TENSOR_OVERLAPS_AREA));
      EXPECT_EQ(memory, before);
    }

    // A prepared exchange checks the same per call.
    const auto prepared = prepare_host_exchange(endpoint_graph());
    ASSERT_TRUE(prepared);
    const auto staged_prepared = stage_host_inputs(*prepared, inputs, area);
    EXPECT_EQ(staged_prepared.has_value(), !c.overlaps);
    if (c.overlaps) {
      ASSERT_FALSE(staged_prepared);
      EXPECT_EQ(staged_prepared.error(), RuntimeError::fixed(HOST_TENSOR_OVERLAPS_AREA));
      EXPECT_EQ(memory, before);
    }

    call.placement.outputs = call.placement.inputs;
    call.layout.protocol.calls.front().outputs = call.layout.protocol.calls.front().inputs;
    const std::vector<std::span<std::byte>> outputs = {tensor, call.tensors[1]};
    const Bytes staged_memory = memory;
    const auto collected = collect_host_outputs(call.placement, call.layout, area, outputs);
    EXPECT_EQ(collected.has_value(), !c.overlaps);
    if (c.overlaps) {
      ASSERT_FALSE(collected);
      EXPECT_EQ(collected.error(), RuntimeError::fixed(HOST_TENSOR_OVERLAPS_AREA));
      EXPECT_EQ(memory, staged_memory);
    }
  }
}

// A layout read from a package may put a tensor's slices anywhere in the area. Slices that
// continue one another in their tensor but not in the area, or in the area and the tensor
// offset but in another tensor, each move to and from their own place.
TEST(HostStaging, SlicesThatContinueOnlyInPartMoveWhereEachSays) {
  const Binding payload = binding({region(0, 0x53000, 0, 192)});
  const ExecutableGraph g = graph({payload, payload}, {payload, payload});
  const auto placement = place_host_bindings(g);
  auto layout = build_host_layout(g);
  ASSERT_TRUE(layout && placement);
  ASSERT_EQ(placement->inputs.bindings[1].image_offset, 192u);
  struct Piece {
    std::size_t tensor;
    std::uint64_t tensor_offset;
    std::uint64_t host_offset;
  };
  const Piece pieces[] = {
      {0, 0, 256},    // then
      {0, 64, 64},    // on in the tensor, elsewhere in the area
      {1, 128, 128},  // on in the area and the offset, in the other tensor
      {1, 0, 192},    // on in the area only
      {0, 128, 448},  // and elsewhere again
  };
  std::vector<korvo_package::HostSlice> slices;
  for (const Piece& piece : pieces) {
    slices.push_back({.page = 0,
                      .page_offset = piece.host_offset,
                      .file_offset = piece.tensor * 192 + piece.tensor_offset,
                      .size = 64});
  }
  layout->protocol.calls.front().inputs = slices;
  layout->protocol.calls.front().outputs = slices;

  std::mt19937_64 engine(5);
  const std::vector<Bytes> in = tensors_of(placement->inputs, engine);
  Bytes area(layout->protocol.pages.size() * 4096, CANARY);
  Bytes expected_area = area;
  for (const Piece& piece : pieces) {
    std::copy_n(in[piece.tensor].begin() + static_cast<std::ptrdiff_t>(piece.tensor_offset), 64,
                expected_area.begin() + static_cast<std::ptrdiff_t>(piece.host_offset));
  }
  ASSERT_TRUE(stage_host_inputs(*placement, *layout, read_only(in), area));
  expect_same_bytes(area, expected_area, "area");

  // Collected whole, and slice by slice with each piece reported.
  std::vector<Bytes> expected(2, Bytes(192, CANARY));
  for (const Piece& piece : pieces) {
    std::copy_n(area.begin() + static_cast<std::ptrdiff_t>(piece.host_offset), 64,
                expected[piece.tensor].begin() + static_cast<std::ptrdiff_t>(piece.tensor_offset));
  }
  std::vector<Bytes> out(2, Bytes(192, CANARY));
  ASSERT_TRUE(collect_host_outputs(*placement, *layout, area, writable(out)));
  EXPECT_EQ(out, expected);

  std::vector<Bytes> reported(2, Bytes(192, CANARY));
  const std::vector<std::span<std::byte>> reported_spans = writable(reported);
  const auto collector = HostOutputCollector::create(*placement, *layout, area, reported_spans);
  ASSERT_TRUE(collector);
  std::vector<std::size_t> piece_tensors;
  collector->collect(0, slices.size(), [&](const CollectedPiece& piece) {
    piece_tensors.push_back(piece.tensor);
    EXPECT_EQ(piece.bytes, 64u);
  });
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(piece_tensors, (std::vector<std::size_t>{0, 0, 1, 1, 0}));
}

TEST(HostStaging, NamesTheBindingWhoseTensorMisfits) {
  Call call = endpoint_call();
  EXPECT_EQ(misfit_host_tensor(call.placement.inputs, read_only(call.tensors)), std::nullopt);
  call.tensors[1].pop_back();
  EXPECT_EQ(misfit_host_tensor(call.placement.inputs, read_only(call.tensors)), 1u);
  call.tensors[0].emplace_back();
  EXPECT_EQ(misfit_host_tensor(call.placement.inputs, writable(call.tensors)), 0u);
}

TEST(HostStaging, AGraphWithoutHostBindingsStagesNothing) {
  const ExecutableGraph g = graph({}, {});
  const auto layout = build_host_layout(g);
  const auto placement = place_host_bindings(g);
  ASSERT_TRUE(layout && placement);
  EXPECT_TRUE(stage_host_inputs(*placement, *layout, {}, {}));
  EXPECT_TRUE(collect_host_outputs(*placement, *layout, {}, {}));
  const std::vector<Bytes> one = {Bytes(4)};
  EXPECT_EQ(stage_host_inputs(*placement, *layout, read_only(one), {}).error(),
            RuntimeError::fixed(HOST_TENSOR_COUNT_MISMATCH));
}

}  // namespace
}  // namespace korvo_runtime
