// The idle screen.
#include "ui/idle.h"

#include "core/pending.h"

ResultCode zel_widget_load_main_background(uint8_t) { ZEL_PENDING(); }

uint8_t zel_widget_update_advert() { ZEL_PENDING(); }
