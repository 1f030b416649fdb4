// Large stored layouts through the layout reader. Reading is linear in the file: these cases
// take seconds, well within their CTest budget, where a reader that rescans what it has read
// for each value (as a tree parser with a callback did) takes many minutes.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "korvo_graph_file/read_layout.hpp"

namespace korvo_graph_file {
namespace {

std::string slice_text(std::size_t page, std::size_t offset, std::size_t size) {
  return R"({"page": )" + std::to_string(page) + R"(, "page_offset": )" + std::to_string(offset) +
         R"(, "file_offset": 0, "size": )" + std::to_string(size) + "}";
}

// A layout of `pages` data pages and the command page, with `slices` output slices of 64 bytes,
// 64 to a page, each carried by one transfer.
std::string layout_text(std::size_t pages, std::size_t slices) {
  std::string transfers;
  std::string host_slices;
  for (std::size_t i = 0; i < slices; ++i) {
    const std::size_t page = (i / 64) % pages;
    const std::size_t offset = (i % 64) * 64;
    transfers += std::string(i == 0 ? "" : ",") +
                 R"({"direction": "ToHost", "physical_tile": 1, "tile_address": 327680, )" +
                 R"("host_offset": )" + std::to_string(page * 4096 + offset) + R"(, "bytes": 64})";
    host_slices += (i == 0 ? "" : ",") + slice_text(page, offset, 64);
  }
  std::string page_list;
  std::string attach_order;
  for (std::size_t p = 0; p <= pages; ++p) {
    page_list += (p == 0 ? "" : ",") + std::string(R"({"index": )") + std::to_string(p) +
                 R"(, "size": 4096})";
    attach_order += (p == 0 ? "" : ",") + std::to_string(p);
  }
  return R"({"inputs": [], "outputs": [)" + transfers +
         R"(], "protocol": {"startup_mark": 23, "command_page": )" + std::to_string(pages) +
         R"(, "command_offset": 0, "pages": [)" + page_list + R"(], "attach_order": [)" +
         attach_order +
         R"(], "calls": [{"name": "graph", "command": 0, "phases": 1, "inputs": [], "outputs": [)" +
         host_slices + "]}]}}";
}

TEST(LayoutReaderScaling, HalfAMillionOutputSlices) {
  const auto layout = read_layout_text(layout_text(4096, 500'000));
  ASSERT_TRUE(layout) << graph_file_error_text(layout.error());
  EXPECT_EQ(layout->outputs.size(), 500'000u);
  EXPECT_EQ(layout->protocol.calls.at(0).outputs.size(), 500'000u);
  EXPECT_EQ(layout->protocol.calls.at(0).outputs.back().page_offset, (499'999u % 64) * 64);
}

TEST(LayoutReaderScaling, ThePageLimit) {
  // 131071 data pages and the command page: every page the host headers reach.
  const auto layout = read_layout_text(layout_text(131'071, 131'071));
  ASSERT_TRUE(layout) << graph_file_error_text(layout.error());
  EXPECT_EQ(layout->protocol.pages.size(), 131'072u);
  EXPECT_EQ(layout->protocol.attach_order.size(), 131'072u);
  // One page more is refused where it begins.
  const auto past = read_layout_text(layout_text(131'072, 1));
  ASSERT_FALSE(past);
  EXPECT_EQ(graph_file_error_text(past.error()),
            "protocol.pages[131072]: more than 131072 pages, the limit of a layout file");
}

}  // namespace
}  // namespace korvo_graph_file
