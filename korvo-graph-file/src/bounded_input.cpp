#include "bounded_input.hpp"

#include <string_view>

namespace korvo_graph_file::detail {

BoundedInput::int_type BoundedInput::underflow() {
  if (gptr() != egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  if (nul_offset_ || over_limit_) {
    ended_ = true;
    return traits_type::eof();
  }
  const std::size_t got = source_(chunk_.data(), chunk_.size());
  if (got == 0) {
    ended_ = true;
    return traits_type::eof();
  }
  std::size_t kept = got;
  // The limit holds as long as the chunk ends at or before it; one byte past it is enough.
  if (got > max_bytes_ - read_) {
    over_limit_ = true;
    kept = max_bytes_ - read_;
  }
  if (const std::size_t nul = std::string_view(chunk_.data(), kept).find('\0');
      nul != std::string_view::npos) {
    kept = nul;
    nul_offset_ = read_ + kept;
    over_limit_ = false;
  }
  read_ += kept;
  setg(chunk_.data(), chunk_.data(), chunk_.data() + kept);
  if (kept == 0) {
    ended_ = true;
    return traits_type::eof();
  }
  return traits_type::to_int_type(*gptr());
}

}  // namespace korvo_graph_file::detail
