// The menu tree.
#include "shell/menu.h"

#include "core/pending.h"

namespace {

ResultCode menu_tree_pending() { ZEL_PENDING(); }

}  // namespace

MenuRecord* zel_menu_get_menu(uint32_t) {
  menu_tree_pending();
  return nullptr;
}

ResultCode zel_menu_init() { ZEL_PENDING(); }

ResultCode zel_menu_handle_to_tasks(uint32_t, MagCardData*, NetworkHandle*, uint32_t) {
  ZEL_PENDING();
}
