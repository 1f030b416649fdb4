#pragma once

// What the staging tests share: tensors and areas of canary bytes or random bytes, their spans
// as the staging calls take them, and the seeded graphs they run over.

#include <gtest/gtest.h>

#include <korvo_runtime.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "layout_graph_source.hpp"

namespace korvo_runtime::layout_test {

using Bytes = std::vector<std::byte>;

// What areas and tensors hold before a call, so that a byte it wrote is told from one it left.
inline constexpr std::byte CANARY{0xA5};

// Random bytes, eight from each draw.
inline Bytes random_bytes(std::size_t size, std::mt19937_64& engine) {
  Bytes bytes(size);
  for (std::size_t at = 0; at < size; at += 8) {
    const std::uint64_t draw = engine();
    std::memcpy(bytes.data() + at, &draw, std::min<std::size_t>(8, size - at));
  }
  return bytes;
}

// A tensor of random bytes for each binding of `placement`, each its binding's size.
inline std::vector<Bytes> random_tensors(const HostDirectionPlacement& placement,
                                         std::mt19937_64& engine) {
  std::vector<Bytes> tensors;
  for (const HostBindingPlacement& binding : placement.bindings) {
    tensors.push_back(random_bytes(binding.size, engine));
  }
  return tensors;
}

// The same of canary bytes.
inline std::vector<Bytes> canary_tensors(const HostDirectionPlacement& placement) {
  std::vector<Bytes> tensors;
  for (const HostBindingPlacement& binding : placement.bindings) {
    tensors.emplace_back(binding.size, CANARY);
  }
  return tensors;
}

inline std::vector<std::span<const std::byte>> read_only(const std::vector<Bytes>& tensors) {
  return {tensors.begin(), tensors.end()};
}
inline std::vector<std::span<std::byte>> writable(std::vector<Bytes>& tensors) {
  return {tensors.begin(), tensors.end()};
}

// Calls `check(graph)` for the 25 small hostile graphs of each of the seeds 1 to 40, each under
// a trace that names it, and stops at the first fatal failure.
template <class Check>
void for_each_seeded_graph(const Check& check) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SmallHostileGraphs source(seed);
    for (int n = 0; n < 25; ++n) {
      const ExecutableGraph g = source.next();
      SCOPED_TRACE("seed " + std::to_string(seed) + ", graph " + std::to_string(n));
      check(g);
      if (::testing::Test::HasFatalFailure()) {
        return;
      }
    }
  }
}

}  // namespace korvo_runtime::layout_test
