// The language database. Not built yet: until it is, every key reads as
// missing.
#include "storage/i18n.h"

#include <cstdio>

#include "core/pending.h"

namespace {

ResultCode language_database_pending() { ZEL_PENDING(); }

}  // namespace

char* zel_i18n_gettext(const char*, char* buffer, size_t size) {
  if (buffer == nullptr) return nullptr;
  language_database_pending();
  snprintf(buffer, size, "ERROR");
  return buffer;
}
