#pragma once

#include <string>

#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_hostx {

// The whole layout as JSON, members named and ordered as in the records; directions by their
// enumerator names.
[[nodiscard]] std::string layout_json(const korvo_runtime::HostLayout& layout);

}  // namespace korvo_hostx
