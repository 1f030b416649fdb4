#include "run/verify.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "run/host_area_io.hpp"
#include "run/tile_places.hpp"

namespace korvo_sim::detail {
namespace {

using korvo_exchange::HostPacketKind;
using korvo_runtime::HostDirection;
using korvo_runtime::HostTransfer;

constexpr std::size_t DUMP_BYTES = 16;

std::span<const HostTransfer> stage_transfers(const RunView& run, CallStage stage) {
  return stage == CallStage::Input ? run.layout.inputs : run.layout.outputs;
}

std::span<const korvo_package::Binding> stage_bindings(const RunView& run, CallStage stage) {
  return stage == CallStage::Input ? run.graph.host_inputs : run.graph.host_outputs;
}

// The transfer, chunk and instruction of the packet that last wrote the byte, when one did.
struct Carrier {
  std::optional<std::size_t> transfer{};
  std::optional<std::size_t> chunk{};
  std::optional<std::size_t> instruction{};

  void mark(Mismatch& mismatch) const {
    mismatch.transfer = transfer;
    mismatch.chunk = chunk;
    mismatch.instruction = instruction;
  }
};

// The chunk is the number of earlier packets of the same run and kind: if a run logged one request
// and then three tile-to-host packets, the last of these gets chunk 2. A run number past the list
// of programs leaves the transfer empty. The scan starts at the head of the log, so it is kept for
// mismatches and not done for each packet checked.
Carrier carrier_of(const RunView& run, std::size_t packet) {
  const ExchangedPacket& found = run.model.log().packets[packet];
  Carrier carrier{.instruction = found.site.instruction};
  if (found.site.run < run.programs.size()) {
    carrier.transfer = run.programs[found.site.run].transfer;
  }
  std::size_t chunk = 0;
  for (std::size_t i = 0; i < packet; ++i) {
    const ExchangedPacket& earlier = run.model.log().packets[i];
    chunk += earlier.site.run == found.site.run && earlier.header.kind == found.header.kind;
  }
  carrier.chunk = chunk;
  return carrier;
}

// The last packet of the log whose header `wrote` holds.
template <class Wrote>
std::optional<std::size_t> last_packet(const RunView& run, Wrote wrote) {
  const auto& packets = run.model.log().packets;
  for (std::size_t i = packets.size(); i-- > 0;) {
    if (wrote(packets[i].header)) {
      return i;
    }
  }
  return std::nullopt;
}

// The last request that wrote byte `address` of `tile`, or the stage transfer meant to.
Carrier input_carrier(const RunView& run, std::uint32_t tile, std::uint64_t address) {
  if (const auto packet = last_packet(run, [&](const auto& header) {
        const std::uint64_t start = header.tile_address.value_or(0);
        return header.kind == HostPacketKind::HostToTile && header.physical_tile == tile &&
               start <= address && address < start + header.bytes;
      })) {
    return carrier_of(run, *packet);
  }
  const auto transfers = stage_transfers(run, CallStage::Input);
  for (std::size_t k = 0; k < transfers.size(); ++k) {
    const HostTransfer& t = transfers[k];
    if (t.direction == HostDirection::ToTile && t.physical_tile == tile &&
        t.tile_address <= address && address < range_end(t.tile_address, t.bytes)) {
      return Carrier{.transfer = k, .chunk = 0};
    }
  }
  return {};
}

// The chunk of tile-to-host transfer `t` that carries host offset `host_offset`, when the
// transfer has a plan.
std::optional<std::size_t> chunk_holding(const HostTransfer& t, std::uint64_t host_offset) {
  const auto chunks =
      korvo_exchange::plan_tile_to_host(t.physical_tile, t.tile_address, t.host_offset, t.bytes);
  if (!chunks) {
    return std::nullopt;
  }
  const auto chunk = std::ranges::find_if(*chunks, [&](const auto& c) {
    return c.host_offset <= host_offset && host_offset < std::uint64_t{c.host_offset} + c.bytes;
  });
  return korvo_exchange::checked_narrow<std::size_t>(chunk - chunks->begin());
}

// The last tile-to-host packet that wrote host offset `host_offset`, or the transfer meant to.
Carrier output_carrier(const RunView& run, std::uint64_t host_offset) {
  if (const auto packet = last_packet(run, [&](const auto& header) {
        return header.kind == HostPacketKind::TileToHost && header.host_offset <= host_offset &&
               host_offset < std::uint64_t{header.host_offset} + header.bytes;
      })) {
    return carrier_of(run, *packet);
  }
  const auto transfers = stage_transfers(run, CallStage::Output);
  for (std::size_t k = 0; k < transfers.size(); ++k) {
    const HostTransfer& t = transfers[k];
    if (t.direction == HostDirection::ToHost && t.host_offset <= host_offset &&
        host_offset < range_end(t.host_offset, t.bytes)) {
      return Carrier{.transfer = k, .chunk = chunk_holding(t, host_offset)};
    }
  }
  return {};
}

// The region slice of one stage that holds byte `address` of `tile`, and the byte's offset in
// its binding's tensor.
std::optional<std::pair<SliceRef, std::uint64_t>> slice_at(const RunView& run, CallStage stage,
                                                           std::uint32_t tile,
                                                           std::uint64_t address) {
  const auto bindings = stage_bindings(run, stage);
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (std::size_t s = 0; s < bindings[b].slices.size(); ++s) {
      const korvo_package::RegionSlice& slice = bindings[b].slices[s];
      if (slice.tile == tile && slice.tile_address <= address &&
          address - slice.tile_address < slice.size) {
        return std::pair{SliceRef{stage, b, s}, slice.file_offset + (address - slice.tile_address)};
      }
    }
  }
  return std::nullopt;
}

std::vector<std::byte> to_vector(std::span<const std::byte> bytes) {
  return {bytes.begin(), bytes.end()};
}

// The first index at which the slice's tile bytes differ from `expected`, with the dump of
// both from there; a slice outside tile memory differs at its first byte.
struct Difference {
  std::size_t at = 0;
  std::vector<std::byte> expected{};
  std::vector<std::byte> found{};
};

// Where `found` first differs from `wanted`, which differ somewhere, `done` bytes into the slice.
Difference difference_in(std::size_t done, std::span<const std::byte> wanted,
                         std::span<const std::byte> found) {
  std::size_t first = 0;
  while (wanted[first] == found[first]) {
    ++first;
  }
  const std::size_t dump = std::min(DUMP_BYTES, wanted.size() - first);
  return Difference{.at = done + first,
                    .expected = to_vector(wanted.subspan(first, dump)),
                    .found = to_vector(found.subspan(first, dump))};
}

std::optional<Difference> first_difference(const TileMemory& memory, std::uint32_t tile,
                                           std::uint32_t address,
                                           std::span<const std::byte> expected) {
  std::optional<Difference> difference;
  static constexpr std::array<std::byte, TileMemory::BLOCK_BYTES> zeros{};
  const auto visited =
      memory.visit(tile, address, expected.size(),
                   [&](std::size_t done, std::size_t count, std::span<const std::byte> piece) {
                     const std::span<const std::byte> found =
                         piece.empty() ? std::span(zeros).first(count) : piece;
                     const auto wanted = expected.subspan(done, count);
                     if (!difference && std::memcmp(wanted.data(), found.data(), count) != 0) {
                       difference = difference_in(done, wanted, found);
                     }
                   });
  if (!visited) {
    return Difference{.at = 0,
                      .expected = to_vector(expected.first(std::min(DUMP_BYTES, expected.size())))};
  }
  return difference;
}

// Where in the area the mismatched byte of binding `binding` lies: its host slice's place or,
// when no host slice holds it, where its binding's placement puts it.
void place_in_area(const RunView& run, CallStage stage, std::size_t binding, Mismatch& mismatch) {
  if (const auto place = host_place(run.placement, run.layout, stage == CallStage::Output, binding,
                                    mismatch.byte_offset)) {
    mismatch.host_slice = place->host_slice;
    mismatch.host_offset = place->host_offset;
  } else if (const auto& placed = stage == CallStage::Input ? run.placement.inputs.bindings
                                                            : run.placement.outputs.bindings;
             binding < placed.size()) {
    mismatch.host_offset = range_end(placed[binding].host_offset, mismatch.byte_offset);
  }
}

// Compares every region slice of one stage's bindings with the tensors, in binding order.
template <class OnDifference>
std::optional<Mismatch> compare_slices(const RunView& run, CallStage stage,
                                       std::span<const HostTensor> tensors,
                                       OnDifference on_difference) {
  const auto bindings = stage_bindings(run, stage);
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (std::size_t s = 0; s < bindings[b].slices.size(); ++s) {
      const korvo_package::RegionSlice& slice = bindings[b].slices[s];
      if (slice.size == 0) {
        continue;
      }
      const auto expected = std::span(tensors[b]).subspan(slice.file_offset, slice.size);
      if (const auto difference =
              first_difference(run.model.memory(), slice.tile, slice.tile_address, expected)) {
        Mismatch mismatch{
            .kind = stage == CallStage::Input ? Mismatch::Kind::Input : Mismatch::Kind::Output,
            .slice = SliceRef{stage, b, s},
            .byte_offset = slice.file_offset + difference->at,
            .tile = slice.tile,
            .tile_address = std::uint64_t{slice.tile_address} + difference->at,
            .expected = difference->expected,
            .found = difference->found};
        place_in_area(run, stage, b, mismatch);
        on_difference(mismatch);
        return mismatch;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

OutputProof::OutputProof(std::span<const korvo_package::Binding> outputs,
                         const TileMemory& memory)
    : memory_(memory),
      next_(outputs.size()),
      taken_to_(outputs.size()) {
  // One entry more than there are tensors, so tensor b owns the regions from first_[b] up to
  // first_[b + 1]. Outputs with 2, 0 and 3 non-empty slices give 0, 2, 2, 5.
  first_.reserve(outputs.size() + 1);
  for (const korvo_package::Binding& binding : outputs) {
    const std::size_t first = regions_.size();
    first_.push_back(first);
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      if (slice.size != 0) {
        regions_.push_back(Region{.start = slice.file_offset,
                                  .end = range_end(slice.file_offset, slice.size),
                                  .tile = slice.tile,
                                  .tile_address = slice.tile_address});
        region_bytes_ += slice.size;
      }
    }
    const auto mine = std::span(regions_).subspan(first);
    std::ranges::sort(mine, {}, &Region::start);
    // After the sort, comparing neighbours is enough to find an overlap. Regions [0, 16) and [16,
    // 32) only touch and pass; [0, 16) and [8, 24) break the proof from the start, since the
    // cursor in take() and the covered count need regions that are apart.
    broken_ = broken_ || std::ranges::adjacent_find(mine, [](const Region& a, const Region& b) {
                           return b.start < a.end;
                         }) != mine.end();
  }
  first_.push_back(regions_.size());
  for (std::size_t b = 0; b < next_.size(); ++b) {
    next_[b] = first_[b];
  }
}

// Pieces of one tensor must come in rising order without overlap; a gap is accepted and leaves its
// bytes uncovered. Once broken, the proof ignores later pieces.
void OutputProof::take(std::span<const std::byte> piece, std::size_t tensor,
                       std::uint64_t offset) {
  if (broken_ || piece.empty()) {
    return;
  }
  // A piece before or over an earlier one may have changed bytes already looked at.
  if (tensor >= next_.size() || offset < taken_to_[tensor]) {
    broken_ = true;
    return;
  }
  const std::uint64_t end = offset + piece.size();
  taken_to_[tensor] = end;
  // The regions are apart and in order, so their ends are in order too.
  std::size_t& next = next_[tensor];
  const std::size_t last = first_[tensor + 1];
  // Only regions that end at or before this piece's start are passed for good; one that reaches
  // beyond the piece stays current for the next.
  while (next < last && regions_[next].end <= offset) {
    ++next;
  }
  for (std::size_t r = next; r < last && regions_[r].start < end; ++r) {
    const Region& region = regions_[r];
    // A piece of 80 bytes at offset 60 meets regions [0, 100) and [100, 200) as 60 to 100 and 100
    // to 140, so 40 bytes are compared on each and 80 are covered.
    const std::uint64_t from = std::max(region.start, offset);
    const std::uint64_t to = std::min(region.end, end);
    const auto address =
        korvo_exchange::checked_narrow<std::uint32_t>(region.tile_address + (from - region.start));
    if (!address || first_difference(memory_, region.tile, *address,
                                     piece.subspan(from - offset, to - from))) {
      broken_ = true;
      return;
    }
    covered_ += to - from;
  }
}

std::optional<Mismatch> check_inputs(const RunView& run, std::span<const HostTensor> inputs) {
  return compare_slices(run, CallStage::Input, inputs, [&](Mismatch& mismatch) {
    input_carrier(run, mismatch.tile, mismatch.tile_address).mark(mismatch);
  });
}

std::optional<Mismatch> check_outputs(const RunView& run, std::span<const HostTensor> outputs) {
  // The tensors that came back are the expectation here; the tiles hold what they should equal.
  std::optional<Mismatch> mismatch =
      compare_slices(run, CallStage::Output, outputs,
                     [&](Mismatch& found) { output_carrier(run, found.host_offset).mark(found); });
  if (mismatch) {
    // Report the tile's bytes as expected and the returned ones as found.
    std::swap(mismatch->expected, mismatch->found);
  }
  return mismatch;
}

namespace {

// The packets [first, last) of the log that one stage's programs sent.
struct PacketRange {
  std::size_t first = 0;
  std::size_t last = 0;
};

// The input stage's programs run first, so the output stage's packets follow all of its.
PacketRange stage_packets(const RunView& run, CallStage stage) {
  const auto& packets = run.model.log().packets;
  const auto output = std::ranges::partition_point(packets, [&](const ExchangedPacket& packet) {
    return run.programs[packet.site.run].stage == CallStage::Input;
  });
  const std::size_t split =
      korvo_exchange::checked_narrow<std::size_t>(output - packets.begin()).value_or(0);
  return stage == CallStage::Input ? PacketRange{.first = 0, .last = split}
                                   : PacketRange{.first = split, .last = packets.size()};
}

// Per tile, where the input stage may write: its region slices and every command word.
TileRanges input_write_ranges(const RunView& run) {
  TileRanges allowed;
  add_slice_ranges(allowed, run.graph.host_inputs);
  add_command_word_ranges(allowed, run.layout);
  merge_ranges(allowed);
  return allowed;
}

// The first tile byte of a request that lies outside `allowed`, or nothing.
std::optional<std::uint64_t> outside_tile_places(
    const TileRanges& allowed, const korvo_exchange::DecodedHostPacketHeader& header) {
  const std::uint64_t start = header.tile_address.value_or(0);
  const auto ranges = allowed.find(header.physical_tile);
  return ranges == allowed.end() ? std::optional(start)
                                 : first_outside(ranges->second, start, start + header.bytes);
}

// Request `packet` wrote tile byte `outside`, where no input slice or command word lies.
Mismatch tile_write(const RunView& run, std::size_t packet, std::uint64_t outside) {
  const auto& header = run.model.log().packets[packet].header;
  Mismatch mismatch{.kind = Mismatch::Kind::TileWrite,
                    .host_offset = header.host_offset + (outside - header.tile_address.value_or(0)),
                    .tile = header.physical_tile,
                    .tile_address = outside};
  carrier_of(run, packet).mark(mismatch);
  mismatch.host_slice = host_slice_at(run.layout, false, mismatch.host_offset);
  return mismatch;
}

std::optional<Mismatch> check_tile_writes(const RunView& run, PacketRange sent) {
  const TileRanges allowed = input_write_ranges(run);
  const auto& packets = run.model.log().packets;
  for (std::size_t i = sent.first; i < sent.last; ++i) {
    const auto& header = packets[i].header;
    if (header.kind != HostPacketKind::HostToTile) {
      continue;
    }
    if (const auto outside = outside_tile_places(allowed, header)) {
      return tile_write(run, i, *outside);
    }
  }
  return std::nullopt;
}

// The bytes of the area that the first call's host output slices take, merged.
ByteRanges output_slice_ranges(const RunView& run) {
  ByteRanges allowed;
  if (!run.layout.protocol.calls.empty()) {
    for (const korvo_package::HostSlice& slice : run.layout.protocol.calls.front().outputs) {
      const std::uint64_t at =
          std::uint64_t{slice.page} * korvo_exchange::HOST_PAGE_BYTES + slice.page_offset;
      allowed.emplace_back(at, range_end(at, slice.size));
    }
  }
  merge_ranges(allowed);
  return allowed;
}

// Every packet's range lies in one of the model's ranges and every byte of those in some
// packet's range, so when no range has bytes outside the slices, no packet has. A range of
// no bytes is looked at packet by packet.
bool area_writes_inside(const RunView& run, const ByteRanges& allowed) {
  return std::ranges::all_of(run.model.area_writes(), [&](const auto& range) {
    return range.first < range.second && !first_outside(allowed, range.first, range.second);
  });
}

// The last of the merged `ranges` that starts at or before `start`, or their end.
ByteRanges::const_iterator range_from(const ByteRanges& ranges, std::uint64_t start) {
  const auto next = std::ranges::upper_bound(ranges, std::pair{start, ~std::uint64_t{0}});
  return next == ranges.cbegin() ? ranges.cend() : std::prev(next);
}

// The region slice the bytes of the mismatch's transfer came from, and the host slice meant to
// take them.
void trace_area_write(const RunView& run, Mismatch& mismatch) {
  if (!mismatch.transfer || *mismatch.transfer >= run.layout.outputs.size()) {
    return;
  }
  const HostTransfer& t = run.layout.outputs[*mismatch.transfer];
  mismatch.tile_address = std::uint64_t{t.tile_address} + (mismatch.host_offset - t.host_offset);
  const auto held = slice_at(run, CallStage::Output, t.physical_tile, mismatch.tile_address);
  if (!held) {
    return;
  }
  mismatch.slice = held->first;
  mismatch.byte_offset = held->second;
  if (const auto place =
          host_place(run.placement, run.layout, true, held->first.binding, held->second)) {
    mismatch.host_slice = place->host_slice;
  }
}

// Tile-to-host packet `packet` wrote area byte `outside`, where no host output slice lies.
Mismatch area_write(const RunView& run, std::size_t packet, std::uint64_t outside) {
  Mismatch mismatch{.kind = Mismatch::Kind::AreaWrite,
                    .host_offset = outside,
                    .tile = run.model.log().packets[packet].header.physical_tile};
  carrier_of(run, packet).mark(mismatch);
  trace_area_write(run, mismatch);
  return mismatch;
}

std::optional<Mismatch> check_area_writes(const RunView& run, PacketRange sent) {
  const ByteRanges allowed = output_slice_ranges(run);
  if (area_writes_inside(run, allowed)) {
    return std::nullopt;
  }
  const auto& packets = run.model.log().packets;
  // Packets mostly follow one another through the slices: the slice of the one before is
  // tried first.
  auto slice = allowed.cbegin();
  for (std::size_t i = sent.first; i < sent.last; ++i) {
    const auto& header = packets[i].header;
    if (header.kind != HostPacketKind::TileToHost) {
      continue;
    }
    const std::uint64_t start = header.host_offset;
    const std::uint64_t end = start + header.bytes;
    if (slice != allowed.cend() && slice->first <= start && end <= slice->second) {
      continue;
    }
    slice = range_from(allowed, start);
    if (const auto outside = first_outside(allowed, start, end)) {
      return area_write(run, i, *outside);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Mismatch> check_writes(const RunView& run, CallStage stage) {
  const PacketRange sent = stage_packets(run, stage);
  return stage == CallStage::Input ? check_tile_writes(run, sent) : check_area_writes(run, sent);
}

}  // namespace korvo_sim::detail
