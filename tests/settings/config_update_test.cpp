// The management server's configuration update and its finish, the key
// filters of the configuration report, and usage profiling.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "financial/transaction.h"
#include "receipt/report.h"
#include "storage/config.h"
#include "settings/config_task.h"
#include "storage/configuration.h"
#include "settings/identity.h"
#include "settings/link_editors.h"
#include "storage/pos_config.h"
#include "storage/profiling.h"
#include "support/text_support.h"
#include "support/zel_test.h"

namespace {

// Marks a number that isn't in the configuration; number() starts from it. Zero wouldn't do, as it
// is a regular value of these keys.
constexpr int32_t kAbsent = INT_MIN;
int g_network_reloads = 0;

// The calls do nothing and report success, so an update runs without the real modules. The third
// also counts: the comma operator raises the counter and then yields 0 as the result.
const SettingsCalls kStandIns{
    [] { return static_cast<ResultCode>(0); },
    [] { return static_cast<ResultCode>(0); },
    [] { return static_cast<ResultCode>(++g_network_reloads, 0); },
    [] { return static_cast<ResultCode>(0); },
    [](const char*, const char*, MessageKind) { return static_cast<ResultCode>(0); },
    nullptr,
};

class ConfigUpdate : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    // The pending flags are a global of the program, so a reset armed by one test would otherwise
    // be carried out by the next one's update.
    g_configuration_reset_flags = 0;
    g_network_reloads = 0;
    zel_config_task_set_calls(&kStandIns);
    // "0" stands for a code not yet given. The tests of first codes and of codes already set start
    // from this.
    for (const char* key : {"tc", "mc", "tui"}) {
      ASSERT_EQ(zel_config_set_text("configuration", key, "0"), 0);
    }
  }
  void TearDown() override {
    // The hooks and the modules opened by single tests are undone here for all of them, ahead of
    // the base class closing the configuration.
    zel_config_task_set_calls(nullptr);
    zel_config_set_link_kinds_query(nullptr);
    zel_report_close();
    zel_profiling_close();
    g_configuration_reset_flags = 0;
    ZelConfigTest::TearDown();
  }
  static std::string text(const char* section, const char* key) {
    // The getter's result is ignored on purpose: the preset text shows in a failed comparison that
    // the key had no value.
    char value[256] = "<absent>";
    zel_config_get_text(section, key, value, sizeof value);
    return value;
  }
  static int32_t number(const char* section, const char* key) {
    int32_t value = kAbsent;
    zel_config_get_number(section, key, &value);
    return value;
  }
};

TEST_F(ConfigUpdate, NamesAreLowerCasedAndSpecialNamesConverted) {
  ASSERT_EQ(zel_report_open(), 0);
  EXPECT_EQ(zel_config_updateConfiguration("TC", "12345678"), 0);
  EXPECT_EQ(text("configuration", "tc"), "12345678");
  // A terminal code that is already set can't be replaced this way: the different value is turned
  // down and the first one stays.
  EXPECT_EQ(zel_config_updateConfiguration("tc", "99999999"), ZEL_CODE_ALREADY_SET);
  EXPECT_EQ(text("configuration", "tc"), "12345678");

  // The rows build on each other. The first sets "pcomt" to 10, and the later ones check that it
  // stays so. A "notiftime" of 100 is stored as 6000, sixty times as much, while 7200 is stored as
  // it came. Only the "ct" rows reload the network.
  const struct {
    const char* name;
    const char* value;
    const char* key;
    const char* stored;
    int32_t pcomt;
    int reloads;
  } cases[] = {
      {"ct", "10", "ct", "10", 10, 1},
      {"ct", "1", "ct", "1", 10, 1},   // a single medium leaves "pcomt"
      {"notiftime", "100", "notiftime", "6000", 10, 0},
      {"notiftime", "7200", "notiftime", "7200", 10, 0},
      {"NewKey", "abc", "newkey", "abc", 10, 0},   // not held: written all the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
    // Cleared for each row, so the count is that of a single update.
    g_network_reloads = 0;
    EXPECT_EQ(zel_config_updateConfiguration(c.name, c.value), 0);
    EXPECT_EQ(text("configuration", c.key), c.stored);
    EXPECT_EQ(number("local", "pcomt"), c.pcomt);
    EXPECT_EQ(g_network_reloads, c.reloads);
  }
  EXPECT_EQ(zel_config_updateConfiguration("it", "5"), 0);
  // The value is taken in minutes and held in milliseconds: 5 * 60 * 1000 = 300000. The running
  // settings change at once, not just the stored key.
  EXPECT_EQ(pos_config.idle_time_ms, 300000U);
  // A null name or value is answered with the same code as a value already set, and not with an
  // error code of its own.
  EXPECT_EQ(zel_config_updateConfiguration(nullptr, "1"), ZEL_CODE_ALREADY_SET);
  EXPECT_EQ(zel_config_updateConfiguration("it", nullptr), ZEL_CODE_ALREADY_SET);
}

TEST_F(ConfigUpdate, SplitSettlementSwitchAsksForALogonOnlyWhenItTurnsOn) {
  // Only the step from 0 to 1 asks for a logon. A repeated 1 and a repeated 0 are stored like any
  // value but leave "logon needed" at 0.
  const struct {
    int32_t before;
    const char* value;
    int32_t logon;
  } cases[] = {{0, "1", 1}, {1, "1", 0}, {0, "0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " -> " << c.value);
    ASSERT_EQ(zel_config_set_number("configuration", "mae", c.before), 0);
    // Cleared before each update, since the first row sets it to 1 and the others have to show
    // that they don't.
    ASSERT_EQ(zel_config_set_number("financial", "logon needed", 0), 0);
    EXPECT_EQ(zel_config_updateConfiguration("mae", c.value), 0);
    EXPECT_EQ(text("configuration", "mae"), c.value);
    EXPECT_EQ(number("financial", "logon needed"), c.logon);
  }
}

TEST_F(ConfigUpdate, RefusedNotificationTimeIsNoSuccess) {
  // The trigger aborts the insert of just this one key, which makes the write fail while the
  // database stays usable. As a TEMP trigger it belongs to this connection and goes when that is
  // closed.
  ASSERT_EQ(zel_database_execute(zel_config_connection(),
                                 "CREATE TEMP TRIGGER refuse BEFORE INSERT ON config WHEN "
                                 "NEW.Key = 'notiftime' BEGIN SELECT RAISE(ABORT, 'no'); END;"),
            0);
  EXPECT_NE(zel_config_updateConfiguration("notiftime", "7200"), 0);
}

TEST_F(ConfigUpdate, SecretValuesAreNotLogged) {
  const std::string logged = zel_test_logged([] {
    zel_config_updateConfiguration("tmspassword", "s3cr3t-pw");
    zel_config_updateConfiguration("authToken", "tok-123456");
    // An ordinary setting goes through the same capture: finding its line below shows that the log
    // was recorded, without which the two absences would prove nothing.
    zel_config_updateConfiguration("it", "7");
  });
  EXPECT_EQ(logged.find("s3cr3t-pw"), std::string::npos);
  EXPECT_EQ(logged.find("tok-123456"), std::string::npos);
  EXPECT_NE(logged.find("UPDATING it to 7"), std::string::npos);
}

// Every secret setting the terminal holds, its deployment data's among them:
// none of their values reaches the log, whatever the case of the name.
TEST_F(ConfigUpdate, NoSecretSettingsValueIsLogged) {
  for (const char* name : {"dek", "DEK", "shtkautht", "sepauthtoken", "brpass", "bpass", "dpass",
                           "spass", "tpass", "tpassc", "tmp", "fmp", "ppw", "wifipassword"}) {
    EXPECT_EQ(zel_config_is_secret_name(name), 1) << name;
    const std::string logged = zel_test_logged(
        [name] { zel_config_updateConfiguration(name, "K3yOfTheTerminal"); });
    // The search is for the beginning of the value, so a log line that cut the secret short would
    // be caught too.
    EXPECT_EQ(logged.find("K3yOf"), std::string::npos) << name;
    // The update itself is still logged, with the name in the case it was given and four asterisks
    // for the value.
    EXPECT_NE(logged.find(std::string("UPDATING ") + name + " to ****"), std::string::npos) << name;
  }
  // Names that merely begin like a secret one, such as "tmp1" next to "tmp", must not be masked:
  // the whole name decides.
  for (const char* name : {"tc", "it", "tmp1", "fmp2", "dtip", "tsip"}) {
    EXPECT_EQ(zel_config_is_secret_name(name), 0) << name;
  }
}

// The finish: a new identity stops card transactions and empties the
// journal; the flags stay pending while the journal could not be emptied.
TEST_F(ConfigUpdate, FinishKeepsTheFlagsWhenTheJournalDeleteFails) {
  const struct {
    bool journal_open;
    uint32_t flags_after;
  } cases[] = {{true, 0}, {false, ZEL_RESET_IDENTITY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.journal_open);
    if (c.journal_open) {
      ASSERT_EQ(zel_report_open(), 0);
    } else {
      // With the journal closed the delete can't be done. Card transactions must be stopped all
      // the same, with "tp" and "mae" at 0, while the flag stays set so that a later finish can
      // try again.
      zel_report_close();
    }
    ASSERT_EQ(zel_config_set_number("configuration", "tp", 1), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "mae", 1), 0);
    g_configuration_reset_flags = ZEL_RESET_IDENTITY;
    zel_config_update_finish();
    EXPECT_EQ(number("configuration", "tp"), 0);
    EXPECT_EQ(number("configuration", "mae"), 0);
    EXPECT_EQ(g_configuration_reset_flags, c.flags_after);
  }
  // The journal is still closed from the last row, yet this flag is cleared: a reset for the new
  // server address stops transactions but doesn't wait on the journal.
  g_configuration_reset_flags = ZEL_RESET_TMS_ADDRESS;
  ASSERT_EQ(zel_config_set_number("configuration", "tp", 1), 0);
  zel_config_update_finish();
  EXPECT_EQ(number("configuration", "tp"), 0);
  EXPECT_EQ(g_configuration_reset_flags, 0U);
}

// Journal rows of the given Flags, sequences 1, 2, ...
void journal_rows(std::initializer_list<uint32_t> flags) {
  uint32_t sequence = 0;
  for (uint32_t flag : flags) {
    TransactionRecord record{};
    record.sequence = ++sequence;
    record.type = 33;
    std::snprintf(record.amount, sizeof record.amount, "150000");
    record.settle_flags = flag;
    // A fatal assertion in a helper ends only the helper; the test goes on and then fails on the
    // sequences it reads back.
    ASSERT_EQ(zel_report_add_transaction(&record, 0, 0), 0);
  }
}

std::vector<uint32_t> journal_sequences() {
  std::vector<uint32_t> sequences;
  DbStatement statement = nullptr;
  // A journal that can't be read gives an empty list, which fails the comparisons in these tests,
  // as they all expect rows.
  if (zel_report_transaction_prepare(nullptr, &statement) != 0) return sequences;
  TransactionRecord record{};
  // Any result other than ZEL_MORE ends the loop, the normal end and an error alike, and the
  // statement is finalised in both cases.
  while (zel_report_transaction_next(statement, &record) == ZEL_MORE) {
    sequences.push_back(record.sequence);
  }
  zel_report_transaction_finalize(statement);
  // Sorted so that the comparisons don't depend on the order in which the journal hands out its
  // rows.
  std::sort(sequences.begin(), sequences.end());
  return sequences;
}

// The first logon of a new terminal writes its first codes over "0" into an
// empty journal: nothing of an old identity to clear, so no reset is armed
// and the next management update keeps the first purchases.
TEST_F(ConfigUpdate, FirstCodesOfANewTerminalArmNoReset) {
  ASSERT_EQ(zel_report_open(), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "tp", 1), 0);
  EXPECT_EQ(zel_config_set_terminal_code("tc", "12345678"), 0);
  EXPECT_EQ(zel_config_set_merchant_code("mc", "000000123456789"), 0);
  EXPECT_EQ(g_configuration_reset_flags, 0u);
  journal_rows({0, 0});
  // The key has nothing to do with the identity. It is here because an update would carry out a
  // pending reset, which would empty the journal and set "tp" to 0.
  EXPECT_EQ(zel_config_updateConfiguration("receipt", "1"), 0);
  EXPECT_EQ(journal_sequences(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(number("configuration", "tp"), 1);
  // Codes given while the journal holds rows still arm the reset.
  ASSERT_EQ(zel_config_set_text("configuration", "tc", "0"), 0);
  EXPECT_EQ(zel_config_set_terminal_code("tc", "87654321"), 0);
  EXPECT_EQ(g_configuration_reset_flags, ZEL_RESET_IDENTITY);
}

// The identity reset deletes only the rows that owe nothing: a reversal (1),
// a confirmation (2) or an unprinted receipt (4) keeps its row.
TEST_F(ConfigUpdate, IdentityResetKeepsTheRowsStillOwed) {
  ASSERT_EQ(zel_report_open(), 0);
  // Sequences 1 and 5 have no flag and are deleted. The last row's 6 is 2 and 4 together, and it
  // stays as the rows with a single flag do.
  journal_rows({0, 1, 2, 4, 0, 6});
  g_configuration_reset_flags = ZEL_RESET_IDENTITY;
  zel_config_update_finish();
  EXPECT_EQ(g_configuration_reset_flags, 0u);
  EXPECT_EQ(journal_sequences(), (std::vector<uint32_t>{2, 3, 4, 6}));
}

ResultCode gprs_and_usb(uint8_t kinds[ZEL_LINK_KINDS]) {
  // Only entries 0 and 6 are on, so keys that belong to another kind of link count as unsupported.
  static constexpr uint8_t kKinds[ZEL_LINK_KINDS] = {1, 0, 0, 0, 0, 0, 1, 0};
  std::memcpy(kinds, kKinds, ZEL_LINK_KINDS);
  return 0;
}
ResultCode every_kind(uint8_t kinds[ZEL_LINK_KINDS]) {
  std::memset(kinds, 1, ZEL_LINK_KINDS);
  return 0;
}
// Leaves the array untouched, so the filter has to go by the result and not by what the array
// holds.
ResultCode failing_query(uint8_t*) { return 2; }

TEST_F(ConfigUpdate, KeyFiltersLeaveOutUnusedAndUnsupportedKeys) {
  // The two filters are independent. Unused goes by the name alone, while unsupported depends on
  // the terminal's link kinds: "hrt" is left out with GPRS and USB only, but kept when every kind
  // is there. It is also kept when the query fails, so no key is dropped on a guess. An empty name
  // is left out by both.
  const struct {
    LinkKindsQuery query;
    const char* name;
    ResultCode unused;
    ResultCode unsupported;
  } cases[] = {
      {gprs_and_usb, "taxuniqueid", 1, 0},
      {gprs_and_usb, "sepauthtoken", 1, 0},
      {gprs_and_usb, "hrt", 0, 1},
      {gprs_and_usb, "wlcs", 0, 1},
      {gprs_and_usb, "ldip", 0, 1},
      {gprs_and_usb, "grt", 0, 0},
      {gprs_and_usb, "fsip", 0, 0},
      {gprs_and_usb, "", 1, 1},
      {every_kind, "hrt", 0, 0},
      {failing_query, "hrt", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zel_config_set_link_kinds_query(c.query);
    EXPECT_EQ(zel_config_tms_config_is_unused(c.name), c.unused);
    EXPECT_EQ(zel_config_tms_config_is_unsupported(c.name), c.unsupported);
  }
  EXPECT_EQ(zel_config_tms_config_is_unused(nullptr), 1);
}

class Profiling : public ConfigUpdate {
 protected:
  // Reads the file through a connection of its own, so it sees what was really stored. It returns
  // the number of rows and hands back the last run time; with no rows the caller's value stays.
  int32_t run_time_rows(int32_t* run_time) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(data_path("profiling.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT run_time FROM transactions_run_time", -1, &statement, nullptr);
    int32_t rows = 0;
    // If the table doesn't exist, the prepare leaves the statement null, the step returns
    // something other than SQLITE_ROW, and the count is 0.
    while (sqlite3_step(statement) == SQLITE_ROW) {
      *run_time = sqlite3_column_int(statement, 0);
      ++rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }
};

TEST_F(Profiling, MenuChoicesAreCountedAndStepTimesKeptWhileOn) {
  ASSERT_EQ(zel_profiling_open(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(zel_profiling_menus_counter("kharid"), 0);
  EXPECT_EQ(zel_profiling_menus_counter("mande"), 0);
  int32_t count = 0;
  EXPECT_EQ(zel_profiling_get_menu_counter("kharid", &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(zel_profiling_get_menu_counter("mande", &count), 0);
  EXPECT_EQ(count, 1);
  // The -1 shows that a name never counted gives 2 and leaves the caller's number alone, unlike a
  // counter that stands at 0.
  count = -1;
  EXPECT_EQ(zel_profiling_get_menu_counter("none", &count), 2);
  EXPECT_EQ(count, -1);

  int32_t run_time = 0;
  // While "pfe" is 0 a step time is neither stored nor logged, and the same call with "pfe" at 1
  // adds the single row.
  ASSERT_EQ(zel_config_set_number("configuration", "pfe", 0), 0);
  const std::string quiet =
      zel_test_logged([] { zel_computation_transactions_run_time("zel_financial_send", 1000, 1250); });
  EXPECT_EQ(run_time_rows(&run_time), 0);
  EXPECT_EQ(quiet.find("zel_financial_send"), std::string::npos);
  ASSERT_EQ(zel_config_set_number("configuration", "pfe", 1), 0);
  zel_computation_transactions_run_time("zel_financial_send", 1000, 1250);
  EXPECT_EQ(run_time_rows(&run_time), 1);
  // The stored time is the end less the start: 1250 - 1000 = 250.
  EXPECT_EQ(run_time, 250);

  // The reset keeps the names and sets their counters to 0, so "kharid" is still found. After the
  // delete the same question gives 2, and the step times are gone as well.
  EXPECT_EQ(zel_profiling_reset_menus_counter(), 0);
  EXPECT_EQ(zel_profiling_get_menu_counter("kharid", &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(zel_profiling_delete(), 0);
  EXPECT_EQ(run_time_rows(&run_time), 0);
  EXPECT_EQ(zel_profiling_get_menu_counter("kharid", &count), 2);
}

}  // namespace
