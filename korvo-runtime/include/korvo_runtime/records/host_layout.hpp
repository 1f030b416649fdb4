#pragma once

#include <vector>

#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/records/host_transfer.hpp"

namespace korvo_runtime {

// The host layout of a graph: the transfers of the input stage (CommandRead and ToTile), of
// the output stage (a leading CommandRead, then ToHost), and the host exchange description.
struct HostLayout {
  std::vector<HostTransfer> inputs{};
  std::vector<HostTransfer> outputs{};
  korvo_package::HostExchange protocol{};

  friend bool operator==(const HostLayout&, const HostLayout&) = default;
};

}  // namespace korvo_runtime
