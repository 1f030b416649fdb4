#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "korvo_runtime/runtime_error.hpp"
#include "korvo_sim/model/model_error.hpp"
#include "korvo_sim/run/check_layout.hpp"

namespace korvo_sim {

// Why a layout could not be run to the end. The message names the transfer and, for a model
// error, the tile, the instruction and its word.
struct RunError {
  enum class Kind : std::uint8_t {
    Tensors,    // a tensor count or size that does not match the graph's bindings
    Staging,    // the inputs or the command word could not be put into the area
    Placement,  // an output slice outside tile memory
    NoRoom,     // a tile without room for a program's packet area
    Program,    // a transfer whose program cannot be assembled
    Model,      // the model found a broken promise while a program ran
    Layout,     // the layout breaks a rule of the host exchange (`finding` says which)
    CommandWord,  // a command read did not deliver the run's command word before its stage
  };

  Kind kind = Kind::Tensors;
  std::string message{};
  std::optional<korvo_runtime::RuntimeError> runtime{};  // Staging and Program
  std::optional<ModelError> model{};                     // Model
  std::optional<LayoutFinding> finding{};                // Layout
  // The stage and transfer whose program failed (or, for CommandWord, whose command read did
  // not deliver), the tile it was to run on, and for NoRoom the bytes of its packet area.
  std::optional<std::size_t> transfer{};
  std::optional<std::uint32_t> tile{};
  std::optional<std::uint64_t> packet_bytes{};
  // Lines under the message that say where and why, outermost first, as a compiler's notes do:
  // the program, step and instruction an assembler refused, or the rule a layout or a command
  // read broke.
  std::vector<std::string> notes{};

  friend bool operator==(const RunError&, const RunError&) = default;
};

std::ostream& operator<<(std::ostream& out, const RunError& error);

}  // namespace korvo_sim
