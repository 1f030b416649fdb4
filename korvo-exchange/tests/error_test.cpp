/*
 * Pins the public behaviour of ExchangeError: the texts of each kind, the numeric order of kinds,
 * which payload can be read from which variant, and equality. A table drives the text checks,
 * while the other tests build their errors in place through the same factory functions.
 */
#include "korvo_exchange/error.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>

namespace korvo_exchange {
namespace {

// An owning member such as std::string for the schedule operand would break this.
static_assert(std::is_trivially_copyable_v<ExchangeError>);

// The two texts format an address differently: message has it in hex and diagnostic in decimal, so
// 0x50000 appears as 327680 in the latter.
struct ErrorCase {
  ExchangeError error;
  ExchangeError::Kind kind;
  const char* message;
  const char* diagnostic;
};

// The counts sit just outside both ends of 1..=4148. 4294967295 also shows that the value is
// printed unsigned, since a signed 32-bit conversion would give -1.
const ErrorCase kErrorCases[] = {
    {ExchangeError::tile(65535), ExchangeError::Kind::Tile, "logical tile 65535 is out of range",
     "Tile(65535)"},
    {ExchangeError::tile(0), ExchangeError::Kind::Tile, "logical tile 0 is out of range",
     "Tile(0)"},
    {ExchangeError::duplicate_tile(), ExchangeError::Kind::DuplicateTile,
     "exchange endpoints must be distinct", "DuplicateTile"},
    {ExchangeError::count(0), ExchangeError::Kind::Count, "exchange count 0 is outside 1..=4148",
     "Count(0)"},
    {ExchangeError::count(4149), ExchangeError::Kind::Count,
     "exchange count 4149 is outside 1..=4148", "Count(4149)"},
    {ExchangeError::count(4294967295), ExchangeError::Kind::Count,
     "exchange count 4294967295 is outside 1..=4148", "Count(4294967295)"},
    {ExchangeError::receiver_set(), ExchangeError::Kind::ReceiverSet,
     "invalid multicast receiver set", "ReceiverSet"},
    {ExchangeError::schedule("send instruction operand"), ExchangeError::Kind::Schedule,
     "exchange schedule is not encodable: send instruction operand",
     "Schedule(\"send instruction operand\")"},
    {ExchangeError::address(0x50000), ExchangeError::Kind::Address,
     "tile address 0x50000 is not encodable", "Address(327680)"},
    {ExchangeError::address(0), ExchangeError::Kind::Address, "tile address 0x0 is not encodable",
     "Address(0)"},
    {ExchangeError::address(0xABCDEF), ExchangeError::Kind::Address,
     "tile address 0xabcdef is not encodable", "Address(11259375)"},
    {ExchangeError::address(0xFFFFFFFF), ExchangeError::Kind::Address,
     "tile address 0xffffffff is not encodable", "Address(4294967295)"},
    {ExchangeError::host_packet(), ExchangeError::Kind::HostPacket,
     "host exchange address or length is not encodable", "HostPacket"},
};

TEST(ExchangeError, MessagesAndDiagnosticsOfEveryVariant) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
    // Streaming must give the message, not the diagnostic.
    std::ostringstream out;
    out << c.error;
    EXPECT_EQ(out.str(), c.message);
  }
}

// Guards the numeric values against reordering: a kind inserted before Address would move it from
// 5 to 6 and HostPacket to 7.
TEST(ExchangeError, KindsHaveTheirDeclarationOrder) {
  EXPECT_EQ(static_cast<int>(ExchangeError::Kind::Tile), 0);
  EXPECT_EQ(static_cast<int>(ExchangeError::Kind::Address), 5);
  EXPECT_EQ(static_cast<int>(ExchangeError::Kind::HostPacket), 6);
}

TEST(ExchangeError, PayloadBelongsToItsVariantOnly) {
  EXPECT_EQ(ExchangeError::tile(7).logical_tile(), 7);
  EXPECT_EQ(ExchangeError::count(9).exchange_count(), 9u);
  EXPECT_EQ(ExchangeError::address(0x50020).tile_address(), 0x50020u);
  EXPECT_EQ(ExchangeError::schedule(SEND_INSTRUCTION_OPERAND).schedule_operand(),
            SEND_INSTRUCTION_OPERAND);
  // Asking for a payload of another variant must give an empty result, even though a number is
  // stored, so a count of 7 cannot be taken for tile 7.
  EXPECT_FALSE(ExchangeError::count(7).logical_tile());
  EXPECT_FALSE(ExchangeError::tile(7).exchange_count());
  EXPECT_FALSE(ExchangeError::host_packet().tile_address());
  EXPECT_FALSE(ExchangeError::address(1).schedule_operand());
}

TEST(ExchangeError, EqualityComparesVariantAndPayload) {
  EXPECT_EQ(ExchangeError::host_packet(), ExchangeError::host_packet());
  EXPECT_EQ(ExchangeError::address(4), ExchangeError::address(4));
  EXPECT_NE(ExchangeError::address(4), ExchangeError::address(8));
  // The payload is 4 on both sides, so only the kind can tell these apart.
  EXPECT_NE(ExchangeError::tile(4), ExchangeError::count(4));
  // Whether equal literals share storage is up to the implementation, so this holds reliably only
  // when the text is compared and not its address.
  EXPECT_EQ(ExchangeError::schedule("operand"), ExchangeError::schedule("operand"));
  EXPECT_NE(ExchangeError::schedule("operand"), ExchangeError::schedule("other operand"));
  const ExchangeError copy = ExchangeError::count(12);
  EXPECT_EQ(copy.exchange_count(), 12u);
}

}  // namespace
}  // namespace korvo_exchange
