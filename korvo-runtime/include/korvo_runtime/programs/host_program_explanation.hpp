#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo_exchange/programs/program_refusal.hpp"
#include "korvo_runtime/programs/host_program.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime {

// Where and why `assemble_host_program` refuses: the program the direction and role chose (none
// for a role the direction has no program for) and the assembler's step, instruction and reason.
struct HostProgramExplanation {
  RuntimeError error;  // exactly what assemble_host_program returns
  std::string_view program{};  // e.g. "the complete host-to-tile program"; empty for no program
  std::optional<korvo_exchange::ProgramRefusal> refusal{};

  // e.g. "in the complete host-to-tile program", then "instruction 7, the send of ...".
  [[nodiscard]] std::vector<std::string> notes() const;

  friend bool operator==(const HostProgramExplanation&, const HostProgramExplanation&) = default;
};

// Why `assemble_host_program` refuses these arguments, or nothing when it assembles them.
[[nodiscard]] std::optional<HostProgramExplanation> explain_host_program(
    HostTransfer transfer, HostProgramRole role, std::uint32_t packet_address,
    std::uint32_t command_address, std::uint32_t zero_read_address);

}  // namespace korvo_runtime
