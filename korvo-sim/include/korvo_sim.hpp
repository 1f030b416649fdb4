#pragma once

// The exchange model: tile memory, tiles that run exchange programs, and the host side.

#include "korvo_runtime.hpp"
#include "korvo_sim/memory/tile_memory.hpp"
#include "korvo_sim/model/exchange_log.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/model/model_error.hpp"
