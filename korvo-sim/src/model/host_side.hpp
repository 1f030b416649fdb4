#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_sim/memory/tile_memory.hpp"
#include "korvo_sim/model/exchange_log.hpp"

namespace korvo_sim::detail {

// Copies a send's words in 64-byte pieces. A send carries at most 256 bytes, and the compiler
// would copy so few bytes of a bounded size with a string instruction, whose start-up costs
// more than the copy.
inline void copy_words(std::byte* to, std::span<const std::byte> words) {
  constexpr std::size_t PIECE = 64;
  constexpr std::size_t WORD = 4;
  // A send carries at most 256 bytes, and a tile-to-host chunk of 256 bytes fills one: a copy
  // of a size known here needs no loop.
  constexpr std::size_t FULL_SEND = 256;
  if (words.size() == FULL_SEND) {
    std::memcpy(to, words.data(), FULL_SEND);
    return;
  }
  std::size_t done = 0;
  for (; done + PIECE <= words.size(); done += PIECE) {
    std::memcpy(to + done, words.data() + done, PIECE);
  }
  for (; done + WORD <= words.size(); done += WORD) {
    std::memcpy(to + done, words.data() + done, WORD);
  }
}

// One send as the host side sees it.
struct TileSend {
  std::size_t instruction = 0;
  std::uint32_t address = 0;  // tile address of the first word
  std::span<const std::byte> bytes{};  // the words sent, in tile memory's byte order
  std::optional<std::uint32_t> request_words{};  // special register 0xA6 at the send
  bool after_delay = false;                      // a delay ran since the last such word

  [[nodiscard]] std::size_t word_count() const { return bytes.size() / sizeof(std::uint32_t); }
  [[nodiscard]] std::uint32_t word(std::size_t index) const {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + index * sizeof value, sizeof value);
    return value;
  }
};

// The host's side of one program run: what it takes in from the tile's sends and what it does
// with it. Errors are the text of what was expected.
class HostStream {
 public:
  HostStream(std::span<std::byte> area, TileMemory& memory, ExchangeLog& log,
             std::vector<std::pair<std::uint64_t, std::uint64_t>>& area_writes, std::size_t run,
             std::uint32_t tile,
             const std::function<void(std::size_t, std::size_t)>& prepare_reads,
             const std::vector<std::uint8_t>* attached)
      : area_(area),
        memory_(memory),
        log_(log),
        area_writes_(area_writes),
        run_(run),
        tile_(tile),
        prepare_reads_(prepare_reads),
        attached_(attached) {}

  // Takes in one send. Sets `consumed_delay` when the send was the word after a delay.
  [[nodiscard]] std::expected<void, std::string> take(const TileSend& send, bool& consumed_delay) {
    // Most sends are data words a tile-to-host header announced: they go straight to the area.
    if (payload_words_ != 0 && send.word_count() <= payload_words_) {
      consumed_delay = false;
      copy_words(area_.data() + payload_offset_, send.bytes);
      payload_offset_ += send.bytes.size();
      payload_words_ -= send.word_count();
      return {};
    }
    return take_other(send, consumed_delay);
  }
  // What the stream still owes when the program has ended.
  [[nodiscard]] std::expected<void, std::string> finish() const;

 private:
  [[nodiscard]] std::expected<void, std::string> take_other(const TileSend& send,
                                                            bool& consumed_delay);
  [[nodiscard]] std::expected<void, std::string> take_payload(const TileSend& send);
  // Inlined into take_other, its one caller: nearly every send but data is a header.
  [[nodiscard, gnu::always_inline]] inline std::expected<void, std::string> take_pair(
      const TileSend& send);
  // Whether a packet's bytes lie inside the area and inside one attached host page; checked
  // inline, as every packet is.
  [[nodiscard]] bool in_range(std::uint32_t host_offset, std::uint32_t bytes) const {
    constexpr std::uint32_t page = korvo_exchange::HOST_PAGE_BYTES;
    const std::uint64_t end = std::uint64_t{host_offset} + bytes;
    return end <= area_.size() && (bytes == 0 || host_offset / page == (end - 1) / page) &&
           (attached_ == nullptr || (*attached_)[host_offset / page] != 0);
  }
  // What `in_range` refused.
  [[nodiscard]] std::string range_error(std::uint32_t host_offset, std::uint32_t bytes) const;

  std::span<std::byte> area_;
  TileMemory& memory_;
  ExchangeLog& log_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>>& area_writes_;
  std::size_t run_;
  std::uint32_t tile_;
  const std::function<void(std::size_t, std::size_t)>& prepare_reads_;
  const std::vector<std::uint8_t>* attached_;  // by page index; every page when null
  std::size_t payload_words_ = 0;  // still owed by the last tile-to-host header
  std::size_t payload_offset_ = 0;
  std::size_t data_packets_ = 0;
  bool closed_ = false;
};

}  // namespace korvo_sim::detail
