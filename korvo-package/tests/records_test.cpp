/*
 * Checks the value behaviour of the package records: an exchange starts out empty, and a copied
 * binding shares no storage with its original.
 */
#include <korvo_package.hpp>

#include <gtest/gtest.h>

namespace korvo_package {
namespace {

TEST(HostExchange, DefaultHasNoPagesNoCallsAndZeros) {
  const HostExchange exchange;
  EXPECT_TRUE(exchange.pages.empty());
  EXPECT_TRUE(exchange.attach_order.empty());
  EXPECT_TRUE(exchange.calls.empty());
  EXPECT_EQ(exchange.startup_mark, 0u);
  EXPECT_EQ(exchange.command_page, 0u);
  EXPECT_EQ(exchange.command_offset, 0u);
}

TEST(Binding, CopyIsDeep) {
  Binding original{
      .name = "payload",
      .dtype = "u8",
      .shape = {4096},
      .slices = {{.tile = 0, .tile_address = 0x53000, .file_offset = 0, .size = 4096}}};
  Binding copy = original;
  copy.slices.push_back({.tile = 1, .tile_address = 0x50000, .file_offset = 4096, .size = 64});
  copy.name += "-copy";
  copy.shape[0] = 1;
  // Stops the test before slices[0] is read from a vector that might be empty. The original must
  // still hold one slice after the copy grew to two.
  ASSERT_EQ(original.slices.size(), 1u);
  EXPECT_EQ(original.slices[0].size, 4096u);
  EXPECT_EQ(original.name, "payload");
  EXPECT_EQ(original.shape[0], 4096u);
  EXPECT_NE(copy, original);
}

}  // namespace
}  // namespace korvo_package
