// The header decoder, the disassembler and the program listing: arbitrary words never break
// them, and whatever they read back encodes to the same words.

#include <cstdint>
#include <type_traits>
#include <variant>

#include "exchange_operations.hpp"
#include "korvo_exchange/decoding/host_packet_header.hpp"
#include "korvo_exchange/decoding/instruction.hpp"
#include "korvo_exchange/decoding/program_description.hpp"
#include "korvo_exchange/encoding/instructions.hpp"
#include "require.hpp"

namespace korvo_fuzz {

namespace kx = korvo_exchange;

namespace {

// Header words of all three kinds with a few bits changed, or plain words.
std::uint32_t draw_header_word(FuzzInput& in) {
  // Word 0 and word 1 share this list, so either kind of word can land in either place. As word 0,
  // 0xCC1F8201 names tile (0x1F << 1) | 1 = 63 and exchange address 1; as word 1, 0x00000014 holds
  // host offset unit 1 and length unit 4.
  return in.near<std::uint32_t>({0xEC000200, 0xCC000200, 0xCC1F8201, 0xA0028000, 0x801F8000,
                                 0x80000000, 0x00000014, 0x80000400, 0x7FFFFFFF});
}

// Words of every instruction family the programs use, near their patterns.
std::uint32_t draw_instruction_word(FuzzInput& in) {
  // 0x782A02C3 is a send with count field 1, base word 0x14058 and direction 3. 0x7FFFFFFF meets
  // the send pattern too, with its three fields full.
  return in.near<std::uint32_t>({0x19800600, 0x438080A0, 0x40C00001, 0x40A00048, 0x782A02C3,
                                 0x7FFFFFFF, 0x4180000F, 0x41800007, 0x43A00000});
}

}  // namespace

void fuzz_decode_host_packet_header(FuzzInput& in) {
  const kx::HostPacketHeader header{.word0 = draw_header_word(in), .word1 = draw_header_word(in)};
  const auto decoded = kx::decode_host_packet_header(header);
  if (!decoded) {
    require_host_packet_error(decoded.error());
    return;
  }
  const auto encoded = [&]() {
    switch (decoded->kind) {
      case kx::HostPacketKind::HostToTile:
        // An absent tile address becomes 0, which lies below the 0x50000 base that the header's
        // address field counts from, so it cannot pass for a real address.
        return kx::host_to_tile_packet(decoded->physical_tile, decoded->tile_address.value_or(0),
                                       decoded->host_offset, decoded->bytes);
      case kx::HostPacketKind::TileToHost:
        return kx::tile_to_host_packet(decoded->physical_tile, decoded->host_offset,
                                       decoded->bytes);
      case kx::HostPacketKind::ZeroByteRead:
        break;
    }
    // This encoder takes no host offset or length, so word 1 comes back with at most bit 31 set.
    return kx::zero_byte_read_packet(decoded->physical_tile, decoded->tile_address.value_or(0));
  }();
  // Comparing whole words also covers bits that no decoded field reports: a header with a stray
  // bit there has to be refused, because encoding its fields would not restore the bit.
  require(encoded == header, "a decoded header encodes to the same words");
  require(!kx::host_packet_header_text(*decoded).empty(), "a decoded header has a text");
}

void fuzz_disassemble_instruction(FuzzInput& in) {
  const std::uint32_t word = draw_instruction_word(in);
  const kx::DisassembledInstruction read = kx::disassemble_instruction(word);
  require(read.word == word && !read.text.empty(), "a disassembled word keeps its word and text");
  // The operands are encoded again by the encoder of their own type. The last branch takes the
  // remaining alternatives, which have no encoder here and must have a `word` member to compile.
  std::visit(
      [word](const auto& operands) {
        using Operands = std::decay_t<decltype(operands)>;
        if constexpr (std::is_same_v<Operands, kx::SetziInstruction>) {
          require(kx::setzi_m(operands.reg, operands.immediate) == word, "setzi encodes back");
        } else if constexpr (std::is_same_v<Operands, kx::PutSpecialInstruction>) {
          require(kx::put_special_from_m8(operands.special_register) == word, "put encodes back");
        } else if constexpr (std::is_same_v<Operands, kx::SendInstruction>) {
          require(kx::encode_send(operands.count_minus_one, operands.direction,
                                  operands.base_word) == word,
                  "send encodes back");
        } else if constexpr (std::is_same_v<Operands, kx::SansInstruction>) {
          require(kx::sans(operands.selector) == word, "sans encodes back");
        } else if constexpr (std::is_same_v<Operands, kx::DelayInstruction>) {
          // The count field is 19 bits wide, so 0x40A00048 reads as 72 cycles and encodes back
          // unchanged.
          require(kx::delay(operands.cycles) == word, "delay encodes back");
        } else {
          require(operands.word == word, "a fixed or raw word is kept");
        }
      },
      read.operands);
}

void fuzz_describe_program(FuzzInput& in) {
  kx::TileToHostProgram program;
  // The count runs from 0 to 8, so the empty program is covered. Instructions and packet words are
  // drawn independently and need not fit each other.
  program.instructions.resize(in.below(9));
  for (std::uint32_t& word : program.instructions) {
    word = draw_instruction_word(in);
  }
  program.packet_words.resize(in.below(9));
  for (std::uint32_t& word : program.packet_words) {
    word = draw_header_word(in);
  }
  // 0x50164 is off the 8-byte grid. From 0xFFFFFFE0 eight words end exactly at 2^32, while from
  // 0xFFFFFFF8 more than two words run past it.
  const std::uint32_t packet_address =
      in.near<std::uint32_t>({0, 0x50160, 0x50164, 0xFFFFFFE0, 0xFFFFFFF8});
  const auto description = kx::describe_program(program, packet_address);
  if (!description) {
    require_host_packet_error(description.error());
    return;
  }
  // This holds in one direction only: an aligned address may still be refused for another reason.
  require(packet_address % 8 == 0, "a listing needs a packet area on the 8-byte grid");
  require(description->lines.size() == program.instructions.size(),
          "a listing has a line per instruction");
  for (std::size_t i = 0; i < program.instructions.size(); ++i) {
    require(
        description->lines[i].instruction == kx::disassemble_instruction(program.instructions[i]),
        "a listing line shows its instruction as the disassembler reads it");
  }
  // Only a program without instructions may give an empty text.
  require(!kx::program_description_text(*description).empty() || program.instructions.empty(),
          "a listing has a text");
}

}  // namespace korvo_fuzz
