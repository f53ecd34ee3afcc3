// PIN blocks and PIN entry on the three paths: the software format-0 and
// middleware blocks (deciphered again by OpenSSL), the keypad entry, and the
// simulated PED's own PIN pad driven as a person would, through the
// simulator's keys and its control socket.
#include "security/pin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/debug.h"
#include "devices/keypad.h"
#include "platform/ped.h"
#include "platform/sim.h"
#include "security/crypto_check.h"
#include "security/keys.h"
#include "storage/config.h"
#include "support/ped_script.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& digits) { return zel_test_hex(digits); }

// 17 digits: the last is the check digit, and the twelve before it, 987654321098, enter the PIN
// block.
constexpr const char* kPan = "43219876543210987";
// The software store's PIN key, and the device's: PK as it is kept, and as
// it arrives enciphered under the master M.
const Bytes kSoftwareKey = hex("0123456789ABCDEF");
const Bytes kMaster = hex("00112233445566778899AABBCCDDEEFF");
// The halves differ, so a device that used single DES, or the halves in the wrong order, would
// give a block that device_clear() cannot turn back.
const Bytes kDeviceKey = hex("89ABCDEF01234567FEDCBA9876543210");
const Bytes kDeviceKeySent = hex("CDA7E1762F318921691C586546C2CBE1");

// What must never reach the log: the keys, the clear and enciphered
// blocks, the whole PAN.
const char* const kSecrets[] = {"0123456789ABCDEF", "89ABCDEF01234567", "FEDCBA9876543210",
                                "0412AC89ABCDEF67", "ACD3C84032B1FC4E", kPan};

std::string block_hex(const uint8_t block[8]) { return zel_test_to_hex(block, 8); }

// The clear block under the software key.
std::string software_clear(const uint8_t block[8]) {
  // Deciphers with the reference routine and not with the code under test, so an error made alike
  // in both directions there cannot hide.
  const Bytes clear = check_des(kSoftwareKey, Bytes(block, block + 8), false);
  return zel_test_to_hex(clear.data(), clear.size());
}

std::string device_clear(const uint8_t block[8]) {
  const Bytes clear = check_tdes(kDeviceKey, Bytes(block, block + 8), false);
  return zel_test_to_hex(clear.data(), clear.size());
}

// Searches an upper-case copy, so the case of a hex dump does not matter, and prints the log as it
// was written when a secret is found.
void expect_clean_log(const std::string& raw) {
  std::string log = raw;
  std::transform(log.begin(), log.end(), log.begin(), ::toupper);
  for (const char* secret : kSecrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << raw;
  }
}

class PinBlock : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
    zel_enc_reset_state();
    zel_debug_init();
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  }
  void TearDown() override {
    zel_debug_close();
    expect_clean_log(read_data_file("debug.log"));
    zel_enc_reset_state();
    ZelConfigTest::TearDown();
  }
  // Writes to "keymanagement" alone; tests that select a default key type rely on the PIN key
  // being found there as well.
  static void store_key(const char* name, const Bytes& key) {
    ASSERT_EQ(zel_config_set_binary("keymanagement", name, key.data(),
                                    static_cast<uint32_t>(key.size())),
              0);
  }
};

// For PIN 1234 the PIN field is 041234FFFFFFFFFF and the PAN field 0000987654321098; their XOR is
// 0412AC89ABCDEF67. The first digits of a block are the PIN's length, so the twelve-digit PIN
// starts with 0C. A 13-digit PAN is the shortest that supplies twelve digits before its check
// digit.
TEST_F(PinBlock, FormatZeroPacksThePinAndTwelvePanDigitsBeforeTheCheckDigit) {
  store_key("pin key", kSoftwareKey);
  const struct {
    const char* pin;
    const char* pan;
    const char* clear;
  } cases[] = {
      {"1234", kPan, "0412AC89ABCDEF67"},   // the published example
      {"12345", "4000001234567899", "0512345EDCBA9876"},
      {"123456789012", "6037991234567890123", "0C1226622EE882ED"},
      {"0000", "5022291234567", "040050DDD6EDCBA9"},
  };
  // Both types must give the same block from the one key under "keymanagement". This differs from
  // the MAC, where type 0 reads the "default-keys" section.
  for (int32_t key_type : {0, 1}) {
    zel_enc_set_key_type(key_type);
    for (const auto& c : cases) {
      uint8_t block[8] = {};
      ASSERT_EQ(zel_enc_GenCipherBlock(c.pin, c.pan, block), 0) << c.pin;
      EXPECT_EQ(software_clear(block), c.clear) << c.pin << " " << c.pan;
    }
  }
}

TEST_F(PinBlock, PinsAndPansOutOfFormAndAMissingKeyLeaveTheBlockZero) {
  // The rows sit just outside the limits: PANs of 12 and 20 digits where 13 to 19 are accepted,
  // and PINs of 3 and 13 digits where 4 to 12 are.
  const struct {
    const char* pin;
    const char* pan;
  } refused[] = {
      {"1234", "432198765432"},        // 12 digits
      {"1234", "43219876543A10987"},   // not a digit
      {"1234", "43219876543210987654"},
      {"1234", nullptr},
      {"123", kPan},
      {"1234567890123", kPan},
      {"12a4", kPan},
      {nullptr, kPan},
  };
  for (const auto& c : refused) {
    // Filled with AA so that the zeros must come from the call: a refusal clears the block and
    // does not merely leave it alone.
    uint8_t block[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(zel_enc_GenCipherBlock(c.pin, c.pan, block), 2)
        << (c.pin ? c.pin : "null") << " " << (c.pan ? c.pan : "null");
    EXPECT_EQ(block_hex(block), "0000000000000000");
  }
  // No PIN key: a block under zeros would pass for a good one.
  uint8_t block[8] = {0xAA};
  EXPECT_EQ(zel_enc_GenCipherBlock("1234", kPan, block), 2);
  EXPECT_EQ(block_hex(block), "0000000000000000");
}

TEST_F(PinBlock, TheMiddlewareBlockIsTheAsciiPinUnderDesCbcWithoutThePan) {
  store_key("pin key", kSoftwareKey);
  // Both PIN keys are stored with different values, so reading the wrong name would change the
  // block.
  store_key("pin key cm", kDeviceKey);   // its first 8 bytes are used
  const struct {
    const char* pin;
    const char* block;
  } cases[] = {{"12345678", "40A3E1BEF3C079A7"}, {"1234", "1D800D7C01A2B2C1"}};
  for (int32_t key_type : {2, 3}) {
    zel_enc_set_key_type(key_type);
    for (const auto& c : cases) {
      // The last "PAN" has two digits and would be refused by format 0; here it must neither
      // matter nor be checked.
      for (const char* pan : {kPan, "5022291234567", "12"}) {
        uint8_t block[8] = {};
        ASSERT_EQ(zel_enc_GenCipherBlock(c.pin, pan, block), 0);
        EXPECT_EQ(block_hex(block), c.block) << c.pin << " " << pan;
      }
    }
    uint8_t block[8] = {0xAA};
    // The PIN has to fit one 8-byte block as text, so eight digits are the limit here, not twelve.
    EXPECT_EQ(zel_enc_GenCipherBlock_CM("123456789", block), 2);
    EXPECT_EQ(block_hex(block), "0000000000000000");
  }
  ASSERT_EQ(zel_config_set_binary("keymanagement", "pin key cm", nullptr, 0), 0);
  uint8_t block[8] = {0xAA};
  EXPECT_EQ(zel_enc_GenCipherBlock_CM("1234", block), 2);
  EXPECT_EQ(block_hex(block), "0000000000000000");
}

// PIN entry with the screen: the keypad in the software store, the PED's
// own pad in the device store.
class PinEntry : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip in the base set-up returns from that function alone, so it has to be asked for here
    // before the log is opened.
    if (IsSkipped()) return;
    zel_enc_reset_state();
    zel_debug_init();
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  }
  void TearDown() override {
    // TearDown runs for a skipped test too. The log was not opened in that case, so this half must
    // be left out while the base still cleans up.
    if (!IsSkipped()) {
      zel_debug_close();
      expect_clean_log(read_data_file("debug.log"));
      zel_enc_reset_state();
    }
    UiScreenTest::TearDown();
  }

  // Loads the same master for both key sets but no PIN key, so each test decides which index is
  // filled and can show what happens with the others empty.
  void use_device() {
    ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
    ASSERT_EQ(ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, 0, 16, kMaster.data()), 0);
    ASSERT_EQ(ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, 10, 16, kMaster.data()), 0);
  }

  // Whether a key is waiting for the application.
  static bool application_has_key() {
    // Looks at the keypad queue first and then at events not yet turned into keys. A waiting key
    // is taken out by the question, so this belongs at the end of a check.
    KeyCode code = 0;
    return zel_kb_getInstantKey(&code) == 0 || sim_pending_events() > 0;
  }
};

TEST_F(PinEntry, TheKeypadPathFormsTheBlockInSoftware) {
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
  ASSERT_EQ(zel_config_set_binary("keymanagement", "pin key", kSoftwareKey.data(), 8), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "kmst", 5), 0);
  uint8_t block[8] = {};
  {
    // 'c' takes the 2 back; four digits make the PIN.
    InputScript script({type_keys("12c345E")});
    EXPECT_EQ(zel_enc_GetPin("", "PIN:", kPan, block, 0), 0);
  }
  EXPECT_EQ(software_clear(block), "0413DD89ABCDEF67");

  {
    InputScript script({type_keys("12C")});
    // A cancel on the keypad answers 4, while the PED path answers 2. The block still held the PIN
    // of the entry before, and it must be wiped.
    EXPECT_EQ(zel_enc_GetPin("", "PIN:", kPan, block, 0), 4);
  }
  EXPECT_EQ(block_hex(block), "0000000000000000");
  // No key script runs for this call: the answer 10 has to come without anyone typing.
  ASSERT_EQ(zel_config_set_number("configuration", "kmst", 1), 0);
  EXPECT_EQ(zel_enc_GetPin("", "PIN:", kPan, block, 0), 10);
  EXPECT_EQ(block_hex(block), "0000000000000000");
}

TEST_F(PinEntry, ThePedTakesTheDigitsItselfAndShowsOneStarADigit) {
  use_device();
  ASSERT_EQ(ped_write_pin_key(0, 5, 16, kDeviceKeySent.data()), 0);
  // These rows cover the PED's own field. They are read before, during and after the entry,
  // because the digits never reach the program and the screen is the one place where progress
  // shows.
  const std::vector<uint32_t> before_rows = screen_rows(150, 190);
  std::vector<uint32_t> prompt_rows;
  std::vector<uint32_t> two_digit_rows;
  std::string waiting_empty;
  std::string waiting_two;
  uint8_t block[8] = {};
  ResultCode result = 0;
  {
    // The steps run beside the blocking PIN call. After "12c3" two digits are held, 1 and 3; the E
    // that follows comes too early and is ignored, then 4, 5 and E complete 1345.
    PedScript script({[&] {
                        waiting_empty = sim_control_execute("ped");
                        prompt_rows = screen_rows(150, 190);
                      },
                      ped_keys("12c3"),
                      [&] {
                        waiting_two = sim_control_execute("ped");
                        two_digit_rows = screen_rows(150, 190);
                      },
                      ped_keys("E45E")});
    result = zel_enc_GetPin("Purchase", "Enter PIN", kPan, block, 0);
    EXPECT_TRUE(script.started());
  }
  EXPECT_EQ(result, 0);
  // 'c' took the 2 back, 'E' on three digits was not taken.
  EXPECT_EQ(device_clear(block), "0413DD89ABCDEF67");
  EXPECT_EQ(waiting_empty, "ok waiting 0");
  EXPECT_EQ(waiting_two, "ok waiting 2");
  EXPECT_EQ(sim_control_execute("ped"), "ok idle");
  EXPECT_NE(prompt_rows, before_rows) << "the PED's field is on the screen";
  EXPECT_NE(two_digit_rows, prompt_rows) << "the stars are drawn";
  EXPECT_NE(screen_rows(150, 190), prompt_rows) << "the PED's field is taken away";
  // Keys pressed on the PED must not be left in the queue, where the application could read PIN
  // digits.
  EXPECT_FALSE(application_has_key()) << "a PED key reached the application";
}

TEST_F(PinEntry, EachKeyTypeUsesItsOwnPinKey) {
  use_device();
  const struct {
    int32_t key_type;
    int index;
  } cases[] = {{0, 4}, {1, 5}, {2, 14}, {3, 15}};
  for (const auto& c : cases) {
    // Clears all four PIN keys before writing one, so a call that looked at the wrong index would
    // find no key and fail.
    ASSERT_EQ(ped_clear_user_keys(1u << 4 | 1u << 5 | 1u << 14 | 1u << 15, 0), 0);
    ASSERT_EQ(ped_write_pin_key(c.index >= 10 ? 10 : 0, c.index, 16, kDeviceKeySent.data()), 0);
    zel_enc_set_key_type(c.key_type);
    uint8_t block[8] = {};
    ResultCode result = 0;
    {
      PedScript script({ped_keys("1234E")});
      result = zel_enc_GetPin("", "PIN", kPan, block, 0);
    }
    EXPECT_EQ(result, 0) << "key type " << c.key_type;
    // The block is the same for every type: the PED mixes in the PAN for the middleware set too,
    // unlike the software block for types 2 and 3.
    EXPECT_EQ(device_clear(block), "0412AC89ABCDEF67") << "key type " << c.key_type;
  }
}

TEST_F(PinEntry, CancelTimeOutAndRefusalsGiveNoBlock) {
  use_device();
  ASSERT_EQ(ped_write_pin_key(0, 5, 16, kDeviceKeySent.data()), 0);
  uint8_t block[8] = {};
  {
    PedScript script({ped_keys("12C")});
    EXPECT_EQ(zel_enc_GetPin("", "PIN", kPan, block, 0), 2);
  }
  EXPECT_EQ(block_hex(block), "0000000000000000");
  EXPECT_FALSE(application_has_key());

  sim_ped_set_pin_timeout_ms(300);
  // No key is pressed, so the 300 ms limit has to end the entry. The bound of three seconds leaves
  // room for a slow machine and still catches a limit that is ignored.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_enc_GetPin("", "PIN", kPan, block, 0), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  sim_ped_set_pin_timeout_ms(0);

  // A PAN that cannot form a block never starts the entry.
  EXPECT_EQ(zel_enc_GetPin("", "PIN", "432198765432", block, 0), 2);
  // No working PIN key.
  zel_enc_set_key_type(0);
  EXPECT_EQ(zel_enc_GetPin("", "PIN", kPan, block, 0), 2);
  zel_enc_set_key_type(1);
  ASSERT_EQ(zel_config_set_number("configuration", "kmsdukpte", 1), 0);
  EXPECT_EQ(zel_enc_GetPin("", "PIN", kPan, block, 0), 2);
  EXPECT_EQ(block_hex(block), "0000000000000000");
}

TEST_F(PinEntry, WhileTheSensitiveTimerRunsThePedAnswers206AndTheCardholderIsToldToWait) {
  use_device();
  ASSERT_EQ(ped_write_pin_key(0, 5, 16, kDeviceKeySent.data()), 0);
  EXPECT_EQ(sim_control_execute("ped sensitive 5"), "ok");
  // At least 4 and not exactly 5, as the timer may have run on since the command.
  EXPECT_GE(ped_get_sensitive_timer(PED_TIMER_PIN), 4);
  uint8_t block[8] = {0xAA};
  std::vector<uint32_t> shown;
  {
    // The entry's own prompt polls the keypad for a moment before the PED
    // answers and the message comes: the screen is read a while after.
    InputScript script({pause_ms(150), [&] { shown = screen_rows(0, 240); }, type_keys("E")});
    EXPECT_EQ(zel_enc_GetPin("", "PIN", kPan, block, 0), 206);
  }
  EXPECT_EQ(block_hex(block), "0000000000000000");
  std::vector<uint32_t> expected;
  {
    // Draws the expected message directly and reads the same rows, so the comparison holds
    // whatever the font or layout.
    InputScript script({[&] { expected = screen_rows(0, 240); }, type_keys("E")});
    zel_widget_message("", text_of("wait sweep card later").c_str(), ZEL_MESSAGE_PLAIN);
  }
  EXPECT_EQ(shown, expected) << "the swipe-later message was not shown";
  EXPECT_EQ(sim_control_execute("ped sensitive 0"), "ok");
  EXPECT_EQ(ped_get_sensitive_timer(PED_TIMER_PIN), 0);
}

}  // namespace

namespace {

// zelctl's answer line to a command on the test's control socket.
std::string zelctl(const std::string& socket, const std::string& command) {
  // Starts the real command-line program for every command, so the socket and its protocol are
  // part of the test.
  return zel_test_command_line(std::string(ZELCTL_PATH) + " --socket " + socket + " " + command);
}

// Runs the commands once the PED waits for a PIN (asked through zelctl).
class ZelctlScript {
 public:
  ZelctlScript(std::string socket, std::vector<std::string> commands)
      : thread_([this, socket = std::move(socket), commands = std::move(commands)] {
          // Gives up after 100 tries with 50 ms between them, five seconds and the time of the
          // calls, and then sends the commands anyway; a PED that never waits shows up as wrong
          // answers and not as a hang.
          for (int i = 0; i < 100 && zelctl(socket, "ped") != "ok waiting 0"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          for (const std::string& command : commands) {
            // "await ANSWER": asks "ped" until the PED answers that.
            if (command.rfind("await ", 0) == 0) {
              // The text after the six characters of "await " is the full answer to wait for. This
              // step records nothing, so a script's answers are fewer than its commands by the
              // number of awaits.
              for (int i = 0; i < 100 && zelctl(socket, "ped") != command.substr(6); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
              continue;
            }
            answers_.push_back(zelctl(socket, command));
          }
        }) {}
  ~ZelctlScript() { join(); }
  // Must be called before answers_ is read, since the thread appends to it. The check makes a
  // second call harmless, which the destructor needs: destroying a std::thread that is still
  // joinable ends the program.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // Declared before the thread, so it exists when the thread starts in the constructor and
  // outlives it on destruction. The order of these two members must stay.
  std::vector<std::string> answers_;

 private:
  std::thread thread_;
};

TEST_F(PinEntry, APersonAtTheControlSocketEntersThePinOnThePed) {
  // The key store as a terminal has it after a logon: the default keys of
  // its serial number, then the working PIN key sent under the master A.
  write_data_file("deployment.conf",
                  "[keys]\ndefault-key-constant = 0F1E2D3C4B5A69788796A5B4C3D2E1F0\n"
                  "middleware-master = 112233445566778899AABBCCDDEEFF00\n"
                  "middleware-working = A1B2C3D4E5F60718293A4B5C6D7E8F90\n");
  sim_set_serial("ZEL0000001");
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
  ASSERT_EQ(zel_enc_Initialize(), 0);
  const Bytes master_a = hex("E623C01CF37A88E0");
  KeyRecord logon{};
  // A 16-byte key under the 8-byte master A, block by block, which is the form in which the switch
  // sends working keys.
  const Bytes sent = check_des(master_a, kDeviceKey, true);
  std::copy(sent.begin(), sent.end(), logon.pin.key);
  logon.pin.length = 16;
  // The update also makes the working set current, so the PIN entries below use the key just sent
  // without a separate call to set the type.
  ASSERT_EQ(zel_enc_UpdateKeys(&logon, ZEL_KEY_TYPE_WORKING), 0);

  const std::string socket = home_ + "/sim.sock";
  ASSERT_TRUE(sim_control_start(socket));
  const std::string shot = home_ + "/ped-prompt.png";
  uint8_t block[8] = {};
  {
    // The await holds the screenshot back until both digits are in, so the picture shows two
    // stars. Four commands give three answers.
    ZelctlScript script(socket, {"keys 12", "await ok waiting 2", "screenshot " + shot, "keys 34E"});
    EXPECT_EQ(zel_enc_GetPin("Purchase", "Enter PIN", kPan, block, 0), 0);
    script.join();
    EXPECT_EQ(script.answers_, (std::vector<std::string>{"ok", "ok", "ok"}));
  }
  EXPECT_EQ(device_clear(block), "0412AC89ABCDEF67");
  EXPECT_FALSE(application_has_key()) << "a digit reached the application's key queue";
  EXPECT_TRUE(std::filesystem::exists(shot));
  // The picture is kept outside the test's home only when a folder for it has been named.
  if (!picture_folder().empty()) {
    std::filesystem::copy_file(shot, picture_folder() + "ped-prompt.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  {
    ZelctlScript script(socket, {"keys 12C"});
    EXPECT_EQ(zel_enc_GetPin("Purchase", "Enter PIN", kPan, block, 0), 2);
  }
  EXPECT_EQ(zelctl(socket, "ped sensitive 5"), "ok");
  {
    // Closes the message that asks the cardholder to wait; without this key the call would stay on
    // that message.
    InputScript dismiss({pause_ms(300), type_keys("E")});
    EXPECT_EQ(zel_enc_GetPin("Purchase", "Enter PIN", kPan, block, 0), 206);
  }
  EXPECT_EQ(zelctl(socket, "ped sensitive 0"), "ok");
  EXPECT_EQ(zelctl(socket, "ped timeout 1"), "ok");
  const auto start = std::chrono::steady_clock::now();
  // Nobody types here, so the limit set through the socket has to end the entry; the block stays
  // zero as after the cancel.
  EXPECT_EQ(zel_enc_GetPin("Purchase", "Enter PIN", kPan, block, 0), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(block_hex(block), "0000000000000000");
  sim_control_stop();
}

}  // namespace
