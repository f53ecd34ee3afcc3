// The membership enquiry's state: start and its thread, the getters under
// the lock, and the end's registration offer.
#include "services/muro.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "comm/network.h"
#include "devices/magstripe.h"
#include "financial/transaction.h"
#include "platform/display.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "support/input.h"
#include "support/screen.h"
#include "support/zel_test.h"

namespace {

using Clock = std::chrono::steady_clock;

// Only the track 2 text and its length are filled; the value initialisation leaves the rest zero.
// The length leaves out the terminator: "6037991234567890=1234" gives 21. The text has to fit the
// record's track2 array with its terminator.
MagCardData card_of(const char* track2) {
  MagCardData card{};
  std::strcpy(card.track2, track2);
  card.track2_length = static_cast<uint16_t>(std::strlen(track2));
  return card;
}

// The success code sits in the record itself, while the member flag and the text belong to the
// nested result. Tests vary the two apart, as the end looks at both before it offers anything.
MuroResponseRecord answer_of(uint8_t success, uint8_t member, const char* text) {
  MuroResponseRecord answer{};
  answer.success = success;
  answer.result.member = member;
  std::strcpy(answer.result.text, text);
  return answer;
}

// Waits until `count` more enquiry threads have ended.
bool threads_ended(uint32_t before, uint32_t count) {
  // The steady clock keeps the five-second limit independent of changes to the wall clock, which
  // other tests set.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    // The counter keeps rising over the life of the process, so `before` must be read ahead of the
    // start; read afterwards, it could already include the thread being waited for.
    if (zel_muro_thread_counters().ended >= before + count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class MuroState : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    // A null answer empties the stored one, so nothing kept by an earlier test in the same process
    // shows up here.
    zel_muro_store_answer(nullptr);
  }
};

TEST_F(MuroState, GettersWithAnEmptyAnswer) {
  char message[256];
  // The fill makes a write visible: a getter that returns 2 has to leave all 256 bytes alone, not
  // just the first.
  std::memset(message, 'q', sizeof message);
  EXPECT_EQ(zel_muro_get_message(message, sizeof message), 2);
  for (char c : message) ASSERT_EQ(c, 'q');
  // The two getters differ on an empty answer. The message getter reports 2 and writes nothing,
  // while the status getter reports 0 and does write, turning this 9 into 0.
  uint8_t member = 9;
  EXPECT_EQ(zel_muro_get_membership_status(&member), 0);
  EXPECT_EQ(member, 0);

  // The member byte is reported as a plain yes or no: the 7 stored here comes back as 1.
  const MuroResponseRecord answer = answer_of(1, 7, "Gold member");
  zel_muro_store_answer(&answer);
  EXPECT_EQ(zel_muro_get_message(message, sizeof message), 0);
  EXPECT_STREQ(message, "Gold member");
  EXPECT_EQ(zel_muro_get_membership_status(&member), 0);
  EXPECT_EQ(member, 1);
}

TEST_F(MuroState, GettersGiveUpWhileAnotherThreadHoldsTheLock) {
  const MuroResponseRecord answer = answer_of(1, 1, "Gold member");
  zel_muro_store_answer(&answer);
  // The phases order the two threads: 0 before the lock is taken, 1 while the holder has it, 2
  // when it may let go. Without the wait for 1 the getters could run before the lock is held and
  // succeed.
  std::atomic<int> phase{0};
  std::thread holder([&] {
    zel_muro_lock_for_test();
    phase = 1;
    while (phase != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    zel_muro_unlock_for_test();
  });
  while (phase != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  char message[256];
  std::memset(message, 'q', sizeof message);
  uint8_t member = 9;
  // Both calls together must return within 50 ms although the holder keeps the lock until phase 2,
  // so neither may wait for the lock to come free.
  const auto start = Clock::now();
  EXPECT_EQ(zel_muro_get_message(message, sizeof message), 2);
  EXPECT_EQ(zel_muro_get_membership_status(&member), 2);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(message[0], 'q');
  // With the lock taken even the status getter writes nothing, unlike its answer of 0 for an empty
  // record.
  EXPECT_EQ(member, 9);
  // The release has to come before the join, as the holder loops until it sees 2.
  phase = 2;
  holder.join();
  // The refusal was only for the moment: once the lock is free, the answer stored at the top is
  // still there to read.
  EXPECT_EQ(zel_muro_get_message(message, sizeof message), 0);
}

TEST_F(MuroState, TheThreadCallsTheInfoStepForPurchasesOnNetworkLinks) {
  // The info step is expected when "cre" is not zero (1 and -1 both count), the type is 33 and the
  // link is LAN, GPRS or WIFI. Each row with 0 calls breaks one of these: "cre" 0, the HDLC link
  // or link 3, type 25 or 1.
  const struct {
    int32_t cre;
    uint32_t comm;
    uint32_t type;
    uint32_t info_calls;
  } cases[] = {
      {0, ZEL_COMM_LAN, 33, 0},  {1, ZEL_COMM_LAN, 33, 1},   {1, ZEL_COMM_GPRS, 33, 1},
      {1, ZEL_COMM_WIFI, 33, 1}, {1, ZEL_COMM_HDLC, 33, 0},  {5, 3, 33, 0},
      {1, ZEL_COMM_LAN, 25, 0},  {1, ZEL_COMM_LAN, 1, 0},    {-1, ZEL_COMM_GPRS, 33, 1},
  };
  const MagCardData card = card_of("6037991234567890=1234");
  for (const auto& c : cases) {
    ASSERT_EQ(zel_config_set_number("configuration", "cre", c.cre), 0);
    zel_network_set_active_type(c.comm);
    TransactionRequest request{};
    request.type = c.type;
    const MuroThreadCounters before = zel_muro_thread_counters();
    EXPECT_EQ(zel_muro_start(&request, &card), 0);
    // The caller goes on with its record at once: the thread has its own copy.
    std::memset(&request, 0, sizeof request);
    // The wait also guards the next round, which changes "cre" and the active link; a thread still
    // running could otherwise see the next row's settings.
    ASSERT_TRUE(threads_ended(before.ended, 1));
    EXPECT_EQ(zel_muro_thread_counters().info_calls - before.info_calls, c.info_calls)
        << "cre " << c.cre << " comm " << c.comm << " type " << c.type;
  }
}

TEST_F(MuroState, StartKeepsTheCardAndNeedsOne) {
  TransactionRequest request{};
  request.type = 33;
  const MagCardData card = card_of("6037991234567890=1234");
  const uint32_t before = zel_muro_thread_counters().ended;
  EXPECT_EQ(zel_muro_start(&request, &card), 0);
  // The card is read back straight after the start, with no wait for the thread: start itself has
  // to have stored it.
  MagCardData kept{};
  zel_muro_copy_card(&kept);
  EXPECT_STREQ(kept.track2, card.track2);
  EXPECT_EQ(kept.track2_length, card.track2_length);
  ASSERT_TRUE(threads_ended(before, 1));
  EXPECT_EQ(zel_muro_start(&request, nullptr), 2);
  // An absent thread can't be waited for, so the test gives a wrongly started one 20 ms to end and
  // be counted. The total must stay at the one thread of the valid start.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(zel_muro_thread_counters().ended, before + 1);
}

// The end's offer on the screen, with the registration stood in for.
struct Registration {
  // The 99s and the true for request_given are values the checks don't expect, so a field the
  // registration never filled fails its check.
  int calls = 0;
  uint32_t type = 0;
  uint32_t amount = 99;
  uintptr_t option = 99;
  std::string track2;
  NetworkHandle* handle = nullptr;
  bool request_given = true;
  ResultCode nested_end = 99;
  ResultCode result = 0;
};
// The registration hook is a plain function without a context argument, so what it saw is passed
// to the test through this global. Each case resets it.
Registration g_registration;

ResultCode stand_in(uint32_t type, uint32_t amount, uintptr_t option, MagCardData* card,
                    NetworkHandle* handle, TransactionRequest* request, TransactionRecord* record) {
  ++g_registration.calls;
  g_registration.type = type;
  g_registration.amount = amount;
  g_registration.option = option;
  g_registration.track2 = card != nullptr ? card->track2 : "";
  g_registration.handle = handle;
  // One flag covers both pointers: it turns true if either is given, and the test wants both null.
  g_registration.request_given = request != nullptr || record != nullptr;
  // The registration's own start and end, as the engine makes them.
  TransactionRequest own{};
  own.type = type;
  zel_muro_start(&own, card);
  // This end runs inside the outer zel_muro_end. It must return 0 and make no offer of its own; a
  // second offer would call this function again and raise the call count above 1.
  g_registration.nested_end = zel_muro_end(handle);
  return g_registration.result;
}

class MuroEnd : public WidgetScreenTest {
 protected:
  void SetUp() override {
    WidgetScreenTest::SetUp();
    // A skip in the base class only returns from the base's SetUp, so the derived one has to stop
    // by itself.
    if (IsSkipped()) return;
    ASSERT_EQ(zel_config_open(), 0);
    std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"));
    ASSERT_EQ(zel_i18n_open(), 0);
    ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
    zel_muro_store_answer(nullptr);
    zel_muro_set_registration(stand_in);
  }
  void TearDown() override {
    // The hook outlives the fixture, so it is taken out again. googletest runs TearDown after a
    // skipped SetUp too.
    zel_muro_set_registration(nullptr);
    zel_muro_store_answer(nullptr);
    zel_i18n_close();
    zel_config_close();
    WidgetScreenTest::TearDown();
  }
};

TEST_F(MuroEnd, OffersRegistrationOnlyToANonMemberAfterASuccessfulEnquiry) {
  // The rows peel off one condition at a time. Success 0 or 2 ends with 0 and keeps answer and
  // card. Success 1 clears both, and asks only if member is 0 and "drqe" is 1. "C" declines with
  // 0, "E" registers and passes on the registration's result, and no key gives 10 after about ten
  // seconds.
  const struct {
    uint8_t success;
    uint8_t member;
    int32_t drqe;  // -1: key absent
    const char* keys;
    ResultCode registration;
    ResultCode result;
    bool registered;
    bool cleared;
    int min_ms, max_ms;  // the question and the message take their time
  } cases[] = {
      {0, 0, 1, "", 0, 0, false, false, 0, 500},
      {2, 0, 1, "", 0, 0, false, false, 0, 500},
      {1, 1, 1, "", 0, 0, false, true, 0, 500},
      {1, 0, 0, "", 0, 0, false, true, 0, 500},
      {1, 0, -1, "", 0, 0, false, true, 0, 500},
      {1, 0, 1, "C", 0, 0, false, true, 0, 2500},
      {1, 0, 1, "E", 2, 2, true, true, 0, 2500},          // failed: no message
      {1, 0, 1, "E", 0, 0, true, true, 2900, 6000},       // the message stays 3 s
      {1, 0, 1, "", 0, 10, false, true, 9900, 13000},     // the question times out
  };
  // Any distinct non-null address will do here: the checks compare the pointer to show that the
  // same handle reaches the registration.
  auto* handle = reinterpret_cast<NetworkHandle*>(&g_registration);
  for (const auto& c : cases) {
    const std::string label = "success " + std::to_string(c.success) + " member " +
                              std::to_string(c.member) + " drqe " + std::to_string(c.drqe) +
                              " keys " + c.keys;
    if (c.drqe < 0) {
      // An absent key is a case of its own, and the key has to be removed since earlier rows have
      // written it.
      zel_config_remove_config("configuration", "drqe");
    } else {
      ASSERT_EQ(zel_config_set_number("configuration", "drqe", c.drqe), 0);
    }
    // The reset comes before the result is set, as it would wipe the result and has to clear the
    // last row's call count.
    g_registration = Registration{};
    g_registration.result = c.registration;
    TransactionRequest request{};
    request.type = 33;
    const MagCardData card = card_of("6037991234567890=1234");
    zel_muro_start(&request, &card);
    const MuroResponseRecord answer = answer_of(c.success, c.member, "Silver");
    zel_muro_store_answer(&answer);

    const auto start = Clock::now();
    ResultCode result;
    {
      // The question as the cardholder sees it, kept when pictures are asked for.
      const std::string folder = picture_folder();
      // The picture step comes ahead of the keys, as a key would close the question. The inner
      // block ends the script before the checks read what it led to.
      InputScript typer({[&] {
                           if (!folder.empty() && *c.keys != '\0') {
                             sim_screenshot(folder + "muro-question-" + c.keys + ".png");
                           }
                         },
                         type_keys(c.keys)});
      result = zel_muro_end(handle);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(result, c.result) << label;
    EXPECT_GE(ms, c.min_ms) << label;
    EXPECT_LE(ms, c.max_ms) << label;
    EXPECT_EQ(g_registration.calls, c.registered ? 1 : 0) << label;
    if (c.registered) {
      EXPECT_EQ(g_registration.type, 25u);
      EXPECT_EQ(g_registration.amount, 0u);
      EXPECT_EQ(g_registration.option, 0u);
      EXPECT_EQ(g_registration.track2, card.track2);
      EXPECT_EQ(g_registration.handle, handle);
      EXPECT_FALSE(g_registration.request_given);
      EXPECT_EQ(g_registration.nested_end, 0);
    }
    char message[256] = {};
    MagCardData kept{};
    zel_muro_copy_card(&kept);
    // Answer and card go together: either both are emptied, or both survive the end.
    if (c.cleared) {
      EXPECT_EQ(zel_muro_get_message(message, sizeof message), 2) << label;
      EXPECT_EQ(kept.track2[0], '\0') << label;
      EXPECT_EQ(kept.track2_length, 0) << label;
    } else {
      EXPECT_EQ(zel_muro_get_message(message, sizeof message), 0) << label;
      EXPECT_STREQ(kept.track2, card.track2) << label;
    }
  }
}

}  // namespace
