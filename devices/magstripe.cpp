// The magnetic-stripe reader.
#include "devices/magstripe.h"

#include "core/pending.h"

ResultCode zel_widget_read_mag_card(MagCardData*, uint32_t) { ZEL_PENDING(); }

ResultCode zel_mag_clear() { ZEL_PENDING(); }

ResultCode zel_mag_readCard(MagCardData*) { ZEL_PENDING(); }
