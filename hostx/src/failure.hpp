#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "command_output.hpp"

namespace korvo_hostx {

// Why a command stopped: bad input on the command line or in a file (exit status 2), or an
// error that the libraries returned for well-formed input (exit status 1).
struct Failure {
  enum class Kind : std::uint8_t { BadInput, System };

  Kind kind = Kind::BadInput;
  std::string message{};
  // Lines under the error that say where and why, as a compiler's notes do.
  std::vector<std::string> notes{};
};

[[nodiscard]] inline std::unexpected<Failure> bad_input(std::string message) {
  return std::unexpected(Failure{.kind = Failure::Kind::BadInput, .message = std::move(message)});
}

[[nodiscard]] inline std::unexpected<Failure> system_failure(std::string message,
                                                             std::vector<std::string> notes = {}) {
  return std::unexpected(Failure{
      .kind = Failure::Kind::System, .message = std::move(message), .notes = std::move(notes)});
}

// What a command writes to standard output when it succeeds.
using CommandResult = std::expected<CommandOutput, Failure>;

}  // namespace korvo_hostx
