#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_exchange {

namespace {

// A value form on its append form, built in the result it returns.
template <class Record, class Append>
auto in_new_vector(const Append& append)
    -> std::expected<std::vector<Record>,
                     typename std::invoke_result_t<const Append&, std::vector<Record>&>::error_type> {
  std::expected<std::vector<Record>,
                typename std::invoke_result_t<const Append&, std::vector<Record>&>::error_type>
      records;
  if (auto appended = append(*records); !appended) {
    records = std::unexpected(appended.error());
  }
  return records;
}

// Appends the header words of the chunks handed to it, the list sized for `count` words at the
// first chunk; a run of equal Long chunks is written as a start and a step, in one loop over
// words already in the list.
struct AppendHeaderWords {
  std::vector<std::uint32_t>& words;
  std::size_t kept = 0;
  std::size_t count = 0;

  [[gnu::always_inline]] std::uint32_t* take(std::size_t chunks) {
    if (words.size() == kept) {
      words.reserve(kept + count);
    }
    const std::size_t at = words.size();
    words.resize(at + 2 * chunks);
    return words.data() + at;
  }
  void operator()(const HostTransferChunk& chunk) {
    std::uint32_t* out = take(1);
    out[0] = chunk.header.word0;
    out[1] = chunk.header.word1;
  }
  void run(const HostTransferChunk& first, std::uint32_t chunks, HostPacketHeader step) {
    std::uint32_t* out = take(chunks);
    std::uint32_t word0 = first.header.word0;
    std::uint32_t word1 = first.header.word1;
    for (std::uint32_t i = 0; i < chunks; ++i) {
      out[2 * i] = word0;
      out[2 * i + 1] = word1;
      word0 += step.word0;
      word1 += step.word1;
    }
  }
};

// What follows the chunk headers in a word list.
void append_packet_words_close(std::vector<std::uint32_t>& words, HostPacketHeader close,
                               bool include_xreq) {
  words.push_back(close.word0);
  words.push_back(close.word1);
  if (include_xreq) {
    words.push_back(2);
    words.push_back(0);
  }
}

// What each direction plans with: its encoders, the grid of its tile address, its largest Long
// chunk, and which of its transfers are plain.
template <class EncodableChunks, class CheckedChunks, std::uint32_t TileAlignment,
          std::uint32_t LongMaxBytes, auto IsPlain>
struct DirectionPlan {
  using Encodable = EncodableChunks;
  using Checked = CheckedChunks;
  static constexpr std::uint32_t tile_alignment = TileAlignment;
  static constexpr std::uint32_t long_max_bytes = LongMaxBytes;
  static constexpr auto is_plain = IsPlain;
};

using HostToTilePlan =
    DirectionPlan<EncodableHostToTileChunks, HostToTileChunkEncoder,
                  reasoned::HOST_TO_TILE_TILE_ALIGNMENT, HOST_TO_TILE_LONG_MAX_BYTES,
                  host_to_tile_transfer_is_plain>;
using TileToHostPlan =
    DirectionPlan<EncodableTileToHostChunks, TileToHostChunkEncoder,
                  reasoned::TILE_TO_HOST_TILE_ALIGNMENT, TILE_TO_HOST_LONG_MAX_BYTES,
                  tile_to_host_transfer_is_plain>;

// The plan of a transfer that does not encode in closed form: its entry check's refusal, or its
// chunks cut and checked one by one. Kept out of line, so that the closed form stays small.
template <class Direction>
[[gnu::noinline]] std::expected<void, PlanRefusal> append_checked_plan(
    std::vector<HostTransferChunk>& chunks, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes) {
  if (auto valid = reasoned::check_host_transfer(tile_address, host_offset, bytes,
                                                 Direction::tile_alignment);
      !valid) {
    return std::unexpected(PlanRefusal{.refusal = valid.error()});
  }
  return append_host_transfer_plan(chunks, tile_address, host_offset, bytes,
                                   Direction::long_max_bytes,
                                   typename Direction::Checked{.physical_tile = physical_tile});
}

// The plan of a transfer in one direction: its cut written without checks when it is plain,
// else checked.
template <class Direction>
[[gnu::always_inline]] inline std::expected<void, PlanRefusal> append_plan(
    std::vector<HostTransferChunk>& chunks, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes) {
  if (Direction::is_plain(physical_tile, tile_address, host_offset, bytes)) {
    detail::append_cut_chunks(
        chunks, host_transfer_cut(host_offset, bytes, Direction::long_max_bytes), tile_address,
        host_offset, Direction::Encodable::of_tile(physical_tile));
    return {};
  }
  return append_checked_plan<Direction>(chunks, physical_tile, tile_address, host_offset, bytes);
}

}  // namespace

namespace reasoned {

std::expected<void, PlanRefusal> plan_host_to_tile(std::vector<HostTransferChunk>& chunks,
                                                   std::uint16_t physical_tile,
                                                   std::uint32_t tile_address,
                                                   std::uint32_t host_offset,
                                                   std::uint32_t bytes) {
  return append_plan<HostToTilePlan>(chunks, physical_tile, tile_address, host_offset, bytes);
}

std::expected<void, PlanRefusal> plan_tile_to_host(std::vector<HostTransferChunk>& chunks,
                                                   std::uint16_t physical_tile,
                                                   std::uint32_t tile_address,
                                                   std::uint32_t host_offset,
                                                   std::uint32_t bytes) {
  return append_plan<TileToHostPlan>(chunks, physical_tile, tile_address, host_offset, bytes);
}

std::expected<std::vector<HostTransferChunk>, PlanRefusal> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  return in_new_vector<HostTransferChunk>([&](std::vector<HostTransferChunk>& chunks) {
    return reasoned::plan_host_to_tile(chunks, physical_tile, tile_address, host_offset, bytes);
  });
}

std::expected<std::vector<HostTransferChunk>, PlanRefusal> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  return in_new_vector<HostTransferChunk>([&](std::vector<HostTransferChunk>& chunks) {
    return reasoned::plan_tile_to_host(chunks, physical_tile, tile_address, host_offset, bytes);
  });
}

// Writes the headers straight into the word list, so that the list is the only allocation.
std::expected<void, PlanRefusal> tile_to_host_packet_words(
    std::vector<std::uint32_t>& words, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t dummy_tile_address,
    bool include_xreq) {
  // A transfer whose host end does not fit fails; it is refused before its list is sized.
  if (!checked_add(host_offset, bytes)) {
    return std::unexpected(
        PlanRefusal{.refusal = Refusal(RefusalRule::HostEndPast32Bits, host_offset, bytes)});
  }
  const auto close = reasoned::zero_byte_read_packet(physical_tile, dummy_tile_address);
  if (!close) {
    return std::unexpected(PlanRefusal{.refusal = close.error()});
  }
  const std::size_t kept = words.size();
  const std::size_t count =
      2 * (host_transfer_chunk_count(host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES) + 2);
  // Sized at the first accepted chunk, so that a transfer refused at its first chunk costs no
  // memory however long it is.
  const auto planned = reasoned::for_each_tile_to_host_chunk(
      physical_tile, tile_address, host_offset, bytes,
      AppendHeaderWords{.words = words, .kept = kept, .count = count});
  if (!planned) {
    words.resize(kept);
    return planned;
  }
  append_packet_words_close(words, *close, include_xreq);
  return {};
}

}  // namespace reasoned

std::expected<void, ExchangeError> plan_host_to_tile(std::vector<HostTransferChunk>& chunks,
                                                     std::uint16_t physical_tile,
                                                     std::uint32_t tile_address,
                                                     std::uint32_t host_offset,
                                                     std::uint32_t bytes) {
  return without_reason(
      append_plan<HostToTilePlan>(chunks, physical_tile, tile_address, host_offset, bytes));
}

std::expected<void, ExchangeError> plan_tile_to_host(std::vector<HostTransferChunk>& chunks,
                                                     std::uint16_t physical_tile,
                                                     std::uint32_t tile_address,
                                                     std::uint32_t host_offset,
                                                     std::uint32_t bytes) {
  return without_reason(
      append_plan<TileToHostPlan>(chunks, physical_tile, tile_address, host_offset, bytes));
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  return in_new_vector<HostTransferChunk>([&](std::vector<HostTransferChunk>& chunks) {
    return without_reason(
        append_plan<HostToTilePlan>(chunks, physical_tile, tile_address, host_offset, bytes));
  });
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  return in_new_vector<HostTransferChunk>([&](std::vector<HostTransferChunk>& chunks) {
    return without_reason(
        append_plan<TileToHostPlan>(chunks, physical_tile, tile_address, host_offset, bytes));
  });
}

// The plan of a plain transfer succeeds; only the others are planned chunk by chunk.
std::expected<void, ExchangeError> check_tile_to_host_plan(std::uint16_t physical_tile,
                                                           std::uint32_t tile_address,
                                                           std::uint32_t host_offset,
                                                           std::uint32_t bytes) {
  if (tile_to_host_transfer_is_plain(physical_tile, tile_address, host_offset, bytes)) {
    return {};
  }
  return for_each_tile_to_host_chunk(physical_tile, tile_address, host_offset, bytes,
                                     [](const HostTransferChunk&) {});
}

void append_tile_to_host_packet_words(std::vector<std::uint32_t>& words,
                                      std::span<const HostTransferChunk> chunks,
                                      HostPacketHeader close, bool include_xreq) {
  words.reserve(words.size() + 2 * (chunks.size() + 2));
  for (const HostTransferChunk& chunk : chunks) {
    words.push_back(chunk.header.word0);
    words.push_back(chunk.header.word1);
  }
  append_packet_words_close(words, close, include_xreq);
}

std::expected<void, ExchangeError> tile_to_host_packet_words(
    std::vector<std::uint32_t>& words, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t dummy_tile_address,
    bool include_xreq) {
  return without_reason(reasoned::tile_to_host_packet_words(words, physical_tile, tile_address, host_offset,
                                             bytes, dummy_tile_address, include_xreq));
}

std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_packet_words(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t dummy_tile_address, bool include_xreq) {
  return in_new_vector<std::uint32_t>([&](std::vector<std::uint32_t>& words) {
    return tile_to_host_packet_words(words, physical_tile, tile_address, host_offset, bytes,
                                     dummy_tile_address, include_xreq);
  });
}

}  // namespace korvo_exchange
