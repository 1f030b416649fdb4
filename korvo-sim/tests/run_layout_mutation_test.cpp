/*
 * Alters a host layout that runs clean and checks that run_host_layout notices and that its report
 * points at the altered part. One graph serves a table of mutations: each entry edits a fresh copy
 * of the layout and returns what the report has to name, which the test compares with either the
 * run's error message or its mismatch. Two further tests build graphs of their own for errors that
 * only show in how output bytes are collected. Altered layouts run both whole and split, since
 * both ways have to catch them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_sim/run/run_layout.hpp"
#include "layout_graphs.hpp"

namespace korvo_sim {
namespace {

using korvo_runtime::HostDirection;
using korvo_runtime::HostLayout;
using korvo_runtime::layout_test::binding;
using korvo_runtime::layout_test::graph;
using korvo_runtime::layout_test::region;

// Two inputs over three host pages and two outputs, each cut into several transfers.
const korvo_runtime::ExecutableGraph& base_graph() {
  // The mutations pick transfers by position (ToTile 0, 1, 2, 4 and 6, ToHost 0 and 1), so a
  // change to a size or address here can make them hit another transfer than they expect.
  static const auto g =
      graph({binding({region(3, 0x50000, 0, 3072), region(4, 0x51000, 3072, 1024)}),
             binding({region(5, 0x52000, 0, 2048)})},
            {binding({region(7, 0x1000, 0, 5000)}), binding({region(9, 0x2000, 0, 1024)})}, true);
  return g;
}

// What a report must name: a transfer of a stage, a region slice, or a host slice of the call.
struct Named {
  HostStage stage = HostStage::Input;
  // An unset field is not checked. A mutation that can make the run return an error has to set
  // this one, because the error path asserts it.
  std::optional<std::size_t> transfer{};
  std::optional<std::size_t> other_transfer{};  // either of two swapped ones
  std::optional<SliceRef> slice{};
  std::optional<std::size_t> host_slice{};
};

// Returns a reference into the layout, so callers edit the layout itself.
std::vector<korvo_runtime::HostTransfer>& stage_of(HostLayout& layout, HostStage stage) {
  return stage == HostStage::Input ? layout.inputs : layout.outputs;
}

// The index of the `nth` transfer of `direction` in the stage.
std::size_t nth(const std::vector<korvo_runtime::HostTransfer>& transfers, HostDirection direction,
                std::size_t n) {
  for (std::size_t k = 0; k < transfers.size(); ++k) {
    // The count goes down only on a transfer of the wanted direction, because && skips n-- for the
    // others. With n = 1 the first match leaves 0 and the second is returned. The result is an
    // index into the whole stage, which is how reports number transfers.
    if (transfers[k].direction == direction && n-- == 0) {
      return k;
    }
  }
  // FAIL() would not compile in a function that returns a value, so the failure is recorded and
  // the caller goes on with index 0.
  ADD_FAILURE() << "no such transfer";
  return 0;
}

// The name appears in the failure trace; apply edits the layout in place and says what the report
// must name.
struct Mutation {
  const char* name;
  std::function<Named(HostLayout&)> apply;
};

// Tile, tile address and length stay as built, so the transfer still runs but meets the host bytes
// 64 further on.
Named move_host_offset(HostLayout& layout, HostStage stage, HostDirection direction,
                       std::size_t n) {
  auto& transfers = stage_of(layout, stage);
  const std::size_t k = nth(transfers, direction, n);
  transfers[k].host_offset += 64;
  return {.stage = stage, .transfer = k};
}

Named change_tile(HostLayout& layout, HostStage stage, HostDirection direction, std::size_t n) {
  auto& transfers = stage_of(layout, stage);
  const std::size_t k = nth(transfers, direction, n);
  // No slice of base_graph lies on tile 11, so the transfer misses its own region without touching
  // another one.
  transfers[k].physical_tile = 11;
  return {.stage = stage, .transfer = k};
}

const Mutation kMutations[] = {
    {"an input transfer's host offset moved by 64",
     [](HostLayout& l) { return move_host_offset(l, HostStage::Input, HostDirection::ToTile, 1); }},
    {"an output transfer's host offset moved by 64",
     [](HostLayout& l) {
       return move_host_offset(l, HostStage::Output, HostDirection::ToHost, 1);
     }},
    {"an input transfer's tile changed",
     [](HostLayout& l) { return change_tile(l, HostStage::Input, HostDirection::ToTile, 2); }},
    {"an output transfer's tile changed",
     [](HostLayout& l) { return change_tile(l, HostStage::Output, HostDirection::ToHost, 0); }},
    {"an input transfer dropped",
     [](HostLayout& l) {
       // The chunk of the first input's second slice past the page boundary: its bytes never
       // arrive.
       const std::size_t k = nth(l.inputs, HostDirection::ToTile, 4);
       l.inputs.erase(l.inputs.begin() + static_cast<std::ptrdiff_t>(k));
       // An erased transfer has no index left to report, so the expectation is the region slice
       // that misses its bytes: the first input's slice on tile 4.
       return Named{.slice = SliceRef{HostStage::Input, 0, 1}};
     }},
    {"an output transfer dropped",
     [](HostLayout& l) {
       const std::size_t k = nth(l.outputs, HostDirection::ToHost, 1);
       l.outputs.erase(l.outputs.begin() + static_cast<std::ptrdiff_t>(k));
       // The second to-host transfer belongs to the second output, the 1024 bytes on tile 9.
       return Named{.stage = HostStage::Output, .slice = SliceRef{HostStage::Output, 1, 0}};
     }},
    {"an input host slice's page changed",
     [](HostLayout& l) {
       // Only the call's slice table changes here. The transfers still match the graph, so the
       // report has to name the host slice and not a transfer.
       l.protocol.calls[0].inputs[1].page = 1;
       return Named{.host_slice = 1};
     }},
    {"an output host slice's page changed",
     [](HostLayout& l) {
       l.protocol.calls[0].outputs[0].page = 1;
       return Named{.stage = HostStage::Output, .host_slice = 0};
     }},
    {"two input transfers swapped their host data",
     [](HostLayout& l) {
       const std::size_t a = nth(l.inputs, HostDirection::ToTile, 0);
       const std::size_t b = nth(l.inputs, HostDirection::ToTile, 6);
       std::swap(l.inputs[a].host_offset, l.inputs[b].host_offset);
       // Both transfers now carry wrong bytes, and the report may name either one.
       return Named{.transfer = a, .other_transfer = b};
     }},
    {"two output transfers swapped their tiles",
     [](HostLayout& l) {
       const std::size_t a = nth(l.outputs, HostDirection::ToHost, 0);
       const std::size_t b = nth(l.outputs, HostDirection::ToHost, 1);
       // Tile and address move together, so each transfer still starts at the beginning of an
       // output region, only the other output's.
       std::swap(l.outputs[a].physical_tile, l.outputs[b].physical_tile);
       std::swap(l.outputs[a].tile_address, l.outputs[b].tile_address);
       return Named{.stage = HostStage::Output, .transfer = a, .other_transfer = b};
     }},
};

// Has to match the wording of the run's error messages and of mismatch_text, which the test
// searches for these words.
std::string stage_word(HostStage stage) {
  return stage == HostStage::Input ? "input" : "output";
}

TEST(RunHostLayoutMutation, EveryAlteredLayoutIsCaughtAndTheReportNamesWhatWasAltered) {
  const auto& g = base_graph();
  const auto built = korvo_runtime::build_host_layout(g);
  ASSERT_TRUE(built);
  const auto inputs = seeded_tensors(g.host_inputs, 1);
  const auto outputs = seeded_tensors(g.host_outputs, 2);
  {
    // The unaltered layout must verify first; otherwise a run that always fails would pass for one
    // that catches every mutation.
    const auto run = run_host_layout(g, *built, inputs, outputs);
    ASSERT_TRUE(run && run->verified());
  }
  for (const Mutation& m : kMutations) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(testing::Message() << m.name << ", split " << split);
      // A copy per run keeps one mutation from leaking into the next.
      HostLayout layout = *built;
      const Named named = m.apply(layout);
      const auto run = run_host_layout(g, layout, inputs, outputs, {.split = split});
      if (!run) {
        // The model refused a word: its message names the transfer that ran.
        ASSERT_TRUE(named.transfer) << run.error().message;
        // The space added after the index keeps "transfer 1" from matching "transfer 10".
        const std::string prefix = stage_word(named.stage) + " transfer ";
        const bool names_one =
            run.error().message.starts_with(prefix + std::to_string(*named.transfer) + " ") ||
            (named.other_transfer &&
             run.error().message.starts_with(prefix + std::to_string(*named.other_transfer) + " "));
        EXPECT_TRUE(names_one) << run.error().message;
        continue;
      }
      ASSERT_TRUE(run->mismatch) << "not caught";
      const Mismatch& wrong = *run->mismatch;
      const std::string report = mismatch_text(g, wrong);
      if (named.transfer) {
        EXPECT_TRUE(wrong.transfer == named.transfer ||
                    (named.other_transfer && wrong.transfer == named.other_transfer))
            << report;
        // value_or(0) only keeps the text buildable when the mismatch names no transfer; the check
        // above has failed by then.
        EXPECT_NE(report.find(stage_word(named.stage) + " transfer " +
                              std::to_string(wrong.transfer.value_or(0))),
                  std::string::npos)
            << report;
      }
      if (named.slice) {
        EXPECT_EQ(wrong.slice, named.slice) << report;
        EXPECT_NE(report.find(slice_text(g, *named.slice)), std::string::npos) << report;
      }
      if (named.host_slice) {
        EXPECT_EQ(wrong.host_slice, named.host_slice) << report;
        // The closing parenthesis ends the number, so slice 1 does not match slice 10.
        EXPECT_NE(report.find("slice " + std::to_string(*named.host_slice) + ")"),
                  std::string::npos)
            << report;
      }
    }
  }
}

// A host slice that collects its bytes a second time into the tensor, from an area range that
// holds exactly those bytes, leaves the tensor's next bytes zero: the same number of bytes came
// back as the region slice has, yet not all of them.
TEST(RunHostLayoutMutation, BytesCollectedTwiceDoNotStandInForBytesNeverCollected) {
  const auto g = graph({}, {binding({region(7, 0x1000, 0, 5000)})}, true);
  auto layout = korvo_runtime::build_host_layout(g);
  ASSERT_TRUE(layout);
  auto& slices = layout->protocol.calls[0].outputs;
  // The 5000-byte region crosses a page of the area, so the call returns it in two host slices,
  // the second starting at second.file_offset in the tensor.
  ASSERT_EQ(slices.size(), 2u);
  const korvo_package::HostSlice second = slices[1];
  ASSERT_GT(second.file_offset, 0u);
  // Page and offset within the page become one offset into the area, the form host_offset uses.
  const std::uint64_t second_at =
      std::uint64_t{second.page} * korvo_exchange::HOST_PAGE_BYTES + second.page_offset;
  // The output's one transfer is cut in two at the page, and the second part reads the
  // region's first bytes instead of its own.
  const std::size_t k = nth(layout->outputs, HostDirection::ToHost, 0);
  // Copied before the original is shortened. The tail keeps the region's start as its tile
  // address, which is what makes it send the first bytes again.
  korvo_runtime::HostTransfer tail = layout->outputs[k];
  ASSERT_EQ(tail.bytes, 5000u);
  layout->outputs[k].bytes = static_cast<std::uint32_t>(second.file_offset);
  tail.host_offset = static_cast<std::uint32_t>(second_at);
  tail.bytes = static_cast<std::uint32_t>(second.size);
  layout->outputs.insert(layout->outputs.begin() + static_cast<std::ptrdiff_t>(k) + 1, tail);
  // The second host slice now puts its bytes at the tensor's start, where they are correct but
  // already present. Nothing fills the tensor from the old file_offset on.
  slices[1].file_offset = 0;

  const auto outputs = seeded_tensors(g.host_outputs, 2);
  for (const bool split : {false, true}) {
    SCOPED_TRACE(testing::Message() << "split " << split);
    const auto run = run_host_layout(g, *layout, {}, outputs, {.split = split});
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_TRUE(run->mismatch) << "not caught";
    EXPECT_EQ(run->mismatch->kind, Mismatch::Kind::Output);
    EXPECT_EQ(run->mismatch->slice, (SliceRef{HostStage::Output, 0, 0}));
    // The first byte never collected. The region slice starts at file offset 0, so the offset in
    // the slice equals the offset in the tensor.
    EXPECT_EQ(run->mismatch->byte_offset, second.file_offset);
  }
}

// Outputs are collected as their programs end; a later packet that changes an output's area
// bytes or its tile's bytes must be seen as if everything were collected at the end.
TEST(RunHostLayoutMutation, OutputsChangedAfterTheirProgramEndedAreCheckedAsTheyEndUp) {
  // The input and the first output share address 0x50000 on different tiles, so a request copied
  // from the input lands on that output once its tile is set to 7.
  const auto g = graph({binding({region(3, 0x50000, 0, 1024)})},
                       {binding({region(7, 0x50000, 0, 1024)}), binding({region(9, 0x51000, 0, 1024)})},
                       true);
  const auto built = korvo_runtime::build_host_layout(g);
  ASSERT_TRUE(built);
  const auto inputs = seeded_tensors(g.host_inputs, 1);
  const auto outputs = seeded_tensors(g.host_outputs, 2);
  // Positions are taken from the unaltered layout and hold in each copy, because the edits below
  // only change a field or append at the end.
  const auto first = nth(built->outputs, HostDirection::ToHost, 0);
  const auto second = nth(built->outputs, HostDirection::ToHost, 1);
  const auto request = nth(built->inputs, HostDirection::ToTile, 0);
  const Mutation later[] = {
      {"the second output's packets written over the first's area bytes",
       [&](HostLayout& l) {
         l.outputs[second].host_offset = l.outputs[first].host_offset;
         return Named{};
       }},
      {"a request of the second output's bytes into the first output's tile after both",
       [&](HostLayout& l) {
         korvo_runtime::HostTransfer into_output = l.inputs[request];
         into_output.physical_tile = 7;
         into_output.host_offset = l.outputs[second].host_offset;
         // Appended last, so it runs after both outputs have been sent and the second output's
         // bytes are in the area to be fetched.
         l.outputs.push_back(into_output);
         return Named{};
       }},
  };
  for (const Mutation& m : later) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(testing::Message() << m.name << ", split " << split);
      HostLayout layout = *built;
      m.apply(layout);
      const auto run = run_host_layout(g, layout, inputs, outputs, {.split = split});
      ASSERT_TRUE(run) << run.error().message;
      ASSERT_TRUE(run->mismatch) << "not caught";
      EXPECT_EQ(run->mismatch->kind, Mismatch::Kind::Output) << mismatch_text(g, *run->mismatch);
      // Both changes damage the first output, so one expectation serves them and the Named they
      // return is not used.
      EXPECT_EQ(run->mismatch->slice, (SliceRef{HostStage::Output, 0, 0}));
    }
  }
}

}  // namespace
}  // namespace korvo_sim
