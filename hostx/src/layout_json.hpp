#pragma once

#include <ostream>
#include <string>

#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_hostx {

// The whole layout as JSON, members named and ordered as in the records; directions by their
// enumerator names. Written as it goes.
void write_layout_json(std::ostream& out, const korvo_runtime::HostLayout& layout);

// The same text whole.
[[nodiscard]] std::string layout_json(const korvo_runtime::HostLayout& layout);

}  // namespace korvo_hostx
