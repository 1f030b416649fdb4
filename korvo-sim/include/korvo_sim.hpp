#pragma once

// The exchange model: tile memory, tiles that run exchange programs, the host side, and the
// running and checking of whole layouts.

#include "korvo_runtime.hpp"
#include "korvo_sim/device/model_device.hpp"
#include "korvo_sim/memory/tile_blocks.hpp"
#include "korvo_sim/memory/tile_memory.hpp"
#include "korvo_sim/model/exchange_log.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/model/model_error.hpp"
#include "korvo_sim/run/check_layout.hpp"
#include "korvo_sim/run/host_tensors.hpp"
#include "korvo_sim/run/layout_conflicts.hpp"
#include "korvo_sim/run/layout_model.hpp"
#include "korvo_sim/run/mismatch.hpp"
#include "korvo_sim/run/packet_areas.hpp"
#include "korvo_sim/run/run_error.hpp"
#include "korvo_sim/run/run_layout.hpp"
