/*
 * Plain value records that together describe a schedule. A Schedule owns its phases, layouts and
 * allocations through standard containers, and the records name tensors by TensorId instead of by
 * pointer, so a copy shares nothing with its source. Equality is memberwise throughout, so a field
 * added to a record joins the comparison by itself.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace korvo_compiler {

// A type of its own, so that a TensorId cannot be passed where an OpId is expected, though both
// wrap the same integer.
struct TensorId {
  std::uint64_t index = 0;

  friend bool operator==(const TensorId&, const TensorId&) = default;
};

struct OpId {
  std::uint64_t index = 0;

  friend bool operator==(const OpId&, const OpId&) = default;
};

// The values and the one-byte size are fixed; the records test pins both.
enum class Sharding : std::uint8_t { Replicated = 0, Rows = 1, Columns = 2, Heads = 3 };

// Equality respects the order of tiles: {1, 2} and {2, 1} make different layouts.
struct Layout {
  TensorId tensor{};
  std::vector<std::uint16_t> tiles{};
  Sharding sharding = Sharding::Replicated;
  std::uint32_t alignment = 0;

  friend bool operator==(const Layout&, const Layout&) = default;
};

struct Transfer {
  std::uint16_t source_tile = 0;
  std::uint16_t destination_tile = 0;
  TensorId tensor{};
  std::uint32_t bytes = 0;

  friend bool operator==(const Transfer&, const Transfer&) = default;
};

// All five fields take part in equality, so keys that differ only in alignment are different keys.
struct SpecializationKey {
  std::string operation{};
  std::vector<std::uint64_t> shape{};
  std::uint8_t worker_count = 0;
  std::string role{};
  std::uint32_t alignment = 0;

  friend bool operator==(const SpecializationKey&, const SpecializationKey&) = default;
};

struct KernelCommand {
  std::uint16_t tile = 0;
  TensorId output{};
  std::vector<TensorId> inputs{};
  SpecializationKey specialization{};

  friend bool operator==(const KernelCommand&, const KernelCommand&) = default;
};

// A phase is an exchange or a compute step.
struct Exchange {
  std::vector<Transfer> transfers{};

  friend bool operator==(const Exchange&, const Exchange&) = default;
};

struct Compute {
  OpId op{};
  std::vector<KernelCommand> commands{};

  friend bool operator==(const Compute&, const Compute&) = default;
};

using Phase = std::variant<Exchange, Compute>;

// An allocation is a tensor's home or a staging buffer of one exchange phase.
struct Home {
  // With no fields, two Homes are always equal; an AllocationKind then differs by which
  // alternative it holds.
  friend bool operator==(const Home&, const Home&) = default;
};

struct ExchangeStaging {
  std::uint64_t phase = 0;

  friend bool operator==(const ExchangeStaging&, const ExchangeStaging&) = default;
};

using AllocationKind = std::variant<Home, ExchangeStaging>;

struct Allocation {
  TensorId tensor{};
  std::uint16_t tile = 0;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint64_t live_from = 0;
  std::uint64_t live_until = 0;
  // Holds Home unless set, since Home is the variant's first alternative.
  AllocationKind kind{};

  friend bool operator==(const Allocation&, const Allocation&) = default;
};

// The graph compiler's schedule. The runtime carries it and reads only whether it has phases.
struct Schedule {
  std::vector<Layout> layouts{};
  std::vector<Phase> phases{};
  std::vector<Allocation> allocations{};
  std::uint16_t tile_count = 0;
  // Keyed by tile and kept sorted, so equality does not depend on insertion order.
  std::map<std::uint16_t, std::uint32_t> peak_sram{};

  friend bool operator==(const Schedule&, const Schedule&) = default;
};

}  // namespace korvo_compiler
