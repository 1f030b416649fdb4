#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <streambuf>

namespace korvo_graph_file::detail {

// Hands the parser a source's bytes a chunk at a time and stops early: at the first NUL byte
// (which the parser would take for the end of the input and ignore the rest) and past the size
// limit (so that a huge input is never read whole). The parser then sees the input end there.
class BoundedInput : public std::streambuf {
 public:
  // Fills the buffer with up to its size in bytes and returns how many; 0 at the end.
  using Source = std::function<std::size_t(char* buffer, std::size_t size)>;

  BoundedInput(Source source, std::uint64_t max_bytes)
      : source_(std::move(source)), max_bytes_(max_bytes) {}

  // Where the first NUL byte lies, if the input had one before the limit.
  [[nodiscard]] std::optional<std::uint64_t> nul_offset() const { return nul_offset_; }
  // Whether the input went on past the limit.
  [[nodiscard]] bool over_limit() const { return over_limit_; }
  // Whether the parser was told the input ended.
  [[nodiscard]] bool ended() const { return ended_; }

 protected:
  int_type underflow() override;

 private:
  static constexpr std::size_t CHUNK_BYTES = 64 * 1024;

  Source source_;
  std::uint64_t max_bytes_;
  std::uint64_t read_ = 0;
  std::optional<std::uint64_t> nul_offset_{};
  bool over_limit_ = false;
  bool ended_ = false;
  std::array<char, CHUNK_BYTES> chunk_{};
};

}  // namespace korvo_graph_file::detail
