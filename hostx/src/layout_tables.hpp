#pragma once

#include <ostream>
#include <string>

#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_hostx {

// The layout as aligned tables: a summary, the transfers, the host slices and the pages, written
// row by row, with each column as wide as the widest number it holds.
void write_layout_tables(std::ostream& out, const korvo_runtime::HostLayout& layout);

// The same text whole.
[[nodiscard]] std::string layout_tables(const korvo_runtime::HostLayout& layout);

}  // namespace korvo_hostx
