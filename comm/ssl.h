// The secure-socket layer.
#pragma once

#include "core/result.h"

// Its set-up: the layer keeps no state of its own; 0.
ResultCode zel_ssl_init();
