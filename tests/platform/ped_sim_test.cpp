// The simulated PIN entry device: its key hierarchy, its key file and its
// control command. Expected check values were computed with OpenSSL.
#include "platform/ped.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "platform/sim.h"
#include "support/zel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Loads a clear master key and working keys enciphered under it, then checks how the device
// deciphers, stores and clears them, keeps them to one purpose and uses them for triple DES, MACs
// and PIN blocks. write_hierarchy() puts the master in slot 0, a MAC key in slot 3 and a PIN key
// in slot 5, and check_value() shows what a slot holds without its key. The master goes in first,
// because a working key names its slot. The store lives in ped.keys and is read again on a reset.
// A PIN entry blocks its caller, so the keys are typed from other threads.
const Bytes kMaster = zel_test_hex("112233445566778899AABBCCDDEEFF00");
// 0F0E0D0C0B0A09080706050403020100 enciphered under kMaster (two-key
// triple DES, ECB); its check value is 18EEFB.
const Bytes kMacUnderMaster = zel_test_hex("301A30CCB364BF3E49522521E083120D");
// 0123456789ABCDEFFEDCBA9876543210 under kMaster; check value 08D7B4.
const Bytes kPinUnderMaster = zel_test_hex("034F9AA584C80FB6981BF2412B02777E");

// Joins the kind's name and the first three bytes of the check value: a MAC key with the bytes 18
// EE FB gives "mac 18EEFB", and an empty slot gives "absent". One comparison thus covers the
// slot's state, kind and key.
std::string check_value(int index) {
  const auto key = sim_ped_key(index);
  if (!key) return "absent";
  return sim_ped_kind_name(key->kind) + " " + zel_test_to_hex(key->check_value, 3);
}

// Gives the tests a common key layout. A test that needs these key values unused must write its
// keys itself, since the device remembers which purpose a value has served.
class PedSim : public ZelTest {
 protected:
  void write_hierarchy() {
    ASSERT_EQ(ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, 0, 16, kMaster.data()),
              0);
    // The numbers are the master's slot, the slot to fill and the key's length in bytes. The value
    // passed is still enciphered; the device deciphers it under the master before storing it.
    ASSERT_EQ(ped_write_mac_key(0, 3, 16, kMacUnderMaster.data()), 0);
    ASSERT_EQ(ped_write_pin_key(0, 5, 16, kPinUnderMaster.data()), 0);
  }
  std::string key_file() const { return home_ + "/ped.keys"; }
};

TEST_F(PedSim, WorkingKeysAreDecipheredUnderTheirMaster) {
  write_hierarchy();
  EXPECT_EQ(check_value(0), "master 110D81");
  EXPECT_EQ(check_value(3), "mac 18EEFB");
  EXPECT_EQ(check_value(5), "pin 08D7B4");
  EXPECT_EQ(check_value(4), "absent");
  // The PIN key is 0123456789ABCDEF FEDCBA9876543210: its ECB of
  // 0123456789ABCDEF is OpenSSL's des-ede answer, twice; in place too.
  const uint8_t vector[16] = {};
  Bytes data = zel_test_hex("0123456789ABCDEF0123456789ABCDEF");
  // Input and output are the same buffer, which the call has to allow.
  EXPECT_EQ(ped_tdea(PED_TDEA_ENCIPHER, PED_KIND_PIN, 5, vector, 16, data.data(), data.data()), 0);
  // Two equal blocks give two equal results, so nothing is chained from one block to the next;
  // chaining would have made the second differ.
  EXPECT_EQ(data, zel_test_hex("1A4D672DCA6CB3351A4D672DCA6CB335"));
  Bytes back(16);
  EXPECT_EQ(ped_tdea(PED_TDEA_DECIPHER, PED_KIND_PIN, 5, vector, 16, data.data(), back.data()), 0);
  EXPECT_EQ(back, zel_test_hex("0123456789ABCDEF0123456789ABCDEF"));
  EXPECT_EQ(ped_check_key(5, PED_KIND_PIN, 0), 0);
  EXPECT_EQ(ped_check_key(3, PED_KIND_MAC, 0), 0);
}

TEST_F(PedSim, RefusesWhatItDoesNotTake) {
  write_hierarchy();
  const uint8_t key[16] = {};
  const uint8_t vector[16] = {};
  uint8_t out[16];
  // The calls run in order while this table is being built, and the loop below only compares their
  // answers. A wrong argument and a missing key are told apart: a slot that holds a key of another
  // kind counts as having no key. Slots run from 0, so PED_KEY_SLOTS itself is the first index
  // outside the store.
  const struct {
    const char* what;
    int answer;
    int expected;
  } cases[] = {
      {"master key of another format", ped_write_master_key(1, 0, 1, 16, key), PED_ERR_ARGUMENT},
      {"master key enciphered", ped_write_master_key(2, 1, 1, 16, key), PED_ERR_ARGUMENT},
      {"master key of 8 bytes", ped_write_master_key(2, 0, 1, 8, key), PED_ERR_ARGUMENT},
      {"index beyond the store", ped_write_master_key(2, 0, PED_KEY_SLOTS, 16, key), PED_ERR_ARGUMENT},
      {"working key without a master", ped_write_mac_key(1, 2, 16, key), PED_ERR_NO_KEY},
      {"master index holding a MAC key", ped_write_pin_key(3, 4, 16, key), PED_ERR_NO_KEY},
      {"working key over a master", ped_write_mac_key(0, 0, 16, key), PED_ERR_ARGUMENT},
      {"working key of 24 bytes", ped_write_pin_key(0, 4, 24, key), PED_ERR_ARGUMENT},
      {"check of another kind", ped_check_key(3, PED_KIND_PIN, 0), PED_ERR_NO_KEY},
      {"check of an empty slot", ped_check_key(7, PED_KIND_PIN, 0), PED_ERR_NO_KEY},
      {"check in another mode", ped_check_key(3, PED_KIND_MAC, 1), PED_ERR_ARGUMENT},
      {"tdea under a MAC key", ped_tdea(0, PED_KIND_PIN, 3, vector, 8, key, out), PED_ERR_NO_KEY},
      {"tdea of a partial block", ped_tdea(0, PED_KIND_PIN, 5, vector, 12, key, out), PED_ERR_ARGUMENT},
      {"tdea of nothing", ped_tdea(0, PED_KIND_PIN, 5, vector, 0, key, out), PED_ERR_ARGUMENT},
      {"tdea in another mode", ped_tdea(2, PED_KIND_PIN, 5, vector, 8, key, out), PED_ERR_ARGUMENT},
      {"region of no width", ped_set_pin_input_region(1, 1, 0, 10), PED_ERR_ARGUMENT},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer, c.expected) << c.what;
  // Slot 0 was the target of the working key refused in the table, and it still holds the master.
  EXPECT_EQ(check_value(0), "master 110D81") << "a refused write changes nothing";
  EXPECT_EQ(sim_ped_keys().size(), 3u);
}

TEST_F(PedSim, TheKeyFileIsPrivateReplacedWholeAndReadAgainOnReset) {
  write_hierarchy();
  struct stat info {};
  ASSERT_EQ(stat(key_file().c_str(), &info), 0);
  // The mask keeps only the permission bits; 0600 lets the owner read and write and gives others
  // nothing.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The store is written by way of this temporary file, so none may be left once a write has
  // finished.
  EXPECT_FALSE(std::filesystem::exists(key_file() + ".tmp"));
  const std::string content = zel_test_read_file(key_file());
  // A line holds the slot, the number of the kind and the key in hex: slot 0, kind 1 for a master.
  EXPECT_NE(content.find("\n0 1 112233445566778899AABBCCDDEEFF00\n"), std::string::npos) << content;

  sim_reset();
  EXPECT_EQ(check_value(0), "master 110D81");
  EXPECT_EQ(check_value(3), "mac 18EEFB");
  EXPECT_EQ(check_value(5), "pin 08D7B4");

  // Lines of no such form are skipped; the store goes on with the rest.
  zel_test_write_file(key_file(),
                      "garbage\n3 4 0F0E\n9 9 0F0E0D0C0B0A09080706050403020100\n"
                      "99 1 0F0E0D0C0B0A09080706050403020100\n"
                      "2 4 0F0E0D0C0B0A0908070605040302010G\n"
                      "8 4 0F0E0D0C0B0A09080706050403020100\n");
  // Only the last line gets through. Before it come a line with no fields, a key of two bytes, a
  // kind 9, a slot 99 beyond the store and a key that ends in G, which is not hex.
  sim_reset();
  ASSERT_EQ(sim_ped_keys().size(), 1u);
  EXPECT_EQ(check_value(8), "mac 18EEFB");
  // No file at all means an empty store, not an error.
  std::filesystem::remove(key_file());
  sim_reset();
  EXPECT_TRUE(sim_ped_keys().empty());
}

TEST_F(PedSim, AKeyFileThatCannotBeWrittenLeavesTheStoreAsItWas) {
  write_hierarchy();
  // A directory in the place of the temporary file makes it impossible to open for writing, even
  // for root, whom permission bits would not stop.
  std::filesystem::create_directory(key_file() + ".tmp");
  EXPECT_EQ(ped_write_pin_key(0, 7, 16, kPinUnderMaster.data()), PED_ERR_STORE);
  EXPECT_EQ(ped_clear_user_keys(1u << 3, 0), PED_ERR_STORE);
  // The file comes first: neither the new key in slot 7 nor the clearing of slot 3 may take effect
  // in memory when it could not be saved.
  EXPECT_EQ(check_value(7), "absent");
  EXPECT_EQ(check_value(3), "mac 18EEFB");
  sim_reset();
  // The reset reads the old file, which the failed writes did not touch.
  EXPECT_EQ(sim_ped_keys().size(), 3u);
  std::filesystem::remove(key_file() + ".tmp");
  // The same write goes through once the directory is gone, so the failure left nothing behind
  // that blocks later ones.
  EXPECT_EQ(ped_write_pin_key(0, 7, 16, kPinUnderMaster.data()), 0);
  EXPECT_EQ(check_value(7), "pin 08D7B4");
}

TEST_F(PedSim, ClearingEmptiesOnlyTheNamedSlots) {
  write_hierarchy();
  ASSERT_EQ(ped_write_mac_key(0, 13, 16, kMacUnderMaster.data()), 0);
  ASSERT_EQ(ped_write_mac_key(0, 40, 16, kMacUnderMaster.data()), 0);
  // Two masks of 32 bits name the slots. Bits 3 and 5 of the first are 0x28; slot 40 belongs to
  // the second, as bit 40 - 32 = 8, which is 0x100.
  EXPECT_EQ(ped_clear_user_keys(1u << 3 | 1u << 5, 1u << (40 - 32)), 0);
  std::vector<int> left;
  for (const SimPedKey& key : sim_ped_keys()) left.push_back(key.index);
  // The master stays because bit 0 was not set, and the keys come back in slot order.
  EXPECT_EQ(left, (std::vector<int>{0, 13}));
  sim_reset();
  // Counted again after a reset to show that the clearing reached the file.
  EXPECT_EQ(sim_ped_keys().size(), 2u);
}

TEST_F(PedSim, ForcedAnswersStandInForTheDevice) {
  // A forced answer takes the place of the call: the code comes back and nothing is stored, as the
  // empty slot 0 shows.
  sim_ped_set_answer("ped_write_master_key", -7);
  EXPECT_EQ(ped_write_master_key(2, 0, 0, 16, kMaster.data()), -7);
  EXPECT_EQ(check_value(0), "absent");
  sim_ped_set_answer("ped_write_master_key", 0);
  EXPECT_EQ(ped_write_master_key(2, 0, 0, 16, kMaster.data()), 0);
  sim_ped_set_answer("ped_set_pin_input_region", -3);
  EXPECT_EQ(ped_set_pin_input_region(1, 1, 10, 10), -3);
  // The reset drops forced answers, and the region read back below shows that the real call ran
  // this time.
  sim_reset();
  EXPECT_EQ(ped_set_pin_input_region(1, 1, 10, 10), 0);
  EXPECT_EQ(sim_ped_input_region(), (std::vector<int>{1, 1, 10, 10}));
}

TEST_F(PedSim, TheControlCommandListsKeysByCheckValueOnly) {
  EXPECT_EQ(sim_control_execute("ped keys"), "ok none");
  write_hierarchy();
  const std::string answer = sim_control_execute("ped keys");
  EXPECT_EQ(answer, "ok 0 master 110D81, 3 mac 18EEFB, 5 pin 08D7B4");
  // Looks for the first digits of the master key, which must not appear in the list.
  EXPECT_EQ(answer.find("1122334455"), std::string::npos);
  EXPECT_EQ(sim_control_execute("ped keys 1").rfind("error ", 0), 0u);
  EXPECT_EQ(sim_control_execute("ped open").rfind("error ", 0), 0u);
  EXPECT_EQ(sim_control_execute("ped"), "ok idle");
  // Covers a missing number, a negative one, one with a unit attached and a time-out of zero.
  for (const char* bad : {"ped sensitive", "ped sensitive -1", "ped sensitive 5s", "ped timeout 0",
                          "ped timeout"}) {
    EXPECT_EQ(sim_control_execute(bad).rfind("error ", 0), 0u) << bad;
  }
}

// One value, one purpose: a value that a PIN-kind slot holds or held is no
// MAC key and the other way round, whatever came between, across restarts;
// PIN-kind slots (PIN and data keys) share values freely.
TEST_F(PedSim, AValueKeepsToThePurposeItFirstServed) {
  write_hierarchy();
  // Slot 2 is empty and the master is right, so the refusal can only come from the value, which
  // slot 5 already holds as a PIN key.
  EXPECT_EQ(ped_write_mac_key(0, 2, 16, kPinUnderMaster.data()), PED_ERR_USAGE);
  EXPECT_EQ(ped_write_pin_key(0, 4, 16, kMacUnderMaster.data()), PED_ERR_USAGE);
  EXPECT_EQ(ped_write_pin_key(0, 7, 16, kPinUnderMaster.data()), 0) << "the data key";
  // Overwritten, and pushed back by many other values: still refused.
  EXPECT_EQ(ped_write_pin_key(0, 5, 16, kMacUnderMaster.data()), PED_ERR_USAGE);
  // Both PIN-kind slots that held the value are overwritten 300 times, so afterwards no slot holds
  // it and only a record of past uses can refuse it.
  for (int i = 0; i < 300; ++i) {
    Bytes other = kPinUnderMaster;
    other[0] = static_cast<uint8_t>(i);
    // The first two bytes carry the loop number, which makes each value different: 299 is 0x12B
    // and gives 2B 81. The top bit set here also keeps them all apart from the original, whose
    // second byte is 4F.
    other[1] = static_cast<uint8_t>(i >> 8 | 0x80);
    ASSERT_EQ(ped_write_pin_key(0, 5, 16, other.data()), 0) << i;
    ASSERT_EQ(ped_write_pin_key(0, 7, 16, other.data()), 0) << i;
  }
  // Reads the store again, so the refusal below must come from what the file kept.
  sim_ped_reset();
  EXPECT_EQ(ped_write_mac_key(0, 3, 16, kPinUnderMaster.data()), PED_ERR_USAGE);
  EXPECT_EQ(check_value(3), "mac 18EEFB") << "the MAC key stays";
  // A store written before uses were kept counts its slots as their uses.
  const std::string text = zel_test_read_file(key_file());
  std::string kept;
  // Copies the file without its "used " lines, which are the record of past uses.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.rfind("used ", 0) != 0) kept += line + "\n";
    // With no line end left, the position goes straight to the end of the text: npos + 1 wraps to
    // 0 and would start the loop over for good.
    at = end == std::string::npos ? text.size() : end + 1;
  }
  zel_test_write_file(key_file(), kept);
  sim_ped_reset();
  // Slot 3 still holds this value as a MAC key, and that alone is enough to refuse it as a PIN
  // key.
  EXPECT_EQ(ped_write_pin_key(0, 4, 16, kMacUnderMaster.data()), PED_ERR_USAGE);
}

TEST_F(PedSim, MacsAreX919UnderTheKeyAndTheTripleDesCbcMacFromIndex10) {
  // The master is written alone here, not by write_hierarchy(), which would put the value wanted
  // for the MAC keys into a PIN slot first and have it refused below.
  ASSERT_EQ(ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, 0, 16, kMaster.data()),
            0);
  // 0123456789ABCDEF FEDCBA9876543210 as MAC keys, on a device where no PIN
  // key has held that value.
  ASSERT_EQ(ped_write_mac_key(0, 4, 16, kPinUnderMaster.data()), 0);
  // The same value goes into slots 4 and 13, so the two different MACs below come from the slot
  // number alone.
  ASSERT_EQ(ped_write_mac_key(0, 13, 16, kPinUnderMaster.data()), 0);
  ASSERT_EQ(ped_write_pin_key(0, 5, 16, kMacUnderMaster.data()), 0);
  // 24 characters make three blocks of eight, enough for the two ways of chaining to give
  // different results.
  const std::string text = "Now is the time for all ";
  const Bytes data(text.begin(), text.end());
  uint8_t mac[8] = {};
  // Below index 10 the chain runs in single DES under the left half of the key, and only the last
  // block gets triple DES.
  ASSERT_EQ(ped_get_mac(4, 2, 24, data.data(), mac), 0);
  EXPECT_EQ(zel_test_to_hex(mac, 8), "A1C72E74EA3FA9B6");
  // From index 10 on, each block of the chain is enciphered with triple DES.
  ASSERT_EQ(ped_get_mac(13, 2, 24, data.data(), mac), 0);
  EXPECT_EQ(zel_test_to_hex(mac, 8), "93462A6DB9B4A4D1");
  // 2056 is 257 x 8, whole blocks, so it can only be refused for its size; the 20 bytes below are
  // refused as a broken block.
  const Bytes big(2056, 0);
  EXPECT_EQ(ped_get_mac(4, 2, 20, data.data(), mac), PED_ERR_ARGUMENT);
  EXPECT_EQ(ped_get_mac(4, 2, 0, data.data(), mac), PED_ERR_ARGUMENT);
  EXPECT_EQ(ped_get_mac(4, 2, 2056, big.data(), mac), PED_ERR_ARGUMENT);
  EXPECT_EQ(ped_get_mac(4, 1, 24, data.data(), mac), PED_ERR_ARGUMENT);
  EXPECT_EQ(ped_get_mac(5, 2, 24, data.data(), mac), PED_ERR_NO_KEY);   // a PIN key
}

TEST_F(PedSim, APinEntryRefusesWhatCannotFormABlockBeforeItStarts) {
  write_hierarchy();
  const char* pan = "0000987654321098";
  uint8_t block[8] = {};
  // As in the table of refused calls, the entries are tried while it is built. They cover lengths
  // 3 and 13, an empty, malformed or null list, an account number of 15 digits or with a letter,
  // another mode, and slots beyond the store, empty or holding a MAC key.
  const struct {
    int index, mode;
    const char* lengths;
    const char* pan;
    int answer;
  } cases[] = {
      {5, 0, "3", pan, PED_ERR_ARGUMENT},      {5, 0, "13", pan, PED_ERR_ARGUMENT},
      {5, 0, "", pan, PED_ERR_ARGUMENT},       {5, 0, "4,x", pan, PED_ERR_ARGUMENT},
      {5, 0, nullptr, pan, PED_ERR_ARGUMENT},  {5, 0, "4", "000098765432109", PED_ERR_ARGUMENT},
      {5, 0, "4", "000098765432109A", PED_ERR_ARGUMENT},
      {5, 1, "4", pan, PED_ERR_ARGUMENT},      {64, 0, "4", pan, PED_ERR_ARGUMENT},
      {6, 0, "4", pan, PED_ERR_NO_KEY},        {3, 0, "4", pan, PED_ERR_NO_KEY},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ped_get_pin(c.index, c.mode, c.lengths, c.pan, block), c.answer)
        << c.index << " " << (c.lengths ? c.lengths : "null") << " " << (c.pan ? c.pan : "null");
  }
  // No call got as far as taking the keypad; an entry that had started would have waited for keys.
  EXPECT_FALSE(sim_ped_pin_waiting());
  EXPECT_EQ(ped_set_pin_input_timeout(0), PED_ERR_ARGUMENT);
  EXPECT_EQ(ped_set_pin_input_timeout(301), PED_ERR_ARGUMENT);
  // For this time the device answers a PIN entry as busy, even with a valid key and arguments; the
  // reset ends it early.
  sim_ped_set_sensitive(3);
  EXPECT_EQ(ped_get_sensitive_timer(PED_TIMER_PIN), 3);
  EXPECT_EQ(ped_get_pin(5, 0, "4", pan, block), PED_ERR_BUSY);
  sim_reset();
  EXPECT_EQ(ped_get_sensitive_timer(PED_TIMER_PIN), 0);
}

TEST_F(PedSim, APinEntryTakesAnyOfTheListedLengthsAndHandsTheKeysBack) {
  write_hierarchy();
  // The entry blocks the test's own thread, so the keys come from this one. It waits for the entry
  // to open, at most 500 x 5 ms = 2.5 seconds, because keys pushed outside an entry go to the
  // event queue.
  std::thread typist([] {
    for (int i = 0; i < 500 && !sim_ped_pin_waiting(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sim_push_keys("12345E");   // five digits are not among the lengths
    // The enter after five digits neither ended the entry nor lost them, so one more digit
    // completes 123456.
    sim_push_keys("6E");
  });
  uint8_t block[8] = {};
  // Ends the entry after five seconds should the keys never arrive, so the test cannot hang.
  EXPECT_EQ(ped_set_pin_input_timeout(5), 0);
  // The PIN and account fields XOR to 0612AC20ABCDEF67, which is then enciphered under the key in
  // slot 5.
  EXPECT_EQ(ped_get_pin(5, 0, "4,6", "0000987654321098", block), 0);
  typist.join();
  // 06 12 34 56 FF FF FF FF XOR 0000 9876 5432 1098, under 0123456789ABCDEF
  // FEDCBA9876543210 (OpenSSL des-ede).
  EXPECT_EQ(zel_test_to_hex(block, 8), "0FDECBF8C29DF7DB");
  EXPECT_FALSE(sim_ped_pin_waiting());
  sim_push_key('7');
  EXPECT_TRUE(sim_take_event(SimEventKind::Key, nullptr)) << "keys go to the queue again";
}

// The poll runs on the entry's own thread while the PIN is typed; keys
// still reach the entry between polls, and a poll that answers non-zero
// ends the entry as the cancel key would, with the keys handed back.
TEST_F(PedSim, APolledEntryCallsItsPollBetweenKeysAndEndsWhenItAsks) {
  write_hierarchy();
  // Shared by the poll and the helper threads, so the fields that change during an entry are
  // atomic. The thread id is plain because it is set once, before any thread starts.
  struct Watch {
    std::thread::id thread;
    std::atomic<int> calls{0};
    std::atomic<bool> other_thread{false};
    std::atomic<bool> end{false};
  } watch;
  watch.thread = std::this_thread::get_id();
  // Captures nothing, so its state has to come through the context pointer handed to
  // ped_get_pin_polled.
  const PedPinPoll poll = [](void* context) {
    auto* w = static_cast<Watch*>(context);
    if (std::this_thread::get_id() != w->thread) w->other_thread = true;
    ++w->calls;
    return w->end ? 1 : 0;
  };
  // Gives up after 1000 x 5 ms = 5 seconds and returns the last answer, so a condition that never
  // comes true ends the helper thread, not hangs it.
  auto wait_for = [](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  // Well above the 20 seconds allowed below, so an entry that ran into its time-out could not pass
  // for one ended by the poll.
  EXPECT_EQ(ped_set_pin_input_timeout(30), 0);
  uint8_t block[8] = {};

  // Polled while it waits, the PIN still taken.
  std::thread typist([&] {
    if (!wait_for([] { return sim_ped_pin_waiting(); })) return;
    sim_push_keys("12");
    // Holds back the rest of the PIN until three polls have run, which puts polling in the middle
    // of the typing.
    wait_for([&] { return watch.calls >= 3; });
    sim_push_keys("3456E");
  });
  EXPECT_EQ(ped_get_pin_polled(5, 0, "4,6", "0000987654321098", block, poll, &watch), 0);
  typist.join();
  EXPECT_EQ(zel_test_to_hex(block, 8), "0FDECBF8C29DF7DB");
  EXPECT_GE(watch.calls, 3);
  EXPECT_FALSE(watch.other_thread) << "polled on the entry's thread";

  // The poll ends it: cancelled, no block, the keypad given back.
  std::memset(block, 0, sizeof block);
  watch.calls = 0;
  // Asks for the end only once two digits are in, so the entry is broken off with part of a PIN
  // typed. The digits come from the other thread, and it does not matter which of the two starts
  // first.
  std::thread asker([&] {
    if (!wait_for([] { int digits = 0; return sim_ped_pin_waiting(&digits) && digits == 2; })) return;
    watch.end = true;
  });
  std::thread typer([&] {
    if (wait_for([] { return sim_ped_pin_waiting(); })) sim_push_keys("12");
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ped_get_pin_polled(5, 0, "4", "0000987654321098", block, poll, &watch),
            PED_ERR_CANCELLED);
  // Both threads use locals of this test and must have ended before it returns.
  asker.join();
  typer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20))
      << "ended by the poll, not by the entry's time-out";
  // The buffer was cleared before the call; a cancelled entry writes nothing into it.
  EXPECT_EQ(zel_test_to_hex(block, 8), "0000000000000000");
  EXPECT_FALSE(sim_ped_pin_waiting());
  sim_push_key('7');
  EXPECT_TRUE(sim_take_event(SimEventKind::Key, nullptr)) << "keys go to the queue again";
}

}  // namespace
