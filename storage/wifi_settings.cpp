// Wi-Fi and network dongle settings.
#include "storage/wifi_settings.h"

#include "core/pending.h"

ResultCode zel_config_show_ssids_to_connect() { ZEL_PENDING(); }

ResultCode zel_config_task_get_all_dongle_config(uint32_t) { ZEL_PENDING(); }
