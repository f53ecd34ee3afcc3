// The configuration defaults: every key with its default value, added at every
// start without overwriting, and the in-memory state loaded from them (log,
// sound, brightness, passwords, idle time, battery threshold, serial
// override).
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/system.h"

// Adds every missing default in one batch (the key migration first), loads
// the in-memory state and logs the build's identity; 0, or the batch's
// failed commit. Run at every start and after a failed batch of the store.
// Deployment values missing from the deployment data stay absent, and their
// readers use their own fallbacks; a terminal password that is absent or no
// number takes the deployment's password default, or "0000" without one.
ResultCode zel_config_init_pos_configuration();

// 1 when the defaults write the section's key: a row of their tables or a
// key one of their computed steps adds (links, identity, model, issuers,
// transaction state). Compared without regard to ASCII case.
uint8_t zel_config_is_default_key(const char* section, const char* key);
// Calls `visit` once for each section the defaults write, in writing order.
void zel_config_default_sections(void (*visit)(const char* section, void* context),
                                 void* context);

// Link defaults chosen from the device's capabilities.
struct LinkDefaults {
  int32_t communication_type;  // configuration "ct"
  int32_t preferred_medium;    // local "pcomt"
  int32_t barcode_port;        // configuration "brcom"; 0 when none is added
};

// `query` is the capability query's result and `kinds` its LinkKindTable;
// `cradle` the cradle state reading.
LinkDefaults zel_config_link_defaults(ResultCode query, const uint8_t kinds[ZEL_LINK_KINDS],
                                      ResultCode cradle);
