#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_sim/run/run_layout.hpp"
#include "layout_run.hpp"

namespace korvo_hostx {

// Everything a report shows, as the inspector's commands computed it: the graph, and either
// the layout with its run in the model or the layout's refusal.
struct ReportFacts {
  std::string_view graph_path{};
  std::optional<std::string_view> layout_path{};  // a stored layout, or the one built
  RunChoice choice{};
  const korvo_runtime::ExecutableGraph* graph = nullptr;
  const korvo_runtime::HostLayout* layout = nullptr;  // null when refused
  std::optional<LayoutRefusalText> refusal{};
  const std::expected<korvo_sim::LayoutRun, korvo_sim::RunError>* run = nullptr;
};

// The facts as one JSON object for the report's script. Numbers go as columns (see
// NumberColumn); every text from the input stays a JSON string, for the script to show as text.
[[nodiscard]] std::string report_data(const ReportFacts& facts);

}  // namespace korvo_hostx
