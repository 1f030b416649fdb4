/*
 * Renders a ProgramRefusal as its place, a colon and the reason.
 */
#include "korvo_exchange/programs/program_refusal.hpp"

namespace korvo_exchange {

std::string ProgramRefusal::text() const {
  // Instruction 0 means none was being built, so only the step is named.
  std::string where = instruction == 0 ? std::string(step)
                                       : "instruction " + std::to_string(instruction) + ", " +
                                             std::string(step);
  return where + ": " + refusal.reason();
}

}  // namespace korvo_exchange
