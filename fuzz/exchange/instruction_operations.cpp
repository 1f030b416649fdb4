// The five tile instruction encoders against their field layouts.

#include <cstdint>

#include "exchange_operations.hpp"
#include "korvo_exchange/encoding/instructions.hpp"
#include "require.hpp"

namespace korvo_fuzz {

namespace kx = korvo_exchange;

void fuzz_setzi_m(FuzzInput& in) {
  const std::uint8_t reg = in.near<std::uint8_t>({0, 8, 15});
  const std::uint32_t immediate = in.near<std::uint32_t>({0, 1, 0x600, 0x640, 0x15FD, 0xFFFFF});
  const std::uint32_t word = kx::setzi_m(reg, immediate);
  // The encoder has already run by this point, so oversized operands are still exercised; only
  // their field checks are skipped.
  if (reg > 15 || immediate > 0xFFFFF) {
    return;  // larger operands run into the neighbouring fields, as documented
  }
  require(word >> 24 == 0x19, "setzi_m pattern");
  require(((word >> 20) & 0xFu) == reg, "setzi_m register field");
  require((word & 0xFFFFFu) == immediate, "setzi_m immediate field");
}

void fuzz_put_special_from_m8(FuzzInput& in) {
  const std::uint8_t reg = in.near<std::uint8_t>({0, 0xA0, 0xA6, 0xFF});
  const std::uint32_t word = kx::put_special_from_m8(reg);
  // The register fills the whole low byte, so every 8-bit value fits and no operand needs to be
  // skipped.
  require(word >> 8 == 0x438080, "put_special_from_m8 pattern with source m8");
  require((word & 0xFFu) == reg, "put_special_from_m8 register field");
}

void fuzz_sans(FuzzInput& in) {
  const std::uint8_t selector = in.near<std::uint8_t>({0, 1, 0xFF});
  const std::uint32_t word = kx::sans(selector);
  require(word >> 8 == 0x40C000, "sans pattern");
  require((word & 0xFFu) == selector, "sans selector field");
}

void fuzz_delay(FuzzInput& in) {
  // 0x7FFFF is the largest count that fits the 19-bit field, and 0x80000 is the first that does
  // not.
  const std::uint32_t cycles = in.near<std::uint32_t>({0, 72, 0x7FFFF, 0x80000, 0xFFFFFFFF});
  const std::uint32_t word = kx::delay(cycles);
  require(word >> 19 == 0x40A00000u >> 19, "delay pattern");
  // Larger counts are cut rather than refused: 0x80000 gives a field of 0, the same word as a
  // delay of 0.
  require((word & 0x7FFFFu) == (cycles & 0x7FFFFu), "delay keeps the low 19 bits of the count");
}

void fuzz_encode_send(FuzzInput& in) {
  // The lists for the three operands hold values on both sides of their limits, such as 63 and 64
  // for the count.
  const std::uint32_t count_minus_one = in.near<std::uint32_t>({0, 1, 63, 64, 0xFFFFFFFF});
  const std::uint32_t direction = in.near<std::uint32_t>({0, 3, 7, 8, 0xFFFFFFFF});
  const std::uint32_t base_word = in.near<std::uint32_t>({0, 0x14058, 0x3FFFF, 0x40000});
  const auto word = kx::encode_send(count_minus_one, direction, base_word);
  // Unlike the other encoders here, this one can refuse, so an operand that is too large must not
  // spill into a neighbouring field.
  require(word.has_value() == (count_minus_one <= 63 && direction <= 7 && base_word <= 0x3FFFF),
          "a send is encoded exactly when its operands fit");
  if (!word) {
    require_exchange_error(word.error());
    require(word.error().kind() == kx::ExchangeError::Kind::Schedule, "a send fails as Schedule");
    return;
  }
  // This and the next three checks cover all 32 bits: 5 of pattern, 6 of count, 18 of base word
  // and 3 of direction. Count 1, base word 0x14058 and direction 3 give 0x782A02C3.
  require(*word >> 27 == 0xF, "send pattern: bit 31 clear, bits 30..27 set");
  require(((*word >> 21) & 0x3Fu) == count_minus_one, "send count field");
  require(((*word >> 3) & 0x3FFFFu) == base_word, "send base word field");
  require((*word & 7u) == direction, "send direction field");
}

}  // namespace korvo_fuzz
