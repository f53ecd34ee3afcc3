// The key store.
#include "security/keys.h"

#include "core/pending.h"

ResultCode zel_enc_Initialize() { ZEL_PENDING(); }

ResultCode zel_enc_check_keys(uint16_t, uint8_t*) { ZEL_PENDING(); }

ResultCode zel_enc_set_key_type(uint8_t) { ZEL_PENDING(); }

ResultCode zel_enc_InjectDefaultKey(uint8_t) { ZEL_PENDING(); }
