/*
 * Turns an ExchangeError into text in two forms: a sentence for messages, and a compact form that
 * names the kind with its raw value. Both switch on kind_ and read number_ or text_ only for the
 * kinds that print them, so a new kind needs a case in each. Streaming an error gives the
 * sentence.
 */
#include "korvo_exchange/error.hpp"

#include <ostream>
#include <string>

#include "korvo_exchange/hex_text.hpp"

namespace korvo_exchange {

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
      return "tile address " + hex_text(number_) + " is not encodable";
    case Kind::HostPacket:
      return "host exchange address or length is not encodable";
  }
  // Reached only when kind_ matches no case above.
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
      // Decimal here, while message() passes the same number through hex_text.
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
