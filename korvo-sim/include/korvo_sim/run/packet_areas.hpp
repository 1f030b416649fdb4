#pragma once

#include "korvo_runtime/programs/host_packet_areas.hpp"

namespace korvo_sim {

// The runs keep their programs' packet areas where a host exchange session keeps them.
using PacketAreas = korvo_runtime::HostPacketAreas;

}  // namespace korvo_sim
