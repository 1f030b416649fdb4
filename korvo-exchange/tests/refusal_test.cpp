/*
 * Pins down how failures are explained: for one bad input, the `reasoned::` form of an operation
 * yields a refusal with a readable reason, and the plain form yields an ExchangeError. A table
 * pairs both calls for each input, and one loop checks that the reason text is exact and that the
 * refusal converts to the same error the plain form returns. The later tests look at what the
 * wrappers add around a refusal: the chunk where planning stopped, and the program step or
 * instruction that failed.
 */
#include "korvo_exchange/refusal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

#include "korvo_exchange/decoding/host_packet_header.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/encoding/instructions.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_exchange/programs/command_read_program.hpp"
#include "korvo_exchange/programs/host_to_tile_programs.hpp"
#include "korvo_exchange/programs/tile_to_host_programs.hpp"

namespace korvo_exchange {
namespace {

// A trivially copyable type cannot own a std::string, so a refusal has to carry plain values from
// which its text is made. Adding an owning member to one of these three types stops the build
// here.
static_assert(std::is_trivially_copyable_v<Refusal>);
static_assert(std::is_trivially_copyable_v<PlanRefusal>);
static_assert(std::is_trivially_copyable_v<ProgramRefusal>);

// The refusal of a reasoned form and the error of the operation itself, for the same input.
template <class T, class Why>
Refusal refusal_of(const std::expected<T, Why>& result) {
  // The branch not taken is discarded at compile time, so a bare Refusal needs no `refusal`
  // member. Precondition for both branches: the result must hold an error, because
  // std::expected::error() on a success is undefined.
  if constexpr (std::is_same_v<Why, Refusal>) {
    return result.error();
  } else {
    // The wrapping types keep the cause in `refusal`, next to their own detail such as the chunk
    // where planning stopped.
    return result.error().refusal;
  }
}
// Returns a copy, since the result passed in is a temporary that is gone once the lambda in the
// table returns. It has the same precondition as refusal_of: the result must be a failure.
template <class T, class E>
ExchangeError error_of(const std::expected<T, E>& result) {
  return result.error();
}

// Fields are filled by position, and KORVO_REFUSAL supplies two of them at once, so `reasoned` and
// `operation` must stay adjacent and in this order.
struct RefusalCase {
  const char* name;
  // Holding a callable delays the call until the test body runs, where a failure is reported under
  // the row's name.
  std::function<Refusal()> reasoned;
  std::function<ExchangeError()> operation;
  ExchangeError error;
  const char* reason;
};

// Expands to two lambdas separated by a comma, one calling `reasoned::call` and one calling
// `call`, so both forms get identical arguments. Commas inside the call's own parentheses do not
// split the macro argument. The lambdas capture nothing, so arguments must be constants or names
// visible at namespace scope.
#define KORVO_REFUSAL(call)                                             \
  [] { return refusal_of(reasoned::call); }, [] { return error_of(call); }

// Both errors must be defined above kCases, which copies them: within one source file, dynamic
// initialization runs in order of definition.
const ExchangeError kHostPacket = ExchangeError::host_packet();
// The send rows and the xreq row share this one error, so only their reason text tells those rules
// apart.
const ExchangeError kSchedule = ExchangeError::schedule(SEND_INSTRUCTION_OPERAND);

// One input per rule; every operation returns the error it always did.
const RefusalCase kCases[] = {
    {"tile beyond a host packet", KORVO_REFUSAL(tile_to_host_packet(4096, 0, 4)), kHostPacket,
     "tile 4096 is beyond the 4095 that a host packet can name"},
    {"tile beyond a host-to-tile header", KORVO_REFUSAL(host_to_tile_packet(2048, 0x50000, 0, 4)),
     kHostPacket, "tile 2048 is beyond the 2047 that a host-to-tile header can name"},
    {"tile beyond the closing zero-byte read", KORVO_REFUSAL(zero_byte_read_packet(2048, 0x50020)),
     kHostPacket, "tile 2048 is beyond the 2047 that the closing zero-byte read header can name"},
    {"mux of a tile beyond range", KORVO_REFUSAL(host_tile_mux(4096)), kHostPacket,
     "tile 4096 is beyond the 4095 that a host packet can name"},
    {"below the window", KORVO_REFUSAL(host_to_tile_packet(0, 0x4FFE0, 0, 4)), kHostPacket,
     "tile address 0x4ffe0 is below the host exchange window 0x50000 to 0x53fe0"},
    {"off the 32-byte grid", KORVO_REFUSAL(zero_byte_read_packet(0, 0x50010)), kHostPacket,
     "tile address 0x50010 is not a multiple of 32"},
    {"past the window", KORVO_REFUSAL(host_to_tile_packet(0, 0x54000, 0, 4)), kHostPacket,
     "tile address 0x54000 is past the host exchange window 0x50000 to 0x53fe0"},
    {"no size class", KORVO_REFUSAL(host_packet_size(32, 64)), kHostPacket,
     "64 bytes at host offset 32 fit neither a Short payload (4 to 60 bytes, a multiple of 4, "
     "at a multiple of 4) nor a Long one (64 to 1024 bytes, a multiple of 64, at a multiple of "
     "64)"},
    {"beyond a Short header",
     KORVO_REFUSAL(host_address_length(0x20000000, 4, HostPacketSize::Short)), kHostPacket,
     "host offset 0x20000000 is beyond what a Short header reaches (0x1ffffffc)"},
    {"no bytes", KORVO_REFUSAL(plan_host_to_tile(0, 0x50000, 0, 0)), kHostPacket,
     "a transfer of 0 bytes carries nothing"},
    {"bytes off words", KORVO_REFUSAL(plan_tile_to_host(0, 0, 0, 6)), kHostPacket,
     "6 bytes is not a multiple of 4"},
    {"tile-to-host tile address off words", KORVO_REFUSAL(plan_tile_to_host(0, 2, 0, 4)),
     kHostPacket, "tile address 0x2 is not a multiple of 4"},
    {"host-to-tile tile address off the grid", KORVO_REFUSAL(plan_host_to_tile(0, 0x50010, 0, 4)),
     kHostPacket, "tile address 0x50010 is not a multiple of 32"},
    {"host offset off words", KORVO_REFUSAL(plan_host_to_tile(0, 0x50000, 2, 4)), kHostPacket,
     "host offset 2 is not a multiple of 4"},
    {"tile end past 32 bits", KORVO_REFUSAL(plan_tile_to_host(0, 0xFFFFFFC0, 0, 128)),
     kHostPacket, "128 bytes from tile address 0xffffffc0 pass 0xffffffff"},
    {"host end past 32 bits", KORVO_REFUSAL(plan_tile_to_host(0, 0, 0xFFFFFFC0, 64)),
     kHostPacket, "64 bytes from host offset 0xffffffc0 pass 0xffffffff"},
    {"a chunk's header in the plan", KORVO_REFUSAL(plan_host_to_tile(0, 0x50000, 4080, 64)),
     kHostPacket, "tile address 0x50010 is not a multiple of 32"},
    {"packet words of a bad closing header",
     [] {
       // Written out by hand because the reasoned form appends to a caller's vector while the
       // plain form returns its own. The 4-byte transfer itself can be planned; it is the closing
       // address 0x50010, 16 bytes off the 32-byte grid, that is refused.
       std::vector<std::uint32_t> words;
       return reasoned::tile_to_host_packet_words(words, 0, 0, 0, 4, 0x50010, true).error().refusal;
     },
     [] { return tile_to_host_packet_words(0, 0, 0, 4, 0x50010, true).error(); }, kHostPacket,
     "tile address 0x50010 is not a multiple of 32"},
    {"more than one chunk", KORVO_REFUSAL(assemble_host_to_tile_program(0, 0x50000, 0, 100, 0x50160)),
     kHostPacket, "100 bytes at host offset 0 plan to 2 chunks where one is required"},
    {"packet area off pairs", KORVO_REFUSAL(assemble_host_to_tile_coordinator_program(0x50164)),
     kHostPacket, "packet address 0x50164 is not a multiple of 8"},
    {"no chunk to send", KORVO_REFUSAL(tile_to_host_source_instructions({}, 0x50160)),
     kHostPacket, "there is no chunk to send"},
    {"send count", KORVO_REFUSAL(encode_send(64, 3, 0)), kSchedule,
     "a send of 65 words is beyond the 64 that a send carries"},
    {"send direction", KORVO_REFUSAL(encode_send(0, 8, 0)), kSchedule,
     "send direction 8 is beyond 7"},
    {"send base word", KORVO_REFUSAL(encode_send(0, 3, 0x40000)), kSchedule,
     "a send from tile address 0x100000 is past tile address 0xfffff, the last a send reaches"},
    {"packet area of a command read past the sends",
     KORVO_REFUSAL(assemble_host_command_read_program(0xFFFF0, 0x50000, 0)), kSchedule,
     "a send from tile address 0x100000 is past tile address 0xfffff, the last a send reaches"},
    {"xreq pair past 32 bits",
     KORVO_REFUSAL(assemble_tile_to_host_coordinator_program(
         0x50160, std::numeric_limits<std::uint64_t>::max())),
     kSchedule,
     "the xreq pair after 18446744073709551615 headers and the closing header of the packet "
     "area at 0x50160 lies past tile address 0xffffffff"},
    {"header with unused bits", KORVO_REFUSAL(decode_host_packet_header({0xCC000600, 1})),
     kHostPacket, "bits 14..10 of word0 hold 0x1, which no encoder gives: the nearest header has 0x0"},
    {"header of no length", KORVO_REFUSAL(decode_host_packet_header({0x80000000, 0x10})),
     kHostPacket,
     "0 bytes at host offset 4 fit neither a Short payload (4 to 60 bytes, a multiple of 4, at a "
     "multiple of 4) nor a Long one (64 to 1024 bytes, a multiple of 64, at a multiple of 64)"},
    {"header offset past 32 bits", KORVO_REFUSAL(decode_host_packet_header({0xA0000000, 0x7FFFFFF1})),
     kHostPacket, "a host offset of 134217727 units of 64 bytes passes 0xffffffff"},
};

TEST(Refusal, EveryRuleSaysWhyAndKeepsTheOperationsError) {
  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Refusal refusal = c.reasoned();
    EXPECT_EQ(refusal.reason(), c.reason);
    // Converting the refusal must lose nothing a caller of the plain form would see, so it is held
    // against the same expected error as the operation below.
    EXPECT_EQ(refusal.error(), c.error);
    EXPECT_EQ(c.operation(), c.error);
    // Compares the text as well, so the check does not depend on what equality of errors covers.
    EXPECT_EQ(c.operation().message(), c.error.message());
  }
}

// Calls the planning loop directly because the Long maximum is a parameter there. With a maximum
// of 32, 32 / 64 gives zero whole units, so a Long chunk could never make progress.
TEST(Refusal, ALongChunkOfNoUnitIsRefusedBeforeAnyHeader) {
  const auto plan = plan_host_transfer(0x50000, 0, 64, 32, HostToTileChunkEncoder{});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().refusal.reason(), "a Long chunk of at most 32 bytes holds no 64-byte unit");
  // The outer error() unwraps the std::expected, and the second converts the refusal to the public
  // error.
  EXPECT_EQ(plan.error().error(), ExchangeError::host_packet());
}

TEST(PlanRefusal, NamesTheChunkWherePlanningStopped) {
  // 16 bytes in the first page leave the second chunk off the 32-byte grid.
  const auto refused = reasoned::plan_host_to_tile(0, 0x50000, 4080, 64);
  ASSERT_FALSE(refused);
  // The first page has 4096 - 4080 = 16 bytes left, so the second chunk starts at tile address
  // 0x50000 + 16 with 64 - 16 = 48 bytes. The extra parentheses keep the braced commas from
  // splitting the macro's arguments.
  EXPECT_EQ(refused.error().stop,
            (PlanStop{.tile_address = 0x50010, .host_offset = 4096, .bytes = 48}));
  // A refusal of the transfer as a whole names no chunk.
  EXPECT_FALSE(reasoned::plan_host_to_tile(0, 0x50000, 0, 0).error().stop);
  // A slice that runs out of the window: its first chunk starts inside, the second past it.
  const auto past = reasoned::plan_host_to_tile(1, 0x53E00, 2112, 2048);
  ASSERT_FALSE(past);
  // The first chunk takes the Long maximum of 1024 bytes, giving 0x53E00 + 0x400 = 0x54200 and
  // 2112 + 1024 = 3136. `bytes` is the size of the refused chunk, cut at the page end (4096 - 3136
  // = 960), not the 1024 bytes still to transfer.
  EXPECT_EQ(past.error().stop,
            (PlanStop{.tile_address = 0x54200, .host_offset = 3136, .bytes = 960}));
  EXPECT_EQ(past.error().refusal.reason(),
            "tile address 0x54200 is past the host exchange window 0x50000 to 0x53fe0");
}

TEST(ProgramRefusal, NamesTheStepAndTheInstruction) {
  struct Case {
    // Programs of both directions and the command read share this result type, which lets one
    // array hold them all.
    std::expected<TileToHostProgram, ProgramRefusal> result;
    const char* text;
  };
  // Unlike the table above, these calls run while the array is built. The addresses show the
  // layout of the packet area: from 0xFFFF0 the request header is sent from 16 bytes in, while the
  // receiver program sends it from the very start. With one chunk, the xreq pair follows two
  // 8-byte headers, so 0xFFFF8 + 16 = 0x100008.
  const Case cases[] = {
      {reasoned::assemble_host_to_tile_program(0, 0x50000, 0, 64, 0xFFFF0),
       "instruction 7, the send of the request header: a send from tile address 0x100000 is "
       "past tile address 0xfffff, the last a send reaches"},
      {reasoned::assemble_host_to_tile_receiver_program(0, 0x50000, 0, 64, 0x100000),
       "instruction 7, the send of the request header: a send from tile address 0x100000 is "
       "past tile address 0xfffff, the last a send reaches"},
      {reasoned::assemble_host_to_tile_program(0, 0x50000, 0, 64, 0x50164),
       "the packet area: packet address 0x50164 is not a multiple of 8"},
      {reasoned::assemble_host_command_read_program(0x50160, 0x50010, 0),
       "the request header: tile address 0x50010 is not a multiple of 32"},
      {reasoned::assemble_tile_to_host_program(0, 0x100000, 0, 4, 0x50160, 0x50020),
       "instruction 14, the send of a chunk's data: a send from tile address 0x100000 is past "
       "tile address 0xfffff, the last a send reaches"},
      {reasoned::assemble_tile_to_host_source_program(0, 0x2000, 0, 4, 0x50160, 0x50010),
       "the closing header: tile address 0x50010 is not a multiple of 32"},
      {reasoned::assemble_tile_to_host_program(0, 0x2000, 0, 4, 0xFFFF8, 0x50020),
       "instruction 4, the send of the xreq pair: a send from tile address 0x100008 is past "
       "tile address 0xfffff, the last a send reaches"},
      {reasoned::assemble_tile_to_host_source_program(4096, 0x2000, 0, 4, 0x50160, 0x50020),
       "the transfer's plan: tile 4096 is beyond the 4095 that a host packet can name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Must be fatal, because the next line reads error(), which is valid only on a failed result.
    // One unexpected success therefore ends the test and skips the remaining rows.
    ASSERT_FALSE(c.result);
    // Compares the whole line, so the step's name, the instruction number and the reason are all
    // fixed; moving an instruction within a program changes the expected text.
    EXPECT_EQ(c.result.error().text(), c.text);
  }
}

}  // namespace
}  // namespace korvo_exchange
