#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvo_exchange/programs/tile_program.hpp"
#include "korvo_sim/memory/tile_memory.hpp"
#include "korvo_sim/model/exchange_log.hpp"
#include "korvo_sim/model/model_error.hpp"

namespace korvo_sim {

// A functional model of the host exchange: tile memory, the tiles that run exchange programs,
// and the host side that answers what they send, over one host exchange area. It models data,
// not time.
//
// A tile runs one program: the packet words are placed at the packet address, then every
// instruction word is executed in order. setzi_m loads its m register, put_special_from_m8
// copies m8 into its special register, a send puts count_minus_one + 1 words from tile memory
// at base_word × 4 onto the exchange. sans, delay and the literal words (the end word included)
// have no data effect; the device's timing and synchronisation are not modelled.
//
// The host side reads each program's outgoing words in order, one header or control pair per
// send. A host-to-tile header is a request: the host writes the named bytes of the area into
// the named tile's memory at the named tile address. A tile-to-host header is followed by
// exactly its length of data words from the same tile, which the host writes into the area at
// the named host offset. The zero-byte read closes the stream. The control pairs 1, 0 and
// 2, 0 and the one word a command read sends after its delay are recorded. Any break of what
// the words promise is a ModelError.
class ExchangeModel {
 public:
  // `area` is the host exchange area: host offset 0 is its first byte.
  explicit ExchangeModel(std::span<std::byte> area) : area_(area) {}

  // Runs `program` on `tile` with its packet area at `packet_address`. On failure the memory,
  // the area and the log hold what the program did up to the failing instruction.
  [[nodiscard]] std::expected<void, ModelError> run_program(
      std::uint32_t tile, const korvo_exchange::TileToHostProgram& program,
      std::uint32_t packet_address);

  // Has the host side call `prepare(host_offset, bytes)` before it reads area bytes for a
  // request, so that a caller that keeps its area from one run to the next may first zero
  // there what an earlier run left. No call when `prepare` is empty.
  void before_area_reads(std::function<void(std::size_t, std::size_t)> prepare) {
    prepare_reads_ = std::move(prepare);
  }

  // Attaches the area's host pages in `order`, as the host does before a call: from then on a
  // packet may only name bytes of an attached page, and one that names another page is a
  // ModelError. Until pages are attached, every page of the area counts as attached.
  void attach_pages(std::span<const std::uint32_t> order);
  // The pages attached, in the order they were, or nothing when every page counts as attached.
  [[nodiscard]] std::optional<std::span<const std::uint32_t>> attached_pages() const {
    return pages_attached_ ? std::optional(std::span<const std::uint32_t>(attach_order_))
                           : std::nullopt;
  }

  // Starts again as a model just made over `area`: tile memory reads as zero, the log is
  // empty, every page counts as attached and the runs count from 0. The tile memory's blocks and the vectors of `log`, whose
  // records are dropped, keep their memory for the runs to come.
  void restart(std::span<std::byte> area, ExchangeLog log = {});
  // Works on `area` from now on, as a device that attached it: the tile memory stays as it
  // is, while the log, the area writes and the runs start again as after `restart`.
  void use_area(std::span<std::byte> area);

  [[nodiscard]] TileMemory& memory() { return memory_; }
  [[nodiscard]] const TileMemory& memory() const { return memory_; }
  [[nodiscard]] std::span<std::byte> area() const { return area_; }
  [[nodiscard]] const ExchangeLog& log() const { return log_; }
  // The area ranges [start, end) that tile-to-host headers named since the model was made or
  // restarted, in order, each merged into the one before where it continues it: every byte
  // the packets wrote lies in them, and each header's range lies in one of them.
  [[nodiscard]] std::span<const std::pair<std::uint64_t, std::uint64_t>> area_writes() const {
    return area_writes_;
  }
  [[nodiscard]] ExchangeLog take_log() && { return std::move(log_); }
  // The programs run so far; the next run gets this number in its sites.
  [[nodiscard]] std::size_t runs() const { return runs_; }

 private:
  std::span<std::byte> area_;
  std::function<void(std::size_t, std::size_t)> prepare_reads_;
  TileMemory memory_;
  ExchangeLog log_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> area_writes_;
  std::vector<std::uint32_t> attach_order_;
  std::vector<std::uint8_t> attached_;  // 1 for each page attached, by page index
  bool pages_attached_ = false;
  std::size_t runs_ = 0;
};

}  // namespace korvo_sim
