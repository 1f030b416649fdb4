/*
 * Turns a refusal into one English sentence by switching on its rule and filling in up to three
 * stored numbers. What `a_`, `b_` and `c_` hold depends on the rule, so each case must read them
 * in the order and units in which the refusal was built. Some rules store encoded fields or packed
 * values, which are converted back here before they are printed.
 */
#include "korvo_exchange/refusal.hpp"

#include <string>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/encoding/instruction_set.hpp"
#include "korvo_exchange/hex_text.hpp"

namespace korvo_exchange {
namespace {

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// The window as its first and last packet address.
std::string window_text() {
  // The window's end is exclusive, so the last packet address lies one alignment step below it.
  return "the host exchange window " + hex_text(HOST_EXCHANGE_WINDOW_BASE) + " to " +
         hex_text(HOST_EXCHANGE_WINDOW_END - HOST_PACKET_ALIGNMENT);
}

// Callers pass `b_` before `a_`, because the rules that use this store the host offset first and
// the byte count second.
std::string bytes_at(std::uint64_t bytes, std::uint64_t host_offset) {
  return decimal(bytes) + " bytes at host offset " + decimal(host_offset);
}

}  // namespace

std::string Refusal::reason() const {
  // There is no default label, so a compiler that checks enum switches can point out a rule added
  // without its text.
  switch (rule_) {
    case RefusalRule::HostTileBeyondRange:
      return "tile " + decimal(a_) + " is beyond the " + decimal(MAX_HOST_PHYSICAL_TILE) +
             " that a host packet can name";
    case RefusalRule::HostToTileTileBeyondRange:
      return "tile " + decimal(a_) + " is beyond the " +
             decimal(MAX_HOST_TO_TILE_PHYSICAL_TILE) + " that a host-to-tile header can name";
    case RefusalRule::ZeroByteReadTileBeyondRange:
      return "tile " + decimal(a_) + " is beyond the " +
             decimal(MAX_HOST_TO_TILE_PHYSICAL_TILE) +
             " that the closing zero-byte read header can name";
    case RefusalRule::TileAddressBelowWindow:
      return "tile address " + hex_text(a_) + " is below " + window_text();
    case RefusalRule::TileAddressOffGrid:
      return "tile address " + hex_text(a_) + " is not a multiple of " + decimal(b_);
    case RefusalRule::TileAddressPastWindow:
      return "tile address " + hex_text(a_) + " is past " + window_text();
    case RefusalRule::PayloadFitsNoSizeClass:
      return bytes_at(b_, a_) +
             " fit neither a Short payload (4 to 60 bytes, a multiple of 4, at a multiple of 4)"
             " nor a Long one (64 to 1024 bytes, a multiple of 64, at a multiple of 64)";
    case RefusalRule::HostOffsetBeyondHeader:
      // `b_` is 0 for a Short header and nonzero for a Long one. The limits are the last multiple
      // of 4 below 512 MiB and the last multiple of 64 below 4 GiB.
      return "host offset " + hex_text(a_) + " is beyond what a " + (b_ == 0 ? "Short" : "Long") +
             " header reaches (" + hex_text(b_ == 0 ? 0x1FFFFFFCu : 0xFFFFFFC0u) + ")";
    case RefusalRule::TransferOfNoBytes:
      return "a transfer of 0 bytes carries nothing";
    case RefusalRule::BytesOffWordGrid:
      return decimal(a_) + " bytes is not a multiple of 4";
    case RefusalRule::HostOffsetOffWordGrid:
      return "host offset " + decimal(a_) + " is not a multiple of 4";
    case RefusalRule::TileEndPast32Bits:
      return decimal(b_) + " bytes from tile address " + hex_text(a_) + " pass 0xffffffff";
    case RefusalRule::HostEndPast32Bits:
      return decimal(b_) + " bytes from host offset " + hex_text(a_) + " pass 0xffffffff";
    case RefusalRule::LongChunkBelow64Bytes:
      return "a Long chunk of at most " + decimal(a_) + " bytes holds no 64-byte unit";
    case RefusalRule::NotOneChunk:
      return bytes_at(b_, a_) + " plan to " + decimal(c_) + " chunks where one is required";
    case RefusalRule::PacketAddressOffPairGrid:
      return "packet address " + hex_text(a_) + " is not a multiple of 8";
    case RefusalRule::NoChunkToSend:
      return "there is no chunk to send";
    case RefusalRule::SendCountBeyondField:
      // `a_` is the encoded count, one less than the words sent, and the field's mask is likewise
      // one below its limit. A stored 64 therefore reads as 65 words.
      return "a send of " + decimal(a_ + 1) + " words is beyond the " +
             decimal(SEND_COUNT_MINUS_ONE.width_mask + 1) + " that a send carries";
    case RefusalRule::SendDirectionBeyondField:
      return "send direction " + decimal(a_) + " is beyond " +
             decimal(SEND_DIRECTION.width_mask);
    case RefusalRule::SendBaseWordBeyondField:
      // `a_` is a word address, printed in bytes: word 0x14000 reads as 0x50000. The limit adds 3
      // to name the last byte of the highest word, and the mask is widened first so that the
      // product cannot wrap at 32 bits.
      return "a send from tile address " + hex_text(a_ * 4) + " is past tile address " +
             hex_text(std::uint64_t{SEND_BASE_WORD.width_mask} * 4 + 3) +
             ", the last a send reaches";
    case RefusalRule::PacketPairPast32Bits:
      return "pair " + decimal(b_) + " of the packet area at " + hex_text(a_) +
             " lies past tile address 0xffffffff";
    case RefusalRule::XreqPairPast32Bits:
      // `b_` counts only the chunk headers. The closing header takes one more pair, so the xreq
      // pair has index `b_` + 1.
      return "the xreq pair after " + decimal(b_) + " headers and the closing header of the packet"
             " area at " + hex_text(a_) + " lies past tile address 0xffffffff";
    case RefusalRule::DataWordPast32Bits:
      return "word " + decimal(b_) + " of the data at tile address " + hex_text(a_) +
             " lies past tile address 0xffffffff";
    case RefusalRule::HeaderHostOffsetPast32Bits:
      // `a_` counts units, not bytes, and `b_` selects their size: 67108864 units of 64 bytes make
      // exactly 4 GiB, the first value past the range.
      return "a host offset of " + decimal(a_) + " units of " + (b_ == 0 ? "4" : "64") +
             " bytes passes 0xffffffff";
    case RefusalRule::HeaderFieldNoEncoderGives: {
      // `b_` packs the field's lowest bit in its low byte and its highest bit above that: 0x1F1C
      // reads as bits 31..28.
      const std::uint64_t low = b_ & 0xFF;
      const std::uint64_t high = b_ >> 8;
      const std::string bits =
          high == low ? "bit " + decimal(low) : "bits " + decimal(high) + ".." + decimal(low);
      // `c_` holds two 32-bit values, the one found in the upper half and the nearest header's in
      // the lower: 0x300000001 means 3 was found and 1 expected.
      return bits + " of word" + decimal(a_) + " hold " + hex_text(c_ >> 32) +
             ", which no encoder gives: the nearest header has " + hex_text(c_ & 0xFFFFFFFF);
    }
  }
  // Every case returns, so this is reached only when `rule_` matches none of them.
  return "refused";
}

}  // namespace korvo_exchange
