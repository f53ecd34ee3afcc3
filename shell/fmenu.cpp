// The writers of the dynamic-menu database.
#include "shell/fmenu.h"

#include "core/pending.h"

ResultCode zel_menu_load_dynamic_menus() { ZEL_PENDING(); }
void zel_menu_clear_dynamic_menus() {}
ResultCode zel_menu_update(const char*) { ZEL_PENDING(); }
ResultCode zel_menu_load_tms_menu(const char*) { ZEL_PENDING(); }
ResultCode zel_menu_add_tms_menu(const char*, size_t) { ZEL_PENDING(); }
ResultCode zel_menu_add_ulmir_menu(uint32_t, char*, const char*, const char*, const char*, uint8_t,
                                   int32_t) {
  ZEL_PENDING();
}
ResultCode zel_menu_show_ulmir_menu_by_id(const char*, const char*) { ZEL_PENDING(); }
ResultCode zel_menu_add_dynamic_menu(const char*, int32_t, uint8_t, const char*) { ZEL_PENDING(); }
ResultCode zel_menu_delete_dynamic_menu(int32_t) { ZEL_PENDING(); }
void zel_menu_list_dynamic_menu(const char** out, size_t capacity) {
  if (capacity > 0) out[0] = nullptr;
}
uint32_t zel_menu_find_id_by_name(const char*) { return 0; }
void zel_menu_pimostrela_refreshGroupVoucherMenu() {}
void zel_menu_db_reset() {}
