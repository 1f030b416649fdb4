/*
 * Prepares what a host exchange needs before its first call: the layout, the placement of the
 * bindings, the copy lists of both directions and, for more than one thread, a team kept for later
 * passes. Both prepare functions fill the layout and the placement first and then call
 * plan_copies, which reads them to derive the area size, the copies and their running ends. The
 * first step to fail returns its error, and the half-filled object is dropped.
 */
#include "korvo_runtime/staging/prepared_host_exchange.hpp"

#include <algorithm>
#include <utility>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_runtime/staging/host_staging.hpp"
#include "layout/placed_host_layout.hpp"
#include "staging/host_copy_plan.hpp"
#include "staging/staging_team.hpp"

namespace korvo_runtime {
namespace {

// The running byte ends of `copies`. Their sum fits: each copy's bytes are those of distinct
// host slices, which tensors in memory hold.
void running_ends(std::span<const HostCopyRun> copies, std::vector<std::size_t>& ends) {
  // move_copies finds the copy that holds a given byte by binary search in these ends; copies of
  // 64, 128 and 32 bytes give 64, 192 and 224.
  ends.resize(copies.size());
  std::size_t end = 0;
  for (std::size_t c = 0; c < copies.size(); ++c) {
    end += copies[c].bytes;
    ends[c] = end;
  }
}

}  // namespace

PreparedHostExchange::PreparedHostExchange(const HostLayoutOptions& options) {
  // For 0 or 1 threads team_ stays null, which threads() reports as 1; a request above
  // MAX_LAYOUT_THREADS is cut down to it, not refused.
  if (options.threads > 1) {
    team_ = std::make_unique<detail::StagingTeam>(
        std::min<std::size_t>(options.threads, MAX_LAYOUT_THREADS));
  }
}

// Defaulted here, where StagingTeam is complete, as destroying the team requires. The public
// header cannot include staging_team.hpp, which itself includes that header.
PreparedHostExchange::PreparedHostExchange(PreparedHostExchange&& other) noexcept = default;
PreparedHostExchange& PreparedHostExchange::operator=(PreparedHostExchange&& other) noexcept =
    default;
PreparedHostExchange::~PreparedHostExchange() = default;

std::uint32_t PreparedHostExchange::threads() const {
  return team_ ? static_cast<std::uint32_t>(team_->team().members()) : 1;
}

std::span<const HostCopyRun> PreparedHostExchange::copies(HostDirection direction) const {
  switch (direction) {
    case HostDirection::ToTile:
      return input_copies_;
    case HostDirection::ToHost:
      return output_copies_;
    case HostDirection::CommandRead:
      break;
  }
  return {};
}

std::expected<void, RuntimeError> PreparedHostExchange::plan_copies() {
  const korvo_package::HostExchange& protocol = layout_.protocol;
  const std::span<const HostBindingPlacement> bindings[] = {placement_.inputs.bindings,
                                                            placement_.outputs.bindings};
  const auto call = detail::host_layout_call(protocol, bindings);
  if (!call) {
    return std::unexpected(call.error());
  }
  const auto pages_bytes = korvo_exchange::checked_mul(
      protocol.pages.size(), std::size_t{korvo_exchange::HOST_PAGE_BYTES});
  if (!pages_bytes) {
    return std::unexpected(RuntimeError::fixed(HOST_AREA_TOO_SMALL));
  }
  area_bytes_ = *pages_bytes;
  // A null call is no error: there is nothing to copy, so the lists stay empty, while area_bytes_
  // has already been set for the pages.
  if (*call == nullptr) {
    return {};
  }
  if (auto inputs = detail::plan_host_copies(placement_.inputs.bindings, (*call)->inputs,
                                             area_bytes_, input_copies_);
      !inputs) {
    return inputs;
  }
  if (auto outputs = detail::plan_host_copies(placement_.outputs.bindings, (*call)->outputs,
                                              area_bytes_, output_copies_);
      !outputs) {
    return outputs;
  }
  running_ends(input_copies_, input_ends_);
  running_ends(output_copies_, output_ends_);
  return {};
}

std::expected<PreparedHostExchange, RuntimeError> prepare_host_exchange(
    const ExecutableGraph& graph, const HostLayoutOptions& options) {
  // Made before the layout is built, because the build borrows this object's team and writes
  // straight into its layout_ and placement_.
  PreparedHostExchange prepared(options);
  if (auto built = detail::build_placed_host_layout(graph, prepared.layout_, options,
                                                    &prepared.placement_,
                                                    detail::PreparedAccess::layout_team(prepared));
      !built) {
    return std::unexpected(built.error());
  }
  if (auto planned = prepared.plan_copies(); !planned) {
    return std::unexpected(planned.error());
  }
  return prepared;
}

std::expected<PreparedHostExchange, RuntimeError> prepare_host_exchange(
    const ExecutableGraph& graph, HostLayout layout, const HostLayoutOptions& options) {
  // The placement comes first, so a graph that cannot be placed fails before a team is made.
  auto placement = place_host_bindings(graph);
  if (!placement) {
    return std::unexpected(placement.error());
  }
  PreparedHostExchange prepared(options);
  prepared.layout_ = std::move(layout);
  prepared.placement_ = std::move(*placement);
  if (auto planned = prepared.plan_copies(); !planned) {
    return std::unexpected(planned.error());
  }
  return prepared;
}

}  // namespace korvo_runtime
