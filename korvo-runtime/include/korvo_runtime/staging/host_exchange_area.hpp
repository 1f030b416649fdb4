#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime {

// Refusals of the host exchange area.
inline constexpr std::string_view HOST_PAGES_OUT_OF_ORDER =
    "host pages are not 4096-byte pages in index order";
inline constexpr std::string_view COMMAND_WORD_OUTSIDE_COMMAND_PAGE =
    "command word lies outside the command page";
inline constexpr std::string_view HOST_PAGE_PAST_AREA =
    "host page lies past the host exchange area";
inline constexpr std::string_view HOST_AREA_WITHOUT_COMMAND_PAGE =
    "host exchange area has no command page";
inline constexpr std::string_view HOST_AREA_PAST_HOST_OFFSETS =
    "host exchange area has more than 131072 pages, all that host offsets reach";

// The most pages an area has. Its command page comes after its data pages, and the command word
// is read with a Short header, which carries host offsets below 512 MiB.
inline constexpr std::size_t MAX_HOST_AREA_PAGES =
    korvo_exchange::SHORT_HOST_OFFSET_END / korvo_exchange::HOST_PAGE_BYTES;

// The host exchange area of one host exchange description: its pages end to end in index order
// (the data pages, then the command page), in memory aligned to a page and zeroed when made, so
// that host offset h is byte h of `bytes()`. Owns its memory; moves, but does not copy.
class HostExchangeArea {
 public:
  static constexpr std::size_t ALIGNMENT = 4096;

  // An area for the pages of `protocol`, which must be 4096-byte pages with indices 0, 1, ... in
  // order, no more than MAX_HOST_AREA_PAGES, with the command word inside the command page.
  // The page count is checked before any memory is taken. A protocol without pages (that of a
  // graph without host bindings) gives an area of no bytes.
  [[nodiscard]] static std::expected<HostExchangeArea, RuntimeError> create(
      const korvo_package::HostExchange& protocol);

  // Where the command word of `protocol` lies in its area, after the checks `create` makes and
  // with its refusals; nothing for a protocol without pages. For a caller that keeps an area
  // of its own from one protocol to the next.
  [[nodiscard]] static std::expected<std::optional<std::size_t>, RuntimeError> command_word_offset(
      const korvo_package::HostExchange& protocol);

  // A moved-from area has no pages.
  HostExchangeArea(HostExchangeArea&& other) noexcept;
  HostExchangeArea& operator=(HostExchangeArea&& other) noexcept;
  ~HostExchangeArea() = default;

  [[nodiscard]] std::span<std::byte> bytes() { return {memory_.get(), size_}; }
  [[nodiscard]] std::span<const std::byte> bytes() const { return {memory_.get(), size_}; }
  [[nodiscard]] std::uint32_t page_count() const { return page_count_; }

  // The 4096 bytes of page `index`.
  [[nodiscard]] std::expected<std::span<std::byte>, RuntimeError> page(std::uint32_t index);
  [[nodiscard]] std::expected<std::span<const std::byte>, RuntimeError> page(
      std::uint32_t index) const;

  // The command word at its place in the command page, least significant byte first.
  [[nodiscard]] std::expected<void, RuntimeError> write_command_word(std::uint32_t word);
  [[nodiscard]] std::expected<std::uint32_t, RuntimeError> read_command_word() const;

 private:
  struct Release {
    void operator()(std::byte* memory) const;
  };

  HostExchangeArea(std::uint32_t page_count, std::optional<std::size_t> command_word_offset);

  std::unique_ptr<std::byte[], Release> memory_;
  std::size_t size_ = 0;
  std::uint32_t page_count_ = 0;
  std::optional<std::size_t> command_word_offset_;
};

}  // namespace korvo_runtime
