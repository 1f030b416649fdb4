/*
 * Turns command-line arguments into an Options value, or into the first usage error met. One pass
 * goes left to right: exact matches set flags, the two options that take a value share helpers for
 * both spellings, anything else starting with a dash is refused, and the rest become filters.
 * Asking for help does not end the pass, so a bad argument after it is still an error.
 */
#include "options.hpp"

#include <charconv>
#include <optional>

#include "korvo_exchange/echo_text.hpp"

namespace korvo_check::detail {
namespace {

constexpr std::string_view USAGE_OPTIONS =
    " [OPTIONS] [FILTER...]\n"
    "\n"
    "Runs the scenarios whose name contains any FILTER (all of them without one).\n"
    "\n"
    "options:\n"
    "  --exact             a filter or skip filter must equal the name\n"
    "  --skip FILTER       leave out the scenarios that FILTER matches (may repeat)\n"
    "  --list              print the selected names, one per line, and run nothing\n"
    "  --test-threads N    run up to N scenarios at once (default: one per hardware thread)\n"
    "  --help              print this text\n";

// The value of an option written `--name VALUE` or `--name=VALUE`; `index` moves past it.
std::expected<std::string_view, UsageError> option_value(std::span<const std::string_view> args,
                                                         std::size_t& index,
                                                         std::string_view name) {
  // Expects is_option to have accepted the argument, so anything longer than the name has '='
  // right after it: `--skip=abc` gives "abc", and `--skip=` gives an empty value.
  const std::string_view arg = args[index];
  if (arg.size() > name.size()) {
    return arg.substr(name.size() + 1);
  }
  if (index + 1 == args.size()) {
    return std::unexpected(UsageError{.message = "option " + std::string(name) + " needs a value"});
  }
  // The next argument is taken whatever it looks like, so `--skip --list` skips by the text
  // "--list" and does not turn listing on.
  ++index;
  return args[index];
}

std::optional<std::size_t> positive_number(std::string_view text) {
  std::size_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Checking the end refuses trailing text such as "4x"; the status covers empty text, a sign and
  // overflow. Zero is refused because Options uses it for "not given".
  if (status != std::errc{} || end != text.data() + text.size() || value == 0) {
    return std::nullopt;
  }
  return value;
}

// Whether `arg` is the option `name`, alone or with `=VALUE`.
bool is_option(std::string_view arg, std::string_view name) {
  // Requiring '=' after the name keeps `--skipped` from passing as `--skip`; it ends up as an
  // unknown option.
  return arg == name ||
         (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

}  // namespace

std::string usage(std::string_view program) {
  return "usage: " + std::string(program) + std::string(USAGE_OPTIONS);
}

std::expected<Options, UsageError> parse_options(std::span<const std::string_view> args) {
  Options options;
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string_view arg = args[index];
    if (arg == "--exact") {
      options.exact = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (is_option(arg, "--skip")) {
      const auto value = option_value(args, index, "--skip");
      if (!value) {
        return std::unexpected(value.error());
      }
      options.skips.emplace_back(*value);
    } else if (is_option(arg, "--test-threads")) {
      const auto value = option_value(args, index, "--test-threads");
      if (!value) {
        return std::unexpected(value.error());
      }
      const auto threads = positive_number(*value);
      if (!threads) {
        return std::unexpected(
            UsageError{.message = "--test-threads needs a positive whole number, not '" +
                                  korvo_exchange::echoed_text(*value) + "'"});
      }
      // A second value would silently replace the first.
      if (options.threads != 0) {
        return std::unexpected(UsageError{.message = "option --test-threads is given twice"});
      }
      options.threads = *threads;
    } else if (arg.starts_with("-")) {
      return std::unexpected(
          UsageError{.message = "unknown option '" + korvo_exchange::echoed_text(arg) + "'"});
    } else {
      // An empty argument also lands here, as it has no leading dash.
      options.filters.emplace_back(arg);
    }
  }
  return options;
}

}  // namespace korvo_check::detail
