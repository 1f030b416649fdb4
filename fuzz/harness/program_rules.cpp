#include "program_rules.hpp"

#include "require.hpp"

namespace korvo_fuzz {

namespace kx = korvo_exchange;

void require_tile_to_host_packet_words(std::span<const std::uint32_t> words,
                                       std::span<const kx::HostTransferChunk> chunks,
                                       const kx::HostPacketHeader& close, bool include_xreq) {
  const std::size_t n = chunks.size();
  require(words.size() == 2 * n + (include_xreq ? 4 : 2),
          "packet words: 2n + 2, or 2n + 4 with xreq");
  for (std::size_t i = 0; i < n; ++i) {
    require(words[2 * i] == chunks[i].header.word0 && words[2 * i + 1] == chunks[i].header.word1,
            "packet words 2i and 2i + 1 are chunk i's header");
  }
  require(words[2 * n] == close.word0 && words[2 * n + 1] == close.word1,
          "the closing zero-byte read header follows the chunks' headers");
  if (include_xreq) {
    require(words[2 * n + 2] == 2 && words[2 * n + 3] == 0, "the xreq pair 2, 0 comes last");
  }
}

}  // namespace korvo_fuzz
