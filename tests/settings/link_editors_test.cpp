// The link editors over a terminal posed by a fake link-kind table, through
// the real lists, driven by keys; reloads and the message box are recording
// stand-ins.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "storage/config.h"
#include "settings/config_task.h"
#include "storage/database.h"
#include "settings/account_choice.h"
#include "settings/link_editors.h"
#include "financial/multipay.h"
#include "ui/ui_fixture.h"

namespace {

// Stands for "no such row" in both directions: number() returns it for a missing key, and preset()
// removes the row when given it.
constexpr int32_t kAbsent = INT_MIN;

struct Recorded {
  std::vector<std::string> messages;
  int barcode_reloads = 0;
  int network_reloads = 0;
};
Recorded recorded;

// GPRS, LAN, Wi-Fi, dial-up, COM1, COM2, USB, listener.
constexpr uint8_t kThisTerminal[ZEL_LINK_KINDS] = {1, 0, 0, 0, 0, 0, 1, 0};
// Uses the same slot order as the table above, as do the link masks in the tests.
constexpr uint8_t kEveryKind[ZEL_LINK_KINDS] = {1, 1, 1, 1, 1, 1, 1, 1};
// Read afresh at each query, so a test changes the terminal by pointing this at another table,
// without installing the query again.
const uint8_t* g_kinds = kThisTerminal;

ResultCode fake_kinds(uint8_t kinds[ZEL_LINK_KINDS]) {
  std::memcpy(kinds, g_kinds, ZEL_LINK_KINDS);
  return 0;
}

// The entries are matched to the members of SettingsCalls by position, so a change of order there
// must be followed here. The counting lambdas use the comma operator: the counter goes up, and the
// value returned is the 0 after it.
const SettingsCalls kStandIns{
    [] { return static_cast<ResultCode>(0); },
    [] { return static_cast<ResultCode>(++recorded.barcode_reloads, 0); },
    [] { return static_cast<ResultCode>(++recorded.network_reloads, 0); },
    [] { return static_cast<ResultCode>(0); },
    [](const char*, const char* text, MessageKind) {
      // Only the text is recorded; the other string and the message kind are dropped, so the tests
      // cannot tell boxes apart by them.
      recorded.messages.emplace_back(text);
      return static_cast<ResultCode>(0);
    },
    nullptr,
};

// Puts the fake link kinds and the recording calls in place around each test, and offers helpers
// to pose, read and block single rows of the store.
class LinkEditors : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be checked here
    // before anything is installed.
    if (IsSkipped()) return;
    recorded = Recorded{};
    g_kinds = kThisTerminal;
    zel_config_set_link_kinds_query(fake_kinds);
    zel_config_task_set_calls(&kStandIns);
  }
  void TearDown() override {
    // Both hooks are global, so they are taken out again before the base class tears down and
    // cannot leak into the next test. This also runs after a skipped SetUp, where clearing them
    // changes nothing.
    zel_config_task_set_calls(nullptr);
    zel_config_set_link_kinds_query(nullptr);
    UiScreenTest::TearDown();
  }

  static int32_t number(const char* section, const char* key) {
    // The lookup's result is ignored: a missing row leaves kAbsent in place.
    int32_t value = kAbsent;
    zel_config_get_number(section, key, &value);
    return value;
  }
  static void preset(const char* section, const char* key, int32_t value) {
    if (value == kAbsent) {
      // The result is not checked, since the row may already be missing.
      zel_config_remove_config(section, key);
    } else {
      // A failed assertion leaves only this helper; the calling test carries on.
      ASSERT_EQ(zel_config_set_number(section, key, value), 0);
    }
  }
  static std::string text_value(const char* key) {
    char value[64] = "<absent>";
    zel_config_get_text("configuration", key, value, sizeof value);
    return value;
  }
  // Makes the store refuse one key while the rest still work. Both INSERT and UPDATE are covered,
  // so it does not matter which one the setter uses, and the key is matched in whatever section it
  // appears. The triggers are temporary, so they belong to this connection and go away with it.
  // Their names are fixed: call allow_writes() before blocking another key. The key goes into the
  // SQL unescaped and must not contain a quote.
  static void refuse_writes_of(const char* key) {
    const std::string sql =
        std::string("CREATE TEMP TRIGGER refuse_insert BEFORE INSERT ON config WHEN NEW.Key = '") +
        key + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
              "CREATE TEMP TRIGGER refuse_update BEFORE UPDATE ON config WHEN NEW.Key = '" +
        key + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    ASSERT_EQ(zel_database_execute(zel_config_connection(), sql.c_str()), 0);
  }
  // IF EXISTS lets this run when nothing is blocked.
  static void allow_writes() {
    zel_database_execute(zel_config_connection(),
                         "DROP TRIGGER IF EXISTS refuse_insert; DROP TRIGGER IF EXISTS refuse_update;");
  }
  // Builds one list and returns its codes; the position to open on, the texts and the result come
  // back through the pointers. Texts are appended, so pass an empty vector.
  static std::vector<uint32_t> offered(LinkMask mask, uint32_t current, uint8_t* chosen,
                                       std::vector<std::string>* texts, ResultCode* result) {
    char items[ZEL_LINK_LIST_MAX][64] = {};
    uint32_t codes[ZEL_LINK_LIST_MAX] = {};
    uint32_t count = 0;
    *result = zel_config_build_comm_type_list(mask, items, &count, chosen, current, codes);
    for (uint32_t i = 0; i < count; ++i) texts->emplace_back(items[i]);
    // Two pointers in braces pick the range constructor of the vector, which copies the first
    // count codes.
    return {codes, codes + count};
  }
};

TEST_F(LinkEditors, ListsOfferWhatMaskAndTerminalBothAllow) {
  // An entry needs a 1 in both the mask and the terminal's table. With GPRS and USB on board, this
  // mask leaves only GPRS, code 4; the pin pad mask has just COM1 and COM2, so nothing is left and
  // the result is 2.
  const LinkMask comm_type = {1, 1, 1, 1, 0, 1, 0, 0};
  const LinkMask pinpad = {0, 0, 0, 0, 1, 1, 0, 0};
  const LinkMask barcode = {0, 0, 0, 0, 1, 1, 1, 0};
  const LinkMask cash_register = {0, 0, 0, 0, 1, 1, 1, 1};
  const struct {
    const uint8_t* kinds;
    LinkMask mask;
    uint32_t current;
    ResultCode result;
    std::vector<uint32_t> codes;
    // Zero-based position of the current code in the list: 12 is the eighth code of the full list,
    // so 7. A code that is not listed, such as 99, gives 0.
    uint8_t chosen;
  } cases[] = {
      {kThisTerminal, comm_type, 4, 0, {4}, 0},
      {kThisTerminal, pinpad, 50, 2, {}, 0},
      {kThisTerminal, barcode, 50, 0, {52}, 0},
      {kEveryKind, comm_type, 12, 0, {1, 3, 4, 7, 51, 10, 11, 12, 6}, 7},
      {kEveryKind, comm_type, 99, 0, {1, 3, 4, 7, 51, 10, 11, 12, 6}, 0},
      {kEveryKind, cash_register, 56, 0, {52, 56, 50, 51}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "current " << c.current);
    g_kinds = c.kinds;
    recorded.messages.clear();
    uint8_t chosen = 0;
    std::vector<std::string> texts;
    ResultCode result = 0;
    EXPECT_EQ(offered(c.mask, c.current, &chosen, &texts, &result), c.codes);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(chosen, c.chosen);
    // An empty list is announced with one message box; a list with entries shows none.
    EXPECT_EQ(recorded.messages.size(), c.result == 2 ? 1U : 0U);
  }
  // The texts are the labels' language texts, in order.
  g_kinds = kEveryKind;
  uint8_t chosen = 0;
  std::vector<std::string> texts;
  ResultCode result = 0;
  offered(comm_type, 0, &chosen, &texts, &result);
  const std::vector<std::string> expected = {
      text_of("shabake"), text_of("modem hdlc"), text_of("gprs"), text_of("wifi"),
      text_of("com2"), text_of("lan and wifi"), text_of("wifi and hdlc"),
      text_of("wifi and gprs"), text_of("lan and hdlc")};
  EXPECT_EQ(texts, expected);
  // Back on the GPRS and USB terminal, the pin pad editor, item 73, finds no link to offer and
  // reports that through the box and a result of 2.
  g_kinds = kThisTerminal;
  recorded.messages.clear();
  EXPECT_EQ(zel_config_task_get_no_ettesal(73), 2);
  EXPECT_EQ(recorded.messages, std::vector<std::string>{text_of("poshtibani nemishavad")});
}

// The communication type: a combined type also sets the preferred medium
// and waits for it; a single one asks the network for a reload.
TEST_F(LinkEditors, CommunicationTypeStoresAndReloadsOnlyASingleMedium) {
  g_kinds = kEveryKind;
  const struct {
    int32_t before;
    // In these scripts U steps to the next line, D to the previous one, E accepts and C cancels
    // with 4. Steps wrap around at both ends of a list.
    const char* keys;
    ResultCode result;
    int32_t ct;
    int32_t pcomt;
    int reloads;
  } cases[] = {
      {1, "UUUUUE", 0, 10, 10, 0},   // 1 -> 3 4 7 51 10
      {1, "UUE", 0, 4, kAbsent, 1},
      {99, "E", 0, 1, kAbsent, 1},   // unknown code: the first entry
      {1, "C", 4, 1, kAbsent, 0},
      {1, "Y", 8, 1, kAbsent, 0},    // navigation on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "keys " << c.keys);
    preset("configuration", "ct", c.before);
    // Removed before each row so that kAbsent afterwards proves the editor did not write the
    // preferred medium.
    preset("local", "pcomt", kAbsent);
    recorded.network_reloads = 0;
    {
      KeyTyper typer(c.keys);
      EXPECT_EQ(zel_config_task_get_comm_type(1), c.result);
    }
    EXPECT_EQ(number("configuration", "ct"), c.ct);
    EXPECT_EQ(number("local", "pcomt"), c.pcomt);
    EXPECT_EQ(recorded.network_reloads, c.reloads);
  }
  // The last row left ct at 1, so Enter accepts the value already stored. The result is still 2,
  // which shows that the editor writes even an unchanged choice.
  refuse_writes_of("ct");
  KeyTyper typer("E");
  EXPECT_EQ(zel_config_task_get_comm_type(0), 2);
}

TEST_F(LinkEditors, MediumSimAndModemChoicesStartOnAValidLine) {
  // Rows with a stored value outside the list open on its first line: a preferred medium of 10
  // becomes 1 and a SIM index of 7 becomes 0. Rows with a known value move from it: medium 4 goes
  // one line on to 7, and HDLC speed 7 to 10.
  const struct {
    ResultCode (*editor)();
    const char* section;
    const char* key;
    int32_t before;
    const char* keys;
    int32_t after;
  } cases[] = {
      {zel_config_task_change_preferred_comm_type, "local", "pcomt", 10, "E", 1},
      {zel_config_task_change_preferred_comm_type, "local", "pcomt", 4, "UE", 7},
      {zel_config_select_sim, "local", "simindex", 7, "E", 0},
      {zel_config_select_sim, "local", "simindex", 1, "E", 1},
      {zel_config_select_ppp_speed, "configuration", "pcs", 40, "E", 0},
      {zel_config_select_ppp_speed, "configuration", "pcs", 10, "UE", 11},
      {zel_config_select_hdlc_speed, "configuration", "hcs", 7, "UE", 10},
      {zel_config_select_hdlc_speed, "configuration", "hcs", kAbsent, "E", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.before << " keys " << c.keys);
    preset(c.section, c.key, c.before);
    // With automatic search on, the SIM list would open on that line instead of the card in
    // simindex, and the SIM rows would give other results.
    preset("local", "simautosearch", 0);
    KeyTyper typer(c.keys);
    EXPECT_EQ(c.editor(), 0);
    EXPECT_EQ(number(c.section, c.key), c.after);
  }
  // PPP with no stored modulation shows nothing.
  preset("configuration", "pcs", kAbsent);
  // The successful choices above have left their own boxes, so they are dropped before checking
  // that none appears.
  recorded.messages.clear();
  EXPECT_EQ(zel_config_select_ppp_speed(), 2);
  EXPECT_TRUE(recorded.messages.empty());
}

TEST_F(LinkEditors, SimChoiceStoresTheCardOrAutomaticSearch) {
  preset("local", "simautosearch", 1);
  preset("local", "simindex", 0);
  {
    KeyTyper typer("DE");   // opens on "khodkar"; back to "simcard 2"
    EXPECT_EQ(zel_config_select_sim(), 0);
  }
  // Picking a card has to switch automatic search off as well as store the index; otherwise the
  // search setting would still be in force.
  EXPECT_EQ(number("local", "simautosearch"), 0);
  EXPECT_EQ(number("local", "simindex"), 1);
  EXPECT_EQ(recorded.messages, std::vector<std::string>{text_of("peykarbandi movafaghiat amiz")});
  EXPECT_EQ(recorded.network_reloads, 1);
}

// A refused store is no success: the failure box and 2.
TEST_F(LinkEditors, RefusedStoresOfTheChoicesReportFailure) {
  const struct {
    ResultCode (*editor)();
    const char* section;
    const char* key;
  } cases[] = {
      {zel_config_select_sim, "local", "simautosearch"},
      {zel_config_select_ppp_speed, "configuration", "pcs"},
      {zel_config_select_hdlc_speed, "configuration", "hcs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The row is written before the triggers go in; afterwards this write would be refused too.
    preset(c.section, c.key, 0);
    refuse_writes_of(c.key);
    recorded = Recorded{};
    {
      KeyTyper typer("E");
      EXPECT_EQ(c.editor(), 2);
    }
    EXPECT_EQ(recorded.messages,
              std::vector<std::string>{text_of("taghyir e peykarbandi namovaffagh bud")});
    // The network is not asked to reload when nothing was stored.
    EXPECT_EQ(recorded.network_reloads, 0);
    // Needed before the next row, whose triggers use the same names and could not be created
    // otherwise.
    allow_writes();
  }
}

TEST_F(LinkEditors, AccessPointPresetsAndManualName) {
  const struct {
    // The list opens on the stored name and the keys move from there: from "mcinet" one step back
    // reaches the empty name, and from the empty name one step on reaches "mcinet".
    const char* before;
    const char* keys;
    ResultCode result;
    const char* after;
  } cases[] = {
      {"rightel", "DE", 0, "mtnirancell"},   // opens on "rightel"
      {"", "UE", 0, "mcinet"},
      {"mcinet", "DE", 0, ""},
      {"myapn", "DE", 0, "rightel"},         // a name of its own opens on "dasti"
      {"myapn", "C", 4, "myapn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " keys " << c.keys);
    ASSERT_EQ(zel_config_set_text("configuration", "apn", c.before), 0);
    const std::string keys = c.keys;
    const size_t bar = keys.find('|');
    InputScript typer(bar == std::string::npos
                          ? std::vector<InputScript::Step>{type_keys(keys)}
                          : std::vector<InputScript::Step>{type_keys(keys.substr(0, bar)),
                                                           pause_ms(700),
                                                           type_keys(keys.substr(bar + 1))});
    EXPECT_EQ(zel_config_task_get_apn(), c.result);
    EXPECT_EQ(text_value("apn"), c.after);
  }
}

TEST_F(LinkEditors, PeripheralLinksAskTheirFollowUps) {
  g_kinds = kEveryKind;
  // Cash register on the listener: the port entry follows; Enter keeps it.
  preset("configuration", "pcposc", 52);
  ASSERT_EQ(zel_config_set_text("configuration", "pcposep", "8000"), 0);
  {
    // 52 is followed by 56 in the cash register list, so UE picks the listener. The pause gives
    // the port entry time to open, so that the second Enter goes to it and not to the list.
    InputScript typer({type_keys("UE"), pause_ms(800), type_keys("E")});
    EXPECT_EQ(zel_config_task_get_no_ettesal(64), 0);
  }
  EXPECT_EQ(number("configuration", "pcposc"), 56);
  EXPECT_EQ(text_value("pcposep"), "8000");
  // Barcode on COM1: the baud rate follows, then the reader's reload.
  preset("configuration", "brcom", 52);
  preset("local", "barcodebaudrate", 19200);
  {
    // 52 -> 50; 19200 -> 115200
    InputScript typer({type_keys("UE"), pause_ms(800), type_keys("UE")});
    EXPECT_EQ(zel_config_task_get_no_ettesal(102), 0);
  }
  EXPECT_EQ(number("configuration", "brcom"), 50);
  EXPECT_EQ(number("local", "barcodebaudrate"), 115200);
  EXPECT_EQ(recorded.barcode_reloads, 1);
  // A cancelled baud rate is the editor's result, the kind already stored.
  {
    // The list opens on 50, stored by the run before, and one step on is 51. C then arrives at the
    // baud rate list.
    InputScript typer({type_keys("UE"), pause_ms(800), type_keys("C")});
    EXPECT_EQ(zel_config_task_get_no_ettesal(102), 4);
  }
  EXPECT_EQ(number("configuration", "brcom"), 51);
  // Still the one reload from the completed run: cancelling the baud rate skips it.
  EXPECT_EQ(recorded.barcode_reloads, 1);
}

TEST_F(LinkEditors, BaudRatesStartOnTheLastMatchingLine) {
  // "Dongle" and "115200" both store 115200, so that value matches two lines and the later one is
  // opened. One step back from there is 19200. With nothing stored the cash register list opens on
  // 9600, and one step back is "Dongle".
  const struct {
    uint32_t item;
    int32_t before;
    const char* keys;
    int32_t after;
  } cases[] = {
      {102, 19200, "E", 19200},
      {102, 115200, "DE", 19200},   // opens on "115200", not "Dongle"
      {64, kAbsent, "DE", 115200},  // 9600; "Dongle" is 115200
      {73, 9600, "E", 115200},      // the pin pad has only 115200
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.item << " before " << c.before);
    // The item number decides which row holds the rate: 73 for the pin pad, 64 for the cash
    // register and 102 for the barcode reader.
    const char* key = c.item == 73 ? "pinpadbaudrate" : c.item == 64 ? "pcposbaudrate"
                                                                    : "barcodebaudrate";
    preset("local", key, c.before);
    KeyTyper typer(c.keys);
    EXPECT_EQ(zel_config_select_baud_rate(c.item), 0);
    EXPECT_EQ(number("local", key), c.after);
  }
}

TEST_F(LinkEditors, MediumSwitchOpensOnTheStoredMedium) {
  const MediumOption lan{1, "shabake"};
  const MediumOption phone{3, "telephone"};
  const MediumOption wifi{7, "wifi"};
  const MediumOption gprs{4, "gprs"};
  // The list has three lines: the two given media and then automatic, which stores the type
  // itself. Opened on the telephone, DD steps to the LAN and then wraps to automatic, so 6 is
  // stored. From automatic, U wraps to the first line, so type 12 becomes 7.
  const struct {
    uint32_t type;
    MediumOption first;
    MediumOption second;
    int32_t before;
    const char* keys;
    ResultCode result;
    int32_t after;
  } cases[] = {
      {6, lan, phone, 3, "DDE", 0, 6},   // opens on the telephone; back to automatic
      {6, lan, phone, 3, "E", 0, 3},
      {12, wifi, gprs, 1, "E", 0, 12},   // no LAN option: automatic
      {12, wifi, gprs, 12, "UE", 0, 7},
      {12, wifi, gprs, 12, "C", 4, 12},
      {12, wifi, gprs, kAbsent, "E", 2, kAbsent},   // nothing shown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.before << " keys " << c.keys);
    preset("local", "pcomt", c.before);
    KeyTyper typer(c.keys);
    EXPECT_EQ(zel_config_manual_switch(c.type, c.first, c.second), c.result);
    EXPECT_EQ(number("local", "pcomt"), c.after);
  }
}

TEST_F(LinkEditors, AccountChoiceListsTheAccountsAndStoresTheMainOne) {
  // Without accounts there is nothing to choose from, so the switch ends with 257 and the failure
  // box before any key is needed.
  zel_config_clear_section("multipayment");
  ASSERT_EQ(zel_config_set_text("local", "mash", ""), 0);
  recorded.messages.clear();
  EXPECT_EQ(zel_config_multipay_shaba_switch(), 257);
  EXPECT_EQ(recorded.messages, std::vector<std::string>{text_of("amaliat na movafagh")});

  // Each account is the key of its row, 24 characters long; hence the buffers of 25 with the
  // terminator.
  const char* first = "170000000123456789012345";
  const char* second = "550000000987654321098765";
  ASSERT_EQ(zel_config_set_text("multipayment", first, "40"), 0);
  ASSERT_EQ(zel_config_set_text("multipayment", second, "60"), 0);
  ASSERT_EQ(zel_config_set_text("local", "mash", second), 0);
  // Filled with a value that is no account, so a selection that writes nothing would fail the
  // comparison.
  char account[25] = "x";
  {
    KeyTyper typer("E");   // opens on the second account
    EXPECT_EQ(zel_config_multipay_shaba_select(account, sizeof account), 0);
  }
  EXPECT_STREQ(account, second);
  recorded.messages.clear();
  {
    // From the second account, two steps back pass the first one and reach the default line, which
    // is stored as an empty main account.
    KeyTyper typer("DDE");
    EXPECT_EQ(zel_config_multipay_shaba_switch(), 0);
  }
  char stored[64] = "<absent>";
  zel_config_get_text("local", "mash", stored, sizeof stored);
  EXPECT_STREQ(stored, "");
  EXPECT_EQ(recorded.messages, std::vector<std::string>{text_of("amaliat movafagh")});
  char shown[64] = {};
  ASSERT_EQ(zel_multipay_prepare_shaba(first, shown, sizeof shown), 0);
  // Accounts are shown by their first and last four digits with a star between them.
  EXPECT_STREQ(shown, "1700*2345");
}

// More accounts than the list holds: the first 199 are offered.
TEST_F(LinkEditors, AccountChoiceListsAtMost199Accounts) {
  zel_config_clear_section("multipayment");
  for (int i = 0; i < 205; ++i) {
    char account[25];
    // Sixteen fixed digits and an eight-digit counter give 24-character keys numbered 0 to 204,
    // six more than the list takes.
    std::snprintf(account, sizeof account, "1700000000000000%08d", i);
    ASSERT_EQ(zel_config_set_text("multipayment", account, "1"), 0);
  }
  ASSERT_EQ(zel_config_set_text("local", "mash", ""), 0);
  char account[25] = {};
  KeyTyper typer("DE");   // from "pish farz" back to the last line
  EXPECT_EQ(zel_config_multipay_shaba_select(account, sizeof account), 0);
  // The offered accounts are numbered 0 to 198, so the last line ends in 198; 199 to 204 are left
  // out.
  EXPECT_STREQ(account, "170000000000000000000198");
}

}  // namespace
