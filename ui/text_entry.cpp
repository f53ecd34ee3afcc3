// Text entry with multi-tap letters.
#include "ui/text_entry.h"

#include "core/pending.h"

ResultCode zel_widget_get_text_multi_language(const char*, char*, uint8_t, uint32_t) {
  ZEL_PENDING();
}
