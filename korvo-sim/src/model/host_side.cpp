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

}  // namespace

std::expected<void, std::string> HostStream::take_other(const TileSend& send,
                                                        bool& consumed_delay) {
  consumed_delay = false;
  if (payload_words_ != 0) {
    return take_payload(send);
  }
  if (send.word_count() == 1 && send.after_delay) {
    log_.command_words.push_back(ForwardedCommandWord{
        .site = {run_, tile_, send.instruction}, .address = send.address, .value = send.word(0)});
    consumed_delay = true;
    return {};
  }
  if (send.word_count() != 2) {
    return std::unexpected("a send of one header or control pair (2 words), found a send of " +
                           words_text(send.word_count()));
  }
  return take_pair(send);
}

std::expected<void, std::string> HostStream::take_payload(const TileSend& send) {
  if (send.word_count() > payload_words_) {
    return std::unexpected("a send of at most the " + words_text(payload_words_) +
                           " the tile-to-host header still owes, found " +
                           words_text(send.word_count()));
  }
  copy_words(area_.data() + payload_offset_, send.bytes);
  payload_offset_ += send.bytes.size();
  payload_words_ -= send.word_count();
  return {};
}

std::string HostStream::range_error(std::uint32_t host_offset, std::uint32_t bytes) const {
  const std::uint64_t end = std::uint64_t{host_offset} + bytes;
  if (end > area_.size()) {
    return "a packet inside the host exchange area of " + std::to_string(area_.size()) +
           " bytes, found host offset " + std::to_string(host_offset) + ", " +
           std::to_string(bytes) + " bytes";
  }
  return "a packet inside one host page, found host offset " + std::to_string(host_offset) +
         ", " + std::to_string(bytes) + " bytes, crossing into page " +
         std::to_string((end - 1) / korvo_exchange::HOST_PAGE_BYTES);
}

std::expected<void, std::string> HostStream::take_pair(const TileSend& send) {
  const std::uint32_t word0 = send.word(0);
  const std::uint32_t word1 = send.word(1);
  if ((word0 == CONTROL_PAIR || word0 == XREQ_PAIR) && word1 == 0) {
    log_.control_pairs.push_back(
        ControlPair{.site = {run_, tile_, send.instruction}, .value = word0});
    return {};
  }
  const auto header = korvo_exchange::decode_host_packet_header({.word0 = word0, .word1 = word1});
  if (!header) {
    return std::unexpected("a host packet header or a control pair (1, 0 or 2, 0), found " +
                           hex_text(word0) + ", " + hex_text(word1));
  }
  if (closed_) {
    return std::unexpected(
        "no host packet after the zero-byte read that closed the stream, found " +
        korvo_exchange::host_packet_header_text(*header));
  }
  switch (header->kind) {
    case HostPacketKind::HostToTile: {
      const std::uint32_t asked = header->bytes / WORD_BYTES;
      if (!send.request_words) {
        return std::unexpected("special register 0xA6 loaded before a request of " +
                               words_text(asked));
      }
      if (*send.request_words != asked) {
        return std::unexpected("a request of " + words_text(*send.request_words) +
                               ", as special register 0xA6 holds, found a request of " +
                               words_text(asked));
      }
      if (!in_range(header->host_offset, header->bytes)) {
        return std::unexpected(range_error(header->host_offset, header->bytes));
      }
      const std::uint32_t tile_address = header->tile_address.value_or(0);
      if (prepare_reads_) {
        prepare_reads_(header->host_offset, header->bytes);
      }
      const auto bytes = area_.subspan(header->host_offset, header->bytes);
      if (!memory_.write(header->physical_tile, tile_address, bytes)) {
        return std::unexpected("a request into tile memory, found tile " +
                               std::to_string(header->physical_tile) + ", tile address " +
                               hex_text(tile_address) + ", " + std::to_string(header->bytes) +
                               " bytes");
      }
      break;
    }
    case HostPacketKind::ZeroByteRead:
      if (data_packets_ == 0) {
        return std::unexpected(
            "a zero-byte read after the stream's data packets, found it before any");
      }
      closed_ = true;
      break;
    case HostPacketKind::TileToHost:
      if (header->physical_tile != tile_) {
        return std::unexpected("a tile-to-host header of the sending tile " +
                               std::to_string(tile_) + ", found one of tile " +
                               std::to_string(header->physical_tile));
      }
      if (!in_range(header->host_offset, header->bytes)) {
        return std::unexpected(range_error(header->host_offset, header->bytes));
      }
      payload_words_ = header->bytes / WORD_BYTES;
      payload_offset_ = header->host_offset;
      ++data_packets_;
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
  log_.packets.push_back(
      ExchangedPacket{.site = {run_, tile_, send.instruction}, .header = *header});
  return {};
}

std::expected<void, std::string> HostStream::finish() const {
  if (payload_words_ != 0) {
    return std::unexpected("the " + words_text(payload_words_) +
                           " of payload the last tile-to-host header still owes");
  }
  if (data_packets_ != 0 && !closed_) {
    return std::unexpected("a zero-byte read closing the stream of " +
                           std::to_string(data_packets_) + " tile-to-host packets");
  }
  return {};
}

}  // namespace korvo_sim::detail
