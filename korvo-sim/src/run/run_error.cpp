/*
 * Prints only the message; the error's other fields stay out of the stream.
 */
#include "korvo_sim/run/run_error.hpp"

#include <ostream>

namespace korvo_sim {

std::ostream& operator<<(std::ostream& out, const RunError& error) {
  return out << error.message;
}

}  // namespace korvo_sim
