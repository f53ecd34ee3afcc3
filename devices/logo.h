// The receipt logos.
#pragma once

#include "core/result.h"

ResultCode zel_logo_init();
