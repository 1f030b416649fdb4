#pragma once

// The chunk counts are those of the cut; this name stays until its last includes move.
#include "korvo_exchange/planning/host_transfer_cut.hpp"
