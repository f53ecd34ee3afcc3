// The writers of the dynamic-menu database.
#include "shell/fmenu.h"

#include "core/pending.h"

ResultCode zel_menu_add_ulmir_menu(uint32_t, char*, const char*, const char*, const char*, uint8_t,
                                   int32_t) {
  ZEL_PENDING();
}
