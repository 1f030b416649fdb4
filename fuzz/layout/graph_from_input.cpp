/*
 * Decodes fuzz bytes into an executable graph by drawing values in a fixed order from one shared
 * FuzzInput. Flags choose between plain offsets or sizes and hostile ones near the integer limits.
 */
#include "graph_from_input.hpp"

#include <cstdint>
#include <vector>

namespace korvo_fuzz {
namespace {

// An exclusive bound: below(5) gives 0 to 4, so empty lists occur too.
constexpr std::size_t MAX_BINDINGS = 5;
constexpr std::size_t MAX_SLICES = 5;
constexpr std::uint64_t TOP = ~std::uint64_t{0};
// Plain offsets and sizes stay below 16 MiB: the builder and the checks plan every run, in time
// that grows with its length. The 32- and 64-bit limits come from the hostile edges.
constexpr std::uint64_t PLAIN_LIMIT = std::uint64_t{1} << 24;

std::uint64_t file_offset_from_input(FuzzInput& in) {
  if (in.flag()) {
    return in.near<std::uint64_t>({0, 4, 32, 36, 64, 100, 4032, 4096, 0x100000}, PLAIN_LIMIT);
  }
  // TOP - 63 is the last multiple of 64 in 64 bits; adding a size of 64 to it overflows.
  return in.near<std::uint64_t>({0x1FFFFFC0, 0x20000000, 0xFFFFEF00, 0xFFFFFFC0, TOP - 63});
}

std::uint64_t size_from_input(FuzzInput& in) {
  if (in.flag()) {
    return in.near<std::uint64_t>({0, 4, 32, 36, 60, 64, 100, 256, 1024, 4032, 4096, 8192},
                                  PLAIN_LIMIT);
  }
  return in.near<std::uint64_t>({0xFFFFFF80, 0x100000000, TOP});
}

korvo_package::RegionSlice slice_from_input(FuzzInput& in) {
  // Designated initializers are evaluated in the order written, so moving a field changes how
  // saved inputs decode.
  return korvo_package::RegionSlice{
      .tile = in.near<std::uint32_t>({0, 2, 63, 1471, 2047, 2048, 4095, 4096, 65535, 65536}),
      .tile_address = in.near<std::uint32_t>(
          {0, 0x1000, 0x50000, 0x50020, 0x53000, 0x53FC0, 0x53FE0, 0x54000, 0xFFFFFFE0}),
      .file_offset = file_offset_from_input(in),
      .size = size_from_input(in),
  };
}

std::vector<korvo_package::Binding> bindings_from_input(FuzzInput& in) {
  std::vector<korvo_package::Binding> bindings(in.below(MAX_BINDINGS));
  for (korvo_package::Binding& binding : bindings) {
    binding.slices.resize(in.below(MAX_SLICES));
    for (korvo_package::RegionSlice& slice : binding.slices) {
      slice = slice_from_input(in);
    }
  }
  return bindings;
}

}  // namespace

korvo_runtime::ExecutableGraph graph_from_input(FuzzInput& in) {
  korvo_runtime::ExecutableGraph graph;
  graph.schedule.tile_count = 1472;
  // One default exchange is enough, as the layout rules look only at whether the phase list is
  // empty.
  if (in.flag()) {
    graph.schedule.phases.push_back(korvo_compiler::Exchange{});
  }
  graph.host_inputs = bindings_from_input(in);
  graph.host_outputs = bindings_from_input(in);
  return graph;
}

}  // namespace korvo_fuzz
