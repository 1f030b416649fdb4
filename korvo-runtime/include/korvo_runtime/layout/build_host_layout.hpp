#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "korvo_package/binding.hpp"
#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime {

// Places the graph's host inputs and host outputs in host pages, lists every transfer between
// host and tiles and describes the pages, their attach order and the host call.
[[nodiscard]] std::expected<HostLayout, RuntimeError> build_host_layout(
    const ExecutableGraph& graph);

inline constexpr std::uint32_t MAX_LAYOUT_THREADS = 64;

// How build_host_layout works; the layout and the error are the same whatever it holds.
struct HostLayoutOptions {
  // The threads that size the bindings and count and write the slices of each stage, the
  // calling thread among them; 0 is taken as 1, and more than MAX_LAYOUT_THREADS as that many.
  // The sized bindings are placed in one pass on the calling thread, and the error is the one a
  // single thread meets first.
  std::uint32_t threads = 1;

  friend bool operator==(const HostLayoutOptions&, const HostLayoutOptions&) = default;
};

[[nodiscard]] std::expected<HostLayout, RuntimeError> build_host_layout(
    const ExecutableGraph& graph, const HostLayoutOptions& options);

// The same layout written into `layout`, whose vectors keep their memory: on one thread nothing
// is allocated when no vector grows. On error `layout` is left unchanged.
[[nodiscard]] std::expected<void, RuntimeError> build_host_layout(
    const ExecutableGraph& graph, HostLayout& layout, const HostLayoutOptions& options = {});

// The fixed messages of the builder.
inline constexpr std::string_view BINDING_SIZE_OVERFLOW = "binding size overflow";
inline constexpr std::string_view COMMAND_PAGE_OFFSET_OVERFLOW = "command page offset overflow";
inline constexpr std::string_view HOST_SLICE_OFFSET_OVERFLOW = "host slice offset overflow";
inline constexpr std::string_view HOST_FILE_OFFSET_OVERFLOW = "host file offset overflow";
inline constexpr std::string_view HOST_INPUT_SIZE_OVERFLOW = "host input size overflow";
inline constexpr std::string_view HOST_OUTPUT_SIZE_OVERFLOW = "host output size overflow";
inline constexpr std::string_view HOST_PHASE_COUNT_OVERFLOW = "host phase count overflow";
// append_host_slices cannot cut a run into pages of no bytes.
inline constexpr std::string_view HOST_PAGE_SIZE_ZERO = "host page size is zero";

// The steps of the builder, for callers that lay out host memory piece by piece.

// The largest file_offset + size over the binding's slices; 0 without slices.
[[nodiscard]] std::expected<std::uint64_t, RuntimeError> binding_size(
    const korvo_package::Binding& binding);

// The host offset just past the last binding, each placed at the next multiple of 64.
[[nodiscard]] std::expected<std::uint32_t, RuntimeError> host_bindings_end(
    std::span<const korvo_package::Binding> bindings, std::uint32_t start);

// Appends the run [host_offset, host_offset + size) cut at page boundaries. Appends nothing on
// failure.
[[nodiscard]] std::expected<void, RuntimeError> append_host_slices(
    std::vector<korvo_package::HostSlice>& slices, std::uint32_t host_offset,
    std::uint64_t file_offset, std::uint64_t size, std::uint32_t page_bytes);

// The CommandRead transfer for a command word at `host_offset`.
[[nodiscard]] std::expected<HostTransfer, RuntimeError> command_read_transfer(
    std::uint32_t host_offset);

// `value` rounded up to a multiple of `alignment` (a power of two), in 64 bits so that a value
// near the 32-bit limit cannot wrap to a small offset.
[[nodiscard]] constexpr std::uint64_t align_up(std::uint32_t value, std::uint32_t alignment) {
  const std::uint64_t mask = std::uint64_t{alignment} - 1;
  return (std::uint64_t{value} + mask) & ~mask;
}

}  // namespace korvo_runtime
