/*
 * Turns the rule and raw numbers of a refused layout check into one readable sentence. A refusing
 * check stores only values, and the string is built when text() is called. What a, b and c mean
 * depends on the rule, so each case must read them in the order the check filled them.
 */
#include "layout/layout_refusal.hpp"

#include "korvo_exchange/hex_text.hpp"

namespace korvo_runtime::detail {
namespace {

using korvo_exchange::hex_text;

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// Starts with a space because it is appended straight after a number or " bytes".
constexpr const char* PAST_64_BITS = " passes 0xffffffffffffffff";
constexpr const char* PAST_32_BITS = " passes 0xffffffff";

}  // namespace

std::string LayoutReason::text() const {
  // Without a planning refusal the bare word "refused" stands in, so reading the optional is valid
  // for every rule.
  const std::string planned = plan ? plan->refusal.reason() : std::string("refused");
  switch (rule) {
    case LayoutRule::Exchange:
      return planned;
    case LayoutRule::BindingSizeOverflow:
      return "slice " + decimal(a) + ": file offset " + decimal(b) + " + size " + decimal(c) +
             PAST_64_BITS;
    case LayoutRule::BindingEndPast32Bits:
      // The start may itself be past the limit: after an end of 4294967290 the next multiple of 64
      // is 4294967296, and the placement pass checks the end before the start.
      return "the binding at host offset " + decimal(a) + " with " + decimal(b) +
             " bytes ends past host offset 0xffffffff";
    case LayoutRule::BindingStartPast32Bits:
      return "the binding would start at host offset " + decimal(a) + ", past 0xffffffff";
    case LayoutRule::ImageSizeOverflow:
      return "image offset " + decimal(a) + " + binding size " + decimal(b) + PAST_64_BITS;
    case LayoutRule::SliceHostOffsetPast32Bits:
      return "binding start " + decimal(a) + " + file offset " + decimal(b) + PAST_32_BITS;
    case LayoutRule::SliceImageOffsetOverflow:
      return "image offset " + decimal(a) + " + file offset " + decimal(b) + PAST_64_BITS;
    case LayoutRule::HostSliceOffsetOverflow:
      return "host offset " + decimal(a) + " + " + decimal(b) + " bytes" + PAST_32_BITS;
    case LayoutRule::HostFileOffsetOverflow:
      return "image offset " + decimal(a) + " + " + decimal(b) + " bytes" + PAST_64_BITS;
    case LayoutRule::HostSliceBeyond32Bits:
      return "a host slice of " + decimal(a) + " bytes is beyond 32 bits";
    case LayoutRule::TileBeyond16Bits:
      return "tile " + decimal(a) + " is beyond 65535";
    case LayoutRule::SizeBeyond32Bits:
      return "size " + decimal(a) + " is beyond the 4294967295 bytes of a transfer";
    case LayoutRule::PageSizeZero:
      return "host pages of 0 bytes";
    case LayoutRule::CommandPageBeyond32Bits:
      return decimal(a) + " data pages are beyond 4294967295";
    case LayoutRule::CommandPageOffsetOverflow:
      // Page 1048576 is the first refused, as 1048576 x 4096 = 4294967296.
      return "command page " + decimal(a) + " x 4096" + PAST_32_BITS;
    case LayoutRule::CommandReadRefused:
      return "the command word at host offset " + hex_text(a) + " cannot be read: " + planned;
    case LayoutRule::PhaseCountOverflow:
      // The terms are printed unsummed because their total does not fit 64 bits.
      return "1 + " + decimal(a) + " + " + decimal(b) + " transfers" + PAST_64_BITS;
    case LayoutRule::PhaseCountBeyond32Bits:
      return "phase count " + decimal(a) + " is beyond 4294967295";
  }
  // Reached only when rule holds a value outside the enumerators.
  return planned;
}

}  // namespace korvo_runtime::detail
