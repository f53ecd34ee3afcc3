// The banking entry of the shell: a swiped card to the services menu.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

struct MagCardData;

ResultCode zel_action_swipe(MagCardData* card);
ResultCode zel_action_show_payment_qr();
