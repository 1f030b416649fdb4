#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "arguments.hpp"
#include "commands.hpp"
#include "korvo_exchange/decoding/program_description.hpp"
#include "korvo_runtime/programs/host_program.hpp"
#include "names.hpp"
#include "numbers.hpp"

namespace korvo_hostx {
namespace {

constexpr std::array<std::string_view, 7> OPTIONS = {"--direction",     "--role",        "--tile",
                                                     "--tile-address",  "--host-offset", "--bytes",
                                                     "--packet-address"};

std::expected<std::string_view, Failure> required(const Arguments& arguments,
                                                  std::string_view name) {
  const auto value = arguments.option(name);
  if (!value) {
    return bad_input("program: option " + std::string(name) + " is required");
  }
  return *value;
}

template <std::unsigned_integral T>
std::expected<T, Failure> required_number(const Arguments& arguments, std::string_view name) {
  const auto text = required(arguments, name);
  if (!text) {
    return std::unexpected(text.error());
  }
  return parse_number_for<T>("program: " + std::string(name), *text);
}

}  // namespace

CommandResult run_program(std::span<const std::string_view> args) {
  const auto arguments = parse_arguments("program", args, {.options = OPTIONS});
  if (!arguments) {
    return std::unexpected(arguments.error());
  }
  if (!arguments->operands.empty()) {
    return bad_input("program: unexpected argument \"" + arguments->operands.front() + "\"");
  }
  const auto direction_text = required(*arguments, "--direction");
  if (!direction_text) {
    return std::unexpected(direction_text.error());
  }
  const auto direction = direction_named(*direction_text);
  if (!direction) {
    return bad_input("program: --direction \"" + std::string(*direction_text) +
                     "\" is none of to-tile, to-host, command-read");
  }
  const auto role_text = required(*arguments, "--role");
  if (!role_text) {
    return std::unexpected(role_text.error());
  }
  const auto role = role_named(*role_text);
  if (!role) {
    return bad_input("program: --role \"" + std::string(*role_text) +
                     "\" is none of complete, coordinator, source");
  }
  const auto tile = required_number<std::uint16_t>(*arguments, "--tile");
  if (!tile) {
    return std::unexpected(tile.error());
  }
  const auto tile_address = required_number<std::uint32_t>(*arguments, "--tile-address");
  if (!tile_address) {
    return std::unexpected(tile_address.error());
  }
  const auto host_offset = required_number<std::uint32_t>(*arguments, "--host-offset");
  if (!host_offset) {
    return std::unexpected(host_offset.error());
  }
  const auto bytes = required_number<std::uint32_t>(*arguments, "--bytes");
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  auto packet_address =
      std::expected<std::uint32_t, Failure>(korvo_runtime::DEFAULT_PACKET_ADDRESS);
  if (arguments->option("--packet-address")) {
    packet_address = required_number<std::uint32_t>(*arguments, "--packet-address");
    if (!packet_address) {
      return std::unexpected(packet_address.error());
    }
  }

  const korvo_runtime::HostTransfer transfer{.direction = *direction,
                                             .physical_tile = *tile,
                                             .tile_address = *tile_address,
                                             .host_offset = *host_offset,
                                             .bytes = *bytes};
  const auto program = korvo_runtime::assemble_host_program(
      transfer, *role, *packet_address, korvo_runtime::DEFAULT_COMMAND_ADDRESS,
      korvo_runtime::DEFAULT_ZERO_READ_ADDRESS);
  if (!program) {
    return system_failure("program: " + program.error().message());
  }
  const auto description = korvo_exchange::describe_program(*program, *packet_address);
  if (!description) {
    return system_failure("program: " + description.error().message());
  }
  return korvo_exchange::program_description_text(*description);
}

}  // namespace korvo_hostx
