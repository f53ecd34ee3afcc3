// The banking entry of the shell: a swiped card to the services menu.
#include "shell/banking.h"

#include "core/pending.h"

ResultCode zel_action_swipe(MagCardData*) { ZEL_PENDING(); }

ResultCode zel_action_show_payment_qr() { ZEL_PENDING(); }
