// The key store in both its stores, the PED and the configuration database:
// default keys, start-up injection, logon updates, presence checks and
// removal. Expected keys and check values were worked out outside the code
// (Python's hashlib for the SHA-1 derivation, OpenSSL for DES).
#include "security/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/debug.h"
#include "platform/ped.h"
#include "platform/sim.h"
#include "security/encrypt.h"
#include "security/kms.h"
#include "storage/config.h"
#include "storage/deployment.h"
#include "support/zel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kSerial = "ZEL0000001";
// Written to deployment.conf before each test body. The default-key constant is what A and B are
// derived from together with the serial; the two middleware keys are used as they stand and return
// below as kM and kW. The dukpt-key line matters to the DUKPT test alone, whose start-up fails
// without it.
constexpr const char* kDeployment =
    "[keys]\n"
    "default-key-constant = 0F1E2D3C4B5A69788796A5B4C3D2E1F0\n"
    "middleware-master = 112233445566778899AABBCCDDEEFF00\n"
    "middleware-working = A1B2C3D4E5F60718293A4B5C6D7E8F90\n"
    "dukpt-key = 00112233445566778899AABBCCDDEEFF\n";

// The default keys of kSerial under that constant.
constexpr const char* kA = "E623C01CF37A88E0";
// A serves as default master and MAC key, B as default PIN and data key, so a swap of the two
// shows up in any comparison of a whole record.
constexpr const char* kB = "B8BA6D8E658B5477";
constexpr const char* kM = "112233445566778899AABBCCDDEEFF00";
constexpr const char* kW = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
// Working keys in clear, and as the payment switch sends them: single DES
// under A, block by block.
constexpr const char* kMac = "1A2B3C4D5E6F7081";
constexpr const char* kPin = "92A3B4C5D6E7F809";
constexpr const char* kIcv = "0102030405060708";
constexpr const char* kNewMaster = "F1E2D3C4B5A69788";
constexpr const char* kMacSent = "79D526BD702599B9";
constexpr const char* kPinSent = "CED03318D936ECB1";
constexpr const char* kIcvSent = "B2FE48270F2E795A";
constexpr const char* kNewMasterSent = "50835444C8D89FE2";
// The channel manager's 16-byte working keys, DES-CBC under M[0..7] with a
// zero vector (the configuration database's form) and two-key triple DES
// ECB under M (the device's form).
constexpr const char* kCmMac = "0F0E0D0C0B0A09080706050403020100";
constexpr const char* kCmPin = "00102030405060708090A0B0C0D0E0F0";
constexpr const char* kCmMacCbc = "01160AEB5CA9E2E965DB703E47497C4B";
constexpr const char* kCmPinCbc = "4C0CE7EA6E1FD7C5C13B799EC316169D";
constexpr const char* kCmMacTdes = "301A30CCB364BF3E49522521E083120D";
constexpr const char* kCmPinTdes = "B89204B623007A84BDF190D1A2B4BDAF";

// Every key of these tests, clear or enciphered, for the log check.
constexpr const char* kSecrets[] = {
    kA,        kB,         kM,         kW,        kMac,        kPin,        kIcv,
    kNewMaster, kMacSent,  kPinSent,   kIcvSent,  kNewMasterSent, kCmMac,   kCmPin,
    kCmMacCbc, kCmPinCbc,  kCmMacTdes, kCmPinTdes, "0F1E2D3C4B5A6978", "00112233445566778899",
};

// The PED after the default keys of kSerial: master A, and A and B
// deciphered under it.
constexpr const char* kDeviceDefaults =
    "0 master C14D68, 2 mac 28E589, 4 pin 1DCFD3, 6 pin 1DCFD3";

// Written exactly as software_keys() prints it: the financial names before the "cm" names, and a
// bare "keymanagement:" at the end because no working key has been stored yet. A change of order
// or spacing there must be made here too.
constexpr const char* kSoftwareDefaults =
    "default-keys: master key=E623C01CF37A88E0 icv key=0000000000000000 mac key=E623C01CF37A88E0 "
    "pin key=B8BA6D8E658B5477 data key=B8BA6D8E658B5477 "
    "master key cm=112233445566778899AABBCCDDEEFF00 icv key cm=00000000000000000000000000000000 "
    "mac key cm=A1B2C3D4E5F60718293A4B5C6D7E8F90 pin key cm=A1B2C3D4E5F60718293A4B5C6D7E8F90 "
    "data key cm=A1B2C3D4E5F60718293A4B5C6D7E8F90; keymanagement:";

// Builds a slot from hex digits; its length becomes the number of bytes given, and the rest of the
// key array stays zero. The copy has no bound of its own, so a caller may pass at most the 16
// bytes a slot holds.
KeySlot slot(const std::string& hex) {
  KeySlot out{};
  const Bytes bytes = zel_test_hex(hex);
  std::memcpy(out.key, bytes.data(), bytes.size());
  out.length = static_cast<int32_t>(bytes.size());
  return out;
}

std::string hex_of(const KeySlot& key) {
  return zel_test_to_hex(key.key, static_cast<size_t>(key.length));
}

// The financial working keys of a logon answer as the switch sends them.
KeyRecord switch_logon() {
  // The master slot keeps length 0, which leaves the stored master in force. PIN and data key
  // carry the same value, so after this logon both decipher to kPin in the database and show the
  // same check value on the PED.
  KeyRecord record{};
  record.icv = slot(kIcvSent);
  record.mac = slot(kMacSent);
  record.pin = slot(kPinSent);
  record.data = slot(kPinSent);
  return record;
}

// Keeps two cases apart that the tests rely on: a missing entry gives nullopt, while an entry
// stored with length 0 gives an empty string.
std::optional<std::string> stored(const char* section, const std::string& name) {
  uint8_t value[64];
  uint32_t length = 0;
  if (zel_config_get_binary(section, name.c_str(), value, sizeof value, &length) != 0) {
    return std::nullopt;
  }
  return zel_test_to_hex(value, length);
}

// The keys of both sections of the configuration database, "name=hex" each.
std::string software_keys() {
  // Walks section, then suffix, then name, so the result has a fixed order and can be compared as
  // one string. Missing entries are left out: with nothing stored the result is "default-keys:;
  // keymanagement:". An entry of length 0 would still appear, as its name followed by "=".
  std::string out;
  for (const char* section : {"default-keys", "keymanagement"}) {
    out += out.empty() ? "" : "; ";
    out += std::string(section) + ":";
    for (const char* suffix : {"", " cm"}) {
      for (const char* name : {"master key", "icv key", "mac key", "pin key", "data key"}) {
        const std::string key = std::string(name) + suffix;
        if (const auto value = stored(section, key)) out += " " + key + "=" + *value;
      }
    }
  }
  return out;
}

std::string device_keys() {
  // Drops the leading "ok " of the simulator's answer. An answer of three characters or fewer is
  // returned whole, since substr(3) would leave nothing to show in a failure message.
  const std::string answer = sim_control_execute("ped keys");
  return answer.size() > 3 ? answer.substr(3) : answer;
}

class KeyStore : public ZelConfigTest {
 protected:
  // Serial and deployment file are in place before the test body can derive default keys from
  // them. A test that rewrites the file later must also call zel_deployment_reset_state(), or the
  // values read earlier may stay in use.
  void SetUp() override {
    ZelConfigTest::SetUp();
    write_data_file("deployment.conf", kDeployment);
    sim_set_serial(kSerial);
    zel_enc_reset_state();
    zel_debug_init();
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  }

  // The log check runs after every test of this fixture, so each of them also proves that its keys
  // stayed out of debug.log. The log is closed before it is read, and raised to upper case because
  // the secrets are written that way and a lower-case dump would otherwise slip past.
  void TearDown() override {
    zel_debug_close();
    std::string log = read_data_file("debug.log");
    std::transform(log.begin(), log.end(), log.begin(), ::toupper);
    // Two of the entries are just the leading digits of a deployment value, so a log line that
    // holds no more than that part of the key fails as well.
    for (const char* secret : kSecrets) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
    }
    // The key module's state (the store it was initialised for) is not left
    // to the next test.
    zel_enc_reset_state();
    ZelConfigTest::TearDown();
  }

  // Stores 1 for the PED and 0 for the database. The assertion ends this helper alone and not the
  // calling test, which goes on with the old setting if the write fails.
  void use_device(bool on) { ASSERT_EQ(zel_config_set_number("configuration", "kmse", on), 0); }

  // A new process on the same home: the configuration store opened again,
  // the PED's key file read again, the key type back to its start.
  void restart() {
    // The serial is set again after sim_reset() so that the reset cannot undo it. The "kmse"
    // setting is not written again: it has to come back from the reopened configuration, and the
    // life-cycle test depends on that to stay in the same store.
    zel_config_close();
    ASSERT_EQ(zel_config_open(), 0);
    sim_reset();
    sim_set_serial(kSerial);
    zel_enc_reset_state();
  }

  uint8_t present(KmsKeySet set) {
    // Starts at 7, which is neither answer, so a call that reports success without setting the
    // flag does not pass for "absent" or "present".
    uint8_t flag = 7;
    EXPECT_EQ(zel_enc_check_keys(set, &flag), 0);
    return flag;
  }

  std::string log() const { return read_data_file("debug.log"); }
};

TEST_F(KeyStore, DefaultKeysComeFromTheLast15CharactersOfTheSerial) {
  // The second and third serials share their last 15 characters, "SRL123456789012": the third is
  // 20 long and its first five are ignored. The first serial has ten characters, so one shorter
  // than 15 is accepted too.
  const struct {
    const char* serial;
    const char* a;
    const char* b;
  } cases[] = {
      {"ZEL0000001", kA, kB},
      {"SRL123456789012", "B93BF862145D5125", "3D39E338D7420CCD"},
      // Leading characters beyond the last 15 make no difference.
      {"ABCDESRL123456789012", "B93BF862145D5125", "3D39E338D7420CCD"},
  };
  for (const auto& c : cases) {
    KeyRecord record{};
    ASSERT_EQ(zel_enc_GenDefaultKeysEx(&record, c.serial, 0), 0);
    EXPECT_EQ(hex_of(record.master), c.a) << c.serial;
    EXPECT_EQ(hex_of(record.mac), c.a) << c.serial;
    EXPECT_EQ(hex_of(record.pin), c.b) << c.serial;
    EXPECT_EQ(hex_of(record.data), c.b) << c.serial;
    EXPECT_EQ(hex_of(record.icv), "0000000000000000") << c.serial;
  }
  // This form takes no serial and must find the simulated device's, which SetUp set to kSerial;
  // the result is therefore A again.
  KeyRecord record{};
  ASSERT_EQ(zel_enc_GenDefaultKeys(&record, 0), 0);
  EXPECT_EQ(hex_of(record.master), kA) << "the device's serial";

  // Type 2 derives nothing: master and working keys come straight from the deployment data, 16
  // bytes each. The ICV grows with them, to 32 zero digits instead of 16.
  ASSERT_EQ(zel_enc_GenDefaultKeys(&record, 2), 0);
  EXPECT_EQ(hex_of(record.master), kM);
  for (const KeySlot* key : {&record.mac, &record.pin, &record.data}) EXPECT_EQ(hex_of(*key), kW);
  EXPECT_EQ(hex_of(record.icv), std::string(32, '0'));

  // Type 1 has no defaults. The call succeeds but must leave the record alone, and the odd length
  // of 3 is a mark that would vanish if the record were cleared or filled.
  KeyRecord untouched{};
  untouched.mac.length = 3;
  EXPECT_EQ(zel_enc_GenDefaultKeysEx(&untouched, kSerial, 1), 0);
  EXPECT_EQ(untouched.mac.length, 3);
  EXPECT_EQ(untouched.master.length, 0);

  // Without the deployment data's keys there are no default keys.
  write_data_file("deployment.conf", "[keys]\nmiddleware-master = 1122\n");
  // Forgets the deployment data read so far, so that the shortened file counts. Type 0 then lacks
  // its constant, and type 2 has a master of two bytes and no working key; both answer 2 and leave
  // the master length at 0.
  zel_deployment_reset_state();
  EXPECT_EQ(zel_enc_GenDefaultKeysEx(&untouched, kSerial, 0), 2);
  EXPECT_EQ(zel_enc_GenDefaultKeysEx(&untouched, kSerial, 2), 2);
  EXPECT_EQ(untouched.master.length, 0);
}

// One life cycle in each store: first start, a logon, a restart, the removal
// of the working keys before the next logon.
struct Lifecycle {
  // Selects the store, the reader that keys() uses and the name of the test instance. The three
  // strings are full listings of that store, so a key left over or written to the wrong place
  // fails the comparison as surely as a missing one.
  bool device;
  const char* first_start;
  const char* after_logon;
  const char* after_removal;
};

// GoogleTest finds this through the parameter's namespace and prints the store's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const Lifecycle& c, std::ostream* out) { *out << (c.device ? "device" : "software"); }

class KeyLifecycle : public KeyStore, public ::testing::WithParamInterface<Lifecycle> {
 protected:
  std::string keys() { return GetParam().device ? device_keys() : software_keys(); }
};

// The steps build on one another and their order matters: the restart is of use only with a logon
// already stored, and the removal must work on keys that were read back after it.
TEST_P(KeyLifecycle, DefaultsAtFirstStartThenALogonThatSurvivesARestart) {
  const Lifecycle& c = GetParam();
  use_device(c.device);
  EXPECT_EQ(zel_enc_Initialize(), 0);
  EXPECT_EQ(keys(), c.first_start);
  // Default keys do not count as present: the flag speaks of the working keys that a logon brings.
  EXPECT_EQ(present(ZEL_KEY_SET_SWITCH), 0);

  const KeyRecord logon = switch_logon();
  EXPECT_EQ(zel_enc_UpdateKeys(&logon, 1), 0);
  EXPECT_EQ(g_enc_current_key_type, 1);
  EXPECT_EQ(keys(), c.after_logon);
  EXPECT_EQ(present(ZEL_KEY_SET_SWITCH), 1);
  EXPECT_EQ(present(ZEL_KEY_SET_MIDDLEWARE), 0);

  // The second start must find the keys and leave them alone. If it injected the defaults over the
  // working keys, a terminal would lose its logon at every power-up.
  restart();
  EXPECT_EQ(zel_enc_Initialize(), 0);
  EXPECT_EQ(keys(), c.after_logon);
  EXPECT_EQ(present(ZEL_KEY_SET_SWITCH), 1);

  // Removal takes the set back to its state at first start. In the database that includes the copy
  // of the master key under "keymanagement", while the "default-keys" section is untouched.
  EXPECT_EQ(zel_enc_remove_working_keys(ZEL_KEY_SET_SWITCH), 0);
  EXPECT_EQ(present(ZEL_KEY_SET_SWITCH), 0);
  EXPECT_EQ(keys(), c.after_removal);
  // Back to the defaults for the next logon, as the engine does.
  EXPECT_EQ(zel_enc_set_key_type(0), 0);
  // Injecting defaults that are already there succeeds and changes nothing, so this can be done
  // before every logon.
  EXPECT_EQ(zel_enc_InjectDefaultKey(0), 0);
  EXPECT_EQ(keys(), c.after_removal);
  EXPECT_EQ(g_enc_current_key_type, 0);
}

// On the PED the working keys go to the odd indices 3, 5 and 7, beside the defaults at 2, 4 and 6.
// In the database they go to "keymanagement", together with the default master, which is carried
// over because the logon brought none. The ICV is listed by the database alone.
INSTANTIATE_TEST_SUITE_P(
    BothStores, KeyLifecycle,
    ::testing::Values(
        Lifecycle{true, kDeviceDefaults,
                  "0 master C14D68, 2 mac 28E589, 3 mac A2AFCD, 4 pin 1DCFD3, 5 pin 57B44E, "
                  "6 pin 1DCFD3, 7 pin 57B44E",
                  kDeviceDefaults},
        Lifecycle{false, kSoftwareDefaults,
                  "default-keys: master key=E623C01CF37A88E0 icv key=0000000000000000 "
                  "mac key=E623C01CF37A88E0 pin key=B8BA6D8E658B5477 data key=B8BA6D8E658B5477 "
                  "master key cm=112233445566778899AABBCCDDEEFF00 "
                  "icv key cm=00000000000000000000000000000000 "
                  "mac key cm=A1B2C3D4E5F60718293A4B5C6D7E8F90 "
                  "pin key cm=A1B2C3D4E5F60718293A4B5C6D7E8F90 "
                  "data key cm=A1B2C3D4E5F60718293A4B5C6D7E8F90; keymanagement: "
                  "master key=E623C01CF37A88E0 icv key=0102030405060708 mac key=1A2B3C4D5E6F7081 "
                  "pin key=92A3B4C5D6E7F809 data key=92A3B4C5D6E7F809",
                  kSoftwareDefaults}),
    [](const ::testing::TestParamInfo<Lifecycle>& info) {
      return info.param.device ? "Device" : "Software";
    });

TEST_F(KeyStore, SoftwareUpdateDeciphersEveryKeyUnderTheSetsMasterKey) {
  // Each row is one received record and the one entry of "keymanagement" to look at afterwards.
  // The first joins two enciphered blocks, kMacSent and kPinSent, and expects kMac followed by
  // kPin: that holds only if the blocks are deciphered independently, as chaining would alter the
  // second.
  const struct {
    const char* what;
    int32_t type;
    KeyRecord received;
    const char* name;
    const char* expected;
  } cases[] = {
      {"a 16-byte financial key, every block", 1, [] { KeyRecord r{}; r.mac = slot(std::string(kMacSent) + kPinSent); return r; }(),
       "mac key", "1A2B3C4D5E6F708192A3B4C5D6E7F809"},
      {"a data key of length 0", 1, [] { KeyRecord r{}; r.pin = slot(kPinSent); return r; }(),
       "data key", ""},
      {"the master key, last, under the old one", 1,
       [] { KeyRecord r{}; r.master = slot(kNewMasterSent); r.mac = slot(kMacSent); return r; }(),
       "master key", kNewMaster},
      {"the other keys under the old master", 1,
       [] { KeyRecord r{}; r.master = slot(kNewMasterSent); r.mac = slot(kMacSent); return r; }(),
       "mac key", kMac},
      {"a middleware key, DES-CBC", 3,
       [] { KeyRecord r{}; r.mac = slot(kCmMacCbc); r.pin = slot(kCmPinCbc); return r; }(),
       "mac key cm", kCmMac},
      {"a second middleware key", 3,
       [] { KeyRecord r{}; r.mac = slot(kCmMacCbc); r.pin = slot(kCmPinCbc); return r; }(),
       "pin key cm", kCmPin},
      {"the middleware master kept", 3,
       [] { KeyRecord r{}; r.mac = slot(kCmMacCbc); return r; }(), "master key cm", kM},
  };
  use_device(false);
  for (const auto& c : cases) {
    // Every row must start from the default master. Two rows install kNewMaster, and a row run
    // after them would otherwise be deciphered under that key.
    ASSERT_EQ(zel_config_clear_section("keymanagement"), 0);
    ASSERT_EQ(zel_enc_Initialize(), 0);
    EXPECT_EQ(zel_enc_UpdateKeys(&c.received, c.type), 0) << c.what;
    // The comparison is with an optional, so the data key of length 0 has to be stored as an empty
    // entry; leaving it out would fail.
    EXPECT_EQ(stored("keymanagement", c.name), std::optional<std::string>(c.expected)) << c.what;
  }
  EXPECT_NE(log().find("| mac\n\r"), std::string::npos) << "each key's word is logged";
}

TEST_F(KeyStore, SoftwareResetInjectsOnlyWhatIsMissing) {
  use_device(false);
  ASSERT_EQ(zel_enc_Initialize(), 0);
  // With nothing missing the answer is 2 and not 0, so a caller cannot read every nonzero result
  // as a failed injection.
  EXPECT_EQ(zel_enc_reset(), 2) << "both default master keys are stored";
  ASSERT_EQ(zel_config_remove_config("default-keys", "master key cm"), 0);
  // An emptied working key alone would not show whether it triggers an injection; here the missing
  // middleware master does, and the emptied MAC key is filled again along with it.
  ASSERT_EQ(zel_config_set_binary("default-keys", "mac key cm", "", 0), 0);
  EXPECT_EQ(zel_enc_reset(), 0);
  EXPECT_EQ(software_keys(), kSoftwareDefaults);
  // An empty master key counts as missing.
  ASSERT_EQ(zel_config_set_binary("default-keys", "master key", "", 0), 0);
  // The answer is 2 although the financial master was written back, so the result code does not
  // tell whether anything was injected. The next check therefore reads the store itself.
  EXPECT_EQ(zel_enc_reset(), 2);
  EXPECT_EQ(stored("default-keys", "master key"), std::optional<std::string>(kA));
}

TEST_F(KeyStore, SoftwareRemovalTakesEveryWorkingKeyOfOneSetOnly) {
  use_device(false);
  ASSERT_EQ(zel_enc_Initialize(), 0);
  const KeyRecord logon = switch_logon();
  ASSERT_EQ(zel_enc_UpdateKeys(&logon, 1), 0);
  // The two sets reach UpdateKeys separately, type 1 then type 3, so both have working keys when
  // one is removed. This record has no data key, and the middleware set counts as present all the
  // same.
  KeyRecord cm{};
  cm.mac = slot(kCmMacCbc);
  cm.pin = slot(kCmPinCbc);
  ASSERT_EQ(zel_enc_UpdateKeys(&cm, 3), 0);
  EXPECT_EQ(present(ZEL_KEY_SET_MIDDLEWARE), 1);

  EXPECT_EQ(zel_enc_remove_working_keys(ZEL_KEY_SET_MIDDLEWARE), 0);
  EXPECT_EQ(present(ZEL_KEY_SET_MIDDLEWARE), 0);
  EXPECT_EQ(present(ZEL_KEY_SET_SWITCH), 1);
  // All five names must be gone, master and ICV included, though the logon sent just MAC and PIN.
  for (const char* name : {"master key cm", "icv key cm", "mac key cm", "pin key cm", "data key cm"}) {
    EXPECT_EQ(stored("keymanagement", name), std::nullopt) << name;
  }
  EXPECT_EQ(stored("keymanagement", "pin key"), std::optional<std::string>(kPin));
  EXPECT_NE(log().find("KMS is disable 12288 key set"), std::string::npos);
  EXPECT_NE(log().find("Removing working keys.... 12288, 0"), std::string::npos);
}

TEST_F(KeyStore, TheMiddlewareSetHasItsOwnDeviceIndices) {
  use_device(true);
  ASSERT_EQ(zel_enc_Initialize(), 0);
  const KeyRecord logon = switch_logon();
  ASSERT_EQ(zel_enc_UpdateKeys(&logon, 1), 0);
  // Start-up on the PED writes the financial defaults alone, unlike the database, which gets both
  // sets. This listing is kept as the prefix that the middleware writes must not disturb.
  const std::string financial = device_keys();

  EXPECT_EQ(zel_enc_InjectDefaultKey(2), 0);
  KeyRecord cm{};
  // The device takes these keys under triple DES with the full 16-byte master, so the CBC forms
  // used with the database would decipher to other values here.
  cm.mac = slot(kCmMacTdes);
  cm.pin = slot(kCmPinTdes);
  EXPECT_EQ(zel_enc_UpdateKeys(&cm, 3), 0);
  // Index 12 would be the default MAC key and is absent for the reason given below. The middleware
  // indices are the financial ones plus 10: 13 and 15 are working keys, 14 and 16 defaults.
  EXPECT_EQ(device_keys(), financial +
                               ", 10 master 110D81, 13 mac 18EEFB, 14 pin A92B78, "
                               "15 pin D39B0B, 16 pin A92B78")
      << "the default MAC key shares the PIN key's value: the device holds it once, as PIN key";
  // The channel manager's logon carries no data key.
  EXPECT_EQ(present(ZEL_KEY_SET_MIDDLEWARE), 1);
  EXPECT_EQ(present(ZEL_KEY_SET_SWITCH), 1);

  EXPECT_EQ(zel_enc_remove_working_keys(ZEL_KEY_SET_MIDDLEWARE), 0);
  EXPECT_EQ(present(ZEL_KEY_SET_MIDDLEWARE), 0);
  EXPECT_EQ(present(ZEL_KEY_SET_SWITCH), 1);
  // Working key 13 is gone while default key 14 remains; removing both would leave the set without
  // keys until the next injection.
  EXPECT_EQ(sim_ped_key(13), std::nullopt);
  EXPECT_NE(sim_ped_key(14), std::nullopt) << "the default keys stay";
}

TEST_F(KeyStore, DevicePresenceNeedsEveryWorkingKeyOfTheSet) {
  use_device(true);
  ASSERT_EQ(zel_enc_Initialize(), 0);
  KeyRecord without_data = switch_logon();
  // Counterpart of the middleware logon, which is complete without a data key: for the switch set
  // the same gap makes the whole set absent, even though MAC and PIN keys were written.
  without_data.data.length = 0;
  EXPECT_EQ(zel_enc_UpdateKeys(&without_data, 1), 0);
  EXPECT_NE(sim_ped_key(5), std::nullopt);
  EXPECT_EQ(sim_ped_key(7), std::nullopt) << "a key of length 0 is skipped";
  EXPECT_EQ(present(ZEL_KEY_SET_SWITCH), 0);
  EXPECT_EQ(zel_kms_isKeyExist(ZEL_KEY_SET_SWITCH, 5), 0);
  EXPECT_EQ(zel_kms_isKeyExist(ZEL_KEY_SET_MIDDLEWARE, 5), 0);
}

TEST_F(KeyStore, DeviceWritesStopAtTheFirstRefusal) {
  use_device(true);
  const uint8_t key[24] = {1, 2, 3};
  for (uint16_t kind : {1, 3, 5, 7}) {
    EXPECT_EQ(zel_kms_Write_Key(8192, 2, kind, 0, 0, 8192, 0, key, 16), 203) << kind;
  }
  EXPECT_EQ(zel_kms_Write_Key(8192, 0, 0, 0, 0, 8192, 0, key, 12), 203) << "a short key";
  EXPECT_NE(log().find("zel_kms_Write_Key error = 0x2\n\r"), std::string::npos);
  EXPECT_TRUE(sim_ped_keys().empty());
  // The longest input is accepted while 12 bytes were refused above, so the length has a lower
  // bound and an excess is cut off.
  EXPECT_EQ(zel_kms_Write_Key(8192, 0, 0, 0, 0, 8192, 0, key, 24), 0) << "24 bytes give 16";

  // The forced answer stays until it is set back to 0. The log shows it as an unsigned 32-bit
  // number, so -5 appears as fffffffb.
  sim_ped_set_answer("ped_write_mac_key", -5);
  EXPECT_EQ(zel_enc_InjectDefaultKey(0), 203);
  EXPECT_NE(log().find("Injection of default MAC KEY unsuccessful"), std::string::npos);
  EXPECT_NE(log().find("zel_kms_Write_Key error = 0xfffffffb"), std::string::npos);
  // The master is written before the MAC key, so it is on the device when the refusal comes;
  // nothing after the MAC key is tried. The 24-byte key written above is no longer listed, having
  // been replaced by this master.
  EXPECT_EQ(device_keys(), "0 master C14D68") << "the PIN and data keys are not written";
  sim_ped_set_answer("ped_write_mac_key", 0);

  // A MAC key of length 0 is skipped and the PIN key still written.
  KeyRecord record = switch_logon();
  // A length of 0 means "not sent" and lets the loop of writes go on, whereas a refusal by the
  // device ends it.
  record.mac.length = 0;
  EXPECT_EQ(zel_enc_inject_key(&record, 1), 0);
  EXPECT_EQ(sim_ped_key(3), std::nullopt);
  EXPECT_NE(sim_ped_key(5), std::nullopt);
  // A length the slots cannot hold is refused before anything is written.
  record.pin.length = 17;
  EXPECT_EQ(zel_enc_inject_key(&record, 1), 2);
  EXPECT_EQ(zel_enc_inject_key(&record, 4), 2);
}

TEST_F(KeyStore, RefusedOrMissingPiecesAreReported) {
  use_device(true);
  // The PIN field is set up before any key is written, so this refusal must leave the PED empty.
  // The answer is 201, apart from the 203 of a failed key write.
  sim_ped_set_answer("ped_set_pin_input_region", -3);
  EXPECT_EQ(zel_enc_Initialize(), 201);
  EXPECT_NE(log().find("zel_kms_initialize() error : 0xfffffffd"), std::string::npos);
  EXPECT_TRUE(sim_ped_keys().empty());
  sim_ped_set_answer("ped_set_pin_input_region", 0);

  // No deployment keys: nothing to inject, in either store.
  write_data_file("deployment.conf", "");
  zel_deployment_reset_state();
  EXPECT_EQ(zel_enc_Initialize(), 2);
  EXPECT_TRUE(sim_ped_keys().empty());
  use_device(false);
  EXPECT_EQ(zel_enc_Initialize(), 2);
  EXPECT_EQ(software_keys(), "default-keys:; keymanagement:");

  // The record itself is well formed; it fails because the emptied deployment file left no default
  // master in the database. The calls after it are refused for their arguments: no record, or type
  // 0, which names default keys that no logon can update.
  const KeyRecord logon = switch_logon();
  EXPECT_EQ(zel_enc_UpdateKeys(&logon, 1), 2) << "no master key to decipher under";
  EXPECT_EQ(zel_enc_UpdateKeys(nullptr, 1), 2);
  EXPECT_EQ(zel_enc_UpdateKeys(&logon, 0), 2);
  EXPECT_EQ(zel_enc_InjectDefaultKey(1), 2);
  use_device(true);
  EXPECT_EQ(zel_enc_UpdateKeys(nullptr, 3), 2);
}

TEST_F(KeyStore, DeviceDesDeciphersUnderTheWorkingDataKey) {
  use_device(true);
  ASSERT_EQ(zel_enc_Initialize(), 0);
  const KeyRecord logon = switch_logon();
  ASSERT_EQ(zel_enc_UpdateKeys(&logon, 1), 0);
  // 0011223344556677 under the data key, single DES (OpenSSL).
  const Bytes cipher = zel_test_hex("72821F838BD45673");
  const uint8_t unused[8] = {};
  uint8_t clear[8] = {};
  EXPECT_EQ(zel_enc_DES(ZEL_DES_ENCIPHER, unused, 7, cipher.data(), 8, clear), 0);
  EXPECT_EQ(zel_test_to_hex(clear, 8), "0011223344556677");
  // With the middleware set in force the device looks at its own data key.
  zel_enc_set_key_type(3);
  EXPECT_EQ(zel_enc_DES(ZEL_DES_ENCIPHER, unused, 7, cipher.data(), 8, clear), 205);
  EXPECT_NE(log().find("zel_kms_DES error = 0x"), std::string::npos);
}

TEST_F(KeyStore, DukptHasNoDeviceOperationsInThisBuild) {
  // With this setting on, start-up, injection and logon all report success yet leave both stores
  // empty, so success here says nothing about keys being held.
  ASSERT_EQ(zel_config_set_number("configuration", "kmsdukpte", 1), 0);
  EXPECT_EQ(zel_enc_Initialize(), 0);
  EXPECT_NE(log().find("Writing default key in kms"), std::string::npos);
  EXPECT_EQ(zel_enc_InjectDefaultKey(0), 0);
  const KeyRecord logon = switch_logon();
  EXPECT_EQ(zel_enc_UpdateKeys(&logon, 1), 0);
  EXPECT_TRUE(sim_ped_keys().empty());
  EXPECT_EQ(software_keys(), "default-keys:; keymanagement:");
  EXPECT_EQ(present(ZEL_KEY_SET_SWITCH), 0);
  // The first three bytes are a mark and must come back unchanged, followed by seven zeros.
  uint8_t ksn[ZEL_KSN_SIZE] = {9, 8, 7};
  EXPECT_EQ(zel_kms_dukpt_generate_ksn(ksn), 0);
  EXPECT_EQ(zel_test_to_hex(ksn, sizeof ksn), "09080700000000000000");

  // The DUKPT key write and the user data are empty entries: 0, nothing
  // written to the device or the caller's buffers.
  const uint8_t key[16] = {1, 2, 3};
  EXPECT_EQ(zel_kms_Write_Key_DUKPT(16384, 1, 4, 0, key, sizeof key, ksn, sizeof ksn), 0);
  EXPECT_TRUE(sim_ped_keys().empty());
  uint8_t first[4] = {5, 5, 5, 5};
  uint8_t second[4] = {6, 6, 6, 6};
  EXPECT_EQ(zel_kms_read_user_data(1, first, second, sizeof first), 0);
  EXPECT_EQ(zel_test_to_hex(first, 4) + zel_test_to_hex(second, 4), "0505050506060606");
  EXPECT_EQ(zel_kms_write_user_data(1, first, second, sizeof first), 0);
  // No secure access module; the exported key record has the record's layout.
  EXPECT_EQ(zel_enc_samOpen(), 0);
  EXPECT_EQ(zel_enc_samClose(), 0);
  // Five slots of 16 key bytes and a 4-byte length, without padding; a changed slot would alter
  // the layout for whatever uses the exported record.
  EXPECT_EQ(sizeof zelKeys, 5 * (16 + 4));
  EXPECT_EQ(zelKeys.data.length, 0);

  write_data_file("deployment.conf", "");
  zel_deployment_reset_state();
  // The DUKPT key is still looked up at start, though nothing is written with it, and its absence
  // gives 201 where the other two stores answer 2.
  EXPECT_EQ(zel_enc_Initialize(), 201);
  EXPECT_NE(log().find("zel_kms_inject_default_key_DUKPT error : 0x2"), std::string::npos);
}

}  // namespace
