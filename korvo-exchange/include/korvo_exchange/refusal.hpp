#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "korvo_exchange/error.hpp"

namespace korvo_exchange {

// The rule a check of the exchange library applies when it refuses its input. Each names the
// values it compared, in the order a `Refusal` holds them.
enum class RefusalRule : std::uint8_t {
  // Host packet headers.
  HostTileBeyondRange,        // tile
  HostToTileTileBeyondRange,  // tile
  ZeroByteReadTileBeyondRange,  // tile
  TileAddressBelowWindow,     // tile address
  TileAddressOffGrid,         // tile address, the alignment asked for
  TileAddressPastWindow,      // tile address
  PayloadFitsNoSizeClass,     // host offset, bytes
  HostOffsetBeyondHeader,     // host offset, size class (0 Short, 1 Long)
  // Transfer planning.
  TransferOfNoBytes,          // (none)
  BytesOffWordGrid,           // bytes
  HostOffsetOffWordGrid,      // host offset
  TileEndPast32Bits,          // tile address, bytes
  HostEndPast32Bits,          // host offset, bytes
  LongChunkBelow64Bytes,      // the largest Long chunk asked for
  // Exchange programs.
  NotOneChunk,                // host offset, bytes, chunks planned
  PacketAddressOffPairGrid,   // packet address
  NoChunkToSend,              // (none)
  SendCountBeyondField,       // count less one
  SendDirectionBeyondField,   // direction
  SendBaseWordBeyondField,    // base word
  PacketPairPast32Bits,       // packet address, pair index
  XreqPairPast32Bits,         // packet address, header count
  DataWordPast32Bits,         // tile address, first word
  // Reading header words back.
  HeaderHostOffsetPast32Bits, // host offset in units, size class (0 Short, 1 Long)
  HeaderFieldNoEncoderGives,  // word (0 or 1), the field's lowest bit + 256 × its highest,
                              // the field as given × 2^32 + the field as the encoders give it
};

// Why a check refused: the rule and the values it compared. The error that the refusing
// operation returns follows from the rule alone, so the operations drop the rest of it.
class Refusal {
 public:
  constexpr explicit Refusal(RefusalRule rule, std::uint64_t a = 0, std::uint64_t b = 0,
                             std::uint64_t c = 0)
      : rule_(rule), a_(a), b_(b), c_(c) {}

  [[nodiscard]] constexpr RefusalRule rule() const { return rule_; }
  [[nodiscard]] constexpr std::uint64_t value(unsigned index) const {
    return index == 0 ? a_ : index == 1 ? b_ : c_;
  }

  // The error of the refusing operation: `Schedule` for a send operand, else `HostPacket`.
  [[nodiscard]] constexpr ExchangeError error() const {
    switch (rule_) {
      case RefusalRule::SendCountBeyondField:
      case RefusalRule::SendDirectionBeyondField:
      case RefusalRule::SendBaseWordBeyondField:
      case RefusalRule::PacketPairPast32Bits:
      case RefusalRule::XreqPairPast32Bits:
      case RefusalRule::DataWordPast32Bits:
        return ExchangeError::schedule(SEND_INSTRUCTION_OPERAND);
      default:
        return ExchangeError::host_packet();
    }
  }

  // The rule and its values in words, e.g. "tile address 0x54000 is past the host exchange
  // window 0x50000 to 0x53fe0".
  [[nodiscard]] std::string reason() const;

  friend constexpr bool operator==(const Refusal&, const Refusal&) = default;

 private:
  RefusalRule rule_;
  std::uint64_t a_;
  std::uint64_t b_;
  std::uint64_t c_;
};

// The same result with the error of its refusal (any record with `error()`) in place of the
// refusal: how each operation of the library drops the reason its check gives.
template <class T, class Why>
[[nodiscard]] constexpr std::expected<T, ExchangeError> without_reason(
    std::expected<T, Why>&& result) {
  if (!result) {
    return std::unexpected(result.error().error());
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace korvo_exchange
