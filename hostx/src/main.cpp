#include <iostream>
#include <string_view>
#include <vector>

#include "commands.hpp"

namespace {

constexpr std::string_view USAGE =
    "usage: korvo-hostx layout GRAPH.json [--json | --map]\n"
    "       korvo-hostx program --direction to-tile|to-host|command-read\n"
    "                   --role complete|coordinator|source --tile N --tile-address A\n"
    "                   --host-offset O --bytes B [--packet-address P]\n"
    "       korvo-hostx decode WORD...\n"
    "numbers are decimal or 0x-hex\n";

// Exit statuses: bad input on the command line or in a file, or an error of the libraries.
constexpr int EXIT_BAD_INPUT = 2;
constexpr int EXIT_SYSTEM_ERROR = 1;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "korvo-hostx: give a command: layout, program, decode or help\n";
    return EXIT_BAD_INPUT;
  }
  const std::string_view command = args.front();
  const std::span<const std::string_view> rest = std::span(args).subspan(1);
  korvo_hostx::CommandResult result;
  if (command == "layout") {
    result = korvo_hostx::run_layout(rest);
  } else if (command == "program") {
    result = korvo_hostx::run_program(rest);
  } else if (command == "decode") {
    result = korvo_hostx::run_decode(rest);
  } else if (command == "help" || command == "--help") {
    std::cout << USAGE;
    return 0;
  } else {
    std::cerr << "korvo-hostx: unknown command \"" << command
              << "\" (layout, program, decode or help)\n";
    return EXIT_BAD_INPUT;
  }
  if (!result) {
    std::cerr << "korvo-hostx: " << result.error().message << "\n";
    return result.error().kind == korvo_hostx::Failure::Kind::BadInput ? EXIT_BAD_INPUT
                                                                       : EXIT_SYSTEM_ERROR;
  }
  std::cout << *result;
  return 0;
}
