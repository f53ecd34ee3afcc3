// The task mapper: a menu item to an operation.
#include "shell/taskmapper.h"

#include "core/pending.h"

ResultCode zel_taskmapper_logon(uint8_t, uint32_t, NetworkHandle*) { ZEL_PENDING(); }

ResultCode zel_taskmapper_display_config() { ZEL_PENDING(); }

ResultCode zel_taskmapper_transaction(uint32_t, uintptr_t, uint32_t, NetworkHandle*) {
  ZEL_PENDING();
}

ResultCode zel_taskmapper_dynamic_menu(uint32_t, uint32_t, uint32_t, DynamicMenuRow*, MenuRecord*,
                                       MagCardData*, NetworkHandle*) {
  ZEL_PENDING();
}

ResultCode zel_taskmapper_add_dynamic_menu() { ZEL_PENDING(); }

ResultCode zel_taskmapper_delete_dynamic_menu() { ZEL_PENDING(); }

ResultCode zel_taskmapper_config(uint32_t) { ZEL_PENDING(); }

ResultCode zel_taskmapper_dongle(uint32_t) { ZEL_PENDING(); }

ResultCode zel_taskmapper_not_implemented() { ZEL_PENDING(); }

ResultCode zel_taskmapper_report(uint32_t) { ZEL_PENDING(); }

ResultCode zel_taskmapper_reset_password() { ZEL_PENDING(); }

ResultCode zel_taskmapper_reset_tms() { ZEL_PENDING(); }

ResultCode zel_taskmapper_set_account_number() { ZEL_PENDING(); }

ResultCode zel_taskmapper_shahr(uint32_t, uint32_t, MagCardData*, NetworkHandle*) {
  ZEL_PENDING();
}

ResultCode zel_taskmapper_shift(uint32_t) { ZEL_PENDING(); }

ResultCode zel_taskmapper_tms() { ZEL_PENDING(); }

ResultCode zel_taskmapper_turn_off() { ZEL_PENDING(); }

ResultCode zel_taskmapper_simcard_balance() { ZEL_PENDING(); }

ResultCode zel_taskmapper_simcard_charge() { ZEL_PENDING(); }

ResultCode zel_taskmapper_simcard_informations() { ZEL_PENDING(); }

ResultCode zel_taskmapper_simcard_number() { ZEL_PENDING(); }
