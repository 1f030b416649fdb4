/*
 * Checks what a RuntimeError reports when it wraps an exchange error, stands for a narrowing
 * failure or carries fixed text. The wrapped error must come back unchanged, and the other two
 * must hold none. Comparison, streaming and a move into another thread are checked on the same
 * kinds of value.
 */
#include "korvo_runtime/runtime_error.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace korvo_runtime {
namespace {

using korvo_exchange::ExchangeError;

TEST(RuntimeError, WrappedExchangeErrorKeepsMessageAndDiagnostic) {
  const ExchangeError errors[] = {ExchangeError::host_packet(),
                                  ExchangeError::schedule(korvo_exchange::SEND_INSTRUCTION_OPERAND),
                                  ExchangeError::address(0x50000)};
  for (const ExchangeError& inner : errors) {
    const RuntimeError error = RuntimeError::exchange(inner);
    EXPECT_EQ(error.kind(), RuntimeError::Kind::Exchange);
    EXPECT_EQ(error.exchange_error(), inner);
    EXPECT_EQ(error.message(), inner.message());
    EXPECT_EQ(error.diagnostic(), inner.diagnostic());
  }
  // The loop compares the two messages only with each other, so a change of wording in both would
  // pass there; this literal pins the text itself.
  EXPECT_EQ(RuntimeError::exchange(ExchangeError::host_packet()).message(),
            "host exchange address or length is not encodable");
}

TEST(RuntimeError, NarrowingAndFixedMessagesCarryNoExchangeError) {
  const RuntimeError narrowing = RuntimeError::narrowing();
  EXPECT_EQ(narrowing.kind(), RuntimeError::Kind::Narrowing);
  EXPECT_FALSE(narrowing.exchange_error());
  EXPECT_EQ(narrowing.message(), NARROWING_FAILURE_MESSAGE);

  const RuntimeError fixed = RuntimeError::fixed("binding size overflow");
  EXPECT_EQ(fixed.kind(), RuntimeError::Kind::Message);
  EXPECT_FALSE(fixed.exchange_error());
  EXPECT_EQ(fixed.message(), "binding size overflow");
  std::ostringstream out;
  out << fixed;
  EXPECT_EQ(out.str(), "binding size overflow");
  // Both errors lack an exchange error, so equality has to tell them apart by kind or message.
  EXPECT_NE(fixed, narrowing);
  EXPECT_EQ(fixed, RuntimeError::fixed("binding size overflow"));
}

TEST(RuntimeError, CanBeHandedToAnotherThread) {
  RuntimeError error = RuntimeError::exchange(ExchangeError::host_packet());
  std::string seen;
  // The join ends the thread before `seen` is read, so the reference capture outlives its use and
  // the read cannot race.
  std::thread([moved = std::move(error), &seen] { seen = moved.message(); }).join();
  EXPECT_EQ(seen, "host exchange address or length is not encodable");
}

}  // namespace
}  // namespace korvo_runtime
