// Large graphs through every output mode of `layout`. Each output is linear in the pages, slices
// and bindings: these cases take seconds, well within their CTest budget, where a search per
// page, per cell or per binding takes many minutes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "korvo_graph_file/read_graph.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "layout_json.hpp"
#include "layout_tables.hpp"
#include "page_map.hpp"

namespace korvo_hostx {
namespace {

std::string slice_text(std::size_t file_offset, std::size_t size) {
  return R"({"tile": 1, "tile_address": "0x50000", "file_offset": )" +
         std::to_string(file_offset) + R"(, "size": )" + std::to_string(size) + "}";
}

std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

struct Outputs {
  std::size_t pages = 0;
  std::size_t table_lines = 0;
  std::size_t json_lines = 0;
  std::size_t map_lines = 0;
};

// Every output of the graph, or nothing when a step refuses it (the failure is reported).
std::optional<Outputs> every_output(const std::string& graph_text) {
  const auto graph = korvo_graph_file::read_graph_text(graph_text);
  if (!graph) {
    ADD_FAILURE() << "the graph is refused: " << graph.error().message;
    return std::nullopt;
  }
  const auto prepared = korvo_runtime::prepare_host_exchange(*graph);
  if (!prepared) {
    ADD_FAILURE() << "the layout is refused: " << prepared.error().message();
    return std::nullopt;
  }
  const korvo_runtime::HostLayout& layout = prepared->layout();
  const auto map = page_map(*graph, layout, prepared->placement());
  if (!map) {
    ADD_FAILURE() << "the page map is refused: " << map.error().message;
    return std::nullopt;
  }
  return Outputs{.pages = layout.protocol.pages.size(),
                 .table_lines = lines(layout_tables(layout)),
                 .json_lines = lines(layout_json(layout)),
                 .map_lines = lines(map->text())};
}

TEST(LayoutOutputScaling, OneSliceOf131055Pages) {
  // The largest data that keeps the command page below 512 MiB.
  const auto out = every_output(R"({"host_outputs": [{"name": "big", "slices": [)" +
                                slice_text(0, 0x1FFEF000) + "]}]}");
  ASSERT_TRUE(out);
  // 131056 data pages (the binding starts at host offset 64) and the command page.
  EXPECT_EQ(out->pages, 131057u);
  // Eleven lines of summary, titles and blank lines, two transfers, a host slice per data page
  // and a row per page.
  EXPECT_EQ(out->table_lines, 11u + 2u + 131056u + 131057u);
  // Six lines per host slice and four per page.
  EXPECT_GT(out->json_lines, 6u * 131056u + 4u * 131057u);
  // The header, a row per page, six lines of explanation and legend.
  EXPECT_EQ(out->map_lines, 1u + 131057u + 6u);
}

TEST(LayoutOutputScaling, OneBindingOf24000Slices) {
  std::string text = R"({"host_inputs": [{"name": "many", "slices": [)";
  for (std::size_t i = 0; i < 24000; ++i) {
    text += (i == 0 ? "" : ",") + slice_text(i * 4096, 4096);
  }
  const auto out = every_output(text + "]}]}");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->pages, 24002u);
  EXPECT_GT(out->table_lines, 24000u * 4);
  EXPECT_GT(out->json_lines, 24000u * 4 * 7);
  EXPECT_EQ(out->map_lines, 1u + 24002u + 6u);
}

TEST(LayoutOutputScaling, FortyThousandBindings) {
  std::string text = R"({"host_inputs": [)";
  for (std::size_t i = 0; i < 40000; ++i) {
    text += (i == 0 ? "" : ",") + std::string(R"({"name": "b)") + std::to_string(i) +
            R"(", "slices": [)" + slice_text(0, 64) + "]}";
  }
  const auto out = every_output(text + "]}");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->pages, 627u);
  EXPECT_GT(out->table_lines, 40000u * 2);
  EXPECT_GT(out->json_lines, 40000u * 7);
  EXPECT_EQ(out->map_lines, 1u + 627u + 5u + 40000u);
}

}  // namespace
}  // namespace korvo_hostx
