// Fuzz target of the stored-layout reader: each input is the text of a layout file. A layout it
// accepts keeps to the limits and reads back the same from the JSON the inspector writes of it;
// a refusal is one bounded line of printable text, and exactly the text the parser refuses is
// refused as not JSON.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_refusal_rules.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "korvo_graph_file/read_layout.hpp"
#include "layout_json.hpp"
#include "require.hpp"

namespace {

using korvo_fuzz::require;

// Small limits, so that inputs of a few hundred bytes reach them.
constexpr korvo_graph_file::LayoutFileLimits LIMITS{
    .max_bytes = 1 << 16, .max_depth = 6, .max_pages = 4, .max_transfers = 6, .max_slices = 6};
// A message echoes at most one escaped text, and fixed words around it.
constexpr std::size_t MESSAGE_BOUND = korvo_exchange::ECHO_LIMIT + 160;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto layout = korvo_graph_file::read_layout_text(text, LIMITS);
  if (!layout) {
    korvo_fuzz::require_file_refusal_rules(layout.error(), text, MESSAGE_BOUND,
                                           ", the limit of a layout file", LIMITS.max_depth);
    return 0;
  }
  require(text.find('\0') == std::string_view::npos, "a text with a NUL byte is refused");
  require(korvo_fuzz::parser_takes(text), "an accepted layout file is JSON");
  const korvo_package::HostExchange& protocol = layout->protocol;
  std::size_t slices = 0;
  for (const korvo_package::HostCall& call : protocol.calls) {
    slices += call.inputs.size() + call.outputs.size();
  }
  require(protocol.pages.size() <= LIMITS.max_pages &&
              protocol.attach_order.size() <= LIMITS.max_pages &&
              layout->inputs.size() + layout->outputs.size() <= LIMITS.max_transfers &&
              slices <= LIMITS.max_slices,
          "a layout keeps to the limits on pages, transfers and host slices");
  const auto again = korvo_graph_file::read_layout_text(korvo_hostx::layout_json(*layout), LIMITS);
  require(again.has_value() && *again == *layout,
          "a layout reads back the same from the JSON the inspector writes");
  return 0;
}
