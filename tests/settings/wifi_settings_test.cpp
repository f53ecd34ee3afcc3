// The Wi-Fi conversation over a scripted scan, driven by keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/config.h"
#include "settings/config_task.h"
#include "settings/wifi_settings.h"
#include "ui/ui_fixture.h"

namespace {

// Plays a Wi-Fi conversation against one global Scan: the kScripted calls offer the networks
// listed there and record each connection and each forgotten name, while kStandIns keeps the
// messages shown. A test fills the networks and the "wifi" section, types keys at the list, then
// checks the recordings together with what is stored. SetUp empties both the Scan and the section,
// so a test starts with no known network.
struct Network {
  const char* name;
  int16_t quality;
  int32_t security;   // 0 open
};
struct Scan {
  std::vector<Network> networks;
  std::vector<std::string> connected;   // name / password
  std::vector<std::string> forgotten;
  std::vector<std::string> messages;
  // Returned after the attempt has been recorded, so connected also lists attempts that failed.
  ResultCode connect_result = 0;
};
Scan scan;

const WifiSettingsCalls kScripted{
    [](uint32_t) { return static_cast<ResultCode>(0); },
    [] { return static_cast<ResultCode>(0); },
    [](char (*names)[33], int32_t* count) {
      *count = static_cast<int32_t>(scan.networks.size());
      for (size_t i = 0; i < scan.networks.size(); ++i) {
        // The tests' names are far shorter than 32 characters, so strncpy fills the rest with
        // zeros and each name is terminated.
        std::strncpy(names[i], scan.networks[i].name, 32);
      }
    },
    [](int32_t index, int16_t* quality) {
      *quality = scan.networks[static_cast<size_t>(index)].quality;
      return static_cast<ResultCode>(0);
    },
    [](int32_t index, int32_t* key) {
      *key = scan.networks[static_cast<size_t>(index)].security;
      return static_cast<ResultCode>(0);
    },
    [](const char* ssid, const char* password, int32_t, int32_t, const char*, const char*,
       const char*, const char*) {
      scan.connected.push_back(std::string(ssid) + "/" + password);
      return scan.connect_result;
    },
    [](const char* name) {
      scan.forgotten.emplace_back(name);
      return static_cast<ResultCode>(0);
    },
};

const SettingsCalls kStandIns{
    [] { return static_cast<ResultCode>(0); }, [] { return static_cast<ResultCode>(0); },
    [] { return static_cast<ResultCode>(0); }, [] { return static_cast<ResultCode>(0); },
    [](const char*, const char* text, MessageKind) {
      scan.messages.emplace_back(text);
      return static_cast<ResultCode>(0);
    },
    nullptr,
};

class WifiSettings : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    scan = Scan{};
    zel_config_set_wifi_calls(&kScripted);
    zel_config_task_set_calls(&kStandIns);
    // A known network is a key of this section, named after the network, with the password as its
    // value; "wlcs" holds the name of the network in use. Leftovers would make a network look
    // known.
    zel_config_clear_section("wifi");
  }
  void TearDown() override {
    zel_config_set_wifi_calls(nullptr);
    zel_config_task_set_calls(nullptr);
    UiScreenTest::TearDown();
  }
  static std::string wifi_value(const char* key) {
    // The marker survives only if the read finds no value, which keeps a missing key apart from an
    // empty password.
    char value[64] = "<absent>";
    zel_config_get_text("wifi", key, value, sizeof value);
    return value;
  }
};

// The qualities 2, 5, 2 put beta first. Alpha and gamma tie at 2 and must keep their scan order,
// so the sort has to be stable.
TEST_F(WifiSettings, ScanIsListedStrongestFirstInScanOrder) {
  scan.networks = {{"alpha", 2, 1}, {"beta", 5, 1}, {"gamma", 2, 1}};
  char names[ZEL_WIFI_LIST_MAX][33] = {"alpha", "beta", "gamma"};
  EXPECT_EQ(zel_config_wifi_sort_by_quality(3, names), 0);
  EXPECT_STREQ(names[0], "beta");
  EXPECT_STREQ(names[1], "alpha");
  EXPECT_STREQ(names[2], "gamma");
}

// The list runs beta (5), alpha (2), cafe (1), and each U moves one line down: "UE" picks alpha,
// "UUE" picks cafe.
TEST_F(WifiSettings, KnownAndOpenNetworksConnectWithoutAPassword) {
  scan.networks = {{"alpha", 2, 1}, {"beta", 5, 1}, {"cafe", 1, 0}};
  ASSERT_EQ(zel_config_set_text("wifi", "alpha", "pw-alpha"), 0);
  ASSERT_EQ(zel_config_set_text("wifi", "wlcs", "alpha"), 0);
  // Second line (alpha), Enter at the question: connects with the stored password.
  {
    // The pause lets the question open, so that the second Enter answers it instead of reaching
    // the list.
    InputScript keys({type_keys("UE"), pause_ms(600), type_keys("E")});
    EXPECT_EQ(zel_config_show_ssids_to_connect(), 0);
  }
  EXPECT_EQ(scan.connected, std::vector<std::string>{"alpha/pw-alpha"});
  // The open network (third line): no password asked, remembered once connected.
  {
    KeyTyper keys("UUE");
    EXPECT_EQ(zel_config_show_ssids_to_connect(), 0);
  }
  EXPECT_EQ(scan.connected.back(), "cafe/");
  EXPECT_EQ(wifi_value("wlcs"), "cafe");
  // An open network is remembered with an empty value, which is not the same as being absent.
  EXPECT_EQ(wifi_value("cafe"), "");
  // A failed connection changes nothing stored.
  scan.connect_result = 175;
  // The earlier success stored this key; without removing it, the check below could not tell
  // whether the failed attempt wrote it.
  zel_config_remove_config("wifi", "cafe");
  {
    KeyTyper keys("UUE");
    EXPECT_EQ(zel_config_show_ssids_to_connect(), 175);
  }
  EXPECT_EQ(wifi_value("cafe"), "<absent>");
  EXPECT_EQ(scan.messages.back(), text_of("khata dar etesal be wifi"));
}

// Upper-case C is cancel and lower-case c is backspace. Forgetting alpha has three effects: the
// device call, the removal of its password, and the removal of "wlcs", which named it.
TEST_F(WifiSettings, BackspaceForgetsAKnownNetworkAndCancelReturnsToTheList) {
  scan.networks = {{"alpha", 2, 1}};
  ASSERT_EQ(zel_config_set_text("wifi", "alpha", "pw-alpha"), 0);
  ASSERT_EQ(zel_config_set_text("wifi", "wlcs", "alpha"), 0);
  {
    // Cancel at the question goes back to the list; then backspace forgets.
    InputScript keys({type_keys("E"), pause_ms(600), type_keys("C"), pause_ms(600),
                      type_keys("E"), pause_ms(600), type_keys("c")});
    EXPECT_EQ(zel_config_show_ssids_to_connect(), 0);
  }
  EXPECT_EQ(scan.forgotten, std::vector<std::string>{"alpha"});
  EXPECT_EQ(wifi_value("alpha"), "<absent>");
  EXPECT_EQ(wifi_value("wlcs"), "<absent>");
  EXPECT_TRUE(scan.connected.empty());
  scan.networks.clear();
  // An empty scan answers 2 with a message and opens no list, so no keys are typed here.
  EXPECT_EQ(zel_config_show_ssids_to_connect(), 2);
  EXPECT_EQ(scan.messages.back(), text_of("adam moshahede dastgah wifi"));
}

}  // namespace
