#pragma once

// Seeded random graphs for the run tests: host inputs in the host exchange window and host
// outputs anywhere in tile memory, free of conflicts unless one is drawn on purpose; the draw
// says which.

#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_sim/run/layout_conflicts.hpp"

namespace korvo_sim::test_support {

enum class DrawnConflict : std::uint8_t {
  None,
  InputOverlap,
  OutputOverlap,
  InputCommandWord,
  OutputCommandWord
};

struct DrawnGraph {
  korvo_runtime::ExecutableGraph graph{};
  DrawnConflict conflict = DrawnConflict::None;
  // The two slices of a drawn overlap, the first the one that starts lower.
  std::optional<std::pair<SliceRef, SliceRef>> overlap{};
};

class GraphDraw {
 public:
  explicit GraphDraw(std::uint64_t seed) : random_(seed) {}

  DrawnGraph draw() {
    DrawnGraph drawn;
    used_.clear();
    const bool phases = coin();
    if (phases) {
      drawn.graph.schedule.phases.push_back(korvo_compiler::Exchange{});
    }
    for (const CallStage stage : {CallStage::Input, CallStage::Output}) {
      auto& bindings =
          stage == CallStage::Input ? drawn.graph.host_inputs : drawn.graph.host_outputs;
      const std::uint32_t count = below(4);
      for (std::uint32_t b = 0; b < count; ++b) {
        korvo_package::Binding binding{.name = "t" + std::to_string(b), .dtype = "u8"};
        std::uint64_t file_offset = 4 * below(4);
        const std::uint32_t slices = 1 + below(3);
        for (std::uint32_t s = 0; s < slices; ++s) {
          if (auto slice = free_slice(stage, file_offset)) {
            used_.push_back(
                {stage, slice->tile, slice->tile_address, slice->tile_address + slice->size});
            file_offset += slice->size + 4 * below(3);
            binding.slices.push_back(*slice);
          }
        }
        bindings.push_back(std::move(binding));
      }
    }
    const korvo_package::RegionSlice on_input_word{
        .tile = 0, .tile_address = 0x50000, .size = 64 + 4 * below(8)};
    const korvo_package::RegionSlice on_output_word{
        .tile = 0, .tile_address = 0x50000 - 4 * below(4), .size = 16};
    switch (below(8)) {
      case 0:
        add_overlap(drawn, CallStage::Input);
        break;
      case 1:
        add_overlap(drawn, CallStage::Output);
        break;
      case 2:
        if (clear_of_others(CallStage::Input, on_input_word)) {
          add_slice(drawn.graph.host_inputs, on_input_word);
          // Read again after the inputs, the command word lands on this one; read only before
          // them, it is overwritten by the input and nothing conflicts.
          drawn.conflict = phases ? DrawnConflict::InputCommandWord : DrawnConflict::None;
        }
        break;
      case 3:
        if (clear_of_others(CallStage::Output, on_output_word)) {
          add_slice(drawn.graph.host_outputs, on_output_word);
          drawn.conflict = DrawnConflict::OutputCommandWord;
        }
        break;
      default:
        break;
    }
    return drawn;
  }

 private:
  struct Used {
    CallStage stage;
    std::uint32_t tile;
    std::uint64_t start;
    std::uint64_t end;
  };

  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }
  bool coin() { return below(2) == 0; }

  // A few tiles, so that slices meet on them; tile 0 keeps clear of the command word.
  std::uint32_t tile() {
    constexpr std::uint32_t TILES[] = {0, 1, 2, 3, 63, 1471, 2047};
    return TILES[below(std::size(TILES))];
  }

  bool clear_of_others(CallStage stage, const korvo_package::RegionSlice& slice) const {
    for (const Used& used : used_) {
      if (used.stage == stage && used.tile == slice.tile && slice.tile_address < used.end &&
          used.start < slice.tile_address + slice.size) {
        return false;
      }
    }
    return true;
  }

  bool is_free(CallStage stage, std::uint32_t t, std::uint64_t start, std::uint64_t end) const {
    // Tile 0 keeps clear of the command word and of the slices drawn onto it.
    if (t == 0 && start < 0x50100 && 0x4FFF0 < end) {
      return false;
    }
    return clear_of_others(
        stage, {.tile = t, .tile_address = static_cast<std::uint32_t>(start), .size = end - start});
  }

  std::optional<korvo_package::RegionSlice> free_slice(CallStage stage, std::uint64_t file_offset) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      korvo_package::RegionSlice slice{.tile = tile(), .file_offset = file_offset};
      if (stage == CallStage::Input) {
        // Whole 64-byte units or a short run, so that every chunk stays on the 32-byte grid.
        slice.size = coin() ? 64 * (1 + below(24)) : 4 * (1 + below(15));
        slice.tile_address =
            0x50000 + 32 * below(512 - static_cast<std::uint32_t>(slice.size / 32) - 1);
      } else {
        slice.size = 4 * (1 + below(coin() ? 16 : 1024));
        slice.tile_address =
            4 * below((0x100000 - static_cast<std::uint32_t>(slice.size)) / 4 - 64);
      }
      if (is_free(stage, slice.tile, slice.tile_address, slice.tile_address + slice.size)) {
        return slice;
      }
    }
    return std::nullopt;
  }

  // A binding of its own for a drawn slice.
  static void add_slice(std::vector<korvo_package::Binding>& bindings,
                        korvo_package::RegionSlice slice) {
    bindings.push_back(korvo_package::Binding{.name = "drawn", .dtype = "u8", .slices = {slice}});
  }

  // A new slice that starts inside one slice of the stage and overlaps no other.
  void add_overlap(DrawnGraph& drawn, CallStage stage) {
    auto& bindings = stage == CallStage::Input ? drawn.graph.host_inputs : drawn.graph.host_outputs;
    for (std::size_t b = 0; b < bindings.size(); ++b) {
      for (std::size_t s = 0; s < bindings[b].slices.size(); ++s) {
        const korvo_package::RegionSlice target = bindings[b].slices[s];
        if (target.size < 64) {
          continue;
        }
        const std::uint32_t shift = stage == CallStage::Input ? 32 : 4;
        korvo_package::RegionSlice extra{.tile = target.tile,
                                         .tile_address = target.tile_address + shift,
                                         .size = stage == CallStage::Input ? 32u : 8u};
        const std::uint64_t end = extra.tile_address + extra.size;
        bool alone = true;
        for (std::size_t b2 = 0; b2 < bindings.size(); ++b2) {
          for (std::size_t s2 = 0; s2 < bindings[b2].slices.size(); ++s2) {
            const auto& other = bindings[b2].slices[s2];
            alone = alone && ((b2 == b && s2 == s) || other.tile != extra.tile ||
                              other.tile_address + other.size <= extra.tile_address ||
                              end <= other.tile_address);
          }
        }
        if (!alone) {
          continue;
        }
        add_slice(bindings, extra);
        drawn.conflict =
            stage == CallStage::Input ? DrawnConflict::InputOverlap : DrawnConflict::OutputOverlap;
        drawn.overlap = {SliceRef{stage, b, s}, SliceRef{stage, bindings.size() - 1, 0}};
        return;
      }
    }
  }

  std::mt19937_64 random_;
  std::vector<Used> used_;
};

}  // namespace korvo_sim::test_support
