// Fuzz target of the host program dispatch: a transfer, a role and three tile addresses for
// assemble_host_program, and the transfer alone for the runtime's host_packet_size.

#include <cstddef>
#include <cstdint>

#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_runtime/programs/host_program.hpp"
#include "operands.hpp"
#include "program_rules.hpp"
#include "require.hpp"

namespace {

namespace kx = korvo_exchange;
namespace kr = korvo_runtime;
using korvo_fuzz::require;

// Mostly a defined enumerator; one draw in eight any byte, which selects no program.
template <class Enum>
Enum draw_enumerator(korvo_fuzz::FuzzInput& in) {
  // A remainder of 7 draws a second byte and uses it whole; otherwise the first byte is reduced to
  // 0, 1 or 2. So 10 gives 10 % 3 = 1, while 15 leaves 7 and takes the next byte, which may still
  // happen to be a defined value.
  const std::uint8_t choice = in.byte();
  return static_cast<Enum>(choice % 8 == 7 ? in.byte() : choice % 3);
}

// The exchange program the dispatch hands back, as its assembler returned it.
korvo_fuzz::ProgramResult unwrapped(
    const std::expected<kx::TileToHostProgram, kr::RuntimeError>& program) {
  if (program) {
    return *program;
  }
  require(program.error().kind() == kr::RuntimeError::Kind::Exchange,
          "a dispatched program fails only with its assembler's error");
  // The kind is checked before the exchange error is dereferenced, since other kinds need not
  // carry one.
  return std::unexpected(*program.error().exchange_error());
}

// Checks one dispatch result against its transfer and role. Pairs without a program must give the
// mismatch message; each remaining pair goes to the rule for its own program, with the operands
// that this program depends on.
void require_dispatched(const kr::HostTransfer& t, kr::HostProgramRole role,
                        std::uint32_t packet_address, std::uint32_t command_address,
                        std::uint32_t zero_read_address,
                        const std::expected<kx::TileToHostProgram, kr::RuntimeError>& program) {
  const bool known_role = role == kr::HostProgramRole::Complete ||
                          role == kr::HostProgramRole::Coordinator ||
                          role == kr::HostProgramRole::Source;
  const bool command_read = t.direction == kr::HostDirection::CommandRead;
  const bool data =
      t.direction == kr::HostDirection::ToTile || t.direction == kr::HostDirection::ToHost;
  // A command read passes only with Complete, and the two data directions pass with any of the
  // three roles. CommandRead with Coordinator is therefore refused, as is ToHost with an undefined
  // role. Everything below relies on this: the switches have no default case.
  if (!known_role || !(data || (command_read && role == kr::HostProgramRole::Complete))) {
    require(!program.has_value() && program.error().kind() == kr::RuntimeError::Kind::Message &&
                program.error().message() == "host program role does not match transfer direction",
            "a role the direction has no program for is the role mismatch");
    return;
  }
  const korvo_fuzz::ProgramResult result = unwrapped(program);
  if (command_read) {
    korvo_fuzz::require_command_read_program(packet_address, command_address, t.host_offset,
                                             result);
    return;
  }
  if (t.direction == kr::HostDirection::ToTile) {
    // Each defined role returns from its case, so control does not run on into the ToHost switch
    // below.
    switch (role) {
      case kr::HostProgramRole::Complete:
        korvo_fuzz::require_host_to_tile_program(t.physical_tile, t.tile_address, t.host_offset,
                                                 t.bytes, packet_address, result);
        return;
      case kr::HostProgramRole::Coordinator:
        korvo_fuzz::require_host_to_tile_coordinator_program(packet_address, result);
        // The transfer is not passed on: the rule for this coordinator depends on the packet
        // address alone.
        return;
      case kr::HostProgramRole::Source:
        korvo_fuzz::require_host_to_tile_receiver_program(
            t.physical_tile, t.tile_address, t.host_offset, t.bytes, packet_address, result);
        return;
    }
  }
  // Only ToHost is left here.
  switch (role) {
    case kr::HostProgramRole::Complete:
      korvo_fuzz::require_tile_to_host_program(t.physical_tile, t.tile_address, t.host_offset,
                                               t.bytes, packet_address, zero_read_address, result);
      return;
    case kr::HostProgramRole::Coordinator: {
      // The coordinator is assembled for as many headers as planning makes chunks.
      const auto plan =
          kx::plan_tile_to_host(t.physical_tile, t.tile_address, t.host_offset, t.bytes);
      // The plan is made again from the same four values. If that fails, the dispatch must have
      // failed with an equal error, and there is no chunk count to check a coordinator against.
      if (!plan) {
        require(!result.has_value() && result.error() == plan.error(),
                "a transfer that planning refuses has no coordinator");
        return;
      }
      korvo_fuzz::require_tile_to_host_coordinator_program(packet_address, plan->size(), result);
      return;
    }
    case kr::HostProgramRole::Source:
      korvo_fuzz::require_tile_to_host_source_program(t.physical_tile, t.tile_address,
                                                      t.host_offset, t.bytes, packet_address,
                                                      zero_read_address, result);
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo_fuzz::FuzzInput in(data, size);
  // Braced initialisers are evaluated from left to right, so the fields take their bytes in the
  // order written. Reordering these or the draws below changes what a stored input means.
  const kr::HostTransfer transfer{.direction = draw_enumerator<kr::HostDirection>(in),
                                  .physical_tile = korvo_fuzz::draw_physical_tile(in),
                                  .tile_address = korvo_fuzz::draw_tile_address(in),
                                  .host_offset = korvo_fuzz::draw_host_offset(in),
                                  .bytes = korvo_fuzz::draw_bytes(in)};
  const auto role = draw_enumerator<kr::HostProgramRole>(in);
  const std::uint32_t packet_address = korvo_fuzz::draw_packet_address(in);
  const std::uint32_t command_address = korvo_fuzz::draw_tile_address(in);
  const std::uint32_t zero_read_address = korvo_fuzz::draw_tile_address(in);
  require_dispatched(transfer, role, packet_address, command_address, zero_read_address,
                     kr::assemble_host_program(transfer, role, packet_address, command_address,
                                               zero_read_address));

  // The packet bytes of the complete program at the fixed tile addresses, or its error.
  const auto bytes = kr::host_packet_size(transfer);
  // host_packet_size receives only the transfer, so the drawn role and addresses play no part in
  // this second comparison. Complete is the one role that all three directions have; an undefined
  // direction must make both calls fail.
  const auto complete =
      kr::assemble_host_program(transfer, kr::HostProgramRole::Complete, 0x50160, 0x50000, 0x50020);
  require(bytes.has_value() == complete.has_value(),
          "a packet size exists exactly when the complete program does");
  if (bytes) {
    // A program of 10 packet words must be given as 40 bytes.
    require(*bytes == 4 * complete->packet_words.size(), "the packet size is 4 bytes a word");
  } else {
    // Not just any failure will do: both calls must return equal errors for the same transfer.
    require(bytes.error() == complete.error(), "the packet size fails as its program does");
  }
  // Refused transfers end here as well, since a refusal is a valid result; a broken rule shows
  // through require, not through the return value.
  return 0;
}
