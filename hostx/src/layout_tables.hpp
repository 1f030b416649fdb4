#pragma once

#include <string>

#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_hostx {

// The layout as aligned tables: a summary, the transfers, the host slices and the pages.
[[nodiscard]] std::string layout_tables(const korvo_runtime::HostLayout& layout);

}  // namespace korvo_hostx
