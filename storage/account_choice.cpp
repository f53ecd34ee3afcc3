// The settings editors' choice of the settlement account.
#include "storage/account_choice.h"

#include "core/pending.h"

ResultCode zel_config_multipay_shaba_switch() { ZEL_PENDING(); }

ResultCode zel_config_multipay_shaba_select(char*, size_t) { ZEL_PENDING(); }

ResultCode zel_config_manual_switch(uint32_t, MediumOption, MediumOption) { ZEL_PENDING(); }
