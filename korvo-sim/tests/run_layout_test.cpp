/*
 * Runs fixed graphs through run_host_layout and checks bytes, conflicts, programs, packets and
 * errors. run_graph builds the layout, draws seeded tensors, runs, and returns them all in a Ran,
 * so a test can compare the run with what went into it; tests that need their own command word or
 * a refused run call run_host_layout directly. The example graph serves two ways: at its default
 * address its weights collide with the command word at 0x50000 on tile 0, and at 0x50040 they
 * clear it.
 */
#include "korvo_sim/run/run_layout.hpp"

#include <gtest/gtest.h>

#include "endpoint_scenario.hpp"
#include "layout_graphs.hpp"
#include "paging_scenario.hpp"

namespace korvo_sim {
namespace {

using korvo_runtime::ExecutableGraph;
using korvo_runtime::HostLayout;
using korvo_runtime::layout_test::binding;
using korvo_runtime::layout_test::graph;
using korvo_runtime::layout_test::region;

// The example graph of the inspector: `weights` starts on tile 0 at the command word.
ExecutableGraph example_graph(std::uint32_t weights_address = 0x50000) {
  // region takes tile, tile address, tensor offset and size, so `weights` is 4096 bytes, the first
  // 2048 on tile 0 and the rest on tile 1. Only the tile 0 slice moves with weights_address; the
  // other may keep 0x50000, as the command word is on tile 0.
  return graph({binding({region(63, 0x53000, 0, 64)}),
                binding({region(0, weights_address, 0, 2048), region(1, 0x50000, 2048, 2048)})},
               {binding({region(2, 0x54000, 0, 64), region(63, 0x54000, 64, 64)})}, true);
}

struct Ran {
  HostLayout layout;
  std::vector<HostTensor> inputs;
  std::vector<HostTensor> outputs;
  LayoutRun run;
};

// The graph must be one that build_host_layout accepts, since its result is dereferenced
// unchecked. A refused run fails the test but still returns, with an empty LayoutRun, so the
// caller's own checks may fail after it.
Ran run_graph(const ExecutableGraph& g, bool split, std::uint64_t seed = 7) {
  Ran ran{.layout = *korvo_runtime::build_host_layout(g),
          .inputs = seeded_tensors(g.host_inputs, seed),
          .outputs = seeded_tensors(g.host_outputs, seed + 1),
          .run = {}};
  auto run = run_host_layout(g, ran.layout, ran.inputs, ran.outputs, {.split = split});
  EXPECT_TRUE(run) << run.error().message;
  if (run) {
    ran.run = std::move(*run);
  }
  return ran;
}

TEST(RunHostLayout, TheScenarioGraphsVerifyWholeAndSplitAndTheirOutputsComeBack) {
  // At 0x50040 the weights begin 64 bytes after the start of the four-byte command word, so this
  // form of the example has no conflict and can verify.
  const ExecutableGraph graphs[] = {*korvo_runtime::tests::endpoint_graph(),
                                    korvo_runtime::tests::paging_graph(), example_graph(0x50040)};
  for (const ExecutableGraph& g : graphs) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(testing::Message() << g.host_inputs.size() << " inputs, split " << split);
      const Ran ran = run_graph(g, split);
      EXPECT_TRUE(ran.run.conflicts.empty());
      // The text after << is evaluated only when the check fails, so the empty mismatch of a good
      // run is not dereferenced.
      EXPECT_FALSE(ran.run.mismatch) << mismatch_text(g, *ran.run.mismatch);
      EXPECT_TRUE(ran.run.verified());
      EXPECT_EQ(ran.run.outputs, ran.outputs);
      // Every program's sends were answered: one packet per chunk and per request.
      EXPECT_GT(ran.run.log.packets.size(), ran.layout.inputs.size());
    }
  }
}

TEST(RunHostLayout, TheExampleGraphReportsItsCommandWordConflict) {
  const ExecutableGraph g = example_graph();
  const Ran ran = run_graph(g, false);
  ASSERT_EQ(ran.run.conflicts.size(), 1u);
  EXPECT_EQ(ran.run.conflicts[0].kind, ConflictKind::CommandWord);
  // Input binding 1, slice 0 is the first region of `weights`, on tile 0. Its second region has
  // the same address on tile 1 and must not be reported.
  EXPECT_EQ(ran.run.conflicts[0].slice, (SliceRef{CallStage::Input, 1, 0}));
  // The command word overwrote the first four bytes of `weights` after they came in.
  ASSERT_TRUE(ran.run.mismatch);
  const Mismatch& wrong = *ran.run.mismatch;
  EXPECT_EQ(wrong.kind, Mismatch::Kind::Input);
  EXPECT_EQ(wrong.slice, (SliceRef{CallStage::Input, 1, 0}));
  EXPECT_EQ(wrong.byte_offset, 0u);
  EXPECT_EQ(wrong.tile, 0u);
  EXPECT_EQ(wrong.tile_address, 0x50000u);
  // The last input transfer is the command read, so the damage is pinned on it and not on the
  // transfer that brought the weights in.
  EXPECT_EQ(wrong.transfer, ran.layout.inputs.size() - 1);
  EXPECT_EQ(wrong.instruction, 6u);  // the command read's request
  // Sixteen bytes are kept from the mismatch on: the first four must be the command word, the
  // other twelve the expected data, so the overwrite ended after four bytes.
  ASSERT_EQ(wrong.found.size(), 16u);
  const std::uint32_t word = DEFAULT_COMMAND_WORD;
  EXPECT_EQ(std::vector(wrong.found.begin(), wrong.found.begin() + 4),
            std::vector(std::as_bytes(std::span(&word, 1)).begin(),
                        std::as_bytes(std::span(&word, 1)).end()));
  EXPECT_TRUE(std::equal(wrong.found.begin() + 4, wrong.found.end(), wrong.expected.begin() + 4));
  EXPECT_FALSE(ran.run.verified());
}

// Split, each data transfer runs its coordinator on the neighbouring tile and its source on its
// own; a command read runs whole.
TEST(RunHostLayout, ASplitRunPutsEachCoordinatorOnTheNeighbouringTile) {
  const ExecutableGraph g = example_graph(0x50040);
  const Ran ran = run_graph(g, true);
  std::size_t coordinators = 0;
  for (std::size_t p = 0; p < ran.run.programs.size(); ++p) {
    const ProgramRun& program = ran.run.programs[p];
    // program.transfer counts within its own stage, so the stage must pick the list before the
    // index means anything.
    const auto& transfers = program.stage == CallStage::Input ? ran.layout.inputs : ran.layout.outputs;
    ASSERT_LT(program.transfer, transfers.size());
    const korvo_runtime::HostTransfer& transfer = transfers[program.transfer];
    SCOPED_TRACE(testing::Message() << "program " << p << " on tile " << program.tile);
    switch (program.role) {
      case korvo_runtime::HostProgramRole::Complete:
        EXPECT_EQ(transfer.direction, korvo_runtime::HostDirection::CommandRead);
        EXPECT_EQ(program.tile, transfer.physical_tile);
        break;
      case korvo_runtime::HostProgramRole::Coordinator:
        ++coordinators;
        // Flipping the lowest bit pairs the tiles: a slice on tile 63 is coordinated from tile 62,
        // one on tile 2 from tile 3.
        EXPECT_EQ(program.tile, transfer.physical_tile ^ 1u);
        // The transfer's source follows it.
        ASSERT_LT(p + 1, ran.run.programs.size());
        EXPECT_EQ(ran.run.programs[p + 1].role, korvo_runtime::HostProgramRole::Source);
        EXPECT_EQ(ran.run.programs[p + 1].transfer, program.transfer);
        break;
      case korvo_runtime::HostProgramRole::Source:
        EXPECT_EQ(program.tile, transfer.physical_tile);
        break;
    }
  }
  // The example has three command reads, which run whole, so each remaining transfer must have
  // given one coordinator. The switch alone would still pass if data transfers were left out of
  // the run; this count would not.
  EXPECT_EQ(coordinators, ran.layout.inputs.size() + ran.layout.outputs.size() - 3);
}

// Every command read forwards the run's own word.
TEST(RunHostLayout, TheCommandReadsDeliverTheRunsOwnWord) {
  const ExecutableGraph g = example_graph(0x50040);
  const auto layout = korvo_runtime::build_host_layout(g);
  ASSERT_TRUE(layout);
  const auto inputs = seeded_tensors(g.host_inputs, 3);
  const auto outputs = seeded_tensors(g.host_outputs, 4);
  // If both seeds gave the same word, the loop below could not tell a run's own word from a fixed
  // one.
  EXPECT_NE(seeded_command_word(1), seeded_command_word(2));
  for (const std::uint64_t seed : {1u, 2u}) {
    const std::uint32_t word = seeded_command_word(seed);
    const auto run = run_host_layout(g, *layout, inputs, outputs, {.command_word = word});
    ASSERT_TRUE(run && run->verified());
    ASSERT_EQ(run->log.command_words.size(), 3u);
    for (const ForwardedCommandWord& sent : run->log.command_words) {
      EXPECT_EQ(sent.value, word);
    }
  }
}

TEST(RunHostLayout, TheCountsAreTheSlicesBytesAndTheHostPackets) {
  const ExecutableGraph g = *korvo_runtime::tests::endpoint_graph();
  const Ran ran = run_graph(g, false);
  EXPECT_EQ(ran.run.input_bytes, 64u);
  EXPECT_EQ(ran.run.output_bytes, 128u);
  // Input: a command read and one request; output: a command read, then two slices of one
  // chunk each with their closing reads.
  EXPECT_EQ(ran.run.log.packets.size(), 1u + 1u + 1u + 2u * 2u);
}

TEST(RunHostLayout, RefusesWhatItCannotRunAndSaysWhy) {
  // One refused run. drop_input_tensors, grow_output and stored_output_tile alter what was built
  // from the graph; kind and message are what the error must carry, where message may be just a
  // part of the full text.
  struct Case {
    const char* name;
    ExecutableGraph graph;
    int drop_input_tensors;   // tensors taken away from the inputs
    std::size_t grow_output;  // bytes added to the first output tensor
    RunError::Kind kind;
    const char* message;
    std::uint16_t stored_output_tile = 0;  // a stored layout's first output transfer moved here
  };
  const ExecutableGraph in_and_out =
      graph({binding({region(3, 0x50000, 0, 64)})}, {binding({region(3, 0x1000, 0, 64)})});
  // Dropping the one input leaves 0 tensors, growing the output by 4 gives 64 + 4 = 68 bytes, and
  // 0xFFFFC + 8 = 0x100004 ends four bytes past the 0x100000 bytes of tile memory.
  const Case cases[] = {
      {"a tensor too few", in_and_out, 1, 0, RunError::Kind::Tensors,
       "0 input tensors for 1 bindings"},
      {"a tensor too long", in_and_out, 0, 4, RunError::Kind::Tensors,
       "output tensor 0 (tensor) has 68 bytes, its binding 64"},
      {"an output past tile memory", graph({}, {binding({region(3, 0xFFFFC, 0, 8)})}), 0, 0,
       RunError::Kind::Placement,
       "host output 0 (tensor) slice 0 lies outside the memory of tile 3"},
      // The zero-byte read that closes a tile-to-host stream names tiles below 2048 only, so
      // only a stored layout can hold such a transfer.
      {"an output on a tile past 2047", graph({}, {binding({region(2047, 0x1000, 0, 64)})}), 0, 0,
       RunError::Kind::Program,
       "output transfer 1 (to-host, tile 3000, tile address 0x1000, host offset 64, 64 bytes), "
       "complete program on tile 3000: host exchange address or length is not encodable",
       3000},
      {"an output on tile 2048", graph({}, {binding({region(2047, 0x1000, 0, 64)})}), 0, 0,
       RunError::Kind::Program, "complete program on tile 2048: host exchange address", 2048},
      {"an output on tile 4095", graph({}, {binding({region(2047, 0x1000, 0, 64)})}), 0, 0,
       RunError::Kind::Program, "complete program on tile 4095: host exchange address", 4095},
      {"a tile that its output fills", graph({}, {binding({region(5, 0, 0, 0x100000)})}), 0, 0,
       RunError::Kind::NoRoom, "no room for a packet area of 32792 bytes on tile 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The builder must accept the graph of every case, so that the refusal comes from
    // run_host_layout.
    auto layout = korvo_runtime::build_host_layout(c.graph);
    ASSERT_TRUE(layout) << layout.error().message();
    if (c.stored_output_tile != 0) {
      // Output transfer 0 is the command read, so index 1 is the first data transfer. Only the
      // layout changes; the graph still names tile 2047.
      layout->outputs[1].physical_tile = c.stored_output_tile;
    }
    auto inputs = seeded_tensors(c.graph.host_inputs, 1);
    inputs.resize(inputs.size() - static_cast<std::size_t>(c.drop_input_tensors));
    auto outputs = seeded_tensors(c.graph.host_outputs, 2);
    // front() needs an output binding, so each case must have one, even the case about inputs.
    outputs.front().resize(outputs.front().size() + c.grow_output);
    const auto run = run_host_layout(c.graph, *layout, inputs, outputs);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, c.kind);
    EXPECT_NE(run.error().message.find(c.message), std::string::npos) << run.error().message;
    if (c.stored_output_tile != 0) {
      // The notes name the closing zero-byte read, which cannot name the tile.
      ASSERT_EQ(run.error().notes.size(), 2u);
      EXPECT_EQ(run.error().notes[1], "the closing header: tile " +
                                          std::to_string(c.stored_output_tile) +
                                          " is beyond the 2047 that the closing zero-byte read "
                                          "header can name");
      // Tile 2047, as laid out, runs.
      EXPECT_TRUE(run_graph(c.graph, false).run.verified());
    }
    // The same refusal staged through the layout, prepared.
    const auto prepared = korvo_runtime::prepare_host_exchange(c.graph, *layout);
    ASSERT_TRUE(prepared) << prepared.error();
    const auto prepared_run = run_host_layout(c.graph, *prepared, inputs, outputs);
    ASSERT_FALSE(prepared_run);
    EXPECT_EQ(prepared_run.error(), run.error());
  }
}

}  // namespace
}  // namespace korvo_sim
