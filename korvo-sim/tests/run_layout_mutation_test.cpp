#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_sim/run/run_layout.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "layout_graphs.hpp"
#include "run/session_run.hpp"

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

// The layout the builder gives a graph, and the graph's seeded tensors: where each run here
// starts.
struct Start {
  HostLayout built;
  std::vector<HostTensor> inputs;
  std::vector<HostTensor> outputs;
};

std::optional<Start> start_of(const korvo_runtime::ExecutableGraph& g) {
  auto built = korvo_runtime::build_host_layout(g);
  if (!built) {
    return std::nullopt;
  }
  return Start{.built = std::move(*built),
               .inputs = seeded_tensors(g.host_inputs, 1),
               .outputs = seeded_tensors(g.host_outputs, 2)};
}

// What a report must name: a transfer of a stage, a region slice, or a host slice of the call;
// or the field of the layout whose rule the layout check finds broken; or, for a command word
// that does not arrive, the transfer (or the stage) and the word.
struct Named {
  CallStage stage = CallStage::Input;
  std::optional<std::size_t> transfer{};
  std::optional<std::size_t> other_transfer{};  // either of two swapped ones
  std::optional<SliceRef> slice{};
  std::optional<std::size_t> host_slice{};
  std::optional<std::string> field{};
  bool command_word = false;
  std::string found{};  // for a command word: what the report says arrived
  std::optional<std::uint64_t> host_offset{};  // where the report places a wrong byte
};

std::vector<korvo_runtime::HostTransfer>& stage_of(HostLayout& layout, CallStage stage) {
  return stage == CallStage::Input ? layout.inputs : layout.outputs;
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

void move_host_offset(HostLayout& layout, CallStage stage, HostDirection direction,
                      std::size_t n) {
  stage_of(layout, stage)[nth(stage_of(layout, stage), direction, n)].host_offset += 64;
}

Named change_tile(HostLayout& layout, CallStage stage, HostDirection direction, std::size_t n) {
  auto& transfers = stage_of(layout, stage);
  const std::size_t k = nth(transfers, direction, n);
  transfers[k].physical_tile = 11;
  return {.stage = stage, .transfer = k};
}

// Drops transfer `k` of the stage with the host slices it fills, and its phase.
void drop_with_slices(HostLayout& layout, CallStage stage, std::size_t k) {
  auto& transfers = stage_of(layout, stage);
  const korvo_runtime::HostTransfer dropped = transfers[k];
  transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(k));
  korvo_package::HostCall& call = layout.protocol.calls[0];
  --call.phases;
  std::erase_if(stage == CallStage::Input ? call.inputs : call.outputs,
                [&](const korvo_package::HostSlice& slice) {
                  const std::uint64_t at =
                      std::uint64_t{slice.page} * korvo_exchange::HOST_PAGE_BYTES + slice.page_offset;
                  return dropped.host_offset <= at && at < std::uint64_t{dropped.host_offset} + dropped.bytes;
                });
}

// Drops every command read of both stages; `keep_phases` leaves the call's phases as they were.
void drop_command_reads(HostLayout& layout, bool keep_phases) {
  for (auto* transfers : {&layout.inputs, &layout.outputs}) {
    const auto dropped = std::erase_if(*transfers, [](const korvo_runtime::HostTransfer& t) {
      return t.direction == HostDirection::CommandRead;
    });
    if (!keep_phases) {
      layout.protocol.calls[0].phases -= static_cast<std::uint32_t>(dropped);
    }
  }
}

Named command_read_moved(HostLayout& layout, CallStage stage, std::size_t k, std::uint32_t tile,
                         std::uint32_t tile_address, std::string found) {
  auto& read = stage_of(layout, stage)[k];
  read.physical_tile = static_cast<std::uint16_t>(tile);
  read.tile_address = tile_address;
  return {.stage = stage, .transfer = k, .command_word = true, .found = std::move(found)};
}

Named broken_field(std::string field) { return {.field = std::move(field)}; }

const Mutation kMutations[] = {
    // Bytes that no host slice holds, or a slice whose bytes no transfer moves.
    {"an input transfer's host offset moved by 64",
     [](HostLayout& l) {
       move_host_offset(l, CallStage::Input, HostDirection::ToTile, 1);
       return broken_field("protocol.calls[0].inputs[0]");
     }},
    {"an output transfer's host offset moved by 64",
     [](HostLayout& l) {
       move_host_offset(l, CallStage::Output, HostDirection::ToHost, 1);
       return broken_field("protocol.calls[0].outputs[2]");
     }},
    {"an input transfer's tile changed",
     [](HostLayout& l) { return change_tile(l, CallStage::Input, HostDirection::ToTile, 2); }},
    {"an output transfer's tile changed",
     [](HostLayout& l) { return change_tile(l, CallStage::Output, HostDirection::ToHost, 0); }},
    {"an input transfer dropped",
     [](HostLayout& l) {
       const std::size_t k = nth(l.inputs, HostDirection::ToTile, 4);
       l.inputs.erase(l.inputs.begin() + static_cast<std::ptrdiff_t>(k));
       return broken_field("protocol.calls[0].phases");
     }},
    {"an input transfer dropped with its host slice",
     [](HostLayout& l) {
       // The chunk of the first input's second slice past the page boundary: its bytes never
       // arrive, and no host slice holds them.
       drop_with_slices(l, CallStage::Input, nth(l.inputs, HostDirection::ToTile, 4));
       return Named{.slice = SliceRef{CallStage::Input, 0, 1}, .host_offset = 4096};
     }},
    {"an output transfer dropped with its host slice",
     [](HostLayout& l) {
       drop_with_slices(l, CallStage::Output, nth(l.outputs, HostDirection::ToHost, 1));
       return Named{.stage = CallStage::Output,
                    .slice = SliceRef{CallStage::Output, 1, 0},
                    .host_offset = 5120};
     }},
    {"an input host slice's page changed",
     [](HostLayout& l) {
       l.protocol.calls[0].inputs[1].page = 1;
       return broken_field("inputs[4]");
     }},
    {"an output host slice's page changed",
     [](HostLayout& l) {
       l.protocol.calls[0].outputs[0].page = 1;
       return broken_field("outputs[1]");
     }},
    {"two input transfers swapped their host data",
     [](HostLayout& l) {
       const std::size_t a = nth(l.inputs, HostDirection::ToTile, 0);
       const std::size_t b = nth(l.inputs, HostDirection::ToTile, 6);
       std::swap(l.inputs[a].host_offset, l.inputs[b].host_offset);
       // Both transfers now carry wrong bytes, and the report may name either one.
       return Named{.transfer = a, .other_transfer = b};
     }},
    {"an input host slice in the command page",
     [](HostLayout& l) {
       l.protocol.calls[0].inputs[3].page = l.protocol.command_page;
       return broken_field("protocol.calls[0].inputs[3].page");
     }},
    {"an output host slice past the end of its page",
     [](HostLayout& l) {
       l.protocol.calls[0].outputs[0].size += 64;
       return broken_field("protocol.calls[0].outputs[0]");
     }},
    {"two output transfers swapped their tiles",
     [](HostLayout& l) {
       const std::size_t a = nth(l.outputs, HostDirection::ToHost, 0);
       const std::size_t b = nth(l.outputs, HostDirection::ToHost, 1);
       std::swap(l.outputs[a].physical_tile, l.outputs[b].physical_tile);
       std::swap(l.outputs[a].tile_address, l.outputs[b].tile_address);
       return Named{.stage = CallStage::Output, .transfer = a, .other_transfer = b};
     }},
};

// Mutations of the command reads and of the protocol, which any graph with host inputs and
// outputs, a schedule with phases and three pages shows alike.
const Mutation kExchangeMutations[] = {
    // The command word, which must reach tile 0 at 0x50000 before the stage's data.
    {"the input stage's command read sent to tile 9",
     [](HostLayout& l) {
       return command_read_moved(l, CallStage::Input, 0, 9, 0x50000,
                                 "delivered 0x0 to tile 9 at tile address 0x50000");
     }},
    {"the input stage's command read sent to tile address 0x50040",
     [](HostLayout& l) {
       return command_read_moved(l, CallStage::Input, 0, 0, 0x50040,
                                 "delivered 0x5eed0c0d to tile 0 at tile address 0x50040");
     }},
    {"the input stage's last command read sent to tile 9",
     [](HostLayout& l) {
       return command_read_moved(l, CallStage::Input, l.inputs.size() - 1, 9, 0x50000,
                                 "delivered 0x0 to tile 9 at tile address 0x50000");
     }},
    {"the output stage's command read sent to tile address 0x53fe0",
     [](HostLayout& l) {
       return command_read_moved(l, CallStage::Output, 0, 0, 0x53FE0,
                                 "delivered 0x5eed0c0d to tile 0 at tile address 0x53fe0");
     }},
    {"the input stage's command read after the stage's first data",
     [](HostLayout& l) {
       std::swap(l.inputs[0], l.inputs[1]);
       return Named{.transfer = 0, .command_word = true, .found = "runs before a command read"};
     }},
    {"a command read among the input stage's data",
     [](HostLayout& l) {
       l.inputs.insert(l.inputs.begin() + 2, l.inputs[0]);
       ++l.protocol.calls[0].phases;
       return Named{.transfer = 2, .command_word = true, .found = "a command read where"};
     }},
    {"the input stage's last command read dropped",
     [](HostLayout& l) {
       l.inputs.pop_back();
       --l.protocol.calls[0].phases;
       return Named{.transfer = l.inputs.size() - 1,
                    .command_word = true,
                    .found = "a data transfer where the input stage reads the command word"};
     }},
    {"every command read dropped, phases counted again",
     [](HostLayout& l) {
       drop_command_reads(l, false);
       return Named{.transfer = 0, .command_word = true, .found = "runs before a command read"};
     }},
    {"every command read dropped",
     [](HostLayout& l) {
       drop_command_reads(l, true);
       return broken_field("protocol.calls[0].phases");
     }},
    {"a command read from host offset 64",
     [](HostLayout& l) {
       l.outputs[0].host_offset = 64;
       return broken_field("outputs[0].host_offset");
     }},
    {"a command read of 8 bytes",
     [](HostLayout& l) {
       l.inputs.back().bytes = 8;
       return broken_field("inputs[" + std::to_string(l.inputs.size() - 1) + "].bytes");
     }},
    // The rules of the protocol.
    {"an attach order of pages that do not exist",
     [](HostLayout& l) {
       l.protocol.attach_order = {9, 8, 7};
       return broken_field("protocol.attach_order[0]");
     }},
    {"an attach order of one page five times",
     [](HostLayout& l) {
       l.protocol.attach_order = {1, 1, 1, 1, 1};
       return broken_field("protocol.attach_order[1]");
     }},
    {"an empty attach order",
     [](HostLayout& l) {
       l.protocol.attach_order.clear();
       return broken_field("protocol.attach_order");
     }},
    {"a call of 0 phases",
     [](HostLayout& l) {
       l.protocol.calls[0].phases = 0;
       return broken_field("protocol.calls[0].phases");
     }},
    {"a call of one phase more",
     [](HostLayout& l) {
       ++l.protocol.calls[0].phases;
       return broken_field("protocol.calls[0].phases");
     }},
    {"a second call",
     [](HostLayout& l) {
       l.protocol.calls.push_back(l.protocol.calls[0]);
       return broken_field("protocol.calls");
     }},
    {"command page 0",
     [](HostLayout& l) {
       l.protocol.command_page = 0;
       return broken_field("protocol.command_page");
     }},
    {"command offset 64",
     [](HostLayout& l) {
       l.protocol.command_offset = 64;
       return broken_field("protocol.command_offset");
     }},
    {"a page of 2048 bytes",
     [](HostLayout& l) {
       l.protocol.pages[1].size = 2048;
       return broken_field("protocol.pages[1].size");
     }},
    {"a tile-to-host transfer in the input stage",
     [](HostLayout& l) {
       l.inputs[1].direction = HostDirection::ToHost;
       return broken_field("inputs[1].direction");
     }},
};

std::string stage_word(CallStage stage) {
  return stage == CallStage::Input ? "input" : "output";
}

// Runs `m` of the layout `built` of `g`, whole or split, and expects it caught and named.
void expect_caught(const korvo_runtime::ExecutableGraph& g, const HostLayout& built,
                   const Mutation& m, std::span<const HostTensor> inputs,
                   std::span<const HostTensor> outputs, bool split) {
  HostLayout layout = built;
  const Named named = m.apply(layout);
  const auto run = run_host_layout(g, layout, inputs, outputs, {.split = split});
  if (named.field) {
    ASSERT_FALSE(run) << "not caught";
    EXPECT_EQ(run.error().kind, RunError::Kind::Layout) << run.error().message;
    ASSERT_TRUE(run.error().finding) << run.error().message;
    EXPECT_EQ(run.error().finding->field, *named.field) << run.error().message;
    EXPECT_TRUE(run.error().message.starts_with(*named.field + ": ")) << run.error().message;
    return;
  }
  if (named.command_word) {
    ASSERT_FALSE(run) << "not caught";
    EXPECT_EQ(run.error().kind, RunError::Kind::CommandWord) << run.error().message;
    const std::string& message = run.error().message;
    if (named.transfer) {
      EXPECT_TRUE(message.starts_with(stage_word(named.stage) + " transfer " +
                                      std::to_string(*named.transfer) + " "))
          << message;
      EXPECT_EQ(run.error().transfer, named.transfer);
    }
    EXPECT_NE(message.find(named.found), std::string::npos) << message;
    EXPECT_NE(message.find("command word 0x5eed0c0d"), std::string::npos) << message;
    return;
  }
  if (!run) {
    // The model refused a word: its message names the transfer that ran.
    ASSERT_TRUE(named.transfer) << run.error().message;
    const std::string prefix = stage_word(named.stage) + " transfer ";
    const bool names_one =
        run.error().message.starts_with(prefix + std::to_string(*named.transfer) + " ") ||
        (named.other_transfer &&
         run.error().message.starts_with(prefix + std::to_string(*named.other_transfer) + " "));
    EXPECT_TRUE(names_one) << run.error().message;
    return;
  }
  ASSERT_TRUE(run->mismatch) << "not caught";
  const Mismatch& wrong = *run->mismatch;
  const std::string report = mismatch_text(g, wrong);
  if (named.transfer) {
    EXPECT_TRUE(wrong.transfer == named.transfer ||
                (named.other_transfer && wrong.transfer == named.other_transfer))
        << report;
    EXPECT_NE(report.find(stage_word(named.stage) + " transfer " +
                          std::to_string(wrong.transfer.value_or(0))),
              std::string::npos)
        << report;
  }
  if (named.slice) {
    EXPECT_EQ(wrong.slice, named.slice) << report;
    EXPECT_NE(report.find(slice_text(g, *named.slice)), std::string::npos) << report;
  }
  if (named.host_offset) {
    EXPECT_EQ(wrong.host_offset, *named.host_offset) << report;
    EXPECT_NE(report.find("host page " + std::to_string(*named.host_offset / 4096) +
                          " offset " + std::to_string(*named.host_offset % 4096) +
                          " (in no host slice)"),
              std::string::npos)
        << report;
  }
  if (named.host_slice) {
    EXPECT_EQ(wrong.host_slice, named.host_slice) << report;
    EXPECT_NE(report.find("slice " + std::to_string(*named.host_slice) + ")"),
              std::string::npos)
        << report;
  }
}

TEST(RunHostLayoutMutation, EveryAlteredLayoutIsCaughtAndTheReportNamesWhatWasAltered) {
  const auto& g = base_graph();
  const auto start = start_of(g);
  ASSERT_TRUE(start);
  const auto& [built, inputs, outputs] = *start;
  {
    const auto run = run_host_layout(g, built, inputs, outputs);
    ASSERT_TRUE(run && run->verified());
  }
  for (const Mutation& m : kMutations) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(testing::Message() << m.name << ", split " << split);
      expect_caught(g, built, m, inputs, outputs, split);
    }
  }
}

// The same on the inspector's example graph, its weights moved off the command word.
TEST(RunHostLayoutMutation, EveryAlteredExchangeIsCaughtOnTheBaseAndTheExampleGraph) {
  const korvo_runtime::ExecutableGraph example =
      graph({binding({region(63, 0x53000, 0, 64)}),
             binding({region(0, 0x50040, 0, 2048), region(1, 0x50000, 2048, 2048)})},
            {binding({region(2, 0x54000, 0, 64), region(63, 0x54000, 64, 64)})}, true);
  for (const korvo_runtime::ExecutableGraph* g : {&base_graph(), &example}) {
    const auto start = start_of(*g);
    ASSERT_TRUE(start);
    const auto& [built, inputs, outputs] = *start;
    ASSERT_TRUE(run_host_layout(*g, built, inputs, outputs)->verified());
    for (const Mutation& m : kExchangeMutations) {
      for (const bool split : {false, true}) {
        SCOPED_TRACE(testing::Message() << (g == &example ? "example: " : "base: ") << m.name
                                        << ", split " << split);
        expect_caught(*g, built, m, inputs, outputs, split);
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
  ASSERT_EQ(slices.size(), 2u);
  const korvo_package::HostSlice second = slices[1];
  ASSERT_GT(second.file_offset, 0u);
  const std::uint64_t second_at =
      std::uint64_t{second.page} * korvo_exchange::HOST_PAGE_BYTES + second.page_offset;
  // The output's one transfer is cut in two at the page, and the second part reads the
  // region's first bytes instead of its own.
  const std::size_t k = nth(layout->outputs, HostDirection::ToHost, 0);
  korvo_runtime::HostTransfer tail = layout->outputs[k];
  ASSERT_EQ(tail.bytes, 5000u);
  layout->outputs[k].bytes = static_cast<std::uint32_t>(second.file_offset);
  tail.host_offset = static_cast<std::uint32_t>(second_at);
  tail.bytes = static_cast<std::uint32_t>(second.size);
  layout->outputs.insert(layout->outputs.begin() + static_cast<std::ptrdiff_t>(k) + 1, tail);
  ++layout->protocol.calls[0].phases;
  slices[1].file_offset = 0;

  const auto outputs = seeded_tensors(g.host_outputs, 2);
  for (const bool split : {false, true}) {
    SCOPED_TRACE(testing::Message() << "split " << split);
    const auto run = run_host_layout(g, *layout, {}, outputs, {.split = split});
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_TRUE(run->mismatch) << "not caught";
    EXPECT_EQ(run->mismatch->kind, Mismatch::Kind::Output);
    EXPECT_EQ(run->mismatch->slice, (SliceRef{CallStage::Output, 0, 0}));
    EXPECT_EQ(run->mismatch->byte_offset, second.file_offset);
  }
}

// Outputs are collected as their programs end; a later packet that changes an output's area
// bytes must be seen as if everything were collected at the end. A request that would change
// its tile's bytes has no place in the output stage.
TEST(RunHostLayoutMutation, OutputsChangedAfterTheirProgramEndedAreCheckedAsTheyEndUp) {
  const auto g = graph({binding({region(3, 0x50000, 0, 1024)})},
                       {binding({region(7, 0x50000, 0, 1024)}), binding({region(9, 0x51000, 0, 1024)})},
                       true);
  const auto start = start_of(g);
  ASSERT_TRUE(start);
  const auto& [built, inputs, outputs] = *start;
  const auto first = nth(built.outputs, HostDirection::ToHost, 0);
  const auto second = nth(built.outputs, HostDirection::ToHost, 1);
  const auto request = nth(built.inputs, HostDirection::ToTile, 0);
  const Mutation later[] = {
      {"the second output's packets written over the first's area bytes, then its own",
       [&](HostLayout& l) {
         l.outputs.push_back(l.outputs[second]);
         ++l.protocol.calls[0].phases;
         l.outputs[second].host_offset = l.outputs[first].host_offset;
         return Named{};
       }},
      {"a request of the second output's bytes into the first output's tile after both",
       [&](HostLayout& l) {
         korvo_runtime::HostTransfer into_output = l.inputs[request];
         into_output.physical_tile = 7;
         into_output.host_offset = l.outputs[second].host_offset;
         l.outputs.push_back(into_output);
         ++l.protocol.calls[0].phases;
         return broken_field("outputs[" + std::to_string(l.outputs.size() - 1) + "].direction");
       }},
  };
  for (const Mutation& m : later) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(testing::Message() << m.name << ", split " << split);
      HostLayout layout = built;
      const Named named = m.apply(layout);
      const auto run = run_host_layout(g, layout, inputs, outputs, {.split = split});
      if (named.field) {
        ASSERT_FALSE(run);
        ASSERT_TRUE(run.error().finding) << run.error().message;
        EXPECT_EQ(run.error().finding->field, *named.field);
        continue;
      }
      ASSERT_TRUE(run) << run.error().message;
      ASSERT_TRUE(run->mismatch) << "not caught";
      EXPECT_EQ(run->mismatch->kind, Mismatch::Kind::Output) << mismatch_text(g, *run->mismatch);
      EXPECT_EQ(run->mismatch->slice, (SliceRef{CallStage::Output, 0, 0}));
    }
  }
}

// A prepared exchange runs as a call of a host exchange session on the model: every altered
// layout that can be prepared gives there, as that call, the verdict or the error that the
// run transfer by transfer gives.
TEST(RunHostLayoutMutation, AlteredLayoutsRunInASessionGiveTheVerdictsOfTheRunTransferByTransfer) {
  const auto& g = base_graph();
  const auto start = start_of(g);
  ASSERT_TRUE(start);
  const auto& [built, inputs, outputs] = *start;
  std::size_t in_session = 0;
  for (const std::span<const Mutation> table : {std::span<const Mutation>(kMutations),
                                                std::span<const Mutation>(kExchangeMutations)}) {
    for (const Mutation& m : table) {
      for (const bool split : {false, true}) {
        SCOPED_TRACE(testing::Message() << m.name << ", split " << split);
        HostLayout layout = built;
        m.apply(layout);
        auto prepared = korvo_runtime::prepare_host_exchange(g, layout);
        if (!prepared) {
          continue;
        }
        const RunOptions options{.split = split};
        const auto direct = run_host_layout(g, layout, inputs, outputs, options);
        const auto session = detail::run_in_session(g, *prepared, inputs, outputs, options);
        if (!session) {
          // Only a session that cannot be made or refuses the call is left to the direct run.
          EXPECT_FALSE(direct);
          continue;
        }
        ++in_session;
        EXPECT_EQ(*session, direct);
        EXPECT_EQ(run_host_layout(g, *prepared, inputs, outputs, options), direct);
      }
    }
  }
  EXPECT_GT(in_session, 0u);
}

}  // namespace
}  // namespace korvo_sim
