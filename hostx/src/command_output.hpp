#pragma once

#include <concepts>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace korvo_hostx {

// What a command writes to standard output once everything that can refuse its input has been
// checked: a text made whole, or a writer that makes it line by line as it writes, so that an
// output as large as its layout is never held whole as well.
class CommandOutput {
 public:
  using Writer = std::move_only_function<void(std::ostream&) const>;

  // Implicit, so that a command returns its text as it is.
  CommandOutput(std::string text)
      : write_([text = std::move(text)](std::ostream& out) { out << text; }) {}
  explicit CommandOutput(Writer write) : write_(std::move(write)) {}

  void write(std::ostream& out) const { write_(out); }

 private:
  Writer write_;
};

}  // namespace korvo_hostx
