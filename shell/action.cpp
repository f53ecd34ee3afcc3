// The operations the menu tree and the idle loop start.
#include "shell/action.h"

// This terminal has no idle work to do behind a menu: it returns at once.
ResultCode zel_action_do_background_tasks() { return ZEL_OK; }
