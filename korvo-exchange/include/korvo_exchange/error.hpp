#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace korvo_exchange {

// The one error of the exchange library: a variant and at most one payload, trivially copyable.
class ExchangeError {
 public:
  enum class Kind : std::uint8_t {
    Tile,
    DuplicateTile,
    Count,
    ReceiverSet,
    Schedule,
    Address,
    HostPacket
  };

  // A logical tile number that is out of range.
  [[nodiscard]] static constexpr ExchangeError tile(std::uint16_t logical_tile) {
    return ExchangeError(Kind::Tile, logical_tile, {});
  }
  // The two endpoints of an exchange are not distinct.
  [[nodiscard]] static constexpr ExchangeError duplicate_tile() {
    return ExchangeError(Kind::DuplicateTile, 0, {});
  }
  // An exchange count outside 1 to MAX_EXCHANGE_COUNT.
  [[nodiscard]] static constexpr ExchangeError count(std::uint32_t exchange_count) {
    return ExchangeError(Kind::Count, exchange_count, {});
  }
  // An invalid multicast receiver set.
  [[nodiscard]] static constexpr ExchangeError receiver_set() {
    return ExchangeError(Kind::ReceiverSet, 0, {});
  }
  // An exchange schedule that cannot be encoded; `operand` must be static text, since the error
  // refers to it and never owns it.
  [[nodiscard]] static constexpr ExchangeError schedule(std::string_view operand) {
    return ExchangeError(Kind::Schedule, 0, operand);
  }
  // A tile address that cannot be encoded.
  [[nodiscard]] static constexpr ExchangeError address(std::uint32_t tile_address) {
    return ExchangeError(Kind::Address, tile_address, {});
  }
  // A host exchange address, length, tile number or alignment that a host packet cannot carry.
  [[nodiscard]] static constexpr ExchangeError host_packet() {
    return ExchangeError(Kind::HostPacket, 0, {});
  }

  [[nodiscard]] constexpr Kind kind() const { return kind_; }

  // Payload accessors: each holds a value only for its own variant.
  [[nodiscard]] constexpr std::optional<std::uint16_t> logical_tile() const {
    if (kind_ != Kind::Tile) {
      return std::nullopt;
    }
    return static_cast<std::uint16_t>(number_);
  }
  [[nodiscard]] constexpr std::optional<std::uint32_t> exchange_count() const {
    if (kind_ != Kind::Count) {
      return std::nullopt;
    }
    return number_;
  }
  [[nodiscard]] constexpr std::optional<std::string_view> schedule_operand() const {
    if (kind_ != Kind::Schedule) {
      return std::nullopt;
    }
    return text_;
  }
  [[nodiscard]] constexpr std::optional<std::uint32_t> tile_address() const {
    if (kind_ != Kind::Address) {
      return std::nullopt;
    }
    return number_;
  }

  // The one-line message, e.g. "tile address 0x50000 is not encodable".
  [[nodiscard]] std::string message() const;
  // The variant name, then the payload in parentheses, e.g. `Address(327680)`.
  [[nodiscard]] std::string diagnostic() const;

  friend constexpr bool operator==(const ExchangeError&, const ExchangeError&) = default;

 private:
  constexpr ExchangeError(Kind kind, std::uint32_t number, std::string_view text)
      : kind_(kind), number_(number), text_(text) {}

  Kind kind_;
  std::uint32_t number_;
  std::string_view text_;
};

// The largest exchange count the exchange schedules can encode.
inline constexpr std::uint32_t MAX_EXCHANGE_COUNT = 4148;

// The operand text of every send that cannot be encoded.
inline constexpr std::string_view SEND_INSTRUCTION_OPERAND = "send instruction operand";

// Writes the message.
std::ostream& operator<<(std::ostream& out, const ExchangeError& error);

}  // namespace korvo_exchange
