#include "korvo_exchange/error.hpp"

#include <charconv>
#include <ostream>
#include <string>

namespace korvo_exchange {
namespace {

std::string to_hex(std::uint32_t value) {
  char digits[8];
  const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value, 16);
  (void)ec;  // eight hex digits always hold a 32-bit value
  return std::string(digits, end);
}

}  // namespace

std::string ExchangeError::message() const {
  switch (kind_) {
    case Kind::Tile:
      return "logical tile " + std::to_string(number_) + " is out of range";
    case Kind::DuplicateTile:
      return "exchange endpoints must be distinct";
    case Kind::Count:
      return "exchange count " + std::to_string(number_) +
             " is outside 1..=" + std::to_string(MAX_EXCHANGE_COUNT);
    case Kind::ReceiverSet:
      return "invalid multicast receiver set";
    case Kind::Schedule:
      return "exchange schedule is not encodable: " + std::string(text_);
    case Kind::Address:
      return "tile address 0x" + to_hex(number_) + " is not encodable";
    case Kind::HostPacket:
      return "host exchange address or length is not encodable";
  }
  return "unknown exchange error";
}

std::string ExchangeError::diagnostic() const {
  switch (kind_) {
    case Kind::Tile:
      return "Tile(" + std::to_string(number_) + ")";
    case Kind::DuplicateTile:
      return "DuplicateTile";
    case Kind::Count:
      return "Count(" + std::to_string(number_) + ")";
    case Kind::ReceiverSet:
      return "ReceiverSet";
    case Kind::Schedule:
      return "Schedule(\"" + std::string(text_) + "\")";
    case Kind::Address:
      return "Address(" + std::to_string(number_) + ")";
    case Kind::HostPacket:
      return "HostPacket";
  }
  return "Unknown";
}

std::ostream& operator<<(std::ostream& out, const ExchangeError& error) {
  return out << error.message();
}

}  // namespace korvo_exchange
