/*
 * Sweeps 20000 generated transfers through the program assemblers and checks how their results
 * relate to each other instead of comparing them with fixed words. Each transfer passes through
 * three checks: the complete tile-to-host program against its two halves, the command read against
 * a 4-byte host-to-tile program, and programs for two tiles against each other. Refused inputs
 * count too, since related assemblers must refuse with the same error. The checks share a Tally,
 * whose floors at the end make the test fail if the sweep stops reaching one of the counted
 * outcomes.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/instructions.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_exchange/programs/command_read_program.hpp"
#include "korvo_exchange/programs/host_to_tile_programs.hpp"
#include "korvo_exchange/programs/tile_to_host_programs.hpp"
#include "transfer_generator.hpp"

namespace korvo_exchange {
namespace {

using test_support::TransferGenerator;
using Words = std::vector<std::uint32_t>;

struct Transfer {
  std::uint16_t tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;
};

// The send of the packet pair at byte address `address`.
std::uint32_t pair_send(std::uint64_t address) {
  // Instructions address words, so 0x50160 becomes base word 0x14058. The address comes in as 64
  // bits so that an oversized sum is reported here and not wrapped. EXPECT with a fallback of 0 is
  // used because ASSERT cannot appear in a function that returns a value.
  const auto base_word = checked_narrow<std::uint32_t>(address / 4);
  EXPECT_TRUE(base_word.has_value());
  const auto word = encode_send(1, 3, base_word.value_or(0));
  EXPECT_TRUE(word.has_value());
  return word.value_or(0);
}

// The range is not checked: first + count must not pass the end of words. Callers assert the sizes
// before they slice.
Words slice(const Words& words, std::size_t first, std::size_t count) {
  return {words.begin() + static_cast<std::ptrdiff_t>(first),
          words.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

// What the sweep reached.
struct Tally {
  int tile_to_host_programs = 0;
  int tile_to_host_failures = 0;
  int multi_chunk_programs = 0;
  int command_reads = 0;
  int command_read_failures = 0;
  // Grows by up to three per transfer, one for each assembler that accepts both tiles.
  int tile_pairs = 0;
};

// The complete tile-to-host program is the coordinator of its chunk count followed by the
// source, on one packet area whose every offset the two agree on; when it fails, it fails as
// the first of them does.
void check_tile_to_host(const Transfer& t, std::uint32_t packet_address,
                        std::uint32_t dummy_tile_address, Tally& tally) {
  const auto complete = assemble_tile_to_host_program(t.tile, t.tile_address, t.host_offset,
                                                      t.bytes, packet_address, dummy_tile_address);
  const auto chunks = plan_tile_to_host(t.tile, t.tile_address, t.host_offset, t.bytes);
  // Planning comes first, so its error must win over anything wrong with the packet area or the
  // closing read. There is also no chunk count to build a coordinator from.
  if (!chunks) {
    ASSERT_FALSE(complete.has_value());
    ASSERT_EQ(complete.error(), chunks.error());
    ++tally.tile_to_host_failures;
    return;
  }
  const std::size_t n = chunks->size();
  const auto coordinator = assemble_tile_to_host_coordinator_program(packet_address, n);
  const auto source = assemble_tile_to_host_source_program(
      t.tile, t.tile_address, t.host_offset, t.bytes, packet_address, dummy_tile_address);
  // If both halves refuse, the coordinator's error is the one expected, because its part comes
  // first in the complete program.
  if (!coordinator || !source) {
    ASSERT_FALSE(complete.has_value());
    ASSERT_EQ(complete.error(), coordinator ? source.error() : coordinator.error());
    ++tally.tile_to_host_failures;
    return;
  }
  ASSERT_TRUE(complete.has_value()) << complete.error().message();
  ++tally.tile_to_host_programs;
  tally.multi_chunk_programs += n > 1 ? 1 : 0;

  // Instructions: the two builders, one after the other, 2n + 19 words.
  const std::uint64_t xreq_address = packet_address + 8 * (std::uint64_t{n} + 1);
  // The xreq pair follows n chunk headers and one closing header of 8 bytes each: with two chunks
  // and an area at 0x50160 it lies at 0x50160 + 24 = 0x50178. The coordinator was accepted above,
  // so this address must fit in 32 bits.
  const auto narrow_xreq_address = checked_narrow<std::uint32_t>(xreq_address);
  ASSERT_TRUE(narrow_xreq_address.has_value());
  const auto coordinator_words = tile_to_host_coordinator_instructions(*narrow_xreq_address);
  const auto source_words = tile_to_host_source_instructions(*chunks, packet_address);
  ASSERT_TRUE(coordinator_words.has_value() && source_words.has_value());
  ASSERT_EQ(coordinator->instructions, *coordinator_words);
  ASSERT_EQ(source->instructions, *source_words);
  Words joined = *coordinator_words;
  joined.insert(joined.end(), source_words->begin(), source_words->end());
  ASSERT_EQ(complete->instructions, joined);
  // The coordinator takes 6 words and the source 2n + 13, that is, a header send and a data send
  // per chunk plus 13 others. Two chunks give 6 + 17 = 23.
  ASSERT_EQ(complete->instructions.size(), 2 * n + 19);

  // Packet area: headers at pairs 0 to n − 1, the closing header at pair n, the xreq pair at
  // pair n + 1; each program sends exactly its own pairs from there.
  const Words& packets = complete->packet_words;
  // There are n + 2 pairs of two words. The size is asserted before the slices below, which would
  // otherwise read out of range.
  ASSERT_EQ(packets.size(), 2 * n + 4);
  ASSERT_EQ(source->packet_words, slice(packets, 0, 2 * n + 2));
  ASSERT_EQ(coordinator->packet_words.size(), packets.size());
  // The coordinator is given only the chunk count, so it leaves every header zero. The zeros still
  // have to be there, as they hold the xreq pair at the offset the complete program uses.
  ASSERT_EQ(coordinator->packet_words, [&] {
    Words zeros(2 * n + 2, 0);
    zeros.insert(zeros.end(), {2, 0});
    return zeros;
  }());
  ASSERT_EQ(slice(packets, 2 * n + 2, 2), (Words{2, 0}));
  ASSERT_EQ(coordinator->instructions[3], pair_send(xreq_address));
  const Words& sends = source->instructions;
  // Six setup words come before the first send, and each chunk then takes two words, header first.
  // With two chunks the header sends are at 6 and 8.
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(sends[6 + 2 * i], pair_send(packet_address + 8 * std::uint64_t{i}));
    ASSERT_EQ(slice(packets, 2 * i, 2),
              (Words{(*chunks)[i].header.word0, (*chunks)[i].header.word1}));
  }
  // The closing header's send is counted from the end because its index moves with n: for two
  // chunks it is 17 - 6 = 11.
  ASSERT_EQ(sends[sends.size() - 6], pair_send(packet_address + 8 * std::uint64_t{n}));
}

// The command read's words 1 to 10 and its packet words are those of the complete host-to-tile
// program of the same 4-byte transfer into tile 0; the two refuse the same inputs alike.
void check_command_read(std::uint32_t packet_address, std::uint32_t destination_address,
                        std::uint32_t host_offset, Tally& tally) {
  const auto command =
      assemble_host_command_read_program(packet_address, destination_address, host_offset);
  const auto request =
      assemble_host_to_tile_program(0, destination_address, host_offset, 4, packet_address);
  // Agreement on success is asserted first, so that one has_value() check below is enough to read
  // either both values or both errors.
  ASSERT_EQ(command.has_value(), request.has_value());
  if (!command) {
    ASSERT_EQ(command.error(), request.error());
    ++tally.command_read_failures;
    return;
  }
  ++tally.command_reads;
  ASSERT_EQ(command->instructions.size(), 14u);
  ASSERT_EQ(request->instructions.size(), 11u);
  // Only the tails may differ: after these ten words the command read has four more and the
  // host-to-tile program one.
  ASSERT_EQ(slice(command->instructions, 0, 10), slice(request->instructions, 0, 10));
  ASSERT_EQ(command->packet_words, request->packet_words);
}

// The tile reaches the programs only through header words: the instructions of two tiles agree,
// but for the receiver's own mux value.
void check_tile_independence(const Transfer& t, std::uint16_t other_tile,
                             std::uint32_t packet_address, std::uint32_t dummy_tile_address,
                             Tally& tally) {
  const auto from = [&](std::uint16_t tile) {
    return assemble_tile_to_host_program(tile, t.tile_address, t.host_offset, t.bytes,
                                         packet_address, dummy_tile_address);
  };
  const auto into = [&](std::uint16_t tile) {
    return assemble_host_to_tile_program(tile, t.tile_address, t.host_offset, t.bytes,
                                         packet_address);
  };
  const auto receiver = [&](std::uint16_t tile) {
    return assemble_host_to_tile_receiver_program(tile, t.tile_address, t.host_offset, t.bytes,
                                                  packet_address);
  };
  // A pair is compared only when both tiles are accepted. The limits differ by direction, 4095 for
  // tile-to-host and 2047 for a host-to-tile header, so one pair of tiles may be compared in some
  // of these blocks and skipped in others.
  if (const auto a = from(t.tile), b = from(other_tile); a && b) {
    ++tally.tile_pairs;
    ASSERT_EQ(a->instructions, b->instructions);
  }
  if (const auto a = into(t.tile), b = into(other_tile); a && b) {
    ++tally.tile_pairs;
    ASSERT_EQ(a->instructions, b->instructions);
  }
  // Not const, unlike the pairs above, because one word of a is overwritten below.
  if (auto a = receiver(t.tile), b = receiver(other_tile); a && b) {
    ++tally.tile_pairs;
    ASSERT_EQ(a->instructions[2], setzi_m(8, host_tile_mux(t.tile).value()));
    ASSERT_EQ(b->instructions[2], setzi_m(8, host_tile_mux(other_tile).value()));
    // Once each mux word has been checked against its own tile, it is made equal so that the rest
    // can be compared as whole vectors.
    a->instructions[2] = b->instructions[2];
    ASSERT_EQ(a->instructions, b->instructions);
  }
}

TEST(ProgramsProperty, RelationsHoldOverASeededSweep) {
  // The floors at the end scale with this number: a twentieth is 1000 and a fiftieth is 400, and
  // each tally has to exceed its floor.
  constexpr int kTransfers = 20000;
  TransferGenerator generate(0x70726F6772616D73);
  Tally tally;
  for (int i = 0; i < kTransfers; ++i) {
    // Initialisers in braces run from left to right, so the generator is called in a fixed order;
    // function arguments would not guarantee that.
    const Transfer t{generate.tile(), generate.tile_address(), generate.host_offset(),
                     generate.bytes()};
    const std::uint32_t packet_address = generate.packet_address();
    const std::uint32_t dummy_tile_address = generate.dummy_tile_address();
    const std::uint16_t other_tile = generate.tile();
    SCOPED_TRACE(testing::Message()
                 << "transfer " << i << ": tile " << t.tile << " (and " << other_tile
                 << "), tile address 0x" << std::hex << t.tile_address << ", host offset 0x"
                 << t.host_offset << ", 0x" << t.bytes << " bytes, packet area 0x" << packet_address
                 << ", zero-byte read 0x" << dummy_tile_address);
    // A failed ASSERT only returns from the helper it is in. This wrapper carries the failure up
    // and ends the sweep at the first bad transfer, while its trace is still in scope.
    ASSERT_NO_FATAL_FAILURE(check_tile_to_host(t, packet_address, dummy_tile_address, tally));
    ASSERT_NO_FATAL_FAILURE(
        check_command_read(packet_address, t.tile_address, t.host_offset, tally));
    ASSERT_NO_FATAL_FAILURE(
        check_tile_independence(t, other_tile, packet_address, dummy_tile_address, tally));
  }
  // The sweep must keep reaching programs and failures alike.
  EXPECT_GT(tally.tile_to_host_programs, kTransfers / 20);
  EXPECT_GT(tally.multi_chunk_programs, kTransfers / 50);
  EXPECT_GT(tally.tile_to_host_failures, kTransfers / 20);
  EXPECT_GT(tally.command_reads, kTransfers / 50);
  EXPECT_GT(tally.command_read_failures, kTransfers / 20);
  EXPECT_GT(tally.tile_pairs, kTransfers / 20);
}

}  // namespace
}  // namespace korvo_exchange
