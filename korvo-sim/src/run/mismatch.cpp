/*
 * Turns one mismatch into a message of several lines for a reader tracing a wrong byte. It says
 * what went wrong, then where the byte lies in the host area and in tile memory, then which
 * transfer, chunk and instruction carried it, and last the expected and found bytes. Details the
 * mismatch does not hold are left out or said to be absent.
 */
#include "korvo_sim/run/mismatch.hpp"

#include <cstddef>
#include <span>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/hex_text.hpp"
#include "korvo_runtime/programs/host_names.hpp"

namespace korvo_sim {
namespace {

// Each byte becomes a space and two hex digits, high half first, so 0x3F gives " 3f". The leading
// space also parts the dump from the label the caller puts before it.
std::string dump(std::span<const std::byte> bytes) {
  constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (const std::byte b : bytes) {
    const auto value = std::to_integer<unsigned>(b);
    text += ' ';
    text += DIGITS[value >> 4];
    text += DIGITS[value & 0xF];
  }
  return text.empty() ? " (none)" : text;
}

}  // namespace

std::string mismatch_text(const korvo_runtime::ExecutableGraph& graph, const Mismatch& mismatch) {
  // Input mismatches and stray tile writes belong to the input stage, the other kinds to the
  // output stage; the name is used for both the host slice and the transfer below.
  const std::string stage(korvo_runtime::device_stage_name(
      mismatch.kind == Mismatch::Kind::Input || mismatch.kind == Mismatch::Kind::TileWrite
          ? CallStage::Input
          : CallStage::Output));
  std::string text;
  switch (mismatch.kind) {
    case Mismatch::Kind::Input:
    case Mismatch::Kind::Output:
      text = slice_text(graph, mismatch.slice.value_or(SliceRef{})) + ": byte " +
             std::to_string(mismatch.byte_offset) + " of the tensor is wrong";
      break;
    case Mismatch::Kind::TileWrite:
      text = "a request wrote tile memory outside every host input slice and command word";
      break;
    case Mismatch::Kind::AreaWrite:
      text = "a tile-to-host packet wrote the area outside every host output slice";
      if (mismatch.slice) {
        text += ", byte " + std::to_string(mismatch.byte_offset) + " of " +
                slice_text(graph, *mismatch.slice);
      }
      break;
  }
  constexpr std::uint64_t page = korvo_exchange::HOST_PAGE_BYTES;
  // The area offset is split into page and remainder: one page plus 12 bytes reads as page 1
  // offset 12.
  text += "\n  host page " + std::to_string(mismatch.host_offset / page) + " offset " +
          std::to_string(mismatch.host_offset % page);
  if (mismatch.host_slice) {
    // A stray area write without a host slice gets no remark, as its first line already says it
    // fell outside them.
    text += " (host " + stage + " slice " + std::to_string(*mismatch.host_slice) + ")";
  } else if (mismatch.kind != Mismatch::Kind::AreaWrite) {
    text += " (in no host slice)";
  }
  text += ", tile " + std::to_string(mismatch.tile) + " address " +
          korvo_exchange::hex_text(mismatch.tile_address);
  text += "\n  ";
  // A chunk or instruction is named only under a known transfer, as their numbers mean nothing
  // without it.
  if (mismatch.transfer) {
    text += stage + " transfer " + std::to_string(*mismatch.transfer);
    if (mismatch.chunk) {
      text += ", chunk " + std::to_string(*mismatch.chunk);
    }
    text += mismatch.instruction ? ", instruction " + std::to_string(*mismatch.instruction)
                                 : std::string(", no packet carried it");
  } else {
    text += "no transfer carries it";
  }
  // One filled side is enough to print both, and the empty one then reads "(none)".
  if (!mismatch.expected.empty() || !mismatch.found.empty()) {
    text += "\n  expected" + dump(mismatch.expected) + "\n  found" + dump(mismatch.found);
  }
  return text;
}

}  // namespace korvo_sim
