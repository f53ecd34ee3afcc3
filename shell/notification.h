// Timed host notices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

ResultCode zel_notification_do();
