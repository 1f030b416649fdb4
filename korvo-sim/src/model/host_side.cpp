/*
 * Plays the host's end of a program's sends. take_other sorts a send into owed payload, a command
 * word after a delay, or a pair, which take_pair reads as a control pair or a packet header. A
 * request is answered at once by copying from the area into tile memory, whereas a tile-to-host
 * header only records how many words are owed and where they go, and the sends after it pay them
 * off. finish belongs after the last send, as only then can an unpaid header or an unclosed stream
 * be told.
 */
#include "model/host_side.hpp"

#include <cstring>
#include <vector>

#include "korvo_exchange/decoding/host_packet_header.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/hex_text.hpp"

namespace korvo_sim::detail {
namespace {

using korvo_exchange::hex_text;
using korvo_exchange::HostPacketKind;

constexpr std::uint32_t WORD_BYTES = 4;
// The control pair 1, 0 and the xreq pair 2, 0.
constexpr std::uint32_t CONTROL_PAIR = 1;
constexpr std::uint32_t XREQ_PAIR = 2;

std::string words_text(std::size_t words) {
  return std::to_string(words) + (words == 1 ? " word" : " words");
}


// What a host packet header or send broke, worded out of line: the words of a run break
// nothing, and building the text would weigh on every packet.
using Broken = std::unexpected<std::string>;

[[gnu::cold, gnu::noinline]] Broken not_a_pair(std::size_t words) {
  return Broken("a send of one header or control pair (2 words), found a send of " +
                words_text(words));
}

[[gnu::cold, gnu::noinline]] Broken payload_past_owed(std::size_t owed, std::size_t words) {
  return Broken("a send of at most the " + words_text(owed) +
                " the tile-to-host header still owes, found " + words_text(words));
}

[[gnu::cold, gnu::noinline]] Broken not_a_header(std::uint32_t word0, std::uint32_t word1) {
  return Broken("a host packet header or a control pair (1, 0 or 2, 0), found " +
                hex_text(word0) + ", " + hex_text(word1));
}

[[gnu::cold, gnu::noinline]] Broken after_close(
    const korvo_exchange::DecodedHostPacketHeader& header) {
  return Broken("no host packet after the zero-byte read that closed the stream, found " +
                korvo_exchange::host_packet_header_text(header));
}

[[gnu::cold, gnu::noinline]] Broken request_words_differ(std::optional<std::uint32_t> loaded,
                                                         std::uint32_t asked) {
  // An empty value means the register was never loaded, which gets its own text since there is no
  // number to compare.
  if (!loaded) {
    return Broken("special register 0xA6 loaded before a request of " + words_text(asked));
  }
  return Broken("a request of " + words_text(*loaded) +
                ", as special register 0xA6 holds, found a request of " + words_text(asked));
}

[[gnu::cold, gnu::noinline]] Broken request_outside_tile(
    const korvo_exchange::DecodedHostPacketHeader& header, std::uint32_t tile_address) {
  return Broken("a request into tile memory, found tile " + std::to_string(header.physical_tile) +
                ", tile address " + hex_text(tile_address) + ", " + std::to_string(header.bytes) +
                " bytes");
}

[[gnu::cold, gnu::noinline]] Broken zero_byte_read_first() {
  return Broken("a zero-byte read after the stream's data packets, found it before any");
}

[[gnu::cold, gnu::noinline]] Broken other_tile(std::uint32_t tile, std::uint32_t found) {
  return Broken("a tile-to-host header of the sending tile " + std::to_string(tile) +
                ", found one of tile " + std::to_string(found));
}

}  // namespace

// Words why a range was refused by ruling out causes in turn: past the area's end, then across a
// page boundary. What remains is a page that was not attached.
std::string HostStream::range_error(std::uint32_t host_offset, std::uint32_t bytes) const {
  // Summed in 64 bits, so an offset near the top of 32 bits does not wrap to a small end.
  const std::uint64_t end = std::uint64_t{host_offset} + bytes;
  if (end > area_.size()) {
    return "a packet inside the host exchange area of " + std::to_string(area_.size()) +
           " bytes, found host offset " + std::to_string(host_offset) + ", " +
           std::to_string(bytes) + " bytes";
  }
  const std::uint64_t first_page = host_offset / korvo_exchange::HOST_PAGE_BYTES;
  // end - 1 is the last byte, so 8 bytes that start 8 before a page boundary stay in the page, and
  // 8 that start 4 before it cross. The test for zero bytes keeps end - 1 from wrapping at offset
  // 0.
  if (bytes != 0 && first_page != (end - 1) / korvo_exchange::HOST_PAGE_BYTES) {
    return "a packet inside one host page, found host offset " + std::to_string(host_offset) +
           ", " + std::to_string(bytes) + " bytes, crossing into page " +
           std::to_string((end - 1) / korvo_exchange::HOST_PAGE_BYTES);
  }
  return "a packet inside an attached host page, found host offset " +
         std::to_string(host_offset) + ", " + std::to_string(bytes) + " bytes in page " +
         std::to_string(first_page) + ", which was never attached";
}

// Expects exactly two words and no payload owed, both of which take_other has settled.
std::expected<void, std::string> HostStream::take_pair(const TileSend& send) {
  const std::uint32_t word0 = send.word(0);
  const std::uint32_t word1 = send.word(1);
  if ((word0 == CONTROL_PAIR || word0 == XREQ_PAIR) && word1 == 0) {
    log_.control_pairs.push_back(
        ControlPair{.site = {run_, tile_, send.instruction}, .value = word0});
    return {};
  }
  const auto header = korvo_exchange::decode_host_packet_header({.word0 = word0, .word1 = word1});
  if (!header) [[unlikely]] {
    return not_a_header(word0, word1);
  }
  // Control pairs have returned by now, so they may still follow the close; packets may not.
  if (closed_) [[unlikely]] {
    return after_close(*header);
  }
  switch (header->kind) {
    case HostPacketKind::HostToTile: {
      const std::uint32_t asked = header->bytes / WORD_BYTES;
      // An empty register value differs from every number, so a request without a loaded register
      // fails here too. A header of 64 bytes asks for 16 words.
      if (send.request_words != asked) [[unlikely]] {
        return request_words_differ(send.request_words, asked);
      }
      if (!in_range(header->host_offset, header->bytes)) [[unlikely]] {
        return Broken(range_error(header->host_offset, header->bytes));
      }
      const std::uint32_t tile_address = header->tile_address.value_or(0);
      // Called before the copy, so that bytes it puts into the range are the ones the tile
      // receives.
      if (prepare_reads_) {
        prepare_reads_(header->host_offset, header->bytes);
      }
      const auto bytes = area_.subspan(header->host_offset, header->bytes);
      // The destination is the tile the header names, which may differ from the tile that runs the
      // program.
      if (!memory_.write(header->physical_tile, tile_address, bytes)) [[unlikely]] {
        return request_outside_tile(*header, tile_address);
      }
      break;
    }
    case HostPacketKind::ZeroByteRead:
      if (data_packets_ == 0) [[unlikely]] {
        return zero_byte_read_first();
      }
      closed_ = true;
      break;
    case HostPacketKind::TileToHost:
      if (header->physical_tile != tile_) [[unlikely]] {
        return other_tile(tile_, header->physical_tile);
      }
      if (!in_range(header->host_offset, header->bytes)) [[unlikely]] {
        return Broken(range_error(header->host_offset, header->bytes));
      }
      // No bytes move yet. The whole range was checked just above, which is why take_payload can
      // copy without a range test of its own.
      payload_words_ = header->bytes / WORD_BYTES;
      payload_offset_ = header->host_offset;
      ++data_packets_;
      // A packet that starts where the last range ended extends it: 0 to 256 and then 256 to 512
      // leave one range, 0 to 512. Empty ranges are not joined.
      if (const std::uint64_t end = std::uint64_t{header->host_offset} + header->bytes;
          !area_writes_.empty() && header->bytes != 0 &&
          area_writes_.back().second == header->host_offset &&
          area_writes_.back().first != area_writes_.back().second) {
        area_writes_.back().second = end;
      } else {
        area_writes_.emplace_back(header->host_offset, end);
      }
      break;
  }
  // Reached only by packets that passed their checks, so a refused one is not logged.
  log_.packets.emplace_back(ExchangeSite{run_, tile_, send.instruction}, *header);
  return {};
}

std::expected<void, std::string> HostStream::take_other(const TileSend& send,
                                                        bool& consumed_delay) {
  consumed_delay = false;
  // Owed payload goes first, because its words may look like a header or be a single word after a
  // delay.
  if (payload_words_ != 0) {
    return take_payload(send);
  }
  if (send.word_count() == 1 && send.after_delay) {
    log_.command_words.push_back(ForwardedCommandWord{
        .site = {run_, tile_, send.instruction}, .address = send.address, .value = send.word(0)});
    // Tells the caller to drop its delay, so one delay admits one command word; a second lone word
    // is refused as not a pair.
    consumed_delay = true;
    return {};
  }
  if (send.word_count() != 2) [[unlikely]] {
    return not_a_pair(send.word_count());
  }
  return take_pair(send);
}

std::expected<void, std::string> HostStream::take_payload(const TileSend& send) {
  // Payload may come in several sends: 16 owed words can arrive as 10 and 6, but 10 and 7 fail, so
  // no send holds both payload and the next header.
  if (send.word_count() > payload_words_) [[unlikely]] {
    return payload_past_owed(payload_words_, send.word_count());
  }
  copy_words(area_.data() + payload_offset_, send.bytes);
  payload_offset_ += send.bytes.size();
  payload_words_ -= send.word_count();
  return {};
}

std::expected<void, std::string> HostStream::finish() const {
  if (payload_words_ != 0) {
    return std::unexpected("the " + words_text(payload_words_) +
                           " of payload the last tile-to-host header still owes");
  }
  // A stream of requests alone needs no close; one with any tile-to-host packet does.
  if (data_packets_ != 0 && !closed_) {
    return std::unexpected("a zero-byte read closing the stream of " +
                           std::to_string(data_packets_) + " tile-to-host packets");
  }
  return {};
}

}  // namespace korvo_sim::detail
