#pragma once

#include <string>
#include <string_view>

namespace korvo_hostx {

// The report as one HTML file: `data` (report_data's JSON) inside it with the page's styles
// and script, so that it needs nothing else to open, offline, in a browser.
[[nodiscard]] std::string report_page(std::string_view title, std::string_view data);

}  // namespace korvo_hostx
