// Versions of delivered files and the build switches.
#include "storage/virtual_files.h"

#include <cstdio>
#include <cstring>

#include "core/convert.h"
#include "core/debug.h"
#include "core/digest.h"
#include "core/file.h"
#include "storage/config.h"

namespace {

// Records a version text for a delivered file and then deletes the file, and answers the feature
// switches. The version is taken from a SHA-1 of the content or from the file's first bytes, and
// deletion comes last, after every earlier step has succeeded. zel_config_is_virtual_file later
// asks only whether a version is there. The switches are constants, except the contactless one,
// which joins two others, and the discount one, which is read from configuration.
constexpr const char* kSection = "virtualversions";
constexpr uint32_t kHeadBytes = 5;
constexpr uint32_t kDigestBytes = 10;

}  // namespace

ResultCode zel_config_update_virtual_file(const char* name, uint8_t digest) {
  // Room for 10 digest bytes as 20 hex digits and a NUL; the zero fill also ends the raw head
  // bytes.
  char version[21] = {};
  uint32_t amount = 0;
  if (digest) {
    const ResultCode sized = zel_file_getSize(name, &amount);
    if (sized != ZEL_OK) return sized;
    uint8_t sha1[ZEL_DIGEST_SHA1_SIZE] = {};
    const ResultCode hashed = zel_digest_file_sha1(name, amount, sha1);
    if (hashed != ZEL_OK) return hashed;
    zel_str_BIN2HEX(sha1, kDigestBytes, version);
  } else {
    // Passed by address: the number of bytes wanted goes in, and the log line below prints it.
    amount = kHeadBytes;
    if (zel_file_read_file_auto(name, 0, version, &amount) != WholeFile::Done) return ZEL_FAILURE;
  }
  zel_debug_printf(ZEL_LOG_INFO, "fconfiguration.c ", __func__, __LINE__, ZEL_LOG_ALL,
                   "file data: read size = %ul | name = %s | version = %s",
                   static_cast<unsigned>(amount), name, version);
  // Without its version recorded the file is not consumed: deleted, the
  // terminal would report the version before it.
  const ResultCode recorded = zel_config_set_text(kSection, name, version);
  if (recorded != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Version of %s not recorded (%d), file kept", name, recorded);
    return recorded;
  }
  return zel_file_delete(name);
}

ResultCode zel_config_is_virtual_file(const char* name) {
  char version[64] = {};
  return zel_config_get_text(kSection, name, version, sizeof version);
}

uint8_t zel_config_is_card_nfc_enable() { return 0; }
uint8_t zel_config_is_mobile_nfc_enable() { return 0; }
uint8_t zel_config_is_taxi_enable() { return 0; }
uint8_t zel_config_is_parkban_enable() { return 0; }
uint8_t zel_config_is_banking_enable() { return 1; }
uint8_t zel_config_is_printer_enable() { return 1; }

uint8_t zel_config_is_contactless_enable() {
  return zel_config_is_mobile_nfc_enable() || zel_config_is_card_nfc_enable() ? 1 : 0;
}

uint8_t zel_config_is_ipgd_discount_enable() {
  int32_t value = 0;
  if (zel_config_get_number("configuration", "afcipgd", &value) != ZEL_OK) return 0;
  // Only the low byte survives: 257 answers 1 and 256 answers 0.
  return static_cast<uint8_t>(value & 0xFF);
}
