#pragma once

// The runtime: its records, the host layout builder, the host program dispatch, the staging
// of host tensors, and the session that runs host calls on a device.

#include "korvo_compiler.hpp"
#include "korvo_exchange.hpp"
#include "korvo_package.hpp"
#include "korvo_runtime/device/host_exchange_device.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_layout_explanation.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/programs/host_names.hpp"
#include "korvo_runtime/programs/host_packet_areas.hpp"
#include "korvo_runtime/programs/host_program.hpp"
#include "korvo_runtime/programs/host_program_explanation.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "korvo_runtime/session/host_exchange_session.hpp"
#include "korvo_runtime/staging/host_exchange_area.hpp"
#include "korvo_runtime/staging/host_staging.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
