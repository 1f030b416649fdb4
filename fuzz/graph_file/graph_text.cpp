/*
 * Writes a graph as indented JSON whose top object holds a phase count and two binding lists, both
 * built by the same helper. Of the schedule, just whether it has phases reaches the text, as 0 or
 * 7.
 */
#include "graph_text.hpp"

#include <nlohmann/json.hpp>

#include "korvo_exchange/hex_text.hpp"

namespace korvo_fuzz {
namespace {

using nlohmann::json;

// The hex switch flips once per slice and runs on across the bindings of one list, so the four
// numbers of a slice share a form. It starts anew with each call: the first slice of either list
// is hex, the second plain.
void add_bindings(json& graph, const char* key,
                  const std::vector<korvo_package::Binding>& bindings) {
  json list = json::array();
  bool hex = false;
  for (const korvo_package::Binding& binding : bindings) {
    json slices = json::array();
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      // Strings and integers by turns, so that both readings are checked.
      hex = !hex;
      const auto number = [hex](std::uint64_t value) {
        return hex ? json(korvo_exchange::hex_text(value)) : json(value);
      };
      slices.push_back({{"tile", number(slice.tile)},
                        {"tile_address", number(slice.tile_address)},
                        {"file_offset", number(slice.file_offset)},
                        {"size", number(slice.size)}});
    }
    list.push_back({{"name", binding.name},
                    {"dtype", binding.dtype},
                    {"shape", binding.shape},
                    {"slices", std::move(slices)}});
  }
  graph[key] = std::move(list);
}

}  // namespace

std::string graph_text(const korvo_runtime::ExecutableGraph& graph) {
  json text = {{"phases", graph.schedule.phases.empty() ? 0 : 7}};
  add_bindings(text, "host_inputs", graph.host_inputs);
  add_bindings(text, "host_outputs", graph.host_outputs);
  return text.dump(1);
}

}  // namespace korvo_fuzz
