#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench_case.hpp"
#include "bench_registry.hpp"
#include "korvo_graph_file/read_graph.hpp"
#include "korvo_runtime/programs/host_packet_areas.hpp"
#include "korvo_runtime/session/host_exchange_session.hpp"
#include "korvo_runtime/staging/host_exchange_area.hpp"
#include "korvo_runtime/staging/host_staging.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "korvo_sim/device/model_device.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/run/host_tensors.hpp"

namespace korvo_bench {
namespace {

namespace kr = korvo_runtime;
namespace ks = korvo_sim;

// The session adds at most 5 % to the parts it runs; two areas give at least 1.6 times the calls
// of one when the device's stages take as long as the host's staging and collecting.
constexpr double SESSION_OVERHEAD_TARGET = 1.05;
constexpr double TWO_AREAS_TARGET = 1 / 1.6;

// The device's tiles; each but tile 0, whose window start takes the command word, has one host
// input filling its host exchange window, and each has one host output of 168 KiB: 23 MiB in,
// 247 MiB out.
constexpr std::uint32_t DEVICE_TILES = 1472;
constexpr std::uint32_t WINDOW_BYTES = 0x4000;
constexpr std::uint32_t OUTPUT_BYTES = 168 * 1024;

kr::ExecutableGraph device_graph() {
  kr::ExecutableGraph graph;
  for (std::uint32_t tile = 0; tile < DEVICE_TILES; ++tile) {
    if (tile != 0) {
      graph.host_inputs.push_back(korvo_package::Binding{
          .name = "in" + std::to_string(tile),
          .dtype = "u8",
          .slices = {{.tile = tile, .tile_address = 0x50000, .size = WINDOW_BYTES}}});
    }
    graph.host_outputs.push_back(korvo_package::Binding{
        .name = "out" + std::to_string(tile),
        .dtype = "u8",
        .slices = {{.tile = tile, .tile_address = 0x60000, .size = OUTPUT_BYTES}}});
  }
  return graph;
}

// A graph, its tensors, and the parts of a call run by hand: the prepared exchange, an area,
// every program assembled where the session would put it, and a model over the area.
struct Fixture {
  kr::ExecutableGraph graph;
  std::optional<kr::PreparedHostExchange> prepared;
  std::vector<ks::HostTensor> inputs;
  std::vector<ks::HostTensor> outputs;
  std::vector<std::span<const std::byte>> input_spans;
  std::vector<std::span<std::byte>> output_spans;
  std::optional<kr::HostExchangeArea> area;
  std::vector<kr::PlacedHostProgram> programs[2];
  ks::ExchangeModel model{std::span<std::byte>{}};
  std::size_t moved = 0;  // host bytes a call stages and collects
};

std::shared_ptr<Fixture> fixture_of(kr::ExecutableGraph graph) {
  auto f = std::make_shared<Fixture>();
  f->graph = std::move(graph);
  f->prepared.emplace(*kr::prepare_host_exchange(f->graph));
  f->inputs = ks::seeded_tensors(f->graph.host_inputs, 1);
  f->outputs = ks::zero_tensors(f->graph.host_outputs);
  f->input_spans.assign(f->inputs.begin(), f->inputs.end());
  f->output_spans.assign(f->outputs.begin(), f->outputs.end());
  f->area.emplace(*kr::HostExchangeArea::create(f->prepared->layout().protocol));
  const kr::HostLayout& layout = f->prepared->layout();
  const kr::HostPacketAreas areas(f->graph, layout);
  const kr::HostPacketAddresses addresses = [&](const kr::HostPacketRequest& request) {
    return areas.packet_address(request.part.tile, request.bytes);
  };
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    auto& programs = f->programs[transfers == &layout.inputs ? 0 : 1];
    for (const kr::HostTransfer& transfer : *transfers) {
      const auto zero_read = areas.zero_read_address(transfer.physical_tile);
      const kr::HostProgramParts parts = kr::host_program_parts(transfer, false);
      for (const auto& part : parts.list()) {
        programs.push_back(*kr::place_host_program(transfer, part, zero_read, addresses));
      }
    }
  }
  for (const auto& tensor : f->inputs) {
    f->moved += tensor.size();
  }
  for (const auto& tensor : f->outputs) {
    f->moved += tensor.size();
  }
  return f;
}

// One call of the parts by hand, as a runtime without the session writes it.
bool call_by_hand(Fixture& f) {
  const std::span<std::byte> area = f.area->bytes();
  if (!kr::stage_host_inputs(*f.prepared, f.input_spans, area) ||
      !f.area->write_command_word(f.prepared->layout().protocol.calls.front().command)) {
    return false;
  }
  f.model.use_area(area);
  for (const auto& stage : f.programs) {
    for (const kr::PlacedHostProgram& placed : stage) {
      if (!f.model.run_program(placed.part.tile, placed.program, placed.packet_address)) {
        return false;
      }
    }
  }
  const bool collected = kr::collect_host_outputs(*f.prepared, area, f.output_spans).has_value();
  benchmark::ClobberMemory();
  return collected;
}

// A device that takes `pace` for each call and touches nothing, as hardware whose stages run
// beside the host: it sleeps, so that it takes no core from the host's staging.
class PacedDevice final : public kr::HostExchangeDevice {
 public:
  explicit PacedDevice(std::chrono::nanoseconds pace) : pace_(pace) {}

  std::expected<void, kr::DeviceError> attach(std::uint32_t,
                                              std::span<const kr::AttachedHostPage>) override {
    return {};
  }
  std::expected<kr::DeviceProgram, kr::DeviceError> load(std::uint32_t,
                                                         const korvo_exchange::TileToHostProgram&,
                                                         std::uint32_t) override {
    return 0;
  }
  std::expected<void, kr::DeviceError> run_stage(std::uint32_t, kr::DeviceStage stage,
                                                 std::span<const kr::DeviceProgram>) override {
    std::this_thread::sleep_for(stage == kr::DeviceStage::Input ? pace_ / 2 : pace_ - pace_ / 2);
    return {};
  }

 private:
  std::chrono::nanoseconds pace_;
};

// The host's share of a call, staging and collecting, the least of a few.
std::chrono::nanoseconds host_share(Fixture& f) {
  auto least = std::chrono::nanoseconds::max();
  for (int k = 0; k < 5; ++k) {
    const auto start = std::chrono::steady_clock::now();
    static_cast<void>(kr::stage_host_inputs(*f.prepared, f.input_spans, f.area->bytes()));
    static_cast<void>(kr::collect_host_outputs(*f.prepared, f.area->bytes(), f.output_spans));
    least = std::min(least, std::chrono::steady_clock::now() - start);
  }
  return least;
}

Output measure(const Fixture& f) { return {.records = f.moved, .bytes = f.moved, .items = 1}; }

// `session/NAME` runs call after call in a session on the model device; its baseline runs the
// same parts by hand (staging, the command word, every program in the model, collecting).
void register_session(const std::string& name, const std::function<kr::ExecutableGraph()>& make,
                      bool judged) {
  struct Kept {
    std::shared_ptr<Fixture> fixture;
    std::unique_ptr<ks::ModelDevice> device;
    std::optional<kr::HostExchangeSession> session;
  };
  auto kept = std::make_shared<Kept>();
  const auto get = [kept, make]() -> Kept& {
    if (!kept->fixture) {
      kept->fixture = fixture_of(make());
      kept->device = std::make_unique<ks::ModelDevice>();
      kept->session.emplace(*kr::HostExchangeSession::create(kept->fixture->graph,
                                                             *kept->device));
    }
    return *kept;
  };
  register_case(
      "session/" + name, "calls", Targets{.baseline = judged ? SESSION_OVERHEAD_TARGET : 0},
      [get]() -> std::expected<const Fixture*, kr::HostSessionError> {
        Kept& k = get();
        if (auto ran = k.session->run(k.fixture->input_spans, k.fixture->output_spans); !ran) {
          return std::unexpected(ran.error());
        }
        return k.fixture.get();
      },
      [](const Fixture* f) { return measure(*f); },
      [get](const Fixture*) { benchmark::DoNotOptimize(call_by_hand(*get().fixture)); });
}

// `session_two_areas/256MiB`: calls on a device whose stages take as long as the host's share
// of a call, submitted with two areas so that staging one call overlaps the device's run of the
// one before; its baseline is the same calls in one area, one after the other.
void register_two_areas() {
  constexpr int CALLS = 16;
  struct Kept {
    std::shared_ptr<Fixture> fixture;
    std::unique_ptr<PacedDevice> device;
    std::optional<kr::HostExchangeSession> one;
    std::optional<kr::HostExchangeSession> two;
  };
  auto kept = std::make_shared<Kept>();
  const auto get = [kept]() -> Kept& {
    if (!kept->fixture) {
      kept->fixture = fixture_of(device_graph());
      kept->device = std::make_unique<PacedDevice>(host_share(*kept->fixture));
      kept->one.emplace(*kr::HostExchangeSession::create(kept->fixture->graph, *kept->device));
      kept->two.emplace(
          *kr::HostExchangeSession::create(kept->fixture->graph, *kept->device, {.buffers = 2}));
    }
    return *kept;
  };
  const auto measured = [](const Fixture* f) {
    Output output = measure(*f);
    output.records *= CALLS;
    output.items = CALLS;
    return output;
  };
  register_case(
      "session_two_areas/256MiB", "calls", Targets{.baseline = TWO_AREAS_TARGET},
      [get]() -> std::expected<const Fixture*, kr::HostSessionError> {
        Kept& k = get();
        const Fixture& f = *k.fixture;
        if (auto first = k.two->submit(f.input_spans, f.output_spans); !first) {
          return std::unexpected(first.error());
        }
        for (int call = 1; call < CALLS; ++call) {
          if (auto next = k.two->submit(f.input_spans, f.output_spans); !next) {
            return std::unexpected(next.error());
          }
          if (auto done = k.two->wait(); !done) {
            return std::unexpected(done.error());
          }
        }
        if (auto last = k.two->wait(); !last) {
          return std::unexpected(last.error());
        }
        return k.fixture.get();
      },
      measured,
      [get](const Fixture*) {
        Kept& k = get();
        for (int call = 0; call < CALLS; ++call) {
          benchmark::DoNotOptimize(k.one->run(k.fixture->input_spans, k.fixture->output_spans));
        }
      });
}

}  // namespace

void register_session_benchmarks() {
  register_session(
      "example",
      [] { return *korvo_graph_file::read_graph_file(KORVO_SOURCE_DIR "/hostx/examples/graph.json"); },
      true);
  register_session("256MiB", device_graph, true);
  register_two_areas();
}

}  // namespace korvo_bench
