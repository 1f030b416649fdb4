#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvo_package {

struct HostPage {
  std::uint32_t index = 0;
  std::uint64_t size = 0;

  friend bool operator==(const HostPage&, const HostPage&) = default;
};

// One run of a call's data inside one host page; `file_offset` counts in the flat data image
// of one direction (its bindings end to end without gaps).
struct HostSlice {
  std::uint32_t page = 0;
  std::uint64_t page_offset = 0;
  std::uint64_t file_offset = 0;
  std::uint64_t size = 0;

  friend bool operator==(const HostSlice&, const HostSlice&) = default;
};

// One call that the host can make.
struct HostCall {
  std::string name{};
  std::uint32_t command = 0;
  std::uint32_t phases = 0;
  std::vector<HostSlice> inputs{};
  std::vector<HostSlice> outputs{};

  friend bool operator==(const HostCall&, const HostCall&) = default;
};

// The host side of the exchange as an application package records it. The default value has
// no pages, no attach order, no calls and zero numbers.
struct HostExchange {
  std::uint32_t startup_mark = 0;
  std::uint32_t command_page = 0;
  std::uint64_t command_offset = 0;
  std::vector<HostPage> pages{};
  std::vector<std::uint32_t> attach_order{};
  std::vector<HostCall> calls{};

  friend bool operator==(const HostExchange&, const HostExchange&) = default;
};

}  // namespace korvo_package
