#pragma once

#include <string_view>

namespace korvo_hostx {

// The report's style sheet and script, report.css and report.js built into the inspector.
extern const std::string_view REPORT_STYLE;
extern const std::string_view REPORT_SCRIPT;

}  // namespace korvo_hostx
