/*
 * Owns the aligned block of memory that a host exchange uses and reaches its pages and its command
 * word. create checks the protocol's pages and the place of the command word before anything is
 * allocated, so later accesses need only test the page index or whether there is a command word at
 * all. Moving an area passes on the memory without copying bytes and leaves the source empty.
 */
#include "korvo_runtime/staging/host_exchange_area.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/programs/command_read_program.hpp"

namespace korvo_runtime {
namespace {

using korvo_exchange::HOST_PAGE_BYTES;

using korvo_exchange::COMMAND_WORD_BYTES;
constexpr std::size_t BITS_PER_BYTE = 8;

// Page `index` of an area of whole pages.
template <class Byte>
std::expected<std::span<Byte>, RuntimeError> page_of(std::span<Byte> area, std::uint32_t index) {
  // Widened before the product so that it is not computed in 32 bits. In an area of two 4096-byte
  // pages, index 1 gives 4096 and index 2 gives 8192, which is refused.
  const std::size_t offset = std::size_t{index} * HOST_PAGE_BYTES;
  // Testing the start is enough: the area is a whole number of pages, so a page that starts inside
  // it also ends inside it.
  if (offset >= area.size()) {
    return std::unexpected(RuntimeError::fixed(HOST_PAGE_PAST_AREA));
  }
  return area.subspan(offset, HOST_PAGE_BYTES);
}

}  // namespace

// Memory from the aligned `new` must be freed with the same alignment, so this has to match the
// constructor.
void HostExchangeArea::Release::operator()(std::byte* memory) const {
  ::operator delete (memory, std::align_val_t{ALIGNMENT});
}

HostExchangeArea::HostExchangeArea(std::uint32_t page_count,
                                   std::optional<std::size_t> command_word_offset)
    : size_(std::size_t{page_count} * HOST_PAGE_BYTES),
      page_count_(page_count),
      command_word_offset_(command_word_offset) {
  // Running out of memory throws here instead of coming back as a RuntimeError. The block is
  // zeroed so that bytes no slice writes have a known value.
  memory_.reset(static_cast<std::byte*>(::operator new (size_, std::align_val_t{ALIGNMENT})));
  std::memset(memory_.get(), 0, size_);
}

// The sizes are reset along with the pointer: a moved-from area has no command word, so writing
// one is refused instead of going through a null pointer.
HostExchangeArea::HostExchangeArea(HostExchangeArea&& other) noexcept
    : memory_(std::move(other.memory_)),
      size_(std::exchange(other.size_, 0)),
      page_count_(std::exchange(other.page_count_, 0)),
      command_word_offset_(std::exchange(other.command_word_offset_, std::nullopt)) {}

HostExchangeArea& HostExchangeArea::operator=(HostExchangeArea&& other) noexcept {
  // Frees the block held before, so spans taken from it no longer hold.
  memory_ = std::move(other.memory_);
  size_ = std::exchange(other.size_, 0);
  page_count_ = std::exchange(other.page_count_, 0);
  command_word_offset_ = std::exchange(other.command_word_offset_, std::nullopt);
  return *this;
}

// Has three outcomes: an error for a malformed protocol, an empty optional for one without pages,
// and otherwise the offset from the start of the area.
std::expected<std::optional<std::size_t>, RuntimeError> HostExchangeArea::command_word_offset(
    const korvo_package::HostExchange& protocol) {
  if (protocol.pages.size() > MAX_HOST_AREA_PAGES) {
    return std::unexpected(RuntimeError::fixed(HOST_AREA_PAST_HOST_OFFSETS));
  }
  const auto page_count = korvo_exchange::checked_narrow<std::uint32_t>(protocol.pages.size());
  if (!page_count) {
    return std::unexpected(RuntimeError::fixed(HOST_PAGES_OUT_OF_ORDER));
  }
  for (std::uint32_t index = 0; index < *page_count; ++index) {
    // Each page must carry its own position as its index and have the full size; page_of finds a
    // page by multiplying and relies on this.
    if (protocol.pages[index] != korvo_package::HostPage{.index = index, .size = HOST_PAGE_BYTES}) {
      return std::unexpected(RuntimeError::fixed(HOST_PAGES_OUT_OF_ORDER));
    }
  }
  if (*page_count == 0) {
    return std::nullopt;
  }
  // The offset comes from the protocol, so the sum is checked for overflow, which could otherwise
  // wrap to a small end and pass. The word must lie wholly inside its page.
  const auto command_end =
      korvo_exchange::checked_add(protocol.command_offset, std::uint64_t{COMMAND_WORD_BYTES});
  if (protocol.command_page >= *page_count || !command_end || *command_end > HOST_PAGE_BYTES) {
    return std::unexpected(RuntimeError::fixed(COMMAND_WORD_OUTSIDE_COMMAND_PAGE));
  }
  // Page 2 with offset 16 gives 2 * 4096 + 16 = 8208.
  return std::size_t{protocol.command_page} * HOST_PAGE_BYTES + protocol.command_offset;
}

std::expected<HostExchangeArea, RuntimeError> HostExchangeArea::create(
    const korvo_package::HostExchange& protocol) {
  const auto command_word = command_word_offset(protocol);
  if (!command_word) {
    return std::unexpected(command_word.error());
  }
  // The page count fits in 32 bits: command_word_offset refuses it otherwise.
  return HostExchangeArea(
      korvo_exchange::checked_narrow<std::uint32_t>(protocol.pages.size()).value_or(0),
      *command_word);
}

std::expected<std::span<std::byte>, RuntimeError> HostExchangeArea::page(std::uint32_t index) {
  return page_of(bytes(), index);
}

std::expected<std::span<const std::byte>, RuntimeError> HostExchangeArea::page(
    std::uint32_t index) const {
  return page_of(bytes(), index);
}

std::expected<void, RuntimeError> HostExchangeArea::write_command_word(std::uint32_t word) {
  if (!command_word_offset_) {
    return std::unexpected(RuntimeError::fixed(HOST_AREA_WITHOUT_COMMAND_PAGE));
  }
  // Stored lowest byte first whatever the host's byte order: 0x11223344 starts with 0x44, then
  // 0x33.
  for (std::size_t k = 0; k < COMMAND_WORD_BYTES; ++k) {
    memory_[*command_word_offset_ + k] =
        static_cast<std::byte>((word >> (BITS_PER_BYTE * k)) & 0xFF);
  }
  return {};
}

std::expected<std::uint32_t, RuntimeError> HostExchangeArea::read_command_word() const {
  if (!command_word_offset_) {
    return std::unexpected(RuntimeError::fixed(HOST_AREA_WITHOUT_COMMAND_PAGE));
  }
  std::uint32_t word = 0;
  for (std::size_t k = 0; k < COMMAND_WORD_BYTES; ++k) {
    // The reverse of write_command_word; each byte is widened to 32 unsigned bits before its
    // shift, so none of its bits are lost.
    word |= std::to_integer<std::uint32_t>(memory_[*command_word_offset_ + k])
            << (BITS_PER_BYTE * k);
  }
  return word;
}

}  // namespace korvo_runtime
