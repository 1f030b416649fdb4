/*
 * Writes a host layout as indented JSON in one pass over its records. A small writer keeps the
 * nesting depth and two flags, and from these alone decides where commas, line breaks and
 * indentation go; the functions below it only open, fill and close brackets in the order of the
 * output. The string form runs the same pass into a memory stream, so both give the same text.
 */
#include "layout_json.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "korvo_runtime/programs/host_names.hpp"

namespace korvo_hostx {
namespace {

// A direction without an enumerator name is written as "Unknown", so the member is always there.
std::string_view enumerator_name(korvo_runtime::HostDirection direction) {
  return korvo_runtime::host_direction_enumerator(direction).value_or("Unknown");
}

// Writes JSON indented by two spaces a level straight to a stream as it goes: a layout may hold
// a record per host page, too many for a tree of JSON values or a text held whole.
class JsonText {
 public:
  explicit JsonText(std::ostream& out) : out_(out) {}

  // The bracket is itself an item of the level around it, so the separator is settled before the
  // depth grows.
  void open(char bracket) {
    begin_item();
    out_ << bracket;
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    // Lowered before the line break, so that the closing bracket lines up with the line that
    // opened it.
    --depth_;
    // Nothing was written since the opening bracket, so an empty list stays on one line as [].
    if (!first_) {
      new_line();
    }
    out_ << bracket;
    // The closed bracket now counts as an item of the outer level, and whatever follows it there
    // needs a comma.
    first_ = false;
  }
  void key(std::string_view name) {
    begin_item();
    // The name goes out unescaped, so it must hold no quotes, backslashes or control characters;
    // the callers here pass plain literals.
    out_ << '"' << name << "\": ";
    after_key_ = true;
  }
  void number(std::uint64_t value) {
    begin_item();
    out_ << value;
  }
  void string(std::string_view value) {
    begin_item();
    out_ << nlohmann::json(value).dump();  // the one escaping of JSON strings
  }
  template <class T>
  void member(std::string_view name, const T& value) {
    key(name);
    // Integers of every width go through one unsigned 64-bit form, so a negative value would not
    // come out as itself.
    if constexpr (std::is_integral_v<T>) {
      number(value);
    } else {
      string(value);
    }
  }
  void end() { out_ << '\n'; }

 private:
  void begin_item() {
    // A value right after its key stays on the key's line: the key has already written the comma
    // and the indentation for both.
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_) {
      out_ << ',';
    }
    // The outermost bracket has no line before it to end, so the text starts with the bracket
    // itself.
    if (depth_ > 0) {
      new_line();
    }
    first_ = false;
  }
  void new_line() {
    out_ << '\n';
    for (std::size_t level = 0; level < depth_; ++level) {
      out_ << "  ";
    }
  }

  // Held by reference, so the stream must outlive the writer.
  std::ostream& out_;
  std::size_t depth_ = 0;
  bool first_ = true;
  bool after_key_ = false;
};

void transfers_json(JsonText& out, std::string_view name,
                    const std::vector<korvo_runtime::HostTransfer>& transfers) {
  out.key(name);
  out.open('[');
  for (const korvo_runtime::HostTransfer& t : transfers) {
    out.open('{');
    out.member("direction", std::string_view(enumerator_name(t.direction)));
    out.member("physical_tile", t.physical_tile);
    out.member("tile_address", t.tile_address);
    out.member("host_offset", t.host_offset);
    out.member("bytes", t.bytes);
    out.close('}');
  }
  out.close(']');
}

void slices_json(JsonText& out, std::string_view name,
                 const std::vector<korvo_package::HostSlice>& slices) {
  out.key(name);
  out.open('[');
  for (const korvo_package::HostSlice& s : slices) {
    out.open('{');
    out.member("page", s.page);
    out.member("page_offset", s.page_offset);
    out.member("file_offset", s.file_offset);
    out.member("size", s.size);
    out.close('}');
  }
  out.close(']');
}

void protocol_json(JsonText& out, const korvo_package::HostExchange& protocol) {
  out.key("protocol");
  out.open('{');
  out.member("startup_mark", protocol.startup_mark);
  out.member("command_page", protocol.command_page);
  out.member("command_offset", protocol.command_offset);
  out.key("pages");
  out.open('[');
  for (const korvo_package::HostPage& page : protocol.pages) {
    out.open('{');
    out.member("index", page.index);
    out.member("size", page.size);
    out.close('}');
  }
  out.close(']');
  out.key("attach_order");
  out.open('[');
  for (const std::uint32_t page : protocol.attach_order) {
    // Bare numbers in a list also go through the item step, so each page index gets a line of its
    // own.
    out.number(page);
  }
  out.close(']');
  out.key("calls");
  out.open('[');
  for (const korvo_package::HostCall& call : protocol.calls) {
    out.open('{');
    out.member("name", call.name);
    out.member("command", call.command);
    out.member("phases", call.phases);
    slices_json(out, "inputs", call.inputs);
    slices_json(out, "outputs", call.outputs);
    out.close('}');
  }
  out.close(']');
  out.close('}');
}

}  // namespace

void write_layout_json(std::ostream& stream, const korvo_runtime::HostLayout& layout) {
  JsonText out(stream);
  out.open('{');
  transfers_json(out, "inputs", layout.inputs);
  transfers_json(out, "outputs", layout.outputs);
  protocol_json(out, layout.protocol);
  out.close('}');
  out.end();
}

std::string layout_json(const korvo_runtime::HostLayout& layout) {
  std::ostringstream text;
  write_layout_json(text, layout);
  // Calling `str` on an rvalue moves the buffer out, so the text is not copied a second time.
  return std::move(text).str();
}

}  // namespace korvo_hostx
