/*
 * Supplies the scenarios with an empty graph and with bindings whose shape is computed from their
 * slices.
 */
#include "fixtures.hpp"

#include <string>
#include <utility>

#include "detail/narrow.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "total_size.hpp"

namespace korvo_runtime::tests {

ExecutableGraph empty_graph() {
  return ExecutableGraph{.schedule = korvo_compiler::Schedule{.tile_count = SCENARIO_TILE_COUNT}};
}

std::expected<korvo_package::Binding, RuntimeError> test_binding(
    std::string_view name, std::vector<korvo_package::RegionSlice> slices) {
  // The sum is checked in 64 bits first and narrowed after, so the two overflows give different
  // errors.
  const auto bytes = total_size(slices);
  if (!bytes) {
    return std::unexpected(RuntimeError::fixed(BINDING_SIZE_OVERFLOW));
  }
  const auto words_bytes = detail::narrow<std::uint32_t>(*bytes);
  if (!words_bytes) {
    return std::unexpected(words_bytes.error());
  }
  // The division drops a partial word: 6 bytes give a shape of 1.
  return korvo_package::Binding{.name = std::string(name),
                                .dtype = "u32",
                                .shape = {*words_bytes / 4},
                                .slices = std::move(slices)};
}

}  // namespace korvo_runtime::tests
