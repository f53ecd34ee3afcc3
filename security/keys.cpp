// The key store: default keys, their injection, the working keys of a logon
// answer, the presence check and the removal of working keys.
#include "security/keys.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "core/debug.h"
#include "core/system.h"
#include "security/encrypt.h"
#include "security/kms.h"
#include "security/pinpad.h"
#include "storage/config.h"
#include "storage/deployment.h"

// Process-wide selector of the key set and role in use. The device slot, the software data key and
// what is sent to the pin pad follow from it, so it has to be set before those operations run.
std::atomic<int32_t> g_enc_current_key_type{ZEL_KEY_TYPE_WORKING};

namespace {
// The last type chosen for each set is remembered apart from the current one, so switching to the
// middleware keys does not lose whether the switch set was on default or working keys.
std::atomic<int32_t> g_switch_key_type{ZEL_KEY_TYPE_WORKING};
std::atomic<int32_t> g_middleware_key_type{ZEL_KEY_TYPE_CM_WORKING};
}  // namespace

namespace {

// Default and working keys use the same entry names, and the section alone keeps them apart.
constexpr const char* kDefaultSection = "default-keys";
constexpr const char* kWorkingSection = "keymanagement";
constexpr const char* kDeploymentSection = "keys";
// The leading space is part of the stored name: "pin key" becomes "pin key cm". Changing it would
// orphan stored middleware keys and the name that zel_enc_data_crypt reads.
constexpr const char* kMiddlewareSuffix = " cm";
constexpr size_t kSerialSize = 64;
constexpr size_t kSerialTail = 15;
constexpr size_t kSingleKey = 8;
constexpr uint32_t kPinpadDefaultWaitMs = 5000;
constexpr uint32_t kPinpadWorkingWaitMs = 2000;
constexpr uint32_t kPinpadCheckWaitMs = 5000;

// The five keys: their slot, their name in the configuration database, the
// word the logon update logs, and their device rows (index and kind; the
// ICV is not kept in the device).
struct KeyRow {
  // A pointer to member lets the loops over this table reach the same field in whichever KeyRecord
  // they are given.
  KeySlot KeyRecord::*slot;
  const char* name;
  const char* word;
  int default_index;   // -1: not written as a default key
  int working_index;   // -1: not written as a working key
  uint16_t kind;
  const char* default_failure;
  const char* working_failure;
  // Passed to zel_pinpad_InjectWK for the keys in kPinpadOrder. The 0 in the master and ICV rows
  // is a filler, since those keys are not sent.
  uint8_t pinpad_type;
};

// These values index kKeys, so the enumerators and the table rows must stay in the same order. A
// row inserted in one place only would pair a key with another key's slot and name.
enum Key { kMaster, kIcv, kMac, kPin, kData };

constexpr KeyRow kKeys[] = {
    {&KeyRecord::master, "master key", "master", ZEL_KMS_INDEX_MASTER, -1, ZEL_KMS_KIND_MASTER,
     "Injection of default MASTER KEY unsuccessful", nullptr, 0},
    {&KeyRecord::icv, "icv key", "icv", -1, -1, 0, nullptr, nullptr, 0},
    {&KeyRecord::mac, "mac key", "mac", ZEL_KMS_INDEX_MAC_DEFAULT, ZEL_KMS_INDEX_MAC_WORKING,
     ZEL_KMS_KIND_MAC, "Injection of default MAC KEY unsuccessful",
     "Injection of working MAC KEY unsuccessful", 0},
    {&KeyRecord::pin, "pin key", "pin", ZEL_KMS_INDEX_PIN_DEFAULT, ZEL_KMS_INDEX_PIN_WORKING,
     ZEL_KMS_KIND_PIN, "Injection of default PIN KEY unsuccessful",
     "Injection of working PIN KEY unsuccessful", 1},
    {&KeyRecord::data, "data key", "data", ZEL_KMS_INDEX_DATA_DEFAULT, ZEL_KMS_INDEX_DATA_WORKING,
     ZEL_KMS_KIND_DATA, "Injection of default DATA KEY unsuccessful",
     "Injection of working DATA KEY unsuccessful", 2},
};

// The orders the operations take the keys in.
constexpr Key kDeviceOrder[] = {kMaster, kMac, kPin, kData};
constexpr Key kStoreOrder[] = {kMaster, kMac, kIcv, kData, kPin};
// The master key must stay last: the others are deciphered under the old master, which its own
// step overwrites.
constexpr Key kUpdateOrder[] = {kData, kIcv, kPin, kMac, kMaster};
// The master key and the ICV are left out, so they do not reach the pin pad by this route.
constexpr Key kPinpadOrder[] = {kMac, kPin, kData};

// A key type carries two facts, its set and its role. This test gives the set and is_default gives
// the role. Together they select the database section, the name suffix and the device indexes.
bool is_middleware(int32_t key_type) {
  return key_type == ZEL_KEY_TYPE_CM_DEFAULT || key_type == ZEL_KEY_TYPE_CM_WORKING;
}

bool is_default(int32_t key_type) {
  return key_type == ZEL_KEY_TYPE_DEFAULT || key_type == ZEL_KEY_TYPE_CM_DEFAULT;
}

std::string store_name(Key key, bool middleware) {
  return std::string(kKeys[key].name) + (middleware ? kMiddlewareSuffix : "");
}

// The variable starts at the fallback, so the fallback is the answer when the read stores nothing.
int32_t config_number(const char* key, int32_t fallback) {
  int32_t value = fallback;
  zel_config_get_number("configuration", key, &value);
  return value;
}

// Whether the configuration database holds a non-empty value.
bool stored(const char* section, const std::string& name) {
  uint8_t value[2 * ZEL_KEY_SIZE];
  uint32_t length = 0;
  // Finding the entry is not enough: inject_store also writes slots of length 0, and such an entry
  // must not count as a key.
  const bool found =
      zel_config_get_binary(section, name.c_str(), value, sizeof value, &length) == ZEL_OK &&
      length > 0;
  OPENSSL_cleanse(value, sizeof value);
  return found;
}

// Clears the lengths as well as the key bytes, so a wiped record reads as having no keys.
void wipe(KeyRecord* record) { OPENSSL_cleanse(record, sizeof *record); }

// Lengths are signed here but are cast to unsigned types further on, where -1 would become 65535
// as a 16-bit length. Checking both bounds first keeps later reads within the slot.
bool lengths_valid(const KeyRecord& record) {
  for (const KeyRow& row : kKeys) {
    const int32_t length = (record.*row.slot).length;
    if (length < 0 || length > static_cast<int32_t>(ZEL_KEY_SIZE)) return false;
  }
  return true;
}

// The whole array is zeroed first, so the bytes after a short key have a fixed value, which
// same_key relies on. The length is not checked here and must fit the slot.
void fill(KeySlot* slot, const uint8_t* key, size_t length) {
  std::memset(slot->key, 0, sizeof slot->key);
  if (key != nullptr) std::memcpy(slot->key, key, length);
  slot->length = static_cast<int32_t>(length);
}

// Compares the full arrays, unused tail included, so equal keys match only if their tails are
// equal too. CRYPTO_memcmp takes the same time wherever the first difference lies.
bool same_key(const KeySlot& a, const KeySlot& b) {
  return a.length == b.length && CRYPTO_memcmp(a.key, b.key, sizeof a.key) == 0;
}

ResultCode inject_device(const KeyRecord& record, int32_t which) {
  const KmsKeySet set = is_middleware(which) ? ZEL_KEY_SET_MIDDLEWARE : ZEL_KEY_SET_SWITCH;
  const bool defaults = is_default(which);
  // Every write below names this master slot. Because kDeviceOrder starts with the master, a
  // default set has its master written before the keys that refer to it.
  const uint16_t master_index = zel_kms_set_index(set, ZEL_KMS_INDEX_MASTER);
  for (Key key : kDeviceOrder) {
    const KeyRow& row = kKeys[key];
    const int index = defaults ? row.default_index : row.working_index;
    const KeySlot& slot = record.*row.slot;
    // A row with index -1 has no device slot in this role, so a working set writes MAC, PIN and
    // data but no master. A key that was not supplied is skipped and its slot in the device is not
    // written.
    if (index < 0 || slot.length < 1) continue;
    // The device holds a value for one purpose only, and default MACs are
    // computed in software anyway: a default MAC key with the PIN key's
    // value (the middleware's deployment gives all three one value) stays
    // out of it.
    if (defaults && key == kMac && same_key(slot, record.pin)) {
      ZEL_LOG(ZEL_LOG_INFO, "default MAC key of set %u shares the PIN key's value: not written",
              static_cast<unsigned>(set));
      continue;
    }
    const ResultCode written =
        zel_kms_Write_Key(set, zel_kms_set_index(set, static_cast<uint16_t>(index)), row.kind, 0,
                          0, set, master_index, slot.key, static_cast<uint16_t>(slot.length));
    if (written != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_CRITICAL, "%s", defaults ? row.default_failure : row.working_failure);
      // The device's own code is replaced by this one for whichever key failed. Keys written
      // earlier in the loop are not taken back.
      return ZEL_KEY_WRITE_FAILED;
    }
  }
  return ZEL_OK;
}

// All five slots are written, those of length 0 included, so the record replaces the set as a
// whole. A caller must fill in each key it wants to keep. A failure part way leaves the earlier
// entries in their new state.
ResultCode inject_store(const KeyRecord& record, int32_t which) {
  const char* section = is_default(which) ? kDefaultSection : kWorkingSection;
  for (Key key : kStoreOrder) {
    const KeySlot& slot = record.*kKeys[key].slot;
    const ResultCode written =
        zel_config_set_binary(section, store_name(key, is_middleware(which)).c_str(), slot.key,
                              static_cast<uint32_t>(slot.length));
    if (written != ZEL_OK) return written;
  }
  return ZEL_OK;
}

// Deciphers one received key under the set's master key: DES-CBC under a
// zero vector for the middleware set, DES block by block for the financial
// one, over the whole length.
ResultCode decipher_key(int32_t key_type, const KeySlot& master, const KeySlot& received,
                        KeySlot* out) {
  // The result is built in a local slot because out may be the master itself. Writing a 16-byte
  // master in place would replace its first 8 bytes after block one, and block two would then be
  // deciphered under the new key. It also leaves out unchanged on failure.
  KeySlot clear{};
  const uint16_t length = static_cast<uint16_t>(received.length);
  ResultCode result = ZEL_OK;
  if (key_type == ZEL_KEY_TYPE_CM_WORKING) {
    const uint8_t vector[ZEL_DES_BLOCK] = {};
    // The capacity passed is the whole slot, because CBC writes complete blocks: a received length
    // of 12 produces 16 bytes, of which 12 are kept below.
    result = zel_hw_encrypt_DES_CBC(ZEL_DES_DECIPHER, master.key,
                                    static_cast<uint8_t>(master.length), vector, received.key,
                                    length, clear.key, sizeof clear.key);
  } else {
    // Each block is deciphered independently, without a chain. UpdateKeys comes here after finding
    // the device store off, and in that state zel_enc_DES uses the master bytes passed to it.
    for (uint16_t at = 0; at < length && result == ZEL_OK; at += ZEL_DES_BLOCK) {
      result = zel_enc_DES(ZEL_DES_DECIPHER, master.key, static_cast<uint8_t>(master.length),
                           received.key + at, ZEL_DES_BLOCK, clear.key + at);
    }
  }
  if (result == ZEL_OK) fill(out, clear.key, length);
  OPENSSL_cleanse(&clear, sizeof clear);
  return result;
}

ResultCode update_store(const KeyRecord& received, int32_t key_type) {
  const bool middleware = is_middleware(key_type);
  KeyRecord next{};
  uint32_t master_length = 0;
  // The master is taken from the default section on each update, while the result goes to the
  // working section. A master received in one logon answer is therefore not the one used to
  // decipher the next.
  if (zel_config_get_binary(kDefaultSection, store_name(kMaster, middleware).c_str(),
                            next.master.key, sizeof next.master.key, &master_length) != ZEL_OK ||
      master_length == 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "No master key to decipher the working keys under");
    return ZEL_FAILURE;
  }
  next.master.length = static_cast<int32_t>(master_length);
  ResultCode result = ZEL_OK;
  for (Key key : kUpdateOrder) {
    const KeySlot& slot = received.*kKeys[key].slot;
    // A key missing from the answer stays zero-length in next. The master is the exception:
    // without a new one, next keeps the default master and stores that in the working section.
    if (slot.length == 0) continue;
    ZEL_LOG(ZEL_LOG_INFO, "%s", kKeys[key].word);
    // The master key comes last, deciphered under the master it replaces.
    result = decipher_key(key_type, next.master, slot, &(next.*kKeys[key].slot));
    if (result != ZEL_OK) break;
  }
  // Storing waits until every received key has been deciphered, so an answer that fails half way
  // leaves the stored keys untouched. The record holds clear keys by now and is wiped on either
  // outcome.
  if (result == ZEL_OK) result = zel_enc_inject_key(&next, key_type);
  wipe(&next);
  return result;
}

// The serial number's last 15 characters, right-aligned in 20 zero bytes.
void serial_block(const char* serial, uint8_t block[ZEL_SHA1_SIZE]) {
  std::memset(block, 0, ZEL_SHA1_SIZE);
  const size_t length = serial == nullptr ? 0 : std::strlen(serial);
  // The text ends at byte 14 and bytes 15 to 19 stay zero. A 5-character serial is copied to bytes
  // 10 to 14, and one of 18 characters loses its first 3.
  if (length < kSerialTail) {
    std::memcpy(block + kSerialTail - length, serial, length);
  } else {
    std::memcpy(block, serial + length - kSerialTail, kSerialTail);
  }
}

// The keys depend on nothing but the serial number and the deployment constant, so the same
// terminal derives the same defaults again whenever they are needed.
ResultCode switch_defaults(KeyRecord* record, const char* serial) {
  uint8_t constant[ZEL_KEY_SIZE];
  if (zel_deployment_get_hex(kDeploymentSection, "default-key-constant", constant,
                             sizeof constant) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "No default-key constant in the deployment data");
    return ZEL_FAILURE;
  }
  uint8_t mixed[ZEL_SHA1_SIZE];
  serial_block(serial, mixed);
  for (size_t i = 0; i < ZEL_KEY_SIZE; ++i) mixed[i] ^= constant[i];
  uint8_t digest[ZEL_SHA1_SIZE];
  // Only the first ZEL_KEY_SIZE bytes, the ones mixed with the constant, go into the hash,
  // although the buffer is 20 bytes long.
  zel_enc_SHA1(mixed, ZEL_KEY_SIZE, digest);
  uint8_t even[kSingleKey];
  uint8_t odd[kSingleKey];
  // Splits digest bytes 0 to 15 into two 8-byte keys: bytes 0, 2, 4 up to 14 form one and bytes 1,
  // 3, 5 up to 15 the other. Bytes 16 to 19 are not used.
  for (size_t i = 0; i < kSingleKey; ++i) {
    even[i] = digest[2 * i];
    odd[i] = digest[2 * i + 1];
  }
  const uint8_t zeros[kSingleKey] = {};
  // Master and MAC share the even bytes, PIN and data the odd ones. MAC and PIN thus differ unless
  // both halves happen to be equal, and inject_device normally writes both.
  fill(&record->master, even, kSingleKey);
  fill(&record->mac, even, kSingleKey);
  fill(&record->pin, odd, kSingleKey);
  fill(&record->data, odd, kSingleKey);
  // The ICV is zero but has a real length of 8, so it is stored as a value and not as an absent
  // key.
  fill(&record->icv, zeros, kSingleKey);
  OPENSSL_cleanse(constant, sizeof constant);
  OPENSSL_cleanse(mixed, sizeof mixed);
  OPENSSL_cleanse(digest, sizeof digest);
  OPENSSL_cleanse(even, sizeof even);
  OPENSSL_cleanse(odd, sizeof odd);
  return ZEL_OK;
}

// No serial number is involved, so terminals with the same deployment data get the same middleware
// defaults.
ResultCode middleware_defaults(KeyRecord* record) {
  uint8_t master[ZEL_KEY_SIZE];
  uint8_t working[ZEL_KEY_SIZE];
  ResultCode result = ZEL_OK;
  // The second read is skipped when the first fails. If only the second fails, master is already
  // filled, so the error path runs on to the wipes below and does not return here.
  if (zel_deployment_get_hex(kDeploymentSection, "middleware-master", master, sizeof master) !=
          ZEL_OK ||
      zel_deployment_get_hex(kDeploymentSection, "middleware-working", working,
                             sizeof working) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "No middleware default keys in the deployment data");
    result = ZEL_FAILURE;
  } else {
    const uint8_t zeros[ZEL_KEY_SIZE] = {};
    fill(&record->master, master, ZEL_KEY_SIZE);
    // MAC, PIN and data get one value, which is the case in which inject_device leaves the MAC key
    // out of the device.
    fill(&record->mac, working, ZEL_KEY_SIZE);
    fill(&record->pin, working, ZEL_KEY_SIZE);
    fill(&record->data, working, ZEL_KEY_SIZE);
    fill(&record->icv, zeros, ZEL_KEY_SIZE);
  }
  OPENSSL_cleanse(master, sizeof master);
  OPENSSL_cleanse(working, sizeof working);
  return result;
}

}  // namespace

KeyRecord zelKeys{};

ResultCode zel_enc_samOpen() { return ZEL_OK; }

ResultCode zel_enc_samClose() { return ZEL_OK; }

// The fallback is 1, so the device key store is used unless the configuration turns it off. The
// value is looked up at each call and a change takes effect without a restart.
bool zel_enc_kms_enabled() { return config_number("kmse", 1) != 0; }

// The fallback is 0, so DUKPT has to be switched on explicitly.
bool zel_enc_dukpt_enabled() { return config_number("kmsdukpte", 0) != 0; }

KmsKeySet zel_enc_key_set_in_force() {
  return is_middleware(g_enc_current_key_type) ? ZEL_KEY_SET_MIDDLEWARE : ZEL_KEY_SET_SWITCH;
}

// The current type takes whatever value is given, but the remembered type of a set changes only
// for the four known types. An unknown value counts as the switch set in zel_enc_key_set_in_force.
ResultCode zel_enc_set_key_type(int32_t key_type) {
  g_enc_current_key_type = key_type;
  if (is_middleware(key_type)) {
    g_middleware_key_type = key_type;
  } else if (key_type == ZEL_KEY_TYPE_DEFAULT || key_type == ZEL_KEY_TYPE_WORKING) {
    g_switch_key_type = key_type;
  }
  return ZEL_OK;
}

// Answers for either set whichever one is current, from the types that zel_enc_set_key_type
// remembered.
int32_t zel_enc_key_type_of_set(bool middleware) {
  return middleware ? g_middleware_key_type.load() : g_switch_key_type.load();
}

ResultCode zel_enc_GenDefaultKeys(KeyRecord* record, int32_t mode) {
  char serial[kSerialSize] = {};
  zel_sys_getSN(serial, sizeof serial);
  return zel_enc_GenDefaultKeysEx(record, serial, mode);
}

// The working types have no defaults to derive: such a mode answers ZEL_OK and leaves the record
// as it was, so the caller must not take ZEL_OK as proof that it was filled.
ResultCode zel_enc_GenDefaultKeysEx(KeyRecord* record, const char* serial, int32_t mode) {
  if (record == nullptr) return ZEL_FAILURE;
  if (mode == ZEL_KEY_TYPE_DEFAULT) return switch_defaults(record, serial);
  if (mode == ZEL_KEY_TYPE_CM_DEFAULT) return middleware_defaults(record);
  return ZEL_OK;
}

// The type range and the lengths are checked before either store is touched, because the injectors
// cast the lengths without testing them again.
ResultCode zel_enc_inject_key(const KeyRecord* record, int32_t which) {
  if (record == nullptr || which < ZEL_KEY_TYPE_DEFAULT || which > ZEL_KEY_TYPE_CM_WORKING ||
      !lengths_valid(*record)) {
    return ZEL_FAILURE;
  }
  return zel_enc_kms_enabled() ? inject_device(*record, which) : inject_store(*record, which);
}

ResultCode zel_enc_inject_pinpad_key(const KeyRecord* record) {
  // A terminal without an active pin pad answers success, so the callers go on to the device or
  // database store.
  if (!zel_pinpad_is_active()) return ZEL_OK;
  const int32_t key_type = g_enc_current_key_type;
  ZEL_LOG(ZEL_LOG_INFO, "injecting keys into PINPAD : %d", key_type);
  // The default call passes only a wait time, and the record is not used for it. Middleware types
  // fall through to the next test and send nothing.
  if (key_type == ZEL_KEY_TYPE_DEFAULT) return zel_pinpad_InjectDK(kPinpadDefaultWaitMs);
  if (key_type != ZEL_KEY_TYPE_WORKING || record == nullptr) return ZEL_OK;
  for (Key key : kPinpadOrder) {
    const KeySlot& slot = record->*kKeys[key].slot;
    if (slot.length <= 0) continue;
    const ResultCode sent =
        zel_pinpad_InjectWK(slot.key, static_cast<uint32_t>(slot.length), kKeys[key].pinpad_type,
                            kPinpadWorkingWaitMs);
    // Stops at the first refusal. Keys already sent in this loop stay in the pin pad.
    if (sent != ZEL_OK) return sent;
  }
  return ZEL_OK;
}

ResultCode zel_enc_InjectDefaultKey(int32_t key_type) {
  if (!is_default(key_type)) return ZEL_FAILURE;
  // Must come before the injection, because zel_enc_inject_pinpad_key takes the type from the
  // global and not from an argument. The type stays changed even if a later step fails.
  zel_enc_set_key_type(key_type);
  if (zel_enc_dukpt_enabled()) {
    // An existing DUKPT key is kept, so repeating the call does not inject over it.
    return zel_kms_Key_Existed_DUKPT() ? ZEL_OK : zel_kms_inject_default_key_DUKPT();
  }
  KeyRecord record{};
  ResultCode result = zel_enc_GenDefaultKeys(&record, key_type);
  // The pin pad goes first, and its failure prevents the write to the store. With the database
  // store, the default master then stays absent and the next zel_enc_Initialize tries again.
  if (result == ZEL_OK) result = zel_enc_inject_pinpad_key(&record);
  if (result == ZEL_OK) {
    result = zel_enc_inject_key(&record, key_type);
    ZEL_LOG(ZEL_LOG_INFO, "default keys injected : %d, %d", key_type, result);
  }
  wipe(&record);
  return result;
}

// Takes one of three paths, tested in this order: DUKPT, the database store, the device store.
// Each looks for a key that marks the work as done before injecting, so it can run at every start.
ResultCode zel_enc_Initialize() {
  if (zel_enc_dukpt_enabled()) {
    const ResultCode initialized = zel_kms_initialize();
    if (initialized != ZEL_OK) return initialized;
    if (zel_kms_Key_Existed_DUKPT()) return ZEL_OK;
    const ResultCode injected = zel_kms_inject_default_key_DUKPT();
    if (injected == ZEL_OK) return ZEL_OK;
    ZEL_LOG(ZEL_LOG_CRITICAL, "zel_kms_inject_default_key_DUKPT error : 0x%x",
            static_cast<unsigned>(injected));
    return ZEL_KMS_INIT_REFUSED;
  }
  if (!zel_enc_kms_enabled()) {
    // The default master key stands for its whole set: if it is stored, the set counts as
    // injected. The two sets are tested separately, so one can be added while the other is already
    // there.
    if (!stored(kDefaultSection, store_name(kMaster, false))) {
      zel_enc_InjectDefaultKey(ZEL_KEY_TYPE_DEFAULT);
    }
    if (!stored(kDefaultSection, store_name(kMaster, true))) {
      return zel_enc_InjectDefaultKey(ZEL_KEY_TYPE_CM_DEFAULT);
    }
    return ZEL_OK;
  }
  const ResultCode initialized = zel_kms_initialize();
  if (initialized != ZEL_OK) return initialized;
  // A working PIN key shows that a logon has already supplied keys, and the defaults are left
  // alone. Until then, each start writes the switch defaults again.
  if (zel_kms_isKeyExist(ZEL_KEY_SET_SWITCH, ZEL_KMS_INDEX_PIN_WORKING)) return ZEL_OK;
  const ResultCode injected = zel_enc_InjectDefaultKey(ZEL_KEY_TYPE_DEFAULT);
  // zel_enc_InjectDefaultKey has left the current type at default. It is put back to working
  // whether or not the injection succeeded.
  zel_enc_set_key_type(ZEL_KEY_TYPE_WORKING);
  return injected;
}

ResultCode zel_enc_reset() {
  // Unlike zel_enc_Initialize, this injects the DUKPT key without asking whether one exists.
  if (zel_enc_dukpt_enabled()) return zel_kms_inject_default_key_DUKPT();
  if (!stored(kDefaultSection, store_name(kMaster, false))) {
    zel_enc_InjectDefaultKey(ZEL_KEY_TYPE_DEFAULT);
  }
  if (stored(kDefaultSection, store_name(kMaster, true))) return ZEL_FAILURE;
  return zel_enc_InjectDefaultKey(ZEL_KEY_TYPE_CM_DEFAULT);
}

ResultCode zel_enc_UpdateKeys(const KeyRecord* received, int32_t key_type) {
  if (key_type != ZEL_KEY_TYPE_WORKING && key_type != ZEL_KEY_TYPE_CM_WORKING) return ZEL_FAILURE;
  // Has to precede the pin pad step, which reads the current type. The type stays changed when the
  // keys are refused afterwards.
  zel_enc_set_key_type(key_type);
  // Lengths are checked here because the pin pad step casts them to unsigned before
  // zel_enc_inject_key would test them.
  if (received != nullptr && !lengths_valid(*received)) return ZEL_FAILURE;
  if (received != nullptr) {
    // The pin pad receives the keys as they came, before any deciphering, and a refusal ends the
    // update with the terminal's own store unchanged. For the middleware type nothing is sent.
    const ResultCode sent = zel_enc_inject_pinpad_key(received);
    if (sent != ZEL_OK) return sent;
  }
  // Under DUKPT a null record is acceptable, which is why the null test comes after this line.
  if (zel_enc_dukpt_enabled()) return zel_kms_Update_KSN_DUKPT();
  if (received == nullptr) return ZEL_FAILURE;
  // The device deciphers the keys under the master it holds.
  if (zel_enc_kms_enabled()) return zel_enc_inject_key(received, key_type);
  return update_store(*received, key_type);
}

ResultCode zel_enc_check_keys(KmsKeySet key_set, uint8_t* present) {
  if (present == nullptr) return ZEL_FAILURE;
  *present = 0;
  ResultCode result = ZEL_OK;
  // Without a pin pad the flag stays 1 and the terminal's store alone decides. With one, the pin
  // pad must report its keys first, and only then is the store asked.
  uint8_t flag = 1;
  if (zel_pinpad_is_active()) {
    flag = 0;
    result = zel_pinpad_SetEncoding(1, kPinpadCheckWaitMs);
    if (result == ZEL_OK) {
      result = zel_pinpad_key_exists(&flag, static_cast<uint8_t>(g_enc_current_key_type.load()),
                                     kPinpadCheckWaitMs);
    }
    if (result != ZEL_OK) flag = 0;
  }
  // The answer can be ZEL_OK while present is 0: a missing key is a finding, and only a failed
  // query gives an error code.
  if (flag == 0) return result;
  // DUKPT has its own key set, so the key_set argument plays no part in this branch.
  if (zel_enc_dukpt_enabled()) {
    *present = zel_kms_isKeyExist(ZEL_KEY_SET_DUKPT, 1);
  } else if (zel_enc_kms_enabled()) {
    *present = 1;
    // All three working keys must be there, and one missing key makes the whole set count as
    // absent. The indexes go in unconverted because the set is a separate argument.
    for (uint16_t index : {ZEL_KMS_INDEX_PIN_WORKING, ZEL_KMS_INDEX_MAC_WORKING,
                           ZEL_KMS_INDEX_DATA_WORKING}) {
      if (!zel_kms_isKeyExist(key_set, index)) {
        *present = 0;
        break;
      }
    }
  } else {
    // In the database the MAC key alone stands for the set, since inject_store writes the five
    // entries together.
    ZEL_LOG(ZEL_LOG_INFO, "KMS is disable %d key set", key_set);
    *present = stored(kWorkingSection, store_name(kMac, key_set == ZEL_KEY_SET_MIDDLEWARE)) ? 1 : 0;
  }
  return result;
}

ResultCode zel_enc_remove_working_keys(KmsKeySet key_set) {
  const bool device = zel_enc_kms_enabled();
  ZEL_LOG(ZEL_LOG_INFO, "Removing working keys.... %d, %d", key_set, device ? 1 : 0);
  const bool middleware = key_set == ZEL_KEY_SET_MIDDLEWARE;
  if (device) {
    uint64_t mask = 0;
    for (const KeyRow& row : kKeys) {
      if (row.working_index >= 0) {
        // One bit per device slot. The constant is 64 bits wide because shifting a 32-bit 1 by 32
        // or more is undefined. Rows with index -1, the master and the ICV, add no bit, so the
        // master stays in the device.
        mask |= uint64_t{1} << zel_kms_set_index(key_set, static_cast<uint16_t>(row.working_index));
      }
    }
    // The mask is handed over as low and high halves: slot 33 would be bit 1 of the second
    // argument.
    const ResultCode cleared =
        zel_kms_delete_key(static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 32));
    if (cleared == ZEL_OK) return ZEL_OK;
    ZEL_LOG(ZEL_LOG_CRITICAL, "Cannot clear the working keys: %d", cleared);
    return ZEL_FAILURE;
  }
  // Removes the five names from the working section, master and ICV included. The default section
  // is untouched, so update_store still finds its master. The first failure ends the loop and
  // leaves the remaining entries in place.
  for (Key key : kStoreOrder) {
    const ResultCode removed =
        zel_config_remove_config(kWorkingSection, store_name(key, middleware).c_str());
    if (removed != ZEL_OK) return removed;
  }
  return ZEL_OK;
}

// Puts the three selectors back to their start values. Stored keys are not affected.
void zel_enc_reset_state() {
  g_enc_current_key_type = ZEL_KEY_TYPE_WORKING;
  g_switch_key_type = ZEL_KEY_TYPE_WORKING;
  g_middleware_key_type = ZEL_KEY_TYPE_CM_WORKING;
}
