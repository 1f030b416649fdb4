#pragma once

#include <cstdint>
#include <vector>

#include "korvo_compiler/schedule.hpp"
#include "korvo_package/binding.hpp"

namespace korvo_runtime {

// Words to preload at one tile address.
struct InitialBuffer {
  std::uint16_t tile = 0;
  std::uint32_t address = 0;
  std::vector<std::uint32_t> words{};

  friend bool operator==(const InitialBuffer&, const InitialBuffer&) = default;
};

// A compiled model as the runtime receives it. Host inputs and outputs are laid out in host
// memory in list order.
struct ExecutableGraph {
  korvo_compiler::Schedule schedule{};
  std::vector<InitialBuffer> initial_buffers{};
  std::vector<korvo_package::Binding> outputs{};
  std::vector<korvo_package::Binding> host_inputs{};
  std::vector<korvo_package::Binding> host_outputs{};

  friend bool operator==(const ExecutableGraph&, const ExecutableGraph&) = default;
};

}  // namespace korvo_runtime
