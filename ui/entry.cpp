// Numeric, amount and PIN entry widgets.
#include "ui/entry.h"

#include "core/pending.h"

ResultCode zel_widget_get_number_ex(const char*, const char*, uint8_t, char*, size_t, uint16_t,
                                    uint16_t, const InputLimits*, uint8_t, uint8_t, uint8_t,
                                    uint32_t) {
  ZEL_PENDING();
}

ResultCode zel_widget_get_amount_ex(const char*, const char*, const char*, char*, size_t, uint16_t,
                                    uint32_t, uint8_t) {
  ZEL_PENDING();
}

ResultCode zel_widget_get_password(const char*, const char*, char*, size_t, uint16_t, uint16_t,
                                   uint32_t) {
  ZEL_PENDING();
}

ResultCode zel_widget_slider(const char*, const char*, int32_t*, int32_t, int32_t, uint32_t) {
  ZEL_PENDING();
}

ResultCode zel_widget_show_normal_number_doubled(const char*, uint8_t, const char*, uint8_t,
                                                 const char*) {
  ZEL_PENDING();
}
