/*
 * Puts a model error into one line of text, tile and instruction in decimal and the word through
 * hex_text, for callers and streams alike.
 */
#include "korvo_sim/model/model_error.hpp"

#include <ostream>

#include "korvo_exchange/hex_text.hpp"

namespace korvo_sim {

std::string ModelError::message() const {
  return "tile " + std::to_string(tile) + ", instruction " + std::to_string(instruction) + " (" +
         korvo_exchange::hex_text(word) + "): expected " + expected;
}

std::ostream& operator<<(std::ostream& out, const ModelError& error) {
  return out << error.message();
}

}  // namespace korvo_sim
