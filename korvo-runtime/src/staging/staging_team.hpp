#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "layout/thread_team.hpp"

namespace korvo_runtime::detail {

// The threads of a prepared exchange, and whether a call is using them now: a team serves one
// pass at a time.
class StagingTeam {
 public:
  explicit StagingTeam(std::size_t members) : team_(members) {}

  [[nodiscard]] ThreadTeam& team() { return team_; }
  [[nodiscard]] std::mutex& busy() { return busy_; }

 private:
  std::mutex busy_;
  ThreadTeam team_;
};

// A part of the copies smaller than this costs more to hand to a thread than to copy.
inline constexpr std::size_t MIN_STAGING_PART_BYTES = std::size_t{64} << 10;

// What staging reads of a prepared exchange beside its public parts.
struct PreparedAccess {
  static std::span<const std::size_t> copy_ends(const PreparedHostExchange& prepared,
                                                HostDirection direction) {
    return direction == HostDirection::ToTile ? std::span<const std::size_t>(prepared.input_ends_)
                                              : std::span<const std::size_t>(prepared.output_ends_);
  }
  static StagingTeam* team(const PreparedHostExchange& prepared) { return prepared.team_.get(); }
  static ThreadTeam* layout_team(PreparedHostExchange& prepared) {
    return prepared.team_ ? &prepared.team_->team() : nullptr;
  }
};

// Byte `part` * total / `parts` of `total`, without forming the product.
[[nodiscard]] inline std::size_t part_start(std::size_t total, std::size_t part,
                                            std::size_t parts) {
  return total / parts * part + total % parts * part / parts;
}

// Hands `move(copy, offset, bytes)` every copy of `copies` (whose running byte ends are `ends`)
// whole or in pieces, `offset` counting from the copy's start: on the calling thread alone, or
// cut into equal parts of the bytes, one a member of `team`, when the copies are large enough
// and the team is free. Together the pieces are the copies, each byte in one piece.
template <class Move>
void move_copies(std::span<const HostCopyRun> copies, std::span<const std::size_t> ends,
                 StagingTeam* team, const Move& move) {
  const std::size_t total = ends.empty() ? 0 : ends.back();
  std::size_t parts = 1;
  std::unique_lock<std::mutex> serving;
  if (team != nullptr) {
    parts = std::min(team->team().members(), total / MIN_STAGING_PART_BYTES);
    if (parts > 1) {
      serving = std::unique_lock<std::mutex>(team->busy(), std::try_to_lock);
      if (!serving.owns_lock()) {
        parts = 1;
      }
    }
  }
  if (parts <= 1) {
    for (const HostCopyRun& copy : copies) {
      move(copy, std::size_t{0}, copy.bytes);
    }
    return;
  }
  team->team().run(parts, [&](std::size_t p) {
    const std::size_t end = part_start(total, p + 1, parts);
    std::size_t at = part_start(total, p, parts);
    // The first copy that ends past `at`.
    auto c = static_cast<std::size_t>(std::ranges::upper_bound(ends, at) - ends.begin());
    for (; at < end; ++c) {
      const std::size_t copy_start = ends[c] - copies[c].bytes;
      const std::size_t piece_end = std::min(ends[c], end);
      move(copies[c], at - copy_start, piece_end - at);
      at = piece_end;
    }
  });
}

}  // namespace korvo_runtime::detail
