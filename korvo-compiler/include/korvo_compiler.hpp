#pragma once

// The graph compiler's schedule records, as the runtime receives them.

#include "korvo_compiler/schedule.hpp"
