/*
 * Runs the program command: assembles one host exchange program from command line options and
 * returns its description as text. Direction and role are read first, because they decide which of
 * the other options the program uses. Options it does not use are refused, the used ones are
 * parsed into a transfer record, and the runtime library assembles the program from that. Wrong
 * options are bad input; a refusal by the libraries is a system failure.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "arguments.hpp"
#include "commands.hpp"
#include "korvo_exchange/decoding/program_description.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "korvo_runtime/programs/host_program.hpp"
#include "korvo_runtime/programs/host_program_explanation.hpp"
#include "names.hpp"
#include "numbers.hpp"

namespace korvo_hostx {
namespace {

using korvo_exchange::echoed_text;
using korvo_runtime::HostDirection;
using korvo_runtime::HostProgramRole;

// Everything the parser accepts: --direction and --role plus the names in TRANSFER_OPTIONS. A new
// transfer option must be added to both lists, or it is either not parsed or not checked for use.
constexpr std::array<std::string_view, 7> OPTIONS = {"--direction",     "--role",        "--tile",
                                                     "--tile-address",  "--host-offset", "--bytes",
                                                     "--packet-address"};

// The options that describe the transfer, which every program but two reads.
constexpr std::array<std::string_view, 5> TRANSFER_OPTIONS = {
    "--tile", "--tile-address", "--host-offset", "--bytes", "--packet-address"};
// A command read fetches the 4-byte command word to a fixed tile address: only where the word
// lies in host memory, and the packet area, are its own.
constexpr std::array<std::string_view, 2> COMMAND_READ_OPTIONS = {"--host-offset",
                                                                  "--packet-address"};
// The to-tile coordinator only starts the transfer from its packet area.
constexpr std::array<std::string_view, 1> TO_TILE_COORDINATOR_OPTIONS = {"--packet-address"};

// The command read is tested first because its options are the same for every role. The spans
// refer to arrays with static storage, so they stay valid after the return.
std::span<const std::string_view> options_read(HostDirection direction, HostProgramRole role) {
  if (direction == HostDirection::CommandRead) {
    return COMMAND_READ_OPTIONS;
  }
  if (direction == HostDirection::ToTile && role == HostProgramRole::Coordinator) {
    return TO_TILE_COORDINATOR_OPTIONS;
  }
  return TRANSFER_OPTIONS;
}

// Turns a missing option into bad input that names it, so callers only have to pass the error on.
std::expected<std::string_view, Failure> required(const Arguments& arguments,
                                                  std::string_view name) {
  const auto value = arguments.option(name);
  if (!value) {
    return bad_input("program: option " + std::string(name) + " is required");
  }
  return *value;
}

// The number given as option `name`, 0 when the program does not read it.
template <std::unsigned_integral T>
std::expected<T, Failure> number_option(const Arguments& arguments, std::string_view name,
                                        std::span<const std::string_view> read) {
  // Options outside the read list are not looked up, so they are not demanded either. Zero can
  // stand in for them because run_program has by then refused any that were given.
  if (std::ranges::find(read, name) == read.end()) {
    return T{0};
  }
  const auto text = required(arguments, name);
  if (!text) {
    return std::unexpected(text.error());
  }
  // The option name leads the message, and a number too large for T is an error, not cut down:
  // --tile is read as 16 bits, so 65535 fits and 65536 is refused.
  return parse_number_for<T>("program: " + std::string(name), *text);
}

}  // namespace

CommandResult run_program(std::span<const std::string_view> args) {
  const auto arguments = parse_arguments("program", args, {.options = OPTIONS});
  if (!arguments) {
    return std::unexpected(arguments.error());
  }
  if (!arguments->operands.empty()) {
    return bad_input("program: unexpected argument \"" + echoed_text(arguments->operands.front()) +
                     "\"");
  }
  const auto direction_text = required(*arguments, "--direction");
  if (!direction_text) {
    return std::unexpected(direction_text.error());
  }
  const auto direction = direction_named(*direction_text);
  if (!direction) {
    return bad_input("program: --direction \"" + echoed_text(*direction_text) +
                     "\" is none of to-tile, to-host, command-read");
  }
  // The role is required for a command read too, although it does not change which options that
  // program reads.
  const auto role_text = required(*arguments, "--role");
  if (!role_text) {
    return std::unexpected(role_text.error());
  }
  const auto role = role_named(*role_text);
  if (!role) {
    return bad_input("program: --role \"" + echoed_text(*role_text) +
                     "\" is none of complete, coordinator, source");
  }
  // An option the program would not read is refused rather than ignored.
  const std::span<const std::string_view> read = options_read(*direction, *role);
  // This must come before the numbers are parsed, since number_option would silently turn an
  // unread option into 0. For example, --bytes with a to-tile coordinator is reported as not
  // applying to a "to-tile coordinator program", while --tile with a command read names just a
  // "command-read program", as the role plays no part there.
  for (const std::string_view name : TRANSFER_OPTIONS) {
    if (arguments->option(name) && std::ranges::find(read, name) == read.end()) {
      return bad_input(
          "program: option " + std::string(name) + " does not apply to a " +
          std::string(*direction_text) +
          (*direction == HostDirection::CommandRead ? "" : " " + std::string(*role_text)) +
          " program");
    }
  }
  const auto tile = number_option<std::uint16_t>(*arguments, "--tile", read);
  if (!tile) {
    return std::unexpected(tile.error());
  }
  const auto tile_address = number_option<std::uint32_t>(*arguments, "--tile-address", read);
  if (!tile_address) {
    return std::unexpected(tile_address.error());
  }
  const auto host_offset = number_option<std::uint32_t>(*arguments, "--host-offset", read);
  if (!host_offset) {
    return std::unexpected(host_offset.error());
  }
  const auto bytes = number_option<std::uint32_t>(*arguments, "--bytes", read);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  // The packet address is the one optional number. It is in all three read lists, so number_option
  // would report it as missing; its absence is therefore caught here and the library's default
  // used.
  const auto packet_address =
      arguments->option("--packet-address")
          ? number_option<std::uint32_t>(*arguments, "--packet-address", read)
          : std::expected<std::uint32_t, Failure>(korvo_runtime::DEFAULT_PACKET_ADDRESS);
  if (!packet_address) {
    return std::unexpected(packet_address.error());
  }

  // Fields the chosen program does not read are 0 here: a command read sets only host_offset, and
  // a to-tile coordinator leaves all four numbers at 0.
  const korvo_runtime::HostTransfer transfer{.direction = *direction,
                                             .physical_tile = *tile,
                                             .tile_address = *tile_address,
                                             .host_offset = *host_offset,
                                             .bytes = *bytes};
  const auto program = korvo_runtime::assemble_host_program(
      transfer, *role, *packet_address, korvo_runtime::DEFAULT_COMMAND_ADDRESS,
      korvo_runtime::DEFAULT_ZERO_READ_ADDRESS);
  if (!program) {
    // Takes the same arguments as the refused assembly, so that the notes concern the same
    // program; keep the two calls in step. If the explanation fails as well, the error goes out
    // without notes.
    const auto explanation = korvo_runtime::explain_host_program(
        transfer, *role, *packet_address, korvo_runtime::DEFAULT_COMMAND_ADDRESS,
        korvo_runtime::DEFAULT_ZERO_READ_ADDRESS);
    return system_failure("program: " + program.error().message(),
                          explanation ? explanation->notes() : std::vector<std::string>{});
  }
  // Must be given the packet address the program was assembled with, whether from the option or
  // the default.
  const auto description = korvo_exchange::describe_program(*program, *packet_address);
  if (!description) {
    return system_failure("program: " + description.error().message());
  }
  return korvo_exchange::program_description_text(*description);
}

}  // namespace korvo_hostx
