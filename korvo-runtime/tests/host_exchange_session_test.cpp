/*
 * Runs HostExchangeSession against fake devices that work on the attached host memory itself. In
 * an input stage a fake copies out the bytes the session staged, and in an output stage it writes
 * a running call number where the tiles' output would land, so wrong staging, collecting or call
 * order shows up as wrong bytes. RecordingDevice also logs its attaches, loads and stage runs as
 * Events, which tests compare with expected lists. Other tests make a device call or a packet
 * address fail and check the error, the caller's outputs and, for failed calls, that the session
 * still runs.
 */
#include "korvo_runtime/session/host_exchange_session.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using layout_test::binding;
using layout_test::graph;
using layout_test::region;

// What a session asked of the device, in order.
struct Event {
  enum class What : std::uint8_t { Attach, Load, Run };
  What what = What::Attach;
  std::uint32_t area = 0;
  std::vector<std::uint32_t> pages{};  // Attach: the page indices in the order given
  std::uint32_t tile = 0;              // Load
  std::uint32_t packet_address = 0;    // Load
  DeviceStage stage = DeviceStage::Input;  // Run
  std::vector<DeviceProgram> programs{};   // Run

  // Compares all fields whatever the kind, which works because the builders below leave the fields
  // a kind does not use at their defaults.
  friend bool operator==(const Event&, const Event&) = default;
};

Event attach(std::uint32_t area, std::vector<std::uint32_t> pages) {
  return {.what = Event::What::Attach, .area = area, .pages = std::move(pages)};
}
Event load(std::uint32_t tile, std::uint32_t packet_address) {
  return {.what = Event::What::Load, .tile = tile, .packet_address = packet_address};
}
Event run(std::uint32_t area, DeviceStage stage, std::vector<DeviceProgram> programs) {
  return {.what = Event::What::Run, .area = area, .stage = stage, .programs = std::move(programs)};
}

// One 64-byte input on tile 63 and a 128-byte output from tiles 2 and 63: one data page, the
// command page 1, the output slices at host offsets 64 and 128.
ExecutableGraph small_graph() {
  // The output's first 64 bytes come from tile 2 and its last 64 from tile 63, which makes two
  // output transfers beside the command read.
  return graph({binding({region(63, 0x53000, 0, 64)})},
               {binding({region(2, 0x54000, 0, 64), region(63, 0x54000, 64, 64)})});
}

// Records every call; in each input stage it notes the command word and the bytes the input
// stage would send, and in each output stage it writes the call's number into every byte of the
// output slices, as tiles would. It fails where it is told to.
class RecordingDevice final : public HostExchangeDevice {
 public:
  std::vector<Event> events;
  std::vector<std::uint32_t> command_words;        // per input stage
  std::vector<std::vector<std::byte>> staged;       // per input stage: host offsets 64..127
  // The stage to fail and the index, within that stage's program list, of the program to blame. It
  // stays in force until reset.
  std::optional<std::pair<DeviceStage, std::size_t>> fail_at;
  bool refuse_attach = false;
  bool run_out_of_memory = false;

  std::expected<void, DeviceError> attach(std::uint32_t area,
                                          std::span<const AttachedHostPage> pages) override {
    // Returns before anything is recorded, so a refused attach leaves neither an event nor pages.
    if (refuse_attach) {
      return std::unexpected(DeviceError{.message = "no room for the pages"});
    }
    // Qualified because the plain name would find this member function instead of the builder at
    // namespace scope; load and run below do the same.
    Event event = ::korvo_runtime::attach(area, {});
    for (const AttachedHostPage& page : pages) {
      event.pages.push_back(page.index);
      // Keeps the span, not the bytes: later stages read and write the session's own memory, which
      // must stay in place as long as stages run.
      pages_[{area, page.index}] = page.bytes;
    }
    events.push_back(std::move(event));
    return {};
  }

  std::expected<DeviceProgram, DeviceError> load(std::uint32_t tile,
                                                 const korvo_exchange::TileToHostProgram& program,
                                                 std::uint32_t packet_address) override {
    EXPECT_FALSE(program.instructions.empty());
    events.push_back(::korvo_runtime::load(tile, packet_address));
    // Handles count up from 0 in load order across all sessions on this device. For the first
    // session on small_graph, 0 and 1 are therefore the input programs and 2 to 4 the output
    // programs.
    return loaded_++;
  }

  std::expected<void, DeviceError> run_stage(std::uint32_t area, DeviceStage stage,
                                             std::span<const DeviceProgram> programs) override {
    // Recorded before the failures below, so a stage that fails or throws still appears in the
    // events.
    events.push_back(::korvo_runtime::run(area, stage, {programs.begin(), programs.end()}));
    if (run_out_of_memory) {
      throw std::bad_alloc();
    }
    if (fail_at && fail_at->first == stage) {
      return std::unexpected(DeviceError{.message = "tile stopped", .program = fail_at->second});
    }
    // In small_graph page 0 is the only data page and page 1 the command page; at() throws if the
    // area was never attached.
    const std::span<std::byte> data = pages_.at({area, 0});
    if (stage == DeviceStage::Input) {
      std::uint32_t word = 0;
      // Reads the word in the host's byte order, which gives the written value on a little-endian
      // host, since the area stores the least significant byte first.
      std::memcpy(&word, pages_.at({area, 1}).data(), sizeof word);
      command_words.push_back(word);
      // Copied out because a later call reuses the same area.
      staged.emplace_back(data.begin() + 64, data.begin() + 128);
    } else {
      // The number is raised first, so the first output stage writes 1 and untouched zeros cannot
      // pass for output. The 128 bytes cover both output slices; stages that fail return earlier
      // and do not count.
      std::memset(data.data() + 64, static_cast<int>(++calls_), 128);
    }
    return {};
  }

 private:
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::span<std::byte>> pages_;
  DeviceProgram loaded_ = 0;
  unsigned calls_ = 0;
};

std::vector<std::byte> filled(std::size_t bytes, unsigned value) {
  return std::vector<std::byte>(bytes, static_cast<std::byte>(value));
}

TEST(HostExchangeSession, PreparesOnceThenRunsEachCallInTheDocumentedOrder) {
  RecordingDevice device;
  auto session = HostExchangeSession::create(small_graph(), device);
  ASSERT_TRUE(session) << session.error().message;
  // The command page first; the command reads' packet areas lie below the command word, the
  // others at the bottom of their tile's memory.
  const std::vector<Event> prepared = {attach(0, {1, 0}), load(0, 0), load(63, 0),
                                       load(0, 0),        load(2, 0), load(63, 0)};
  EXPECT_EQ(device.events, prepared);
  // The five loads above: the command read and tile 63 for the input stage, then the command read,
  // tile 2 and tile 63 for the output stage.
  ASSERT_EQ(session->programs().size(), 5u);
  // The fourth load, hence handle 3. It is transfer 1 of its stage because the command read is
  // transfer 0.
  EXPECT_EQ(session->programs()[3],
            (SessionProgram{.stage = DeviceStage::Output,
                            .transfer = 1,
                            .part = {HostProgramRole::Complete, 2},
                            .packet_address = 0,
                            .device_program = 3}));

  for (unsigned call = 1; call <= 2; ++call) {
    const auto input = filled(64, 10 + call);
    // Filled with a value the device does not write here, so an output that was never collected is
    // noticed.
    auto output = filled(128, 0xEE);
    const std::span<const std::byte> inputs[] = {input};
    const std::span<std::byte> outputs[] = {output};
    ASSERT_TRUE(session->run(inputs, outputs));
    // Staged and with the command word before the input stage; collected after the output one.
    EXPECT_EQ(device.staged.back(), input);
    EXPECT_EQ(device.command_words.back(), 0u);
    EXPECT_EQ(output, filled(128, call));
  }
  // Calls add nothing but their two stages: no page is attached and no program loaded again.
  std::vector<Event> expected = prepared;
  for (int call = 0; call < 2; ++call) {
    expected.push_back(run(0, DeviceStage::Input, {0, 1}));
    expected.push_back(run(0, DeviceStage::Output, {2, 3, 4}));
  }
  EXPECT_EQ(device.events, expected);
}

TEST(HostExchangeSession, TwoBuffersAlternateTheirAreasAndGiveEachCallItsOutputs) {
  RecordingDevice device;
  auto session = HostExchangeSession::create(small_graph(), device, {.buffers = 2});
  ASSERT_TRUE(session) << session.error().message;
  constexpr unsigned CALLS = 5;
  std::vector<std::vector<std::byte>> inputs;
  std::vector<std::vector<std::byte>> outputs(CALLS, filled(128, 0xEE));
  // All tensors exist before the first submit, since a submitted call refers to the caller's
  // memory until it has been waited for.
  for (unsigned call = 0; call < CALLS; ++call) {
    inputs.push_back(filled(64, 20 + call));
  }
  // Both span arrays die when the lambda returns, so a session may keep the spans in them but not
  // the arrays.
  const auto submit = [&](unsigned call) {
    const std::span<const std::byte> in[] = {inputs[call]};
    const std::span<std::byte> out[] = {outputs[call]};
    return session->submit(in, out);
  };
  // Submitting one call ahead means that each turn of the loop has two calls outstanding between
  // its submit and its wait. The last wait, after the loop, ends call 4.
  ASSERT_TRUE(submit(0));
  for (unsigned call = 1; call < CALLS; ++call) {
    ASSERT_TRUE(submit(call));
    ASSERT_TRUE(session->wait());
  }
  ASSERT_TRUE(session->wait());
  for (unsigned call = 0; call < CALLS; ++call) {
    EXPECT_EQ(outputs[call], filled(128, call + 1)) << "call " << call;
    EXPECT_EQ(device.staged[call], inputs[call]) << "call " << call;
  }
  // Two attaches, five loads and two stages for each of five calls: 17 events. The programs are
  // loaded once and serve both areas.
  ASSERT_EQ(device.events.size(), 2 + 5 + 2 * CALLS);
  EXPECT_EQ(device.events[0], attach(0, {1, 0}));
  EXPECT_EQ(device.events[1], attach(1, {1, 0}));
  for (unsigned call = 0; call < CALLS; ++call) {
    // Stages start at event 7, after the attaches and loads. Call 3, for example, has events 13
    // and 14 and runs on area 1.
    EXPECT_EQ(device.events[7 + 2 * call], run(call % 2, DeviceStage::Input, {0, 1}));
    EXPECT_EQ(device.events[8 + 2 * call], run(call % 2, DeviceStage::Output, {2, 3, 4}));
  }
}

TEST(HostExchangeSession, StagesAndCollectsOnThePreparedExchangesThreads) {
  // 256 KiB in from 16 tiles' windows and out of one tile: more than one part a thread.
  constexpr std::size_t BYTES = 0x40000;
  std::vector<korvo_package::RegionSlice> windows;
  // Sixteen windows of 16 KiB laid end to end in the tensor: tile 3 holds the bytes from 0x8000 up
  // to 0xC000.
  for (std::uint32_t tile = 1; tile <= 16; ++tile) {
    windows.push_back(region(tile, 0x50000, (tile - 1) * 0x4000, 0x4000));
  }
  const ExecutableGraph g = graph({binding(windows)}, {binding({region(20, 0x60000, 0, BYTES)})});
  auto prepared = prepare_host_exchange(g, HostLayoutOptions{.threads = 3});
  ASSERT_TRUE(prepared);
  // With 256 KiB to move and parts of at least 64 KiB, move_copies takes min(3, 4) = 3 parts when
  // the team is free. They start at bytes 0, 87381 and 174762, so the cuts fall inside tiles'
  // windows and not between them.
  ASSERT_EQ(prepared->threads(), 3u);
  // Writes the call's number into the output slice's area bytes, as its tile would.
  class Device final : public HostExchangeDevice {
   public:
    std::expected<void, DeviceError> attach(std::uint32_t area,
                                            std::span<const AttachedHostPage> pages) override {
      std::byte* base = nullptr;
      for (const AttachedHostPage& page : pages) {
        // The command page is attached first, so page 0 has to be found by its index and not by
        // its position.
        base = page.index == 0 ? page.bytes.data() : base;
      }
      areas_.resize(area + 1);
      // One span over the whole area, which relies on the pages lying end to end in index order;
      // the tensor then runs across page borders from host offset 64.
      areas_[area] = std::span(base, pages.size() * 4096);
      return {};
    }
    std::expected<DeviceProgram, DeviceError> load(std::uint32_t,
                                                   const korvo_exchange::TileToHostProgram&,
                                                   std::uint32_t) override {
      // One handle does for all programs, because run_stage here goes by the stage alone.
      return 0;
    }
    std::expected<void, DeviceError> run_stage(std::uint32_t area, DeviceStage stage,
                                               std::span<const DeviceProgram>) override {
      if (stage == DeviceStage::Input) {
        inputs.emplace_back(areas_[area].begin() + 64, areas_[area].begin() + 64 + BYTES);
      } else {
        std::memset(areas_[area].data() + 64, static_cast<int>(++calls_), BYTES);
      }
      return {};
    }
    std::vector<std::vector<std::byte>> inputs;

   private:
    std::vector<std::span<std::byte>> areas_;
    unsigned calls_ = 0;
  } device;
  // The prepared exchange is moved in, so the session owns it and its threads. The device is
  // declared earlier and therefore outlives the session that calls it.
  auto session = HostExchangeSession::create(g, std::move(*prepared), device, {.buffers = 2});
  ASSERT_TRUE(session) << session.error().message;
  constexpr unsigned CALLS = 4;
  std::vector<std::vector<std::byte>> inputs;
  std::vector<std::vector<std::byte>> outputs(CALLS, filled(BYTES, 0xEE));
  // The outer vector grows while a call is outstanding. That leaves earlier spans valid, since
  // moving the inner vectors keeps their heap memory in place.
  for (unsigned call = 0; call < CALLS; ++call) {
    // Bytes that differ along the tensor, so that a part copied to the wrong place shows.
    inputs.emplace_back(BYTES);
    for (std::size_t at = 0; at < BYTES; ++at) {
      // Adding the block number keeps neighbouring 256-byte blocks apart, where 7 * at alone would
      // repeat: byte 0 of call 0 is 0, and byte 256 is 1 + 1792, which is 1 modulo 256.
      inputs.back()[at] = static_cast<std::byte>((at >> 8) + 7 * at + call);
    }
    const std::span<const std::byte> in[] = {inputs[call]};
    const std::span<std::byte> out[] = {outputs[call]};
    ASSERT_TRUE(session->submit(in, out));
    // The first turn does not wait, which leaves one call outstanding and keeps both areas in use
    // from then on.
    if (call > 0) {
      ASSERT_TRUE(session->wait());
    }
  }
  ASSERT_TRUE(session->wait());
  for (unsigned call = 0; call < CALLS; ++call) {
    EXPECT_EQ(device.inputs[call], inputs[call]) << "call " << call;
    EXPECT_EQ(outputs[call], filled(BYTES, call + 1)) << "call " << call;
  }
}

TEST(HostExchangeSession, RunsOnAPreparedExchangeTheCallerKeepsWithTheCommandWordItIsGiven) {
  const ExecutableGraph g = small_graph();
  const auto prepared = prepare_host_exchange(g);
  ASSERT_TRUE(prepared) << prepared.error();
  RecordingDevice device;
  for (const std::optional<std::uint32_t> word : {std::optional<std::uint32_t>(0x5EED0C0D),
                                                  std::optional<std::uint32_t>()}) {
    SCOPED_TRACE(testing::Message() << "command word " << word.value_or(0));
    // Passed as an lvalue, the prepared exchange stays the caller's and the session only refers to
    // it, so it must outlive each session made here.
    auto session = HostExchangeSession::create(g, *prepared, device, {.command_word = word});
    ASSERT_TRUE(session) << session.error().message;
    // Used where it is, not copied.
    EXPECT_EQ(&session->prepared(), &*prepared);
    const auto input = filled(64, 3);
    auto output = filled(128, 0xEE);
    const std::span<const std::byte> inputs[] = {input};
    const std::span<std::byte> outputs[] = {output};
    ASSERT_TRUE(session->run(inputs, outputs));
    // Without one, the call's command.
    EXPECT_EQ(device.command_words.back(),
              word.value_or(prepared->layout().protocol.calls.front().command));
    EXPECT_EQ(device.staged.back(), input);
  }
}

TEST(HostExchangeSession, PacketAddressesTheCallerGivesReachTheDevice) {
  RecordingDevice device;
  std::vector<std::uint64_t> asked;
  const HostPacketAddresses addresses = [&](const HostPacketRequest& request) {
    asked.push_back(request.bytes);
    // An address made from the tile alone lets the expected loads be worked out: tile 62 gives
    // 0x1000 * 63 = 0x3f000.
    return std::optional<std::uint32_t>(0x1000 * (request.part.tile + 1));
  };
  auto session = HostExchangeSession::create(small_graph(), device,
                                             {.split = true, .packet_addresses = addresses});
  ASSERT_TRUE(session) << session.error().message;
  // Split: each transfer but a command read runs a coordinator on the neighbour, then a source.
  const std::vector<Event> expected = {attach(0, {1, 0}), load(0, 0x1000),  load(62, 0x3f000),
                                       load(63, 0x40000), load(0, 0x1000),  load(3, 0x4000),
                                       load(2, 0x3000),   load(62, 0x3f000), load(63, 0x40000)};
  // Input stage: the command read, then 62 before 63. Output stage: the command read, then 3
  // before 2 and 62 before 63.
  EXPECT_EQ(device.events, expected);
  // A command read and the halves of a 64-byte transfer each way: the sizes are asked once.
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{24, 8, 8, 24, 24, 16, 24, 16}));
}

// Each refused call leaves the caller's outputs as they were, with one area and with two.
TEST(HostExchangeSession, EveryRefusedCallLeavesTheOutputsAsTheyWere) {
  struct Case {
    const char* name;
    std::size_t input_count;
    std::size_t input_bytes;
    std::size_t output_count;
    std::size_t output_bytes;
    std::optional<std::pair<DeviceStage, std::size_t>> fail_at;
    HostSessionError::Kind kind;
    const char* message;
    std::vector<std::string> notes;
  };
  // The program index in fail_at counts within its stage: 1 in the input stage and 2 in the output
  // stage both name the program on tile 63. Without split each transfer has one program, so the
  // transfer number in the message is the same as the index.
  const Case cases[] = {
      {"no input", 0, 64, 1, 128, {}, HostSessionError::Kind::Tensors,
       "host tensor count differs from the binding count", {"0 host input tensors for 1 bindings"}},
      {"short input", 1, 60, 1, 128, {}, HostSessionError::Kind::Tensors,
       "host tensor size differs from its binding's size",
       {"host input 0 \"tensor\" has 60 bytes, its binding 64"}},
      {"two outputs", 1, 64, 2, 128, {}, HostSessionError::Kind::Tensors,
       "host tensor count differs from the binding count", {"2 host output tensors for 1 bindings"}},
      {"long output", 1, 64, 1, 132, {}, HostSessionError::Kind::Tensors,
       "host tensor size differs from its binding's size",
       {"host output 0 \"tensor\" has 132 bytes, its binding 128"}},
      {"input stage fails", 1, 64, 1, 128, std::pair{DeviceStage::Input, std::size_t{1}},
       HostSessionError::Kind::Device, "input transfer 1, program on tile 63: tile stopped", {}},
      {"output stage fails", 1, 64, 1, 128, std::pair{DeviceStage::Output, std::size_t{2}},
       HostSessionError::Kind::Device, "output transfer 2, program on tile 63: tile stopped", {}},
  };
  for (const std::uint32_t buffers : {1u, 2u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", buffers " + std::to_string(buffers));
      RecordingDevice device;
      device.fail_at = c.fail_at;
      auto session = HostExchangeSession::create(small_graph(), device, {.buffers = buffers});
      ASSERT_TRUE(session);
      // Built from counts and sizes so that the same code makes the calls with no tensor, one
      // tensor or two.
      const std::vector<std::vector<std::byte>> input_data(c.input_count, filled(c.input_bytes, 1));
      std::vector<std::vector<std::byte>> output_data(c.output_count, filled(c.output_bytes, 0xEE));
      const std::vector<std::span<const std::byte>> inputs(input_data.begin(), input_data.end());
      const std::vector<std::span<std::byte>> outputs(output_data.begin(), output_data.end());
      auto ran = session->submit(inputs, outputs);
      // An error may come from submit or only from wait, and there is something to wait for only
      // if submit accepted the call.
      if (ran) {
        ran = session->wait();
      }
      // With one area the same call is made through run as well, and it is run's result that is
      // checked below; the outputs must have survived both attempts.
      if (buffers == 1) {
        ran = session->run(inputs, outputs);
      }
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error().kind, c.kind);
      EXPECT_EQ(ran.error().message, c.message);
      EXPECT_EQ(ran.error().notes, c.notes);
      for (const auto& output : output_data) {
        EXPECT_EQ(output, filled(c.output_bytes, 0xEE));
      }
      // A refused call takes no area: the next call runs.
      device.fail_at.reset();
      const auto input = filled(64, 3);
      auto output = filled(128, 0);
      const std::span<const std::byte> good_inputs[] = {input};
      const std::span<std::byte> good_outputs[] = {output};
      // run is refused while a call is outstanding, so its success also shows that the failed call
      // left none behind.
      ASSERT_TRUE(session->run(good_inputs, good_outputs));
      // Output stages write a number of at least 1, so anything but zeros proves that the output
      // was collected.
      EXPECT_NE(output, filled(128, 0));
    }
  }
}

TEST(HostExchangeSession, ADeviceRunningOutOfMemoryThrowsFromTheCallAndLeavesTheSessionUsable) {
  for (const std::uint32_t buffers : {1u, 2u}) {
    SCOPED_TRACE("buffers " + std::to_string(buffers));
    RecordingDevice device;
    auto session = HostExchangeSession::create(small_graph(), device, {.buffers = buffers});
    ASSERT_TRUE(session);
    const auto input = filled(64, 3);
    auto output = filled(128, 0xEE);
    const std::span<const std::byte> inputs[] = {input};
    const std::span<std::byte> outputs[] = {output};
    device.run_out_of_memory = true;
    // The flag makes the first stage throw, which is the input stage. The exception passes through
    // run as it is and does not become a HostSessionError.
    EXPECT_THROW((void)session->run(inputs, outputs), std::bad_alloc);
    EXPECT_EQ(output, filled(128, 0xEE));
    device.run_out_of_memory = false;
    // Works only if the call that threw gave its area back, which matters most with a single
    // buffer.
    ASSERT_TRUE(session->run(inputs, outputs));
    EXPECT_NE(output, filled(128, 0xEE));
  }
}

TEST(HostExchangeSession, RefusesCallsOutOfOrder) {
  RecordingDevice device;
  auto session = HostExchangeSession::create(small_graph(), device, {.buffers = 2});
  ASSERT_TRUE(session);
  const auto input = filled(64, 1);
  auto output = filled(128, 0);
  const std::span<const std::byte> inputs[] = {input};
  const std::span<std::byte> outputs[] = {output};
  // Demands the Order kind, so a call that fails for another reason does not count as refused.
  const auto refused = [](const std::expected<void, HostSessionError>& result) {
    return !result && result.error().kind == HostSessionError::Kind::Order;
  };
  EXPECT_TRUE(refused(session->wait()));
  ASSERT_TRUE(session->submit(inputs, outputs));
  // Refused although the second area is free: run needs a session with no call outstanding.
  EXPECT_TRUE(refused(session->run(inputs, outputs)));
  ASSERT_TRUE(session->submit(inputs, outputs));
  // Two calls are outstanding and hold both areas, so a third has nowhere to go.
  EXPECT_TRUE(refused(session->submit(inputs, outputs)));
  EXPECT_TRUE(session->wait());
  EXPECT_TRUE(session->wait());
  // Exactly two waits succeed, so the refused run and submit were not counted as calls.
  EXPECT_TRUE(refused(session->wait()));
  for (const std::uint32_t buffers : {0u, 3u}) {
    EXPECT_EQ(HostExchangeSession::create(small_graph(), device, {.buffers = buffers})
                  .error()
                  .kind,
              HostSessionError::Kind::Order);
  }
}

TEST(HostExchangeSession, RefusesAGraphItCannotPrepare) {
  RecordingDevice device;
  // An input past the host exchange window: the layout's error and its notes.
  const ExecutableGraph unbuildable = graph({binding({region(1, 0x54000, 0, 64)})}, {});
  const auto layout = HostExchangeSession::create(unbuildable, device);
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().kind, HostSessionError::Kind::Layout);
  // The expected error and notes are computed from the same graph, so the test holds even if their
  // wording changes.
  EXPECT_EQ(layout.error().runtime, build_host_layout(unbuildable).error());
  EXPECT_EQ(layout.error().notes, explain_host_layout(unbuildable)->notes());

  const auto no_room = HostExchangeSession::create(
      small_graph(), device,
      {.packet_addresses = [](const HostPacketRequest& request) -> std::optional<std::uint32_t> {
        // Only tile 2 gets no address, so the programs loaded before it are accepted and the error
        // must name the first output transfer.
        if (request.part.tile == 2) {
          return std::nullopt;
        }
        return 0;
      }});
  ASSERT_FALSE(no_room);
  EXPECT_EQ(no_room.error().kind, HostSessionError::Kind::Program);
  EXPECT_EQ(no_room.error().message,
            "output transfer 1, program on tile 2: no room for a packet area of 24 bytes");
  EXPECT_EQ(no_room.error().packet_bytes, 24u);

  // Set only now, since the cases above must fail for their own reasons. An attach belongs to no
  // program, so the device's message arrives without a transfer in front.
  device.refuse_attach = true;
  const auto attached = HostExchangeSession::create(small_graph(), device);
  ASSERT_FALSE(attached);
  EXPECT_EQ(attached.error().kind, HostSessionError::Kind::Device);
  EXPECT_EQ(attached.error().message, "no room for the pages");
}

}  // namespace
}  // namespace korvo_runtime
