/*
 * Sorts a command's arguments in one pass from left to right, with the command's syntax deciding
 * whether a name stands alone or takes the next argument. The first problem ends the pass, and
 * nothing parsed so far is returned.
 */
#include "arguments.hpp"

#include <algorithm>

#include "korvo_exchange/echo_text.hpp"

namespace korvo_hostx {
namespace {

std::unexpected<Failure> given_twice(std::string_view command, std::string_view name) {
  return bad_input(std::string(command) + ": option " + std::string(name) + " is given twice");
}

}  // namespace

// The view points into the stored map, so it must not outlive this object or a change to that
// option.
std::optional<std::string_view> Arguments::option(std::string_view name) const {
  const auto found = options.find(name);
  if (found == options.end()) {
    return std::nullopt;
  }
  return found->second;
}

bool Arguments::flag(std::string_view name) const {
  return flags.contains(name);
}

std::expected<Arguments, Failure> parse_arguments(std::string_view command,
                                                  std::span<const std::string_view> args,
                                                  const ArgumentSyntax& syntax) {
  Arguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A single dash does not make an option: "-5" is kept as an operand.
    if (!arg.starts_with("--")) {
      parsed.operands.emplace_back(arg);
      continue;
    }
    const std::string name(arg);
    if (std::ranges::find(syntax.flags, arg) != syntax.flags.end()) {
      if (!parsed.flags.insert(name).second) {
        return given_twice(command, name);
      }
      continue;
    }
    if (std::ranges::find(syntax.options, arg) == syntax.options.end()) {
      return bad_input(std::string(command) + ": unknown option " +
                       korvo_exchange::echoed_text(name));
    }
    if (i + 1 == args.size()) {
      return bad_input(std::string(command) + ": option " + name + " needs a value");
    }
    // The next argument is taken whatever it looks like, so "--tile --json" stores "--json" as the
    // value.
    if (!parsed.options.emplace(name, std::string(args[++i])).second) {
      return given_twice(command, name);
    }
  }
  return parsed;
}

}  // namespace korvo_hostx
