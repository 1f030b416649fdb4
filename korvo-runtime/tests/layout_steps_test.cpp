// The builder's steps on their own: sizing, placing, cutting at pages, the command read and the
// phase count, at the edges a whole graph cannot reach.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "layout/host_phase_count.hpp"
#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;
using korvo_package::HostSlice;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

TEST(HostDirection, HasItsFixedValuesInOneByte) {
  // Checked while compiling, so a wider enum stops the build before any test runs.
  static_assert(sizeof(HostDirection) == 1);
  EXPECT_EQ(static_cast<int>(HostDirection::CommandRead), 0);
  EXPECT_EQ(static_cast<int>(HostDirection::ToTile), 1);
  EXPECT_EQ(static_cast<int>(HostDirection::ToHost), 2);
}

// A slice ends at its file offset plus its size, and the order of slices does not matter: 128 + 64
// = 192 wins although it comes first. An empty slice still counts with its offset, so 100 + 0
// beats 0 + 32.
TEST(LayoutSteps, BindingSizeIsTheLargestSliceEnd) {
  const struct {
    std::string name;
    korvo_package::Binding binding;
    std::uint64_t size;
  } cases[] = {
      {"no slices", binding({}), 0},
      {"unsorted with a gap", binding({region(1, 0, 128, 64), region(2, 0, 0, 32)}), 192},
      {"empty slice past the others", binding({region(1, 0, 0, 32), region(1, 0, 100, 0)}), 100},
      {"end exactly at 2^64 - 1", binding({region(1, 0, U64_MAX - 4, 4)}), U64_MAX},
  };
  for (const auto& c : cases) {
    const auto size = binding_size(c.binding);
    ASSERT_TRUE(size) << c.name << ": " << size.error();
    EXPECT_EQ(*size, c.size) << c.name;
  }
  // The second slice would end at 2^64, which wraps to 0. Without the check the first slice's end,
  // 4, would pass as the size.
  const auto overflow = binding_size(binding({region(1, 0, 0, 4), region(1, 0, U64_MAX - 3, 4)}));
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(), RuntimeError::fixed(BINDING_SIZE_OVERFLOW));
  EXPECT_EQ(overflow.error().message(), "binding size overflow");
}

// The start of each binding is rounded up, the end is not: 64 + 36 = 100, the next binding starts
// at 128 and ends at 164. With no bindings the start comes back as it was, without rounding.
TEST(LayoutSteps, HostBindingsEndPlacesEachBindingOn64ByteBoundaries) {
  const korvo_package::Binding b36 = binding({region(1, 0, 0, 36)});
  const korvo_package::Binding empty = binding({});
  const struct {
    std::string name;
    std::vector<korvo_package::Binding> bindings;
    std::uint32_t start;
    std::uint32_t end;
  } cases[] = {
      {"no bindings", {}, 64, 64},
      {"no bindings at the limit", {}, U32_MAX, U32_MAX},
      {"36 bytes, then 36 more from 128", {b36, b36}, 64, 164},
      {"unaligned start", {b36}, 65, 164},
      {"empty binding at the last aligned start", {empty}, 0xFFFFFFC0, 0xFFFFFFC0},
      {"binding ending exactly at the limit",
       {binding({region(1, 0, 0, 63)})},
       0xFFFFFFC0,
       U32_MAX},
  };
  for (const auto& c : cases) {
    const auto end = host_bindings_end(c.bindings, c.start);
    ASSERT_TRUE(end) << c.name << ": " << end.error();
    EXPECT_EQ(*end, c.end) << c.name;
  }

  // Both the rounded start and the end must fit 32 bits, so 0xFFFFFFC1 is refused even for an
  // empty binding. In the wrapping case the size is 2^64 - 1, and 64 plus that would wrap to 63,
  // which looks like a valid end.
  const struct {
    std::string name;
    std::vector<korvo_package::Binding> bindings;
    std::uint32_t start;
    RuntimeError error;
  } refused[] = {
      {"start aligns past the limit", {empty}, 0xFFFFFFC1, RuntimeError::narrowing()},
      {"end one byte past the limit",
       {binding({region(1, 0, 0, 64)})},
       0xFFFFFFC0,
       RuntimeError::narrowing()},
      {"start plus size wraps 64 bits",
       {binding({region(1, 0, U64_MAX - 63, 63)})},
       64,
       RuntimeError::narrowing()},
      {"sizing failure passes up",
       {b36, binding({region(1, 0, U64_MAX, 1)})},
       64,
       RuntimeError::fixed(BINDING_SIZE_OVERFLOW)},
  };
  for (const auto& c : refused) {
    const auto end = host_bindings_end(c.bindings, c.start);
    ASSERT_FALSE(end) << c.name;
    EXPECT_EQ(end.error(), c.error) << c.name << ": " << end.error();
  }
}

// Each piece ends at the page boundary or at the end of the run, and the file offset moves on with
// it. From host offset 4000, 8400 bytes become 96, 4096, 4096 and 112. With 64-byte pages, offset
// 100 lies 36 bytes into page 1, so the first piece holds 28.
TEST(LayoutSteps, AppendHostSlicesCutsARunAtEveryPageBoundary) {
  // Already in the vector before the call, to show that new pieces go after it and leave it alone.
  const HostSlice earlier = host_slice(7, 0, 0, 4);
  const struct {
    std::string name;
    std::uint32_t host_offset;
    std::uint64_t file_offset;
    std::uint64_t size;
    std::uint32_t page_bytes;
    std::vector<HostSlice> appended;
  } cases[] = {
      {"empty run", 64, 0, 0, 4096, {}},
      {"ends exactly on the boundary", 64, 10, 4032, 4096, {host_slice(0, 64, 10, 4032)}},
      {"one byte past it",
       64,
       10,
       4033,
       4096,
       {host_slice(0, 64, 10, 4032), host_slice(1, 0, 4042, 1)}},
      {"starts on a boundary", 8192, 0, 4096, 4096, {host_slice(2, 0, 0, 4096)}},
      {"spans three pages",
       4000,
       1000,
       8400,
       4096,
       {host_slice(0, 4000, 1000, 96), host_slice(1, 0, 1096, 4096), host_slice(2, 0, 5192, 4096),
        host_slice(3, 0, 9288, 112)}},
      {"small pages",
       100,
       0,
       100,
       64,
       {host_slice(1, 36, 0, 28), host_slice(2, 0, 28, 64), host_slice(3, 0, 92, 8)}},
      {"last byte below 2^32", 0xFFFFFFC0, 0, 63, 4096, {host_slice(0xFFFFF, 0xFC0, 0, 63)}},
      {"file offset ending below 2^64",
       0,
       U64_MAX - 64,
       64,
       4096,
       {host_slice(0, 0, U64_MAX - 64, 64)}},
  };
  for (const auto& c : cases) {
    std::vector<HostSlice> slices = {earlier};
    const auto cut = append_host_slices(slices, c.host_offset, c.file_offset, c.size, c.page_bytes);
    ASSERT_TRUE(cut) << c.name << ": " << cut.error();
    std::vector<HostSlice> expected = {earlier};
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(slices, expected) << c.name;
  }
}

// The whole run has to be checked before the first piece is added, or a late failure would leave
// pieces behind. From host offset 4032 the first 64 bytes have valid file offsets and only the
// next 64 pass 2^64; still nothing may be appended.
TEST(LayoutSteps, AppendHostSlicesAppendsNothingWhenItFails) {
  // The end itself must fit, not just the last byte: 64 bytes at 0xFFFFFFC0 end at 2^32 and are
  // refused, while 63 bytes there are accepted by the test above. The file offset follows the same
  // rule at 2^64.
  const struct {
    std::string name;
    std::uint32_t host_offset;
    std::uint64_t file_offset;
    std::uint64_t size;
    std::uint32_t page_bytes;
    std::string message;
  } cases[] = {
      {"run ends at 2^32", 0xFFFFFFC0, 0, 64, 4096, "host slice offset overflow"},
      {"failure after whole pages", 0xFFFFE000, 0, 0x2000, 4096, "host slice offset overflow"},
      {"run passes 2^32", 0xFFFFF000, 0, 0x10000, 4096, "host slice offset overflow"},
      {"image offset ends at 2^64", 0, U64_MAX - 63, 64, 4096, "host file offset overflow"},
      {"image offset passes 2^64 on the second page", 4032, U64_MAX - 100, 128, 4096,
       "host file offset overflow"},
      {"pages of no bytes", 0, 0, 64, 0, "host page size is zero"},
  };
  for (const auto& c : cases) {
    std::vector<HostSlice> slices = {host_slice(7, 0, 0, 4)};
    const auto cut = append_host_slices(slices, c.host_offset, c.file_offset, c.size, c.page_bytes);
    ASSERT_FALSE(cut) << c.name;
    EXPECT_EQ(cut.error().kind(), RuntimeError::Kind::Message) << c.name;
    EXPECT_EQ(cut.error().message(), c.message) << c.name;
    // The vector must still hold exactly the one slice it came with.
    EXPECT_EQ(slices, (std::vector<HostSlice>{host_slice(7, 0, 0, 4)})) << c.name;
  }
}

TEST(LayoutSteps, CommandReadIsFourBytesToTileZeroAtTheWindowStart) {
  // The last offset is the highest page start that 32 bits can hold.
  for (const std::uint32_t host_offset : {4096u, 8192u, 0xFFFFF000u}) {
    const auto command = command_read_transfer(host_offset);
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, (HostTransfer{.direction = HostDirection::CommandRead,
                                      .physical_tile = 0,
                                      .tile_address = 0x50000,
                                      .host_offset = host_offset,
                                      .bytes = 4}));
  }
}

// The result is wider than 32 bits, so a value rounded past the limit shows up as 2^32 instead of
// 0. Placing bindings relies on this: a start of 0xFFFFFFC1 has to be refused, not moved to the
// beginning of host memory. Values already on the grid stay as they are.
TEST(LayoutSteps, AlignUpNeverWrapsTo32Bits) {
  EXPECT_EQ(align_up(0, 64), 0u);
  EXPECT_EQ(align_up(100, 64), 128u);
  EXPECT_EQ(align_up(4096, 4096), 4096u);
  EXPECT_EQ(align_up(4097, 4096), 8192u);
  EXPECT_EQ(align_up(0xFFFFFFC0, 64), 0xFFFFFFC0u);
  EXPECT_EQ(align_up(0xFFFFFFC1, 64), 0x100000000u);
  EXPECT_EQ(align_up(U32_MAX, 4096), 0x100000000u);
}

TEST(LayoutSteps, PhaseCountIsOnePlusEveryTransferAndMustFit32Bits) {
  // The step takes counts, not transfer lists, so the limits can be tested without building
  // billions of records.
  const auto counted = [](std::uint64_t inputs, std::uint64_t outputs) {
    return detail::host_phase_count(inputs, outputs);
  };
  EXPECT_EQ(counted(0, 0), 1u);
  EXPECT_EQ(counted(6, 2), 9u);
  // The largest count that fits: 0xFFFFFFFD + 1 + 1 = 0xFFFFFFFF.
  EXPECT_EQ(counted(0xFFFFFFFD, 1), U32_MAX);

  const std::string phase_overflow = "host phase count overflow";
  // Two different errors, by where the sum breaks: 0xFFFFFFFF plus one is 2^32, which 64 bits hold
  // but 32 do not, so it is a narrowing failure. With 2^64 - 1 transfers the sum itself would
  // wrap, and the count overflow is reported, whether the inputs, the outputs or both together
  // cause it.
  const struct {
    std::uint64_t inputs;
    std::uint64_t outputs;
    RuntimeError error;
  } refused[] = {
      {0xFFFFFFFF, 0, RuntimeError::narrowing()},
      {0, 0xFFFFFFFF, RuntimeError::narrowing()},
      {U64_MAX, 0, RuntimeError::fixed(HOST_PHASE_COUNT_OVERFLOW)},
      {U64_MAX - 1, 1, RuntimeError::fixed(HOST_PHASE_COUNT_OVERFLOW)},
      {0, U64_MAX, RuntimeError::fixed(HOST_PHASE_COUNT_OVERFLOW)},
  };
  for (const auto& c : refused) {
    const auto phases = counted(c.inputs, c.outputs);
    ASSERT_FALSE(phases) << c.inputs << " + " << c.outputs;
    EXPECT_EQ(phases.error(), c.error) << c.inputs << " + " << c.outputs;
  }
  // The comparisons above use the constant on both sides, so the text itself is pinned here.
  EXPECT_EQ(counted(U64_MAX, 0).error().message(), phase_overflow);
}

}  // namespace
}  // namespace korvo_runtime
