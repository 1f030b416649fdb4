#pragma once

// The package records of host-visible tensors and of the host exchange description.

#include "korvo_package/binding.hpp"
#include "korvo_package/host_exchange.hpp"
