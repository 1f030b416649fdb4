// A prepared host exchange: the layout and placement the builder and place_host_bindings give,
// and staging and collecting through it that move exactly what the forms taking a placement and
// a layout move, refusing per call only what a call can change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout_graphs.hpp"
#include "staging_fixtures.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;
using korvo_package::Binding;
// Holds copies of the reported values, so two lists of pieces can be compared with == once the
// collect calls have returned.
struct Piece {
  std::size_t tensor;
  std::size_t tensor_offset;
  std::size_t bytes;
  friend bool operator==(const Piece&, const Piece&) = default;
};

// The pieces a collector reports for slices [first, last), and the tensors it fills.
std::vector<Piece> collect_pieces(const HostOutputCollector& collector, std::size_t first,
                                  std::size_t last) {
  std::vector<Piece> pieces;
  // Pieces are kept in the order they are reported, so comparing two lists also compares the order
  // in which the collectors report.
  collector.collect(first, last, [&](const CollectedPiece& piece) {
    pieces.push_back({piece.tensor, piece.tensor_offset, piece.bytes});
  });
  return pieces;
}

// Stages and collects through `prepared` and through the forms that take a placement and a
// layout, and checks that both move the same bytes, whole and in parts of the slices.
void expect_same_moves(const PreparedHostExchange& prepared,
                       std::mt19937_64& engine) {
  // The ASSERT macros need a void function and leave only this one when they fail, so a caller
  // sees a failure through the test's state, not through a return value.
  const HostLayout& layout = prepared.layout();
  const HostPlacement& placement = prepared.placement();
  // Both areas start with the same canary bytes, so the later comparison also covers the bytes
  // between slices: a stray write by just one of the two forms shows up as a difference.
  Bytes planned_area(prepared.area_bytes(), CANARY);
  Bytes area = planned_area;
  const std::vector<Bytes> inputs = random_tensors(placement.inputs, engine);
  ASSERT_TRUE(stage_host_inputs(prepared, read_only(inputs), planned_area));
  ASSERT_TRUE(stage_host_inputs(placement, layout, read_only(inputs), area));
  ASSERT_EQ(planned_area, area);

  // Collected from an area of random bytes, so that every output slice brings bytes of its own.
  std::ranges::generate(area, [&] { return std::byte{static_cast<unsigned char>(engine())}; });
  std::vector<Bytes> planned = canary_tensors(placement.outputs);
  std::vector<Bytes> outputs = planned;
  ASSERT_TRUE(collect_host_outputs(prepared, area, writable(planned)));
  ASSERT_TRUE(collect_host_outputs(placement, layout, area, writable(outputs)));
  EXPECT_EQ(planned, outputs);

  // In parts cut anywhere, with and without pieces reported.
  std::vector<Bytes> planned_parts = canary_tensors(placement.outputs);
  std::vector<Bytes> parts = planned_parts;
  // The spans point into the tensors' own storage, so the tensors must not be resized while the
  // collectors write through them.
  const std::vector<std::span<std::byte>> planned_spans = writable(planned_parts);
  const std::vector<std::span<std::byte>> spans = writable(parts);
  const auto by_plan = HostOutputCollector::create(prepared, area, planned_spans);
  const auto by_slices = HostOutputCollector::create(placement, layout, area, spans);
  ASSERT_TRUE(by_plan && by_slices);
  ASSERT_EQ(by_plan->slices().size(), by_slices->slices().size());
  const std::size_t slices = by_plan->slices().size();
  for (std::size_t first = 0; first < slices;) {
    // Takes one to five slices at a time, and the last range may end past the count: with 7
    // slices, first = 5 and a draw of 4 give last = 10. Both collectors have to accept such an
    // end. Since last is greater than first, the loop ends, and with no slices it does not run.
    const std::size_t last = first + 1 + engine() % 5;
    // One draw picks the branch for both collectors, so they get the same ranges in the same way.
    // In the first branch the collecting happens inside the arguments of the expectation.
    if (engine() % 2 == 0) {
      EXPECT_EQ(collect_pieces(*by_plan, first, last), collect_pieces(*by_slices, first, last))
          << "slices " << first << " to " << last;
    } else {
      by_plan->collect(first, last);
      by_slices->collect(first, last);
    }
    first = last;
  }
  // The ranges follow each other without gaps from slice 0, so the parts together must give what
  // one whole collect from the same area gave.
  EXPECT_EQ(planned_parts, outputs);
  EXPECT_EQ(parts, outputs);
}

// Runs the 1000 seeded graphs on one thread and on three. A graph the builder refuses must be
// refused with the same error; one it lays out must give an equal layout and placement, and then
// the same bytes moved.
TEST(PreparedHostExchange, GivesTheBuildersLayoutAndPlacementAndMovesWhatTheyMove) {
  std::mt19937_64 engine(17);
  std::size_t prepared_graphs = 0;
  for_each_seeded_graph([&](const ExecutableGraph& g) {
    const auto layout = build_host_layout(g);
    for (const std::uint32_t threads : {1u, 3u}) {
      const auto prepared = prepare_host_exchange(g, HostLayoutOptions{.threads = threads});
      ASSERT_EQ(prepared.has_value(), layout.has_value()) << threads << " threads";
      if (!layout) {
        EXPECT_EQ(prepared.error(), layout.error());
        continue;
      }
      EXPECT_EQ(prepared->layout(), *layout);
      EXPECT_EQ(prepared->placement(), *place_host_bindings(g));
      // Moving bytes allocates several areas and sets of tensors per graph, so it is limited to
      // layouts of at most 256 pages, an area of 256 * 4096 bytes or 1 MiB. Larger layouts are
      // still compared above.
      if (layout->protocol.pages.size() <= 256) {
        ++prepared_graphs;
        // A fatal failure in here returns to this loop, and for_each_seeded_graph stops after the
        // current graph.
        expect_same_moves(*prepared, engine);
      }
    }
  });
  // Guards against a run that moves hardly anything. A graph counts once per thread count, so 600
  // stands for at least 300 of the 1000 graphs.
  EXPECT_GE(prepared_graphs, 600u);
}

// A tensor laid out page after page is one copy each way; two tensors are two.
TEST(PreparedHostExchange, JoinsSlicesThatContinueInTensorAndArea) {
  // The two regions continue each other in the tensor, 8192 + 4096 = 12288 bytes. Staged from host
  // offset 64, the first is cut at page ends into 4032, 4096 and 64 bytes, the second into 4032
  // and 64.
  const Binding big = binding({region(0, 0x50000, 0, 8192), region(1, 0x50000, 8192, 4096)});
  const Binding small = binding({region(2, 0x50000, 0, 64)});
  const auto prepared = prepare_host_exchange(graph({big, small}, {big}));
  ASSERT_TRUE(prepared) << prepared.error();
  // Five slices for the big tensor and one for the small. The small one starts at 64 + 12288 =
  // 12352, right behind the big one in the area, but it belongs to another tensor and so stays a
  // copy of its own, with first_slice 5.
  EXPECT_EQ(prepared->layout().protocol.calls.front().inputs.size(), 6u);
  const std::span<const HostCopyRun> copies = prepared->copies(HostDirection::ToTile);
  EXPECT_EQ(std::vector(copies.begin(), copies.end()),
            (std::vector<HostCopyRun>{
                {.tensor = 0, .tensor_offset = 0, .host_offset = 64, .bytes = 12288, .first_slice = 0},
                {.tensor = 1, .tensor_offset = 0, .host_offset = 12352, .bytes = 64,
                 .first_slice = 5}}));
  EXPECT_EQ(prepared->copies(HostDirection::ToHost).size(), 1u);
  EXPECT_TRUE(prepared->copies(HostDirection::CommandRead).empty());
  EXPECT_EQ(prepared->area_bytes(), prepared->layout().protocol.pages.size() * 4096);
}

TEST(PreparedHostExchange, RefusesPerCallOnlyTheTensorsAndTheAreaAndWritesNothing) {
  // The second output binding is empty, so dropping its tensor loses no bytes and must still be
  // refused for the count.
  const ExecutableGraph g =
      graph({binding({region(63, 0x53000, 0, 64)}), binding({region(1, 0x53000, 0, 128)})},
            {binding({region(2, 0x54000, 0, 64), region(63, 0x54000, 64, 64)}), binding({})});
  const auto prepared = prepare_host_exchange(g);
  ASSERT_TRUE(prepared) << prepared.error();
  std::mt19937_64 engine(3);
  struct Call {
    std::vector<Bytes> inputs;
    std::vector<Bytes> outputs;
    Bytes area;
  };
  const Call good{.inputs = random_tensors(prepared->placement().inputs, engine),
                  .outputs = canary_tensors(prepared->placement().outputs),
                  .area = Bytes(prepared->area_bytes(), CANARY)};
  const struct {
    std::string name;
    // Each spoiler changes inputs and outputs alike, or the area they share, so one case expects
    // the same message from staging, collecting and creating a collector.
    std::function<void(Call&)> spoil;
    std::string_view message;
  } cases[] = {
      {"a tensor missing",
       [](Call& c) {
         c.inputs.pop_back();
         c.outputs.pop_back();
       },
       HOST_TENSOR_COUNT_MISMATCH},
      {"a tensor too many",
       [](Call& c) {
         c.inputs.emplace_back();
         c.outputs.emplace_back();
       },
       HOST_TENSOR_COUNT_MISMATCH},
      {"the first tensor a byte short",
       [](Call& c) {
         c.inputs[0].pop_back();
         c.outputs[0].pop_back();
       },
       HOST_TENSOR_SIZE_MISMATCH},
      {"a wrong count before a wrong size",
       [](Call& c) {
         // Both faults are present at once, which fixes the order of the checks: the count is
         // reported ahead of the size.
         c.inputs[0].pop_back();
         c.inputs.emplace_back();
         c.outputs[0].pop_back();
         c.outputs.emplace_back();
       },
       HOST_TENSOR_COUNT_MISMATCH},
      {"an area a byte short of the pages", [](Call& c) { c.area.pop_back(); },
       HOST_AREA_TOO_SMALL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call call = good;
    c.spoil(call);
    // Taken after spoiling, so the comparisons below show what the refused calls wrote, not what
    // the spoiler changed.
    const Call before = call;
    const auto staged = stage_host_inputs(*prepared, read_only(call.inputs), call.area);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error(), RuntimeError::fixed(c.message)) << staged.error();
    EXPECT_EQ(call.area, before.area);
    const auto collected = collect_host_outputs(*prepared, call.area, writable(call.outputs));
    ASSERT_FALSE(collected);
    EXPECT_EQ(collected.error(), RuntimeError::fixed(c.message)) << collected.error();
    EXPECT_EQ(call.outputs, before.outputs);
    const std::vector<std::span<std::byte>> spans = writable(call.outputs);
    const auto collector = HostOutputCollector::create(*prepared, call.area, spans);
    ASSERT_FALSE(collector);
    EXPECT_EQ(collector.error(), RuntimeError::fixed(c.message));
  }
  // An area larger than the pages is taken, as by the other forms.
  Call larger = good;
  larger.area.resize(larger.area.size() + 4096, CANARY);
  EXPECT_TRUE(stage_host_inputs(*prepared, read_only(larger.inputs), larger.area));
  EXPECT_TRUE(collect_host_outputs(*prepared, larger.area, writable(larger.outputs)));
}

// The expected error comes from the builder on the same graph, so this holds whatever the message
// says, as long as preparing passes it on unchanged.
TEST(PreparedHostExchange, RefusesABuildersErrorAsTheBuilderDoes) {
  const ExecutableGraph g = graph({binding({region(65536, 0x50000, 0, 64)})}, {});
  const auto prepared = prepare_host_exchange(g);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), build_host_layout(g).error());
}

// A stored layout is checked once, when it is prepared, with the refusals staging gives it in an
// area of exactly its pages.
TEST(PreparedHostExchange, ChecksAStoredLayoutsSlicesWhenPrepared) {
  const ExecutableGraph g =
      graph({binding({region(63, 0x53000, 0, 64)}), binding({region(1, 0x53000, 0, 128)})},
            {binding({region(2, 0x54000, 0, 64), region(63, 0x54000, 64, 64)})});
  const HostLayout built = *build_host_layout(g);
  using Slices = std::vector<korvo_package::HostSlice>;
  // These return references into the layout's first call, so a spoiler edits the layout in place.
  // They need a call to exist, so the case that clears the calls does not use them.
  const auto inputs = [](HostLayout& l) -> Slices& { return l.protocol.calls.front().inputs; };
  const auto outputs = [](HostLayout& l) -> Slices& { return l.protocol.calls.front().outputs; };
  // Each case breaks one rule. The last input slice has 128 bytes, so at page offset 4096 - 64 it
  // ends 64 bytes past its page. The last output slice covers bytes 64 to 128 of a 128-byte
  // tensor, so moving it by 4 makes it end at 132.
  const struct {
    std::string name;
    std::function<void(HostLayout&)> spoil;
    std::string_view message;
  } cases[] = {
      {"two calls", [](HostLayout& l) { l.protocol.calls.push_back(l.protocol.calls.front()); },
       HOST_LAYOUT_CALL_COUNT},
      {"no call, with bindings that hold bytes", [](HostLayout& l) { l.protocol.calls.clear(); },
       HOST_LAYOUT_WITHOUT_CALL},
      {"an input slice past its page end",
       [&](HostLayout& l) { inputs(l).back().page_offset = 4096 - 64; }, HOST_SLICE_PAST_PAGE},
      {"an output slice on the page past the pages", [&](HostLayout& l) { outputs(l).back().page = 2; },
       HOST_SLICE_PAST_AREA},
      {"an output slice past its tensor",
       [&](HostLayout& l) { outputs(l).back().file_offset += 4; }, HOST_SLICE_PAST_TENSOR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case spoils its own copy, since the unspoiled layout is needed again after the loop.
    HostLayout layout = built;
    c.spoil(layout);
    const auto prepared = prepare_host_exchange(g, layout);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), RuntimeError::fixed(c.message)) << prepared.error();
  }
  const auto stored = prepare_host_exchange(g, built);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->layout(), built);
  EXPECT_EQ(stored->placement(), *place_host_bindings(g));
  const auto fresh = prepare_host_exchange(g);
  ASSERT_TRUE(fresh);
  // Copies worked out from a stored layout must match those of a fresh one, run by run. Spans have
  // no == of their own, hence the element-wise comparison.
  for (const HostDirection direction : {HostDirection::ToTile, HostDirection::ToHost}) {
    EXPECT_TRUE(std::ranges::equal(stored->copies(direction), fresh->copies(direction)));
  }
  // A graph whose bindings cannot be placed is refused as place_host_bindings refuses it.
  const ExecutableGraph unplaceable =
      graph({binding({region(0, 0x50000, std::uint64_t{1} << 63, std::uint64_t{1} << 63)})}, {});
  // Offset 2^63 plus size 2^63 is 2^64, one more than 64 bits can hold. The stored layout was
  // built for another graph, yet the error expected is the one from placing the bindings.
  EXPECT_EQ(prepare_host_exchange(unplaceable, built).error(),
            place_host_bindings(unplaceable).error());
}

}  // namespace
}  // namespace korvo_runtime
