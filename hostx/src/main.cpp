/*
 * Command line entry point: picks a command by the first argument, hands it the remaining ones and
 * turns its result into output and an exit status. Commands return either output or a failure and
 * leave the reporting to this code, so results go to standard output and errors to standard error.
 * Each path ends in write_out or fail, whose return value becomes the status of the process.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "korvo_exchange/echo_text.hpp"

namespace {

// Each usage text must begin with exactly "usage: ", because usage() cuts that many characters off
// all but this first one when it lists them together.
constexpr std::string_view LAYOUT_USAGE = "usage: korvo-hostx layout GRAPH.json [--json | --map]\n";
constexpr std::string_view PROGRAM_USAGE =
    "usage: korvo-hostx program --direction to-tile|to-host|command-read\n"
    "                   --role complete|coordinator|source --tile N --tile-address A\n"
    "                   --host-offset O --bytes B [--packet-address P]\n";
// Notes are kept apart from the usage lines because only the command's own --help shows them; the
// combined list leaves them out.
constexpr std::string_view PROGRAM_NOTES =
    "a command-read program takes only --host-offset and --packet-address,\n"
    "a to-tile coordinator program only --packet-address\n";
constexpr std::string_view RUN_USAGE =
    "usage: korvo-hostx run GRAPH.json [--layout LAYOUT.json] [--seed N] [--trace FILE] "
    "[--split]\n";
constexpr std::string_view RUN_NOTES =
    "runs the layout of GRAPH.json (or LAYOUT.json, as layout --json writes it) in the exchange\n"
    "model with tensors drawn from seed N (1 by default) and verifies every byte; --trace writes\n"
    "the exchange as Chrome trace event JSON, --split runs each transfer as coordinator and "
    "source\n";
constexpr std::string_view REPORT_USAGE =
    "usage: korvo-hostx report GRAPH.json [--layout LAYOUT.json] [--seed N] [--split] "
    "-o REPORT.html\n";
constexpr std::string_view REPORT_NOTES =
    "writes one HTML file that opens offline in a browser: the layout of GRAPH.json (or\n"
    "LAYOUT.json), its run in the exchange model as run makes it, the page map, the tiles, the\n"
    "transfers and the packets; a refused layout gets a report too\n";
constexpr std::string_view DECODE_USAGE = "usage: korvo-hostx decode WORD...\n";
constexpr std::string_view NUMBERS = "numbers are decimal or 0x-hex\n";

// Exit statuses: bad input on the command line or in a file, or an error of the libraries or
// of the output.
constexpr int EXIT_BAD_INPUT = 2;
constexpr int EXIT_SYSTEM_ERROR = 1;

// Returns the status it was given, so that a caller can report and leave in one statement. Every
// line carries the program's name, notes included.
int fail(int status, const std::string& message, const std::vector<std::string>& notes = {}) {
  std::cerr << "korvo-hostx: " << message << "\n";
  for (const std::string& note : notes) {
    std::cerr << "korvo-hostx: note: " << note << "\n";
  }
  return status;
}

// Writes `text` to standard output and makes sure it got there: output that is lost (a full
// disk, a closed pipe) is an error, not a success.
int write_out(const korvo_hostx::CommandOutput& output) {
  output.write(std::cout);
  // Flushing comes before the test because buffered bytes may meet a write error only when they
  // are pushed out. Without it a full disk could go unnoticed here and the status would be 0.
  std::cout.flush();
  if (!std::cout) {
    return fail(EXIT_SYSTEM_ERROR,
                std::string("cannot write to standard output: ") + std::strerror(errno));
  }
  return 0;
}

std::string usage() {
  std::string text(LAYOUT_USAGE);
  for (const std::string_view more : {PROGRAM_USAGE, RUN_USAGE, REPORT_USAGE, DECODE_USAGE}) {
    // The seven characters of "usage: " are replaced by seven spaces, so the later commands line
    // up under the first.
    text += "       " + std::string(more.substr(std::string_view("usage: ").size()));
  }
  return text + std::string(NUMBERS);
}

int run_command_line(int argc, char** argv) {
  // These are views of the argument strings themselves, which last as long as the program, so
  // passing them on copies no text.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    return fail(EXIT_BAD_INPUT, "give a command: layout, program, run, report, decode or help");
  }
  const std::string_view command = args.front();
  const std::span<const std::string_view> rest = std::span(args).subspan(1);
  // --help counts anywhere after the command and is tested before the command runs, so `run
  // GRAPH.json --help` prints the usage and never opens the graph. With an unknown command it has
  // no effect: that is still bad input.
  const bool help = std::ranges::find(rest, "--help") != rest.end();
  // Only a starting value: each branch below either returns or assigns the result before it is
  // read.
  korvo_hostx::CommandResult result{std::string()};
  if (command == "layout") {
    if (help) {
      return write_out(std::string(LAYOUT_USAGE));
    }
    result = korvo_hostx::run_layout(rest);
  } else if (command == "program") {
    if (help) {
      return write_out(std::string(PROGRAM_USAGE) + std::string(PROGRAM_NOTES) +
                       std::string(NUMBERS));
    }
    result = korvo_hostx::run_program(rest);
  } else if (command == "run") {
    if (help) {
      return write_out(std::string(RUN_USAGE) + std::string(RUN_NOTES) + std::string(NUMBERS));
    }
    result = korvo_hostx::run_run(rest);
  } else if (command == "report") {
    if (help) {
      return write_out(std::string(REPORT_USAGE) + std::string(REPORT_NOTES) +
                       std::string(NUMBERS));
    }
    result = korvo_hostx::run_report(rest);
  } else if (command == "decode") {
    if (help) {
      return write_out(std::string(DECODE_USAGE) + std::string(NUMBERS));
    }
    result = korvo_hostx::run_decode(rest);
  } else if (command == "help" || command == "--help") {
    // Arguments after help are ignored.
    return write_out(usage());
  } else {
    return fail(EXIT_BAD_INPUT, "unknown command \"" + korvo_exchange::echoed_text(command) +
                                    "\" (layout, program, run, report, decode or help)");
  }
  if (!result) {
    // The failure's kind decides the status: BadInput gives 2, any other kind gives 1.
    return fail(result.error().kind == korvo_hostx::Failure::Kind::BadInput ? EXIT_BAD_INPUT
                                                                            : EXIT_SYSTEM_ERROR,
                result.error().message, result.error().notes);
  }
  // Reached only when the command succeeded, yet the status can still be 1 if the output cannot be
  // written.
  return write_out(*result);
}

}  // namespace

int main(int argc, char** argv) {
  // Memory that input sizes call for is bounded before it is asked for; should the system
  // still refuse it, that is a line and a failure, not an abort.
  try {
    // The try block covers writing the output as well as running the command, since write_out is
    // called from inside run_command_line.
    return run_command_line(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail(EXIT_SYSTEM_ERROR, "out of memory");
  }
}
