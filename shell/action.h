// The operations the menu tree and the idle loop start.
#pragma once

#include "core/result.h"

// The idle work a menu of the background kind runs between polls.
ResultCode zel_action_do_background_tasks();
