// The receipt template store "tpl.db".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

ResultCode zel_template_init();
ResultCode zel_template_destroy();
