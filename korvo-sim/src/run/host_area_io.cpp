#include "run/host_area_io.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"

namespace korvo_sim::detail {
namespace {

using korvo_exchange::checked_add;
using korvo_exchange::checked_mul;
using korvo_package::HostSlice;

constexpr std::uint64_t COMMAND_WORD_BYTES = 4;

std::optional<std::uint64_t> area_offset(const HostSlice& slice) {
  return checked_mul(std::uint64_t{slice.page}, std::uint64_t{korvo_exchange::HOST_PAGE_BYTES})
      .and_then([&](std::uint64_t base) { return checked_add(base, slice.page_offset); });
}

// True when [start, start + bytes) lies in a buffer of `size` bytes.
bool inside(std::uint64_t start, std::uint64_t bytes, std::uint64_t size) {
  return start <= size && bytes <= size - start;
}

std::span<const korvo_package::Binding> stage_bindings(const korvo_runtime::ExecutableGraph& graph,
                                                       bool outputs) {
  return outputs ? graph.host_outputs : graph.host_inputs;
}

std::span<const HostSlice> stage_slices(const korvo_runtime::HostLayout& layout, bool outputs) {
  if (layout.protocol.calls.empty()) {
    return {};
  }
  const korvo_package::HostCall& call = layout.protocol.calls.front();
  return outputs ? call.outputs : call.inputs;
}

// The tensors of one direction end to end, as the host slices' file offsets count them,
// without copying them into one buffer.
template <class Tensor>
class TensorImage {
 public:
  explicit TensorImage(std::span<Tensor> tensors) : tensors_(tensors) {
    std::uint64_t start = 0;
    for (const Tensor& tensor : tensors_) {
      starts_.push_back(start);
      start += tensor.size();
    }
    size_ = start;
  }

  // Hands `visit(done, bytes)` the pieces of [offset, offset + size) in order; false when the
  // run passes the image's end.
  template <class Visit>
  bool copy(std::uint64_t offset, std::uint64_t size, Visit visit) const {
    if (!inside(offset, size, size_)) {
      return false;
    }
    // The last tensor that starts at or before `offset`.
    std::size_t index = korvo_exchange::checked_narrow<std::size_t>(
                            std::ranges::upper_bound(starts_, offset) - starts_.begin() - 1)
                            .value_or(0);
    for (std::uint64_t done = 0; done < size; ++index) {
      const std::uint64_t in_tensor = offset + done - starts_[index];
      const std::uint64_t count = std::min(size - done, tensors_[index].size() - in_tensor);
      visit(done, std::span(tensors_[index]).subspan(in_tensor, count));
      done += count;
    }
    return true;
  }

  // Copies `bytes` into the image at `offset`.
  bool fill(std::uint64_t offset, std::uint64_t size,
            std::span<const std::byte> bytes) requires(!std::is_const_v<Tensor>) {
    return copy(offset, size, [&](std::uint64_t done, std::span<std::byte> piece) {
      std::memcpy(piece.data(), bytes.data() + done, piece.size());
    });
  }

 private:
  std::span<Tensor> tensors_;
  std::vector<std::uint64_t> starts_;
  std::uint64_t size_ = 0;
};

RunError staging_error(std::string text) {
  return RunError{.kind = RunError::Kind::Staging, .message = std::move(text)};
}

}  // namespace

std::expected<std::vector<std::byte>, RunError> staged_area(const korvo_runtime::HostLayout& layout,
                                                            std::span<const HostTensor> inputs) {
  std::uint64_t area_bytes = 0;
  for (const korvo_package::HostPage& page : layout.protocol.pages) {
    const auto sum = checked_add(area_bytes, page.size);
    if (!sum) {
      return std::unexpected(staging_error("the host pages pass 64 bits"));
    }
    area_bytes = *sum;
  }
  const auto size = korvo_exchange::checked_narrow<std::size_t>(area_bytes);
  if (!size) {
    return std::unexpected(staging_error("the host pages do not fit memory"));
  }
  std::vector<std::byte> area(*size);
  if (layout.protocol.calls.empty()) {
    return area;
  }
  const auto command_at = checked_mul(std::uint64_t{layout.protocol.command_page},
                                      std::uint64_t{korvo_exchange::HOST_PAGE_BYTES})
                              .and_then([&](std::uint64_t base) {
                                return checked_add(base, layout.protocol.command_offset);
                              });
  if (!command_at || !inside(*command_at, COMMAND_WORD_BYTES, area.size())) {
    return std::unexpected(staging_error("the command word lies outside the host pages"));
  }
  const std::uint32_t command = layout.protocol.calls.front().command;
  std::memcpy(area.data() + *command_at, &command, COMMAND_WORD_BYTES);

  // The host slices carry the flat image of the inputs, the tensors end to end.
  const TensorImage<const HostTensor> image(inputs);
  for (const HostSlice& slice : stage_slices(layout, false)) {
    const auto at = area_offset(slice);
    if (!at || !inside(*at, slice.size, area.size()) ||
        !image.copy(slice.file_offset, slice.size,
                    [&](std::size_t done, std::span<const std::byte> bytes) {
                      std::memcpy(area.data() + *at + done, bytes.data(), bytes.size());
                    })) {
      return std::unexpected(
          staging_error("a host input slice lies outside the host pages or "
                        "the inputs"));
    }
  }
  return area;
}

std::expected<std::vector<HostTensor>, RunError> collected_outputs(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
    std::span<const std::byte> area) {
  std::vector<HostTensor> outputs = zero_tensors(graph.host_outputs);
  TensorImage<HostTensor> image(outputs);
  for (const HostSlice& slice : stage_slices(layout, true)) {
    const auto at = area_offset(slice);
    if (!at || !inside(*at, slice.size, area.size()) ||
        !image.fill(slice.file_offset, slice.size, area.subspan(*at, slice.size))) {
      return std::unexpected(
          staging_error("a host output slice lies outside the host pages or "
                        "the outputs"));
    }
  }
  return outputs;
}

std::optional<HostPlace> host_place(const korvo_runtime::ExecutableGraph& graph,
                                    const korvo_runtime::HostLayout& layout, bool outputs,
                                    std::size_t binding, std::uint64_t byte_offset) {
  const auto bindings = stage_bindings(graph, outputs);
  std::uint64_t image_offset = byte_offset;
  for (std::size_t b = 0; b < binding && b < bindings.size(); ++b) {
    image_offset += korvo_runtime::binding_size(bindings[b]).value_or(0);
  }
  const auto slices = stage_slices(layout, outputs);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const HostSlice& slice = slices[i];
    if (slice.file_offset <= image_offset && image_offset - slice.file_offset < slice.size) {
      const auto at = area_offset(slice);
      if (at) {
        return HostPlace{i, *at + (image_offset - slice.file_offset)};
      }
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> host_slice_at(const korvo_runtime::HostLayout& layout, bool outputs,
                                         std::uint64_t host_offset) {
  const auto slices = stage_slices(layout, outputs);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const auto at = area_offset(slices[i]);
    if (at && *at <= host_offset && host_offset - *at < slices[i].size) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace korvo_sim::detail
