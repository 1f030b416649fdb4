/*
 * Drives host exchange sessions over a device backed by the exchange model, with hooks standing in
 * for the kernels between the input and output stages. Seeded random graphs are run through a
 * session and through run_host_layout, and programs, exchange logs and outputs must agree call for
 * call. Smaller tests use fixed graphs to check what the compute hook and the observer see and how
 * their failures reach the caller. The last ones use the device without a session: attach pages,
 * load programs, then run a stage.
 */
#include "korvo_sim/device/model_device.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/session/host_exchange_session.hpp"
#include "korvo_sim/run/run_layout.hpp"
#include "layout_graphs.hpp"
#include "random_graphs.hpp"

namespace korvo_sim {
namespace {

using korvo_runtime::HostExchangeSession;
using korvo_runtime::layout_test::binding;
using korvo_runtime::layout_test::graph;
using korvo_runtime::layout_test::region;

// Stands in for kernels that compute `outputs`: writes them at the host outputs' region
// slices, where run_host_layout places the outputs it is given.
ComputeHook writes(const korvo_runtime::ExecutableGraph& g, const std::vector<HostTensor>& outputs) {
  // The hook holds references to the graph and the tensors, so both must outlive every call of it.
  return [&g, &outputs](TileMemory& memory) -> std::expected<void, std::string> {
    for (std::size_t b = 0; b < g.host_outputs.size(); ++b) {
      for (const korvo_package::RegionSlice& slice : g.host_outputs[b].slices) {
        // Tensors and output bindings are matched by index, and the slice's file offset counts
        // from the start of its own tensor.
        const auto bytes = std::span(outputs[b]).subspan(slice.file_offset, slice.size);
        if (!memory.write(slice.tile, slice.tile_address, bytes)) {
          return std::unexpected("output slice outside tile memory");
        }
      }
    }
    return {};
  };
}

// The views own nothing: the tensors must stay alive and unresized while a call uses them.
std::vector<std::span<const std::byte>> in_views(const std::vector<HostTensor>& tensors) {
  return {tensors.begin(), tensors.end()};
}
std::vector<std::span<std::byte>> out_views(std::vector<HostTensor>& tensors) {
  return {tensors.begin(), tensors.end()};
}

// Reduces the session's programs to the fields a layout run records, so the two lists can be
// compared directly, order included.
std::vector<ProgramRun> program_runs(std::span<const korvo_runtime::SessionProgram> programs) {
  std::vector<ProgramRun> runs;
  for (const auto& program : programs) {
    runs.push_back({.stage = program.stage,
                    .transfer = program.transfer,
                    .role = program.part.role,
                    .tile = program.part.tile,
                    .packet_address = program.packet_address});
  }
  return runs;
}

constexpr std::size_t SHARDS = 4;
// Counts graphs that yield a layout, not graphs drawn, so every shard tests the same number: 600
// over the four shards.
constexpr std::size_t GRAPHS_PER_SHARD = 150;
// One more than the largest number of buffers tried, so at least one area has to be used again.
constexpr std::uint64_t CALLS = 3;

class SessionOnTheModel : public testing::TestWithParam<std::size_t> {};

// Call after call, with one area and with two, whole and split: each call gives the outputs,
// the programs and the exchange of run_host_layout for the same tensors.
TEST_P(SessionOnTheModel, SeededGraphsGiveWhatRunHostLayoutGivesCallForCall) {
  // Each shard adds its index to the seed and so draws its own sequence, the same on every run.
  test_support::GraphDraw draw(20270102 + GetParam());
  std::size_t accepted = 0;
  for (std::size_t drawn = 1; accepted < GRAPHS_PER_SHARD; ++drawn) {
    // Bounds the loop at 1499 draws, so a builder that refused nearly everything would fail the
    // test instead of hanging it.
    ASSERT_LT(drawn, 10 * GRAPHS_PER_SHARD);
    const auto g = draw.draw().graph;
    const auto layout = korvo_runtime::build_host_layout(g);
    if (!layout) {
      continue;
    }
    ++accepted;
    SCOPED_TRACE(testing::Message() << "graph " << drawn);
    std::vector<std::vector<HostTensor>> inputs;
    std::vector<std::vector<HostTensor>> computed;
    for (std::uint64_t call = 0; call < CALLS; ++call) {
      // Multiplying by the number of calls keeps the seeds apart: graph 1 uses 3 to 5, graph 2
      // uses 6 to 8. The outputs take the complement, so they do not share a seed with the inputs.
      inputs.push_back(seeded_tensors(g.host_inputs, drawn * CALLS + call));
      computed.push_back(seeded_tensors(g.host_outputs, ~(drawn * CALLS + call)));
    }
    for (const bool split : {false, true}) {
      std::vector<LayoutRun> expected;
      for (std::uint64_t call = 0; call < CALLS; ++call) {
        // The session writes its call's command as the command word.
        const auto& calls = layout->protocol.calls;
        auto run = run_host_layout(
            g, *layout, inputs[call], computed[call],
            {.split = split,
             .command_word = calls.empty() ? DEFAULT_COMMAND_WORD : calls.front().command});
        ASSERT_TRUE(run) << run.error().message;
        expected.push_back(std::move(*run));
      }
      for (const std::uint32_t buffers : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "split " << split << ", buffers " << buffers);
        // Counts the hook's runs, and so picks the tensors of the call being computed. It relies
        // on the hook running once per call, in the order of submission, and starts again with
        // each session.
        std::uint64_t computing = 0;
        ModelDevice device([&](TileMemory& memory) {
          return writes(g, computed[computing++])(memory);
        });
        auto session = HostExchangeSession::create(g, device, {.buffers = buffers, .split = split});
        ASSERT_TRUE(session) << session.error().message;
        // The programs are fixed when the session is created, before any call, so comparing them
        // with those of the first expected run is enough.
        ASSERT_EQ(program_runs(session->programs()), expected.front().programs);
        std::vector<std::vector<HostTensor>> outputs(CALLS, zero_tensors(g.host_outputs));
        for (std::uint64_t call = 0; call < CALLS; ++call) {
          auto out = out_views(outputs[call]);
          if (buffers == 1) {
            ASSERT_TRUE(session->run(in_views(inputs[call]), out));
            // The log must match a single run's, so it covers the latest call only and has to be
            // compared before the next one starts.
            ASSERT_EQ(device.model().log(), expected[call].log) << "call " << call;
            continue;
          }
          // With two buffers a call is submitted before the one ahead of it is waited for. Call 0
          // is not waited for at once, and each later submission is followed by one wait, so one
          // call stays outstanding until the wait after the loop.
          ASSERT_TRUE(session->submit(in_views(inputs[call]), out));
          if (call > 0) {
            ASSERT_TRUE(session->wait());
          }
        }
        if (buffers == 2) {
          ASSERT_TRUE(session->wait());
          // Calls overlapped, so only the log of the last one can be compared here.
          ASSERT_EQ(device.model().log(), expected.back().log);
        }
        // Outputs are compared after every call has been waited for, since with two buffers they
        // need not be complete earlier.
        for (std::uint64_t call = 0; call < CALLS; ++call) {
          ASSERT_EQ(outputs[call], expected[call].outputs) << "call " << call;
        }
      }
    }
  }
}

// The end of the range is exclusive: shards 0 to 3.
INSTANTIATE_TEST_SUITE_P(Shards, SessionOnTheModel, testing::Range(std::size_t{0}, SHARDS));

// Two 256-byte tensors on tiles 1 and 5; the output on tiles 2 and 6.
korvo_runtime::ExecutableGraph plus_one_graph() {
  // Each binding is a single 512-byte tensor cut in two, with slices at tensor offsets 0 and 256.
  // The s-th output slice has the same offset and size as the s-th input slice.
  return graph({binding({region(1, 0x50000, 0, 256), region(5, 0x50100, 256, 256)})},
               {binding({region(2, 0x60000, 0, 256), region(6, 0x60100, 256, 256)})});
}

TEST(ModelDevice, AComputeHookStandsInForTheKernels) {
  const auto g = plus_one_graph();
  // Each output slice becomes its input slice plus one.
  ModelDevice device([&g](TileMemory& memory) -> std::expected<void, std::string> {
    for (std::size_t s = 0; s < 2; ++s) {
      const auto& in = g.host_inputs[0].slices[s];
      const auto& out = g.host_outputs[0].slices[s];
      std::vector<std::byte> bytes(in.size);
      if (!memory.read(in.tile, in.tile_address, bytes)) {
        return std::unexpected("input slice outside tile memory");
      }
      for (std::byte& byte : bytes) {
        // The sum is made as an unsigned integer because std::byte has no addition, and it wraps:
        // 0xFF becomes 0x00.
        byte = static_cast<std::byte>(std::to_integer<unsigned>(byte) + 1);
      }
      if (!memory.write(out.tile, out.tile_address, bytes)) {
        return std::unexpected("output slice outside tile memory");
      }
    }
    return {};
  });
  auto session = HostExchangeSession::create(g, device);
  ASSERT_TRUE(session) << session.error().message;
  // The second call has other inputs, so results left over from the first would not pass.
  for (std::uint64_t seed = 1; seed <= 2; ++seed) {
    const auto inputs = seeded_tensors(g.host_inputs, seed);
    auto outputs = zero_tensors(g.host_outputs);
    auto out = out_views(outputs);
    ASSERT_TRUE(session->run(in_views(inputs), out));
    // The whole tensor can be compared at once because input and output slices cover the same
    // tensor offsets.
    HostTensor plus_one = inputs[0];
    for (std::byte& byte : plus_one) {
      byte = static_cast<std::byte>(std::to_integer<unsigned>(byte) + 1);
    }
    EXPECT_EQ(outputs[0], plus_one);
  }
}

TEST(ModelDevice, WithoutAHookOutputsComeBackAsTheTileMemoryHoldsThem) {
  // The output reads the tiles the input was written to, and one tile nothing wrote.
  const auto g = graph({binding({region(1, 0x50000, 0, 256)})},
                       {binding({region(1, 0x50000, 0, 256), region(9, 0x50000, 256, 64)})});
  ModelDevice device;
  auto session = HostExchangeSession::create(g, device);
  ASSERT_TRUE(session) << session.error().message;
  const auto inputs = seeded_tensors(g.host_inputs, 7);
  // The outputs start with seeded bytes rather than zeros, so a part that was never written back
  // would show.
  auto outputs = seeded_tensors(g.host_outputs, 8);
  auto out = out_views(outputs);
  ASSERT_TRUE(session->run(in_views(inputs), out));
  HostTensor expected = inputs[0];
  // Growing from 256 to 320 bytes appends 64 zeros, which is what tile 9 must return, as nothing
  // wrote to it.
  expected.resize(320);
  EXPECT_EQ(outputs[0], expected);
}

TEST(ModelDevice, AFailingHookOrProgramFailsTheCallAndLeavesTheOutputs) {
  const auto g = plus_one_graph();
  ModelDevice failing([](TileMemory&) -> std::expected<void, std::string> {
    return std::unexpected("kernel 3 found no weights");
  });
  auto session = HostExchangeSession::create(g, failing);
  ASSERT_TRUE(session);
  const auto inputs = seeded_tensors(g.host_inputs, 1);
  auto outputs = seeded_tensors(g.host_outputs, 2);
  const auto before = outputs;
  auto out = out_views(outputs);
  const auto ran = session->run(in_views(inputs), out);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, korvo_runtime::HostSessionError::Kind::Device);
  // The hook's own text is kept, with the stage that failed put in front.
  EXPECT_EQ(ran.error().message, "compute: kernel 3 found no weights");
  EXPECT_EQ(outputs, before);

}

TEST(ModelDevice, AnObserverSeesEachProgramRunAndCanStopTheStage) {
  const auto g = plus_one_graph();
  struct Seen {
    korvo_runtime::DeviceStage stage;
    std::size_t position;
    ProgramPoint point;
    std::size_t packets;  // the packets the model had exchanged in the call by then
  };
  std::vector<Seen> seen;
  // While empty, the observer only records. Setting it later makes the same observer stop the next
  // call.
  std::optional<Seen> stop_at;
  // The observer needs the device's log but is passed to the device's constructor, so it goes
  // through this pointer, which must be set before a program runs.
  ModelDevice* watched = nullptr;
  ModelDevice device({}, [&](korvo_runtime::DeviceStage stage, std::size_t position,
                             ProgramPoint point) -> std::expected<void, std::string> {
    const Seen now{stage, position, point, watched->model().log().packets.size()};
    seen.push_back(now);
    // The packet count is left out of the match, so the 0 given in the stop point below has no
    // effect.
    if (stop_at && stop_at->stage == stage && stop_at->position == position &&
        stop_at->point == point) {
      return std::unexpected("stopped here");
    }
    return {};
  });
  watched = &device;
  auto session = HostExchangeSession::create(g, device);
  ASSERT_TRUE(session) << session.error().message;
  const auto inputs = seeded_tensors(g.host_inputs, 1);
  auto outputs = zero_tensors(g.host_outputs);
  auto out = out_views(outputs);
  ASSERT_TRUE(session->run(in_views(inputs), out));
  // Before and after each program of each stage, in order, the packets growing only while a
  // program runs.
  std::size_t count[2] = {};
  for (const auto& program : session->programs()) {
    // Uses the stage as an index, so Input and Output must have the values 0 and 1.
    ++count[static_cast<std::size_t>(program.stage)];
  }
  ASSERT_EQ(seen.size(), 2 * session->programs().size());
  std::size_t at = 0;
  for (const auto stage : {korvo_runtime::DeviceStage::Input, korvo_runtime::DeviceStage::Output}) {
    // Positions start again at 0 in each stage, while the index into the records runs on by two
    // per program.
    for (std::size_t k = 0; k < count[static_cast<std::size_t>(stage)]; ++k, at += 2) {
      EXPECT_EQ(seen[at].stage, stage);
      EXPECT_EQ(seen[at].position, k);
      EXPECT_EQ(seen[at].point, ProgramPoint::Before);
      EXPECT_EQ(seen[at + 1].position, k);
      EXPECT_EQ(seen[at + 1].point, ProgramPoint::After);
      // Strictly less: every program of this graph exchanges at least one packet.
      EXPECT_LT(seen[at].packets, seen[at + 1].packets);
      if (at > 0) {
        // Nothing is exchanged between one program's end and the next one's start. This also holds
        // from the input stage to the output stage, so the count runs through the whole call.
        EXPECT_EQ(seen[at].packets, seen[at - 1].packets);
      }
    }
  }

  // Stopped before the output stage's second program: that program never runs, the call fails
  // naming it, and the outputs stay as they were.
  stop_at = Seen{korvo_runtime::DeviceStage::Output, 1, ProgramPoint::Before, 0};
  seen.clear();
  const auto before = outputs;
  const auto ran = session->run(in_views(inputs), out);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, korvo_runtime::HostSessionError::Kind::Device);
  EXPECT_EQ(ran.error().stage, korvo_runtime::DeviceStage::Output);
  ASSERT_TRUE(ran.error().device);
  // The index is the program's position within its stage, the same number the observer was given.
  EXPECT_EQ(ran.error().device->program, 1u);
  EXPECT_NE(ran.error().message.find("stopped here"), std::string::npos) << ran.error().message;
  EXPECT_EQ(seen.back().point, ProgramPoint::Before);
  // The last record was made before the stopped program, and the log has not grown since, so that
  // program exchanged nothing.
  EXPECT_EQ(seen.back().packets, device.model().log().packets.size());
  EXPECT_EQ(outputs, before);
}

TEST(ModelDevice, ReportsTheModelsErrorWithTheProgramThatFailed) {
  ModelDevice device;
  std::vector<std::byte> memory(2 * 4096);
  // Page 1 is listed first but lies in the upper half of the memory, so the listing order differs
  // from the memory order.
  const korvo_runtime::AttachedHostPage pages[] = {{1, std::span(memory).subspan(4096)},
                                                   {0, std::span(memory).subspan(0, 4096)}};
  ASSERT_TRUE(device.attach(0, pages));
  const auto good = device.load(3, {.instructions = {0x43A00000}}, 0);
  // Loading accepts the program; its second word is refused only when the stage runs.
  const auto bad = device.load(3, {.instructions = {0x43A00000, 0xFFFFFFFF}}, 0);
  ASSERT_TRUE(good && bad);
  const korvo_runtime::DeviceProgram stage[] = {*good, *bad};
  // The good program goes first, so the failing one has index 1 in the stage. The instruction
  // index checked below is also 1, but counts within that program.
  const auto ran = device.run_stage(0, korvo_runtime::DeviceStage::Input, stage);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().program, 1u);
  ASSERT_TRUE(device.model_error());
  EXPECT_EQ(device.model_error()->instruction, 1u);
  EXPECT_EQ(ran.error().message, device.model_error()->message());
}

TEST(ModelDevice, RefusesPagesThatDoNotLieEndToEnd) {
  ModelDevice device;
  std::vector<std::byte> memory(3 * 4096);
  const std::span<std::byte> bytes(memory);
  // The pages may be listed in any order, as long as each lies at its number times 4096: page 2 at
  // 8192, page 0 at 0, page 1 at 4096.
  const korvo_runtime::AttachedHostPage in_order[] = {
      {2, bytes.subspan(8192, 4096)}, {0, bytes.subspan(0, 4096)}, {1, bytes.subspan(4096, 4096)}};
  EXPECT_TRUE(device.attach(0, in_order));
  // The same three numbers over the same memory, but page 1 lies below page 0.
  const korvo_runtime::AttachedHostPage swapped[] = {
      {2, bytes.subspan(8192, 4096)}, {1, bytes.subspan(0, 4096)}, {0, bytes.subspan(4096, 4096)}};
  EXPECT_FALSE(device.attach(1, swapped));
  const std::vector<korvo_runtime::DeviceProgram> none;
  // The refused attach leaves area 1 unattached. With no programs in the stage, the error can only
  // come from the area.
  EXPECT_EQ(device.run_stage(1, korvo_runtime::DeviceStage::Input, none).error().message,
            "host exchange area 1 is not attached");
}

}  // namespace
}  // namespace korvo_sim
