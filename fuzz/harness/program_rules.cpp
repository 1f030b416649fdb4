/*
 * Compares what the exchange assembler returned with rules restated here from the operands alone
 * or from its lower-level builders. Most checks first work out which error, if any, the operands
 * must give and let require_outcome compare it with the result. On success they pin the sizes
 * through require_shape before they index into the instructions and packet words. Tile-to-host
 * programs are checked in two stages: the instruction builders are run again and judged by their
 * own rules, then compose joins their output and require_composed demands the same program or the
 * same error. The functions keep no state between calls, so they can be called in any order.
 */
#include "program_rules.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/decoding/instruction.hpp"
#include "korvo_exchange/decoding/program_description.hpp"
#include "korvo_exchange/programs/host_to_tile_programs.hpp"
#include "korvo_exchange/programs/tile_to_host_programs.hpp"
#include "require.hpp"

namespace korvo_fuzz {

namespace kx = korvo_exchange;

namespace {

// The words and bit patterns below are written out again on purpose: these rules are an
// independent statement of the programs, not derived from the instruction set's table or the
// assembler's constants, so a fault in those cannot pass by being read on both sides.

using Words = std::expected<std::vector<std::uint32_t>, kx::ExchangeError>;
using Error = std::optional<kx::ExchangeError>;

constexpr std::uint32_t PROGRAM_END = 0x43A00000;
// Sends reach tile memory below this byte address, 0x3FFFF words.
constexpr std::uint64_t SEND_REACH = 0x100000;

// Nearly every failure expected here is one of these two values. HOST_PACKET stands for a
// misaligned packet address or a transfer that cannot be planned, SCHEDULE for a send that starts
// at or past SEND_REACH. Errors are compared whole, so the text passed to schedule() has to match
// what the assembler passes.
const kx::ExchangeError HOST_PACKET = kx::ExchangeError::host_packet();
const kx::ExchangeError SCHEDULE = kx::ExchangeError::schedule("send instruction operand");

// The result fails exactly when `expected` names an error, and then with that error.
template <class T>
void require_outcome(const std::expected<T, kx::ExchangeError>& result, const Error& expected) {
  if (!expected) {
    require(result.has_value(), "assembled when no check fails");
    return;
  }
  // Reading result.error() below is defined only when the result holds no value, so this check has
  // to come first.
  require(!result.has_value(), "refused when a check fails");
  require_exchange_error(result.error());
  require(result.error() == *expected, "refused with the error of the first check that fails");
}

// A send of direction 3 of `count_minus_one` + 1 words from word address `base_word`.
void require_send(std::uint32_t word, std::uint32_t count_minus_one, std::uint64_t base_word) {
  // The four fields cover all 32 bits: 5 bits of opcode, 6 of count minus one, 18 of word address
  // and 3 of direction. A pair at byte address 0x50160 has word address 0x14058 and is sent by
  // 0x782A02C3.
  require(word >> 27 == 0xF && (word & 7u) == 3, "a send in direction 3");
  require(((word >> 21) & 0x3Fu) == count_minus_one, "a send of the expected number of words");
  require(((word >> 3) & 0x3FFFFu) == base_word, "a send from the expected address");
}

// A send of the packet pair at byte address `address`.
void require_pair_send(std::uint32_t word, std::uint64_t address) {
  // The count passed on is 1 because the field holds the number of words minus one, and a pair is
  // two words. On the 8-byte grid, a pair that starts below SEND_REACH also ends below it.
  require(address % 8 == 0, "packet pairs lie on the 8-byte grid");
  require_send(word, 1, address / 4);
}

// m8 loaded with `value`, then copied into special register `special`.
void require_special_load(std::span<const std::uint32_t> words, std::size_t at,
                          std::uint32_t special, std::uint32_t value) {
  // The value takes the low 20 bits below the opcode 0x198, so loading 0x600 is 0x19800600. The
  // copy into 0xA0 that follows is 0x438080A0.
  require(words[at] >> 20 == 0x198 && (words[at] & 0xFFFFFu) == value,
          "m8 is loaded with the value");
  require(words[at + 1] == (0x43808000u | special), "m8 is copied into the special register");
}

// Callers index into the instructions right after this call, so the exact size is settled here
// first. `instructions` must be at least 1, because back() is undefined on an empty vector.
void require_shape(const kx::TileToHostProgram& program, std::size_t instructions,
                   std::size_t packet_words, std::uint32_t packet_address) {
  require(program.instructions.size() == instructions, "the program's number of instructions");
  require(program.packet_words.size() == packet_words, "the program's number of packet words");
  require(program.instructions.back() == PROGRAM_END,
          "every exchange program ends with 0x43A00000");
  // The packet address is passed along because the listing is made for a program at a given place
  // in tile memory. Only the decoded instruction of each line is compared, in program order.
  const auto description = kx::describe_program(program, packet_address);
  require(description.has_value(), "an assembled program has a listing");
  require(description->lines.size() == instructions, "the listing has a line per instruction");
  for (std::size_t i = 0; i < instructions; ++i) {
    require(
        description->lines[i].instruction == kx::disassemble_instruction(program.instructions[i]),
        "the listing shows each instruction as the disassembler reads it");
  }
}

// The packet area address of pair `pair`, or nothing beyond 32 bits.
std::optional<std::uint32_t> pair_address(std::uint32_t packet_address, std::uint64_t pair) {
  // Each step is checked in 64 bits before narrowing, so an oversized pair number ends as nothing
  // and cannot wrap to a plausible address. Pair 4 from 0x50160 gives 0x50180, while pair
  // 0x20000001 from 0 gives 0x100000008, which does not fit.
  return kx::checked_mul(pair, std::uint64_t{8})
      .and_then([packet_address](std::uint64_t offset) {
        return kx::checked_add(offset, std::uint64_t{packet_address});
      })
      .and_then([](std::uint64_t address) { return kx::checked_narrow<std::uint32_t>(address); });
}

// The error of a program whose xreq pair would lie beyond 32 bits: alignment, then reach.
kx::ExchangeError unreachable_pair_error(std::uint32_t packet_address) {
  // Pairs are 8 bytes apart, so the pair is aligned exactly when the packet address is. That lets
  // alignment be judged even though the pair's own address cannot be represented.
  return packet_address % 8 != 0 ? HOST_PACKET : SCHEDULE;
}

// The error of a single-chunk host-to-tile program, in the order its checks come; `reach` is the
// lowest packet address whose sends fail.
Error host_to_tile_error(std::uint16_t physical_tile, std::uint32_t tile_address,
                         std::uint32_t host_offset, std::uint32_t bytes,
                         std::uint32_t packet_address, std::uint32_t reach) {
  const auto plan = kx::plan_host_to_tile(physical_tile, tile_address, host_offset, bytes);
  // A transfer that plans into several chunks is refused just like one that cannot be planned,
  // since these programs carry a single request header. The three conditions share one error, so
  // their order among themselves does not show; that they precede the reach check does.
  if (!plan || plan->size() != 1 || packet_address % 8 != 0) {
    return HOST_PACKET;
  }
  if (packet_address >= reach) {
    return SCHEDULE;
  }
  return std::nullopt;
}

// The composition of a tile-to-host program: its instruction parts and packet words, each
// result checked by its own rules; the first that fails decides the program's error.
ProgramResult compose(std::initializer_list<const Words*> parts, const Words& packet_words) {
  // Parts are tried in the order given and the packet words last, so when several results hold
  // errors, the earliest decides. Callers must therefore list the parts in program order.
  kx::TileToHostProgram program;
  for (const Words* part : parts) {
    if (!*part) {
      return std::unexpected(part->error());
    }
    program.instructions.insert(program.instructions.end(), (*part)->begin(), (*part)->end());
  }
  if (!packet_words) {
    return std::unexpected(packet_words.error());
  }
  program.packet_words = *packet_words;
  return program;
}

void require_composed(const ProgramResult& program, const ProgramResult& composed) {
  // Agreement on success or failure comes first, because the lines below read the value or the
  // error of both sides on the strength of testing only one.
  require(program.has_value() == composed.has_value(),
          "a tile-to-host program is assembled exactly when its parts are");
  if (program) {
    require(*program == *composed, "a tile-to-host program is its parts in order");
  } else {
    require_exchange_error(program.error());
    require(program.error() == composed.error(), "a tile-to-host program fails as its first part");
  }
}

}  // namespace

void require_command_read_program(std::uint32_t packet_address, std::uint32_t destination_address,
                                  std::uint32_t host_offset, const ProgramResult& program) {
  // The request is rebuilt for tile 0 and 4 bytes, the fixed operands of a command read. Its
  // failure counts as HOST_PACKET, and its header is compared with packet words 4 and 5 further
  // down.
  const auto request = kx::host_to_tile_packet(0, destination_address, host_offset, 4);
  Error expected;
  if (packet_address % 8 != 0 || !request) {
    // The request header lies 16 bytes into the packet area, so its send runs out of reach before
    // the first pair's does. A packet address of 0xFFFE8 still works, with the header at 0xFFFF8;
    // 0xFFFF0 would put it at 0x100000 and is refused.
    expected = HOST_PACKET;
  } else if (packet_address >= SEND_REACH - 16) {
    expected = SCHEDULE;
  }
  require_outcome(program, expected);
  if (!program) {
    return;
  }
  require_shape(*program, 14, 6, packet_address);
  require(program->packet_words ==
              std::vector<std::uint32_t>{1, 0, 0, 0, request->word0, request->word1},
          "command read packet words: the pair 1, 0, two zero words, the request header");
  const auto& words = program->instructions;
  // Words 1 to 10 are those of the complete program for the same 4-byte request.
  const auto request_program =
      kx::assemble_host_to_tile_program(0, destination_address, host_offset, 4, packet_address);
  // The prefix is compared with the assembler's own output, not with restated words. The complete
  // program has its own rules in require_host_to_tile_program.
  require(request_program.has_value() &&
              std::equal(words.begin(), words.begin() + 10, request_program->instructions.begin()),
          "a command read begins as the complete program of its 4-byte request");
  require(words[10] == 0x41800003 && words[11] == 0x40A00048,
          "the command read waits 72 cycles for the word");
  // A count field of 0 means one word, so this sends the 4 bytes the request placed at the
  // destination address.
  require_send(words[12], 0, destination_address / 4);
}

void require_host_to_tile_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                  std::uint32_t host_offset, std::uint32_t bytes,
                                  std::uint32_t packet_address, const ProgramResult& program) {
  // Two pairs are sent, at the packet address and 16 bytes after it, so the limit is lowered by 16
  // for the second one.
  require_outcome(program, host_to_tile_error(physical_tile, tile_address, host_offset, bytes,
                                              packet_address, SEND_REACH - 16));
  if (!program) {
    return;
  }
  require_shape(*program, 11, 6, packet_address);
  const auto header = kx::host_to_tile_packet(physical_tile, tile_address, host_offset, bytes);
  // The two zero words keep the header at byte 16, which is where the second pair send below
  // expects it. The header can be dereferenced because an expected success means the transfer was
  // planned.
  require(
      program->packet_words == std::vector<std::uint32_t>{1, 0, 0, 0, header->word0, header->word1},
      "packet words: the pair 1, 0, two zero words, the request header");
  const auto& words = program->instructions;
  require_special_load(words, 0, 0xA0, 0x600);
  // The length is loaded in words: a 1024-byte transfer gives 256.
  require_special_load(words, 3, 0xA6, bytes / 4);
  require_pair_send(words[5], packet_address);
  require_pair_send(words[6], std::uint64_t{packet_address} + 16);
}

void require_host_to_tile_coordinator_program(std::uint32_t packet_address,
                                              const ProgramResult& program) {
  Error expected;
  if (packet_address % 8 != 0) {
    // Only one pair is sent, from the packet address itself, so the full reach applies without the
    // 16 bytes taken off elsewhere.
    expected = HOST_PACKET;
  } else if (packet_address >= SEND_REACH) {
    expected = SCHEDULE;
  }
  require_outcome(program, expected);
  if (!program) {
    return;
  }
  require_shape(*program, 5, 2, packet_address);
  require(program->packet_words == std::vector<std::uint32_t>{1, 0}, "packet words 1, 0");
  require_special_load(program->instructions, 0, 0xA0, 0x600);
  require_pair_send(program->instructions[3], packet_address);
}

void require_host_to_tile_receiver_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                           std::uint32_t host_offset, std::uint32_t bytes,
                                           std::uint32_t packet_address,
                                           const ProgramResult& program) {
  // The receiver's packet area holds just the request header, sent from the packet address, so the
  // limit is SEND_REACH itself.
  require_outcome(program, host_to_tile_error(physical_tile, tile_address, host_offset, bytes,
                                              packet_address, SEND_REACH));
  if (!program) {
    return;
  }
  require_shape(*program, 11, 2, packet_address);
  const auto header = kx::host_to_tile_packet(physical_tile, tile_address, host_offset, bytes);
  require(program->packet_words == std::vector<std::uint32_t>{header->word0, header->word1},
          "packet words: the request header");
  const auto& words = program->instructions;
  require(words[0] == 0x40C00001 && words[1] == 0x41800001, "the receiver starts with sans 1");
  // Here 0xA0 takes the mux value of the given physical tile, where the coordinator loads the
  // constant 0x600.
  require_special_load(words, 2, 0xA0, *kx::host_tile_mux(physical_tile));
  require_special_load(words, 4, 0xA6, bytes / 4);
  require_pair_send(words[6], packet_address);
}

void require_tile_to_host_coordinator_instructions(std::uint32_t xreq_address, const Words& words) {
  Error expected;
  // The address tested is that of the xreq pair, not the start of the packet area. Callers compute
  // it with pair_address first.
  if (xreq_address % 8 != 0) {
    expected = HOST_PACKET;
  } else if (xreq_address >= SEND_REACH) {
    expected = SCHEDULE;
  }
  require_outcome(words, expected);
  if (!words) {
    return;
  }
  require(words->size() == 6, "coordinator instructions: 6 words");
  require_special_load(*words, 0, 0xA0, 0x600);
  require((*words)[2] == 0x4180000F, "the coordinator waits before the xreq pair");
  require_pair_send((*words)[3], xreq_address);
  require((*words)[4] == 0x41800007 && (*words)[5] == PROGRAM_END,
          "the coordinator instructions close with 0x41800007, 0x43A00000");
}

void require_tile_to_host_source_instructions(std::span<const kx::HostTransferChunk> chunks,
                                              std::uint32_t packet_address, const Words& words) {
  // No chunks and a misaligned packet area give the same error, and both are settled before any
  // send is worked out.
  if (chunks.empty() || packet_address % 8 != 0) {
    require_outcome(words, HOST_PACKET);
    return;
  }
  // The sends in program order, as (count − 1, word address), up to the first out of reach.
  struct Send {
    std::uint32_t count_minus_one;
    std::uint64_t base_word;
  };
  std::vector<Send> sends;
  bool reachable = true;
  const auto add = [&](std::uint32_t count_minus_one, std::uint64_t base_word) {
    // The first send out of reach is still recorded, but the flag then stops both loops, so later
    // chunks cannot affect the outcome. The limit is in words here: 0x100000 bytes are 0x40000
    // words.
    reachable = base_word < SEND_REACH / 4;
    sends.push_back(Send{count_minus_one, base_word});
    return reachable;
  };
  for (std::size_t i = 0; i < chunks.size() && reachable; ++i) {
    // Each chunk's header pair goes out before its data, and header i lies 8 * i bytes into the
    // packet area.
    if (!add(1, (std::uint64_t{packet_address} + 8 * i) / 4)) {
      break;
    }
    const std::uint32_t chunk_words = chunks[i].bytes / 4;
    // A send carries at most 64 words, so a longer chunk is split. A chunk of 260 bytes is 65
    // words and gives two sends, with count fields 63 and 0, from its first word and from 64 words
    // on.
    for (std::uint32_t sent = 0; sent < chunk_words && reachable; sent += 64) {
      add(std::min(chunk_words - sent, std::uint32_t{64}) - 1, chunks[i].tile_address / 4 + sent);
    }
  }
  if (reachable) {
    // The closing header is pair n, right after the headers of the n chunks, and is the last send
    // recorded. The code below relies on that position when it uses sends.back().
    add(1, (std::uint64_t{packet_address} + 8 * chunks.size()) / 4);
  }
  require_outcome(words, reachable ? Error{} : Error{SCHEDULE});
  if (!words) {
    return;
  }
  // Prologue of 6 words, the chunks' sends, then from `tail` on the epilogue of 7 words.
  const std::vector<std::uint32_t>& w = *words;
  // The closing send belongs to the epilogue, hence the minus one. Two chunks of one data send
  // each record 5 sends, so `tail` is 10 and the part has 17 words.
  const std::size_t tail = 6 + sends.size() - 1;
  require(w.size() == tail + 7, "source instructions: prologue, sends, epilogue");
  require(w[0] == 0x40C00001 && w[1] == 0x41800001, "the source starts with sans 1");
  require_special_load(w, 2, 0xA0, 0x600);
  require_special_load(w, 4, 0xA6, 1);
  for (std::size_t k = 0; k + 1 < sends.size(); ++k) {
    require_send(w[6 + k], sends[k].count_minus_one, sends[k].base_word);
  }
  require(w[tail] == 0x40A00001, "a delay of 1 cycle before the closing header");
  require_send(w[tail + 1], 1, sends.back().base_word);
  require(w[tail + 2] == 0x41800000 && w[tail + 3] == 0x41800007,
          "the source waits after the closing header");
  require_special_load(w, tail + 4, 0xA0, 0x640);
  require(w[tail + 6] == PROGRAM_END, "the source instructions end the program");
}

void require_tile_to_host_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                  std::uint32_t host_offset, std::uint32_t bytes,
                                  std::uint32_t packet_address, std::uint32_t dummy_tile_address,
                                  const ProgramResult& program) {
  const auto plan = kx::plan_tile_to_host(physical_tile, tile_address, host_offset, bytes);
  if (!plan) {
    require_outcome(program, HOST_PACKET);
    return;
  }
  const std::size_t n = plan->size();
  // Pairs 0 to n - 1 hold the chunk headers and pair n the closing header, which leaves n + 1 for
  // the xreq pair. With three chunks at 0x50160 it lies at 0x50180.
  const auto xreq = pair_address(packet_address, std::uint64_t{n} + 1);
  // When the xreq pair has no 32-bit address, the builder cannot be called at all. The error is
  // put in its place, so that compose still reports it first.
  const Words coordinator = xreq ? kx::tile_to_host_coordinator_instructions(*xreq)
                                 : Words{std::unexpected(unreachable_pair_error(packet_address))};
  if (xreq) {
    require_tile_to_host_coordinator_instructions(*xreq, coordinator);
  }
  const Words source = kx::tile_to_host_source_instructions(*plan, packet_address);
  require_tile_to_host_source_instructions(*plan, packet_address, source);
  const Words packet_words = kx::tile_to_host_packet_words(physical_tile, tile_address, host_offset,
                                                           bytes, dummy_tile_address, true);
  // The coordinator comes before the source both in the program and in the order of errors: if
  // both fail, the coordinator's error is the one expected.
  require_composed(program, compose({&coordinator, &source}, packet_words));
  if (!program) {
    return;
  }
  // The count is 6 coordinator words plus 2n + 13 of the source, which holds only while every
  // planned chunk fits in one 64-word send. Three chunks make 25 instructions and 10 packet words.
  require_shape(*program, 2 * n + 19, 2 * n + 4, packet_address);
  // The program holds two closing words: this one ends the coordinator's part, and the one
  // require_shape checked ends the source's.
  require(program->instructions[5] == PROGRAM_END, "the coordinator part ends at word 6");
  require_tile_to_host_packet_words(program->packet_words, *plan,
                                    *kx::zero_byte_read_packet(physical_tile, dummy_tile_address),
                                    true);
}

void require_tile_to_host_coordinator_program(std::uint32_t packet_address,
                                              std::uint64_t header_count,
                                              const ProgramResult& program) {
  // Adding 1 for the closing header can itself overflow: the largest 64-bit count leaves `pairs`
  // empty, which is treated like an address beyond 32 bits.
  const auto pairs = kx::checked_add(header_count, std::uint64_t{1});
  const auto xreq = pairs ? pair_address(packet_address, *pairs) : std::nullopt;
  if (!xreq) {
    require_outcome(program, unreachable_pair_error(packet_address));
    return;
  }
  const Words coordinator = kx::tile_to_host_coordinator_instructions(*xreq);
  require_tile_to_host_coordinator_instructions(*xreq, coordinator);
  // Leaving here also bounds the allocation below. An xreq pair within reach means at most 0x1FFFF
  // pairs before it, whereas a count of 0x1FFFFFFE still has a 32-bit address but would ask for
  // nearly 4 GiB of zeros.
  if (!coordinator) {
    require_outcome(program, coordinator.error());
    return;
  }
  // The headers' slots stay zero; only the xreq pair is sent.
  std::vector<std::uint32_t> packet_words(2 * *pairs, 0);
  packet_words.insert(packet_words.end(), {2, 0});
  require_composed(program, compose({&coordinator}, Words{std::move(packet_words)}));
  if (program) {
    // Two headers, for example, take 4 zero words, the closing header's slot 2 more and the xreq
    // pair the last 2, which makes 8.
    require_shape(*program, 6, 2 * header_count + 4, packet_address);
  }
}

void require_tile_to_host_source_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                         std::uint32_t host_offset, std::uint32_t bytes,
                                         std::uint32_t packet_address,
                                         std::uint32_t dummy_tile_address,
                                         const ProgramResult& program) {
  const auto plan = kx::plan_tile_to_host(physical_tile, tile_address, host_offset, bytes);
  if (!plan) {
    require_outcome(program, HOST_PACKET);
    return;
  }
  const Words source = kx::tile_to_host_source_instructions(*plan, packet_address);
  require_tile_to_host_source_instructions(*plan, packet_address, source);
  // The last argument leaves the xreq pair out, as this program has no coordinator part to send
  // it.
  const Words packet_words = kx::tile_to_host_packet_words(physical_tile, tile_address, host_offset,
                                                           bytes, dummy_tile_address, false);
  require_composed(program, compose({&source}, packet_words));
  if (!program) {
    return;
  }
  const std::size_t n = plan->size();
  // For n chunks with one data send each, the source has 6 words of prologue, 2n of sends and 7 of
  // epilogue. A single chunk makes 15 instructions and 4 packet words.
  require_shape(*program, 2 * n + 13, 2 * n + 2, packet_address);
  require_tile_to_host_packet_words(program->packet_words, *plan,
                                    *kx::zero_byte_read_packet(physical_tile, dummy_tile_address),
                                    false);
}

void require_tile_to_host_packet_words(std::span<const std::uint32_t> words,
                                       std::span<const kx::HostTransferChunk> chunks,
                                       const kx::HostPacketHeader& close, bool include_xreq) {
  const std::size_t n = chunks.size();
  // The exact size is required before any indexing, since a span does not check its bounds. One
  // chunk with the xreq pair takes 6 words: its header, the closing header, then 2, 0.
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
