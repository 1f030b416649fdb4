/*
 * Turns the parser's JSON events into a host layout, driven by tables that say what each member of
 * an object holds. A stack of frames records where the parse stands: key finds the field,
 * begin_value derives from it the slot of the coming value, and the event for that value checks it
 * and stores it in layout_. Members are written to the last element of the list being read, so the
 * start of an object has to append that element before its members arrive. Once error_ is set the
 * events store nothing more and follow only the nesting.
 */
#include "layout_reader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string_view>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "korvo_graph_file/numbers.hpp"
#include "korvo_runtime/programs/host_names.hpp"
#include "streamed_parse.hpp"

namespace korvo_graph_file::detail {
namespace {

using korvo_exchange::echoed_text;

// A member of an object of the format: its name, what it holds and, for a number, its largest.
struct Field {
  std::string_view name;
  LayoutSlot slot = LayoutSlot::Number;
  // Stays 0 for a field that is no number. number_max is asked only after begin_value has returned
  // Number, so this 0 is never taken for a real bound.
  std::uint64_t max = 0;
};

constexpr std::uint64_t U16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t U32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64 = std::numeric_limits<std::uint64_t>::max();

// The members of each object, in the order the records list them.
constexpr std::array<Field, 3> LAYOUT_FIELDS = {{
    {"inputs", LayoutSlot::Transfers},
    {"outputs", LayoutSlot::Transfers},
    {"protocol", LayoutSlot::Protocol},
}};
// store_number picks the member by its position in this table, so a moved or added row needs its
// branches changed too. physical_tile is 1 there because direction, which is no number, takes
// position 0.
constexpr std::array<Field, 5> TRANSFER_FIELDS = {{
    {"direction", LayoutSlot::Direction},
    {"physical_tile", LayoutSlot::Number, U16},
    {"tile_address", LayoutSlot::Number, U32},
    {"host_offset", LayoutSlot::Number, U32},
    {"bytes", LayoutSlot::Number, U32},
}};
constexpr std::array<Field, 6> PROTOCOL_FIELDS = {{
    {"startup_mark", LayoutSlot::Number, U32},
    {"command_page", LayoutSlot::Number, U32},
    {"command_offset", LayoutSlot::Number, U64},
    {"pages", LayoutSlot::Pages},
    {"attach_order", LayoutSlot::AttachOrder},
    {"calls", LayoutSlot::Calls},
}};
constexpr std::array<Field, 2> PAGE_FIELDS = {{
    {"index", LayoutSlot::Number, U32},
    {"size", LayoutSlot::Number, U64},
}};
constexpr std::array<Field, 5> CALL_FIELDS = {{
    {"name", LayoutSlot::Text},
    {"command", LayoutSlot::Number, U32},
    {"phases", LayoutSlot::Number, U32},
    {"inputs", LayoutSlot::Slices},
    {"outputs", LayoutSlot::Slices},
}};
constexpr std::array<Field, 4> SLICE_FIELDS = {{
    {"page", LayoutSlot::Number, U32},
    {"page_offset", LayoutSlot::Number, U64},
    {"file_offset", LayoutSlot::Number, U64},
    {"size", LayoutSlot::Number, U64},
}};

// The tables have static storage, so the span stays valid after the call. An empty span marks a
// slot that is no object, which is all that is_object tests; an object kind without a table here
// would be refused as no object.
std::span<const Field> fields_of(LayoutSlot object) {
  switch (object) {
    case LayoutSlot::Layout:
      return LAYOUT_FIELDS;
    case LayoutSlot::Transfer:
      return TRANSFER_FIELDS;
    case LayoutSlot::Protocol:
      return PROTOCOL_FIELDS;
    case LayoutSlot::Page:
      return PAGE_FIELDS;
    case LayoutSlot::Call:
      return CALL_FIELDS;
    case LayoutSlot::Slice:
      return SLICE_FIELDS;
    default:
      return {};
  }
}


// What each array holds.
LayoutSlot element_of(LayoutSlot array) {
  switch (array) {
    case LayoutSlot::Transfers:
      return LayoutSlot::Transfer;
    case LayoutSlot::Pages:
      return LayoutSlot::Page;
    case LayoutSlot::Calls:
      return LayoutSlot::Call;
    case LayoutSlot::Slices:
      return LayoutSlot::Slice;
    default:
      // Of the arrays only the attach order is left, and its elements are plain numbers.
      return LayoutSlot::Number;
  }
}

bool is_array(LayoutSlot slot) {
  return slot == LayoutSlot::Transfers || slot == LayoutSlot::Pages ||
         slot == LayoutSlot::AttachOrder || slot == LayoutSlot::Calls || slot == LayoutSlot::Slices;
}


}  // namespace

bool LayoutReader::is_object(LayoutSlot slot) {
  return !fields_of(slot).empty();
}

std::size_t LayoutReader::field_count(LayoutSlot object) {
  return fields_of(object).size();
}

std::string_view LayoutReader::field_name(LayoutSlot object, std::size_t field) {
  return fields_of(object)[field].name;
}

// Must run exactly once for each value: inside an array it moves the element count on, so a second
// call would count the same value twice. An empty stack means the value at the top of the file.
// Inside an object the answer rests on the field that the key before it selected.
LayoutSlot LayoutReader::begin_value() {
  if (stack_.empty()) {
    return LayoutSlot::Layout;
  }
  Frame& top = stack_.back();
  if (is_object(top.slot)) {
    return fields_of(top.slot)[top.field].slot;
  }
  ++top.elements;
  return element_of(top.slot);
}

// Needs a frame on the stack, which is given once begin_value has returned Number, since the value
// at the top is a Layout. An element of the attach order has no row in a table, so its 32-bit
// bound is set here.
std::uint64_t LayoutReader::number_max() const {
  const Frame& top = stack_.back();
  return is_object(top.slot) ? fields_of(top.slot)[top.field].max : U32;
}

bool LayoutReader::wrong_type(LayoutSlot slot) {
  if (is_object(slot)) {
    return fail_here("must be an object");
  }
  if (is_array(slot)) {
    return fail_here("must be an array");
  }
  if (slot == LayoutSlot::Number) {
    return fail_here("must be an unsigned integer");
  }
  return fail_here("must be a text");
}

// The comparison comes before the increment, so exactly `limit` items pass: with a limit of 3 the
// count goes from 0 to 3 over three items, and the fourth stops the parse.
bool LayoutReader::count(std::size_t& counted, std::size_t limit, std::string_view what) {
  if (counted == limit) {
    return stop("more than " + std::to_string(limit) + " " + std::string(what) +
                ", the limit of a layout file");
  }
  ++counted;
  return true;
}

void LayoutReader::store_number(std::uint64_t value) {
  const Frame& top = stack_.back();
  // Each value was checked against its field's largest, so it narrows whole.
  const auto u32 = korvo_exchange::checked_narrow<std::uint32_t>(value).value_or(0);
  // A value past 32 bits can only belong to a 64-bit field. u32 is then the fallback 0, and the
  // branches of those fields store `value` itself instead.
  const std::size_t field = top.field;
  switch (top.slot) {
    case LayoutSlot::Transfer: {
      korvo_runtime::HostTransfer& t = transfers_->back();
      if (field == 1) {
        t.physical_tile = korvo_exchange::checked_narrow<std::uint16_t>(value).value_or(0);
      } else if (field == 2) {
        t.tile_address = u32;
      } else if (field == 3) {
        t.host_offset = u32;
      } else {
        t.bytes = u32;
      }
      return;
    }
    case LayoutSlot::Protocol: {
      korvo_package::HostExchange& p = layout_.protocol;
      if (field == 0) {
        p.startup_mark = u32;
      } else if (field == 1) {
        p.command_page = u32;
      } else {
        p.command_offset = value;
      }
      return;
    }
    case LayoutSlot::Page: {
      korvo_package::HostPage& page = layout_.protocol.pages.back();
      if (field == 0) {
        page.index = u32;
      } else {
        page.size = value;
      }
      return;
    }
    case LayoutSlot::Call: {
      korvo_package::HostCall& call = layout_.protocol.calls.back();
      if (field == 1) {
        call.command = u32;
      } else {
        call.phases = u32;
      }
      return;
    }
    case LayoutSlot::Slice: {
      korvo_package::HostSlice& slice = slices_->back();
      if (field == 0) {
        slice.page = u32;
      } else if (field == 1) {
        slice.page_offset = value;
      } else if (field == 2) {
        slice.file_offset = value;
      } else {
        slice.size = value;
      }
      return;
    }
    // A number that stands in none of the objects above is an element of the attach order, which
    // keeps the order of the file.
    default:
      layout_.protocol.attach_order.push_back(u32);
      return;
  }
}

bool LayoutReader::number_unsigned(std::uint64_t value) {
  if (error_) {
    return true;
  }
  const LayoutSlot slot = begin_value();
  if (slot != LayoutSlot::Number) {
    return wrong_type(slot);
  }
  if (value > number_max()) {
    return fail_here(out_of_range_text(std::to_string(value), number_max()));
  }
  // The attach order is counted apart from the page list, though both are held to max_pages. Type
  // and range are tested first, so a bad element is reported for what it is and not as one too
  // many.
  if (stack_.back().slot == LayoutSlot::AttachOrder &&
      !count(attached_count_, limits_.max_pages, "pages in the attach order")) {
    return false;
  }
  store_number(value);
  return true;
}

bool LayoutReader::number_integer(std::int64_t value) {
  if (error_) {
    return true;
  }
  // The parser hands every negative integer here, and -0 too, which is 0.
  if (value == 0) {
    // Handed on before begin_value runs here, because number_unsigned calls it itself.
    return number_unsigned(0);
  }
  const LayoutSlot slot = begin_value();
  return slot == LayoutSlot::Number ? fail_here("must not be negative") : wrong_type(slot);
}

bool LayoutReader::number_float(double, const std::string& literal) {
  if (error_) {
    return true;
  }
  const LayoutSlot slot = begin_value();
  // An integer too large for 64 bits reaches the parser as a floating-point number.
  if (slot != LayoutSlot::Number || !integer_literal(literal)) {
    return wrong_type(slot);
  }
  if (literal.starts_with('-')) {
    return fail_here("must not be negative");
  }
  // The literal is echoed as the file wrote it, since a double cannot hold all its digits:
  // 18446744073709551616 as a slice's size is reported as out of range 0..18446744073709551615.
  return fail_here(out_of_range_text(echoed_text(literal), number_max()));
}

bool LayoutReader::string(std::string& value) {
  if (error_) {
    return true;
  }
  const LayoutSlot slot = begin_value();
  if (slot == LayoutSlot::Text) {
    layout_.protocol.calls.back().name = std::move(value);
    return true;
  }
  if (slot != LayoutSlot::Direction) {
    // Number slots end here too, so a number written as a string, such as "0x10", is refused in a
    // layout file.
    return wrong_type(slot);
  }
  const auto direction = korvo_runtime::host_direction_of_enumerator(value);
  if (!direction) {
    return fail_here("\"" + echoed_text(value) +
                     "\" is not a direction (CommandRead, ToTile or ToHost)");
  }
  transfers_->back().direction = *direction;
  return true;
}

bool LayoutReader::open(LayoutSlot slot) {
  return FieldReader::open(slot, limits_.max_depth, "a layout file");
}

bool LayoutReader::start_object(std::size_t) {
  if (error_) {
    // After a problem begin_value is no longer asked, but the bracket still goes through open, so
    // that the depth limit can stop the parse.
    return open(LayoutSlot::Layout);
  }
  const LayoutSlot slot = begin_value();
  if (!is_object(slot)) {
    wrong_type(slot);
    // The bracket is opened even though its type is wrong, because the parser will still send the
    // matching end_object, which calls close.
    return open(slot);
  }
  switch (slot) {
    case LayoutSlot::Transfer:
      // The count runs over inputs and outputs together: with max_transfers at 3, two inputs leave
      // room for one output.
      if (!count(transfer_count_, limits_.max_transfers, "transfers")) {
        return false;
      }
      transfers_->emplace_back();
      break;
    case LayoutSlot::Page:
      if (!count(page_count_, limits_.max_pages, "pages")) {
        return false;
      }
      layout_.protocol.pages.emplace_back();
      break;
    case LayoutSlot::Call:
      layout_.protocol.calls.emplace_back();
      break;
    case LayoutSlot::Slice:
      // Counts the slices of all calls together, as slice_count_ is not set back when a new call
      // begins.
      if (!count(slice_count_, limits_.max_slices, "host slices")) {
        return false;
      }
      slices_->emplace_back();
      break;
    default:
      break;
  }
  return open(slot);
}

bool LayoutReader::key(std::string& name) {
  if (error_) {
    return true;
  }
  const auto field = take_field(name);
  if (!field) {
    return true;
  }
  const LayoutSlot object = stack_.back().slot;
  const Field& found = fields_of(object)[*field];
  if (object == LayoutSlot::Layout && found.slot == LayoutSlot::Transfers) {
    transfers_ = *field == 0 ? &layout_.inputs : &layout_.outputs;
  } else if (object == LayoutSlot::Call && found.slot == LayoutSlot::Slices) {
    korvo_package::HostCall& call = layout_.protocol.calls.back();
    // Appending a call may move the earlier ones in memory, so this pointer holds only until the
    // next call begins. A slice can start only after an inputs or outputs key of its own call has
    // set it again.
    slices_ = found.name == "inputs" ? &call.inputs : &call.outputs;
  }
  return true;
}

// The search for missing members needs the object's frame, so the pop comes last. After a problem
// the frames stay as they are and only close still runs.
bool LayoutReader::end_object() {
  close();
  if (error_) {
    return true;
  }
  // Every member is required.
  if (lacks_field([](std::size_t) { return true; })) {
    return true;
  }
  stack_.pop_back();
  return true;
}

bool LayoutReader::start_array(std::size_t) {
  if (error_) {
    return open(LayoutSlot::Transfers);
  }
  const LayoutSlot slot = begin_value();
  if (!is_array(slot)) {
    wrong_type(slot);
  }
  return open(slot);
}

bool LayoutReader::end_array() {
  close();
  if (error_) {
    return true;
  }
  stack_.pop_back();
  return true;
}

}  // namespace korvo_graph_file::detail
