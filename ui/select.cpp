// Selection lists and menus of the widget toolkit.
#include "ui/select.h"

#include "core/pending.h"

ResultCode zel_widget_select(const char*, char**, int32_t*, uint8_t, uint16_t, uint32_t) {
  ZEL_PENDING();
}

ResultCode zel_widget_show_menu(MenuRecord*, uint32_t*, uint32_t, uint8_t, uint8_t, uint32_t) {
  ZEL_PENDING();
}
