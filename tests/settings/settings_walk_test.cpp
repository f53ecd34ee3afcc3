// The all-settings walk: step sequences from scripted editor results, what a
// cancel takes back while other threads keep writing, and one run through
// the real editors by keys.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include "storage/config.h"
#include "settings/config_task.h"
#include "settings/identity.h"
#include "settings/settings_walk.h"
#include "ui/ui_fixture.h"

namespace {

constexpr int32_t kAbsent = INT_MIN;

struct Script {
  std::deque<ResultCode> results;   // then 0
  std::vector<uint32_t> items;
  // UINT32_MAX equals no step in the tables, so by default no item touches "ct".
  uint32_t change_at = UINT32_MAX;  // the item that also writes "ct"
  int32_t new_type = 0;
  bool other_thread_write = false;
  // Set when the other thread's write was still pending after two seconds, which means the walk
  // was blocking it.
  bool other_thread_waited = false;
  int reports = 0;
  int network_reloads = 0;
  std::vector<std::string> messages;
};
Script script;

// The writes come before the answer is taken from the queue. A cancel returned at item 4 therefore
// arrives when that item's "ct" is already stored, and the cancel test needs exactly this to have
// something to take back.
ResultCode scripted_item(uint32_t item) {
  script.items.push_back(item);
  if (item == script.change_at) zel_config_set_number("configuration", "ct", script.new_type);
  if (item == 0) zel_config_set_text("configuration", "tc", "11112222");
  if (script.other_thread_write && item == 1) {
    // Another thread's write while the operator is at an editor.
    auto write = std::async(std::launch::async, [] {
      return zel_config_set_number("financial", "settle flag", 7);
    });
    // The bounded wait turns a blocked writer into a flag the test can check. The plain wait after
    // it makes sure the 7 is stored before the walk goes on to the step that cancels.
    script.other_thread_waited = write.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
    write.wait();
  }
  // A row lists answers only as far as they matter; from there on every item answers 0.
  if (script.results.empty()) return 0;
  const ResultCode result = script.results.front();
  script.results.pop_front();
  return result;
}

// The comma expression counts the report and yields 0 as the result.
const WalkCalls kScripted{scripted_item, [] { return static_cast<ResultCode>(++script.reports, 0); }};
const WalkCalls kRealEditors{nullptr,
                             [] { return static_cast<ResultCode>(++script.reports, 0); }};

const SettingsCalls kStandIns{
    [] { return static_cast<ResultCode>(0); },
    [] { return static_cast<ResultCode>(0); },
    [] { return static_cast<ResultCode>(++script.network_reloads, 0); },
    [] { return static_cast<ResultCode>(0); },
    [](const char*, const char* text, MessageKind) {
      script.messages.emplace_back(text);
      return static_cast<ResultCode>(0);
    },
    nullptr,
};

class SettingsWalk : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so it has to be asked for
    // here before the store is used.
    if (IsSkipped()) return;
    script = Script{};
    g_configuration_reset_flags = 0;
    zel_config_set_walk_calls(&kScripted);
    zel_config_task_set_calls(&kStandIns);
    ASSERT_EQ(zel_config_set_text("configuration", "tc", "0"), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "ulmir", 0), 0);
  }
  void TearDown() override {
    zel_config_set_walk_calls(nullptr);
    zel_config_task_set_calls(nullptr);
    g_configuration_reset_flags = 0;
    UiScreenTest::TearDown();
  }
  // A failed ASSERT_EQ leaves only this helper; the calling test runs on.
  static void preset(const char* key, int32_t value) {
    if (value == kAbsent) {
      zel_config_remove_config("configuration", key);
    } else {
      ASSERT_EQ(zel_config_set_number("configuration", key, value), 0);
    }
  }
  static std::string text(const char* section, const char* key) {
    char value[64] = "<absent>";
    zel_config_get_text(section, key, value, sizeof value);
    return value;
  }
};

// An answer of 0 goes on and 6 goes back. In "back and repeats", 6 at item 0 asks 0 again, 6 at
// item 1 returns to 0, 6 at item 4 returns to 1, and 5 at item 90 repeats it. In "back skips", 6
// at item 11 returns to 10, because 7 to 9 are not part of a DHCP walk. An 8 at item 4 ends the
// walk with success.
TEST_F(SettingsWalk, StepsFollowTheMediaAndTheNavigationKeys) {
  const struct {
    const char* name;
    int32_t ct;
    int32_t dhcp;
    int32_t soni;
    std::deque<ResultCode> results;
    uint32_t change_at;
    int32_t new_type;
    // The whole sequence in call order, so a step asked twice appears twice.
    std::vector<uint32_t> items;
  } cases[] = {
      {"LAN by DHCP", 1, 1, 0, {}, UINT32_MAX, 0, {0, 1, 4, 5, 6, 10, 11, 12, 14, 90}},
      {"with NII", 1, 1, 1, {}, UINT32_MAX, 0, {0, 1, 4, 5, 6, 10, 11, 12, 14, 15, 90}},
      {"hand-set addresses", 1, 0, 0, {}, UINT32_MAX, 0,
       {0, 1, 4, 5, 6, 10, 7, 8, 9, 11, 12, 14, 90}},
      {"dial-up", 3, 1, 0, {}, UINT32_MAX, 0, {0, 1, 4, 21, 22, 23, 24, 26, 27, 28, 29, 30, 90}},
      {"changed at once", 1, 1, 0, {}, 4, 3, {0, 1, 4, 21, 22, 23, 24, 26, 27, 28, 29, 30, 90}},
      {"back and repeats", 1, 1, 0, {6, 0, 6, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0}, UINT32_MAX,
       0, {0, 0, 1, 0, 1, 4, 1, 4, 5, 6, 10, 11, 12, 14, 90, 90}},
      {"back skips", 1, 1, 0, {0, 0, 0, 0, 0, 0, 6}, UINT32_MAX, 0,
       {0, 1, 4, 5, 6, 10, 11, 10, 11, 12, 14, 90}},
      {"7 and 5 go on", 1, 1, 0, {7, 5}, UINT32_MAX, 0, {0, 1, 4, 5, 6, 10, 11, 12, 14, 90}},
      {"unknown type keeps the media", 99, 1, 0, {}, UINT32_MAX, 0, {0, 1, 4, 90}},
      {"finish at once", 1, 1, 0, {0, 0, 8}, UINT32_MAX, 0, {0, 1, 4}},
  };
  // The settings are written anew for each row, since "changed at once" leaves "ct" at 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preset("ct", c.ct);
    preset("dhcp", c.dhcp);
    preset("soni", c.soni);
    ASSERT_EQ(zel_config_set_text("configuration", "tc", "0"), 0);
    script = Script{};
    script.results = c.results;
    script.change_at = c.change_at;
    script.new_type = c.new_type;
    EXPECT_EQ(zel_config_task_get_all_config(), 0);
    EXPECT_EQ(script.items, c.items);
    EXPECT_EQ(script.reports, 1);
    EXPECT_EQ(script.network_reloads, 1);
    EXPECT_EQ(text("configuration", "tc"), "11112222");   // kept
  }
}

// Each row runs items 0, 1 and 4: item 0 stores "tc" as 11112222, item 1 lets another thread store
// 7, item 4 stores "ct" as 3 and then stops the walk. Afterwards "tc" is 0 and "ct" is 1 again
// while the 7 stays. Results 4 and 10 come back unchanged without a message; 2, 111 and -1 become
// 257 with one message.
TEST_F(SettingsWalk, CancelAndFailureTakeBackOnlyTheWalksOwnWrites) {
  const struct {
    ResultCode result;
    ResultCode answer;
    size_t messages;
  } cases[] = {{4, 4, 0}, {10, 10, 0}, {2, 257, 1}, {111, 257, 1}, {-1, 257, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    preset("ct", 1);
    preset("dhcp", 1);
    zel_config_remove_config("configuration", "fsn");
    ASSERT_EQ(zel_config_set_text("configuration", "tc", "0"), 0);
    // Removed first, so a 7 found afterwards can only come from this row's thread.
    zel_config_remove_config("financial", "settle flag");
    script = Script{};
    script.results = {0, 0, c.result};   // at step 4, which turns "ct" to 3 first
    script.change_at = 4;
    script.new_type = 3;
    script.other_thread_write = true;
    g_configuration_reset_flags = 0;
    EXPECT_EQ(zel_config_task_get_all_config(), c.answer);
    EXPECT_EQ(text("configuration", "tc"), "0");
    EXPECT_EQ(text("configuration", "ct"), "1");
    EXPECT_EQ(text("financial", "settle flag"), "7");
    EXPECT_FALSE(script.other_thread_waited);
    EXPECT_EQ(script.messages.size(), c.messages);
    EXPECT_EQ(script.reports, 0);
  }
}

TEST_F(SettingsWalk, RealEditorsCancelAtTheLinkAndFinishKeepingTheCode) {
  zel_config_set_walk_calls(&kRealEditors);
  preset("ct", 4);
  {
    // Step 0 the code, step 1 Enter keeps the merchant code, step 4 cancel.
    InputScript keys({type_keys("12345678E"), pause_ms(900), type_keys("E"), pause_ms(900),
                      type_keys("C")});
    EXPECT_EQ(zel_config_task_get_all_config(), 4);
  }
  EXPECT_EQ(text("configuration", "tc"), "0");
  {
    // Step 0 the code, step 1 'Y' finishes.
    InputScript keys({type_keys("12345678E"), pause_ms(900), type_keys("Y")});
    EXPECT_EQ(zel_config_task_get_all_config(), 0);
  }
  EXPECT_EQ(text("configuration", "tc"), "12345678");
  // The Script is not reset between the two runs, so one report means the cancelled run made none.
  EXPECT_EQ(script.reports, 1);
}

}  // namespace
