/*
 * Starts the configuration store under different starting conditions and compares the rows it then
 * holds, and the state loaded from them, with what the defaults should give. A typical test fills
 * the store through before_start, runs zel_config_initialize, then reads rows back with dump,
 * text, number or exists and looks at globals such as pos_config. The order matters, because a
 * value has to be stored before the start to compete with its default. Expected deployment values
 * are read with deployed, so the same file feeds both the program and the expectation. The link
 * defaults are tested apart from this, as a plain function of its arguments.
 */
#include "storage/config_defaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/battery.h"
#include "core/debug.h"
#include "core/system.h"
#include "platform/sim.h"
#include "startup_fixture.h"
#include "storage/configuration.h"
#include "storage/permission.h"
#include "storage/pos_config.h"

namespace {

// The keys the defaults give a fresh store on this terminal (GPRS and USB,
// no serial port), section by section, as the tables of defaults list them.
const std::map<std::string, std::vector<std::string>>& expected_keys() {
  // Built on the first call and kept until the program ends, so the reference handed out stays
  // valid. The keys sit in vectors, not sets, so that a key entered twice is still visible to the
  // test that compares sizes.
  static const std::map<std::string, std::vector<std::string>> keys = {
      {"configuration",
       {"log", "logl", "trc", "dtst", "dtport", "dtip", "dthd", "pcpose", "pcposep", "kbbl", "kbcl",
        "prnrl", "pinpade", "pinpadabp", "cre", "mce", "age", "subsidy$en", "subsidytkt$en", "shp2",
        "emvcl", "dkurl", "drqe", "dek", "tmsonboot", "kmse", "kmsdukpte", "voriso2e", "kmst",
        "back_light", "brcom", "ct", "tt", "lng", "tc", "tui", "mc", "tculmir", "mculmir", "etm",
        "sound", "dhcp", "lip", "lsb", "fsg", "fmac", "tmp1", "tmp2", "tmpn", "fsp2", "fsip", "fsp", "tsip", "md",
        "chmanip", "chmanport", "chfmac", "chfmn", "chfsn", "chfmp1", "chfmp2", "chfmpn", "chmcbmp",
        "maxbrokerage", "pe", "eve", "evmcie", "evmtne", "evrtle", "bee", "bpe", "bcide", "tue",
        "sren", "cnsmroll", "pcs", "tcen", "tcmd", "shpcs", "ksip", "ksp", "tsp", "tsmp", "est",
        "ert", "pct", "pst", "prt", "hst", "hrt", "grt", "gnt", "gst", "git", "gbt", "wst", "wrt",
        "donglest", "donglert", "nrc", "nprc", "nec", "tp", "brpass", "niie", "soni", "nii2", "hdpn",
        "it", "advdi", "advdt", "advde", "afcchcid", "pinpad", "batthresh", "sbuffer", "nbuffer",
        "fbuffer", "ssave", "nsave", "fsave", "theme", "touchen", "roamingst", "mtnrodis",
        "mcirodis", "rightelrodis", "irancellb", "irancellbe", "irancellbf", "irancellbfe", "mcib",
        "mcibe", "mcibf", "mcibfe", "rightelb", "rightelbe", "rightelbf", "rightelbfe", "ussdn",
        "ussdne", "ussdnf", "ussdnfe", "lockge", "mhdpn", "chdpn", "rhdpn", "shiftmaxno", "shst",
        "shud", "mrc", "mrk", "afcmrc", "afcmrk", "rct", "rcdp", "frcd", "frct", "frap", "mae",
        "pie", "pdmnen", "ldrt", "ldtt", "lwrt", "lwtt", "wdrt", "wdtt", "wgrt", "wgtt", "ldcst",
        "ssl", "receipt", "recfont", "menult", "ecmci", "ecmtn", "ecrightel", "tecmci", "tecmtn",
        "tecrightel", "mciec", "mtnec", "rightelec", "topupec", "pfe", "iie", "iu", "ijd", "ict",
        "irm", "iud", "qrurl", "qcpe", "numkeye", "pcposm", "pcposshrqcd", "ulmir", "ulmirpid",
        "ulmirqrstr", "tax", "uine", "f99enableci", "f99companyid", "shtkurl", "shqrurl",
        "tehqramt", "krjqramt", "hshtgrdqramt", "emamqramt", "max seq num", "giocd", "eiocd",
        "miocd", "emiocd", "wgiocd", "wiocd", "diocd", "wmiocd", "fmp1", "fmp2", "fmpn", "ldip",
        "ldp", "tto", "hcs", "geve", "logo", "website", "ebpe", "ulmir2ip", "srmmd", "dalvete",
        "notifmsg", "notiftime"}},
      {"local",
       {"stt", "pcomt", "pcomta", "aokt", "aerrort", "cct", "cut", "tpassc", "tpasssmtc",
        "iccidchange", "simindex", "lsp", "brstatus", "pinpadbaudrate", "barcodebaudrate",
        "pcposbaudrate", "dtbaudrate", "pcpospt", "simautosearch", "curop", "chmld", "mn", "mp",
        "mnulmir", "mpulmir", "mash", "bpass", "dpass", "spass", "tpass", "dngturl", "shtkautht",
        "slrt"}},
      {"financial", {"pinactivate", "seq num", "lst succ seq num", "hpflag"}},
      {"reversal", {"flag"}},
      {"confirmation", {"flag"}},
      {"virtualversions",
       {"tmsmenu.zkg", "blacklist.sql", "ipgd.sql", "QrCodeLib.zkg", "lottery.zkg", "issuer.sql"}},
      {"bill", {"bma"}},
      {"issuer",
       {"10060",  "141272", "239500", "502229", "502806", "502908", "502938", "504172", "504706",
        "505416", "505785", "505801", "505809", "507677", "581672", "581874", "585947", "585983",
        "589210", "589463", "599999", "601382", "603769", "603770", "603799", "604932", "606256",
        "606373", "610433", "621986", "622106", "627353", "627381", "627412", "627488", "627648",
        "627760", "627961", "628023", "628157", "636214", "636723", "636795", "636949", "639217",
        "639346", "639347", "639599", "639607", "727901", "936450"}},
  };
  return keys;
}

// Adds nothing to StartupTest; the derived name gives these tests a suite of their own, which a
// filter such as Defaults.* can select.
class Defaults : public StartupTest {};

// Comparing whole sets finds a missing key as well as an unexpected one. The counts after the loop
// then pin the sizes, so that an entry added to or dropped from both the program and the table
// still has to be acknowledged here.
TEST_F(Defaults, FreshStoreGetsEveryKeyOfTheTablesAndNothingElse) {
  ASSERT_EQ(zel_config_initialize(), 0);
  const auto sections = keys_by_section();
  size_t total = 0;
  for (const auto& [section, keys] : expected_keys()) {
    const std::set<std::string> expected(keys.begin(), keys.end());
    // A set drops duplicates, so a key listed twice makes it smaller than the vector: 33 entries
    // with one repeated would give 32.
    EXPECT_EQ(expected.size(), keys.size()) << section << " lists a key twice";
    // Has to stop the test, since at() on the next line throws for a section the store does not
    // have.
    ASSERT_TRUE(sections.count(section)) << section;
    EXPECT_EQ(sections.at(section), expected) << section;
    total += keys.size();
  }
  // The loop looks up expected sections only; a section that the store has in addition shows up in
  // this count.
  EXPECT_EQ(sections.size(), expected_keys().size());
  // The tables: 232 keys of "configuration" (with "brcom") and the
  // deployment's switch and management addresses, 33 local, 4
  // financial, one flag each of reversal and confirmation, 6 versions, 1 bill,
  // and the 51 card prefixes.
  EXPECT_EQ(expected_keys().at("configuration").size(), 235u);
  EXPECT_EQ(expected_keys().at("local").size(), 33u);
  EXPECT_EQ(expected_keys().at("issuer").size(), 51u);
  // The sum over the sections: 235 + 33 + 4 + 1 + 1 + 6 + 1 + 51 = 332.
  EXPECT_EQ(total, 332u);
  EXPECT_EQ(dump().size(), 332u);
}

// Samples the defaults by value, including their stored type, where the test above looks at key
// names alone.
TEST_F(Defaults, FreshStoreHoldsTheDefaultValues) {
  ASSERT_EQ(zel_config_initialize(), 0);
  const struct {
    const char* section;
    const char* key;
    // The type is part of the comparison: "prnrl" must be the text 0 and "shp2" the integer 1, so
    // a default written with the wrong setter fails even if its digits are right. A "null:" row
    // exists but holds no value, which differs from a key that is absent.
    const char* value;  // "type:value" as stored
  } cases[] = {
      {"configuration", "log", "integer:0"},
      {"configuration", "logl", "integer:600"},
      {"configuration", "dthd", "text:14*13*12*AA*"},
      {"configuration", "kbbl",
       "text:1;6612569878453;rice;1;1;6619988178317;beans;1;4;6654689898768;whitemeat;1;"
       "4;6612588878311;redmeat;1;3;6637631316367;milk;1;2;6612569878415;yogurt;1;"
       "7;6612349898213;egg;1;2;6655463344853;cheese;1"},
      {"configuration", "prnrl", "text:0"},
      {"configuration", "shp2", "integer:1"},
      {"configuration", "back_light", "integer:100"},
      {"configuration", "ct", "integer:4"},
      {"configuration", "brcom", "integer:52"},
      {"configuration", "lng", "text:FA"},
      {"configuration", "tc", "text:0"},
      {"configuration", "tui", "text:0"},
      {"configuration", "lsb", "text:255.255.255.0"},
      {"configuration", "fmac", "null:"},
      {"configuration", "md", "text:stand-by"},
      {"configuration", "maxbrokerage", "text:15000"},
      {"configuration", "gbt", "integer:115200"},
      {"configuration", "hrt", "integer:40000"},
      {"configuration", "it", "integer:1"},
      {"configuration", "theme", "text:defaultTheme"},
      {"configuration", "irancellbf", "text:004500740065006200610072"},
      {"configuration", "ussdnfe", "text:*"},
      {"configuration", "topupec", "text:10000;20000;50000;100000;200000;500000;1000000"},
      {"configuration", "irm", "text:GET"},
      {"configuration", "ulmirqrstr",
       "text:NUX:RAW\r\n1:issueInvoiceWithTerminal;terminal:%s;track:0;productId[]:%s,"
       "price[]:0;\r\n2:pay;invoiceId:0;"},
      {"configuration", "f99companyid", "text:5023268"},
      {"configuration", "max seq num", "integer:65535"},
      {"configuration", "notiftime", "text:3600"},
      {"local", "pcomt", "integer:6"},
      {"local", "pcomta", "integer:3"},
      {"local", "pinpadbaudrate", "integer:115200"},
      {"local", "tpasssmtc", "integer:3"},
      {"local", "mn", "null:"},
      {"financial", "seq num", "integer:1"},
      {"financial", "lst succ seq num", "integer:0"},
      {"reversal", "flag", "integer:0"},
      {"confirmation", "flag", "integer:0"},
      {"virtualversions", "QrCodeLib.zkg", "text:00000"},
      {"bill", "bma", "integer:1000"},
      {"issuer", "10060", "text:markazi"},
      {"issuer", "599999", "text:markazi"},
      {"issuer", "636795", "text:markazi"},
      {"issuer", "603799", "text:melli"},
      {"issuer", "610433", "text:mellat"},
      {"issuer", "589210", "text:sepah"},
      {"issuer", "639599", "text:sepah"},
      {"issuer", "727901", "text:bashgah takhfif"},
      {"issuer", "502229", "text:morvanid"},
      {"issuer", "639347", "text:morvanid"},
  };
  // One snapshot serves the whole loop; its keys have the form "section|key", for example
  // "local|mn".
  const auto rows = dump();
  for (const auto& c : cases) {
    const std::string name = std::string(c.section) + "|" + c.key;
    // Guards the at() below, which would throw on a missing row and end the test without naming
    // the remaining cases.
    ASSERT_TRUE(rows.count(name)) << name;
    EXPECT_EQ(rows.at(name), c.value) << name;
  }
  // The value of "tt" depends on the device, so the expectation is put together from the model
  // name at run time instead of standing in the table.
  char model[20] = {};
  zel_sys_device_model_name(model, sizeof model);
  EXPECT_EQ(rows.at("configuration|tt"), std::string("text:") + model);
  // The slrt stamp is a date-time of this run.
  DateTimeRecord stamp{};
  // The answer 0 also shows that the stored stamp can be read back as a date-time.
  EXPECT_EQ(zel_config_get_datetime("local", "slrt", &stamp), 0);
  DateTimeRecord today{};
  zel_sys_get_datetime(&today);
  // The clock moves on between the start and this reading, so the year is compared and not the
  // full time.
  EXPECT_EQ(stamp.year, today.year);
}

// Takes the expected values from the deployment file itself, so other contents of that file do not
// call for a change here as long as the listed keys are present.
TEST_F(Defaults, DeploymentValuesComeFromTheDeploymentFile) {
  ASSERT_EQ(zel_config_initialize(), 0);
  const struct {
    const char* section;
    const char* key;
  } deployment_keys[] = {
      {"configuration", "dtip"},    {"configuration", "dkurl"},  {"configuration", "dek"},
      {"configuration", "lip"},     {"configuration", "fsg"},    {"configuration", "tmp1"},
      {"configuration", "tmp2"},    {"configuration", "chmanip"}, {"configuration", "chfmp1"},
      {"configuration", "chfmp2"},  {"configuration", "ksip"},   {"configuration", "hdpn"},
      {"configuration", "mhdpn"},   {"configuration", "chdpn"},  {"configuration", "rhdpn"},
      {"configuration", "iu"},      {"configuration", "qrurl"},  {"configuration", "shtkurl"},
      {"configuration", "shqrurl"}, {"configuration", "fmp1"},   {"configuration", "fmp2"},
      {"configuration", "ldip"},    {"configuration", "ulmir2ip"}, {"local", "dngturl"},
      {"local", "shtkautht"},       {"configuration", "fsip"},   {"configuration", "fsp"},
      {"configuration", "tsip"},
  };
  for (const auto& k : deployment_keys) {
    // "<absent>" is what deployed gives for a key the file lacks. Ruling it out first makes sure
    // that the comparison below has a real value to work with.
    EXPECT_NE(deployed(k.section, k.key), "<absent>") << k.key;
    EXPECT_EQ(text(k.section, k.key), deployed(k.section, k.key)) << k.key;
  }
  // These lengths count the characters of the file's entries, so an entry that was cut or padded
  // is noticed without its value being written in the test.
  EXPECT_EQ(deployed("local", "shtkautht").size(), 144u);
  EXPECT_EQ(deployed("configuration", "dek").size(), 16u);
  EXPECT_NE(text("configuration", "dkurl").find("/muro/pos/v2/pos/member"), std::string::npos);
  // The four local passwords and "brpass" have no entries of their own: one entry, "password" of
  // the section "permission", supplies the default for all five.
  for (const char* key : {"bpass", "dpass", "spass", "tpass"}) {
    EXPECT_EQ(text("local", key), deployed("permission", "password")) << key;
  }
  EXPECT_EQ(text("configuration", "brpass"), deployed("permission", "password"));
}

// Separates the two sources of defaults: keys fed by the deployment file are not created when it
// is missing, while a built-in default such as "logl" 600 is still written.
TEST_F(Defaults, WithoutDeploymentFileItsKeysStayAbsent) {
  // Must come before zel_config_initialize, because that call is what writes the defaults.
  std::filesystem::remove(data_path("deployment.conf"));
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_FALSE(exists("configuration", "dek"));
  EXPECT_FALSE(exists("local", "tpass"));
  EXPECT_FALSE(exists("local", "shtkautht"));
  EXPECT_EQ(number("configuration", "logl"), 600);
  // No password default at all: the terminal password is off rather than
  // one nobody can type.
  EXPECT_STREQ(pos_config.terminal_password, "0000");
  // The answer 1 means that the password is disabled, and "0000" is the value that stands for this
  // state. Checking "0000" is then answered with 0, which is acceptance.
  EXPECT_EQ(zel_permission_checkTerminalPasswordIsDisable(), 1);
  EXPECT_EQ(zel_permission_checkTerminalPassword("0000"), 0);
}

// The stored value decides if it is four digits, otherwise the deployment default, otherwise
// "0000". So "abcd" gives 8642 with a default and "0000" without one. A stored "0000" counts as
// valid and is kept even though a default exists.
TEST_F(Defaults, InvalidStoredTerminalPasswordTakesTheDefaultAtStart) {
  const struct {
    const char* stored;   // null: absent
    bool deployment;      // the deployment file gives the password default
    const char* in_force;
  } cases[] = {
      {"", true, "8642"},    {"abcd", true, "8642"}, {" 12", true, "8642"},
      {"", false, "0000"},   {"12ab", false, "0000"}, {nullptr, false, "0000"},
      {"2468", false, "2468"}, {"2468", true, "2468"}, {"0000", true, "0000"},
  };
  // The cases share one process, so each has to rebuild the store, the deployment values and
  // pos_config before its start; otherwise a result could come from the case before it.
  for (const auto& c : cases) {
    const std::string label = std::string(c.stored ? c.stored : "<absent>") +
                              (c.deployment ? " with default" : " without default");
    // The case before has closed the store by now, so the file can be deleted and the next start
    // creates an empty one.
    std::filesystem::remove(data_path("config.db"));
    if (c.deployment) {
      install_deployment();
    } else {
      // Here the file exists but has no "permission" section, a different situation from the test
      // above, where there is no file at all.
      write_data_file("deployment.conf", "[configuration]\nlip = 192.0.2.10\n");
    }
    // The file has just been rewritten, so it is loaded again; the check below confirms that the
    // case begins with the password default it claims to have.
    zel_deployment_load();
    ASSERT_EQ(deployed("permission", "password"), c.deployment ? "8642" : "<absent>");
    before_start([&c] {
      // A null pointer skips the write and leaves the key absent, while "" stores an empty text.
      // Both occur in the table and both end in the default.
      if (c.stored != nullptr) zel_config_set_text("local", "tpass", c.stored);
    });
    // pos_config is global and would still hold the password of the previous case, which could
    // hide a start that failed to set it.
    pos_config = PosConfig{};
    ASSERT_EQ(zel_config_initialize(), 0) << label;
    EXPECT_STREQ(pos_config.terminal_password, c.in_force) << label;
    // Put to 0 ahead of the check, so that whatever "tpassc" held after the start has no part in
    // the answer.
    zel_config_set_number("local", "tpassc", 0);
    EXPECT_EQ(zel_permission_checkTerminalPassword(c.in_force), 0) << label;
    zel_config_close();
  }
}

// Defaults may only fill gaps. The comparison covers each row with its type and value, including
// the "slrt" stamp, so a start that stamped again would differ as soon as the clock had moved on.
TEST_F(Defaults, SecondStartChangesNothing) {
  ASSERT_EQ(zel_config_initialize(), 0);
  const auto first = dump();
  // Closing first makes the second start open the store again and work from what was really saved.
  zel_config_close();
  ASSERT_EQ(zel_config_initialize(), 0);
  // This start found a filled store, so firstBoot must not report a first one.
  EXPECT_EQ(firstBoot, 0);
  EXPECT_EQ(dump(), first);
  // A second run in the same process changes nothing either.
  EXPECT_EQ(zel_config_init_pos_configuration(), 0);
  EXPECT_EQ(dump(), first);
}

// Follows stored values in two directions: the rows must survive the start unchanged, and the
// program's state must be loaded from them and not from the defaults.
TEST_F(Defaults, StoredValuesWinAndLoadTheState) {
  before_start([] {
    zel_config_set_number("configuration", "logl", 200);
    // The setting is in minutes and pos_config holds milliseconds: 5 * 60000 = 300000. The default
    // of 1 gives the 60000 expected in the next test.
    zel_config_set_number("configuration", "it", 5);
    zel_config_set_number("configuration", "batthresh", 12);
    // The default for this key is an integer. A stored text still blocks it, so it is the presence
    // of the key that counts and not its type.
    zel_config_set_text("configuration", "ct", "text wins over the number");
    zel_config_set_text("local", "tpass", "0000");
    zel_config_set_text("local", "dpass", "0042");
    zel_config_set_text("local", "spass", "12345678");
    zel_config_set_text("configuration", "brpass", "7");
    zel_config_set_number("configuration", "sound", 0);
  });
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(number("configuration", "logl"), 200);
  EXPECT_EQ(zel_debug_get_level(), 200);
  EXPECT_EQ(pos_config.idle_time_ms, 300000u);
  EXPECT_EQ(g_battery_threshold, 12);
  EXPECT_EQ(text("configuration", "ct"), "text wins over the number");
  EXPECT_STREQ(pos_config.terminal_password, "0000");
  EXPECT_EQ(zel_permission_checkTerminalPasswordIsDisable(), 1);
  // Three lengths show how a stored password is fitted to its field: "0042" has four digits and is
  // loaded as it is, "12345678" is cut to its first six, and "7" is padded with zeros on the left
  // to "0007". The rows in the store are not what is compared here.
  EXPECT_STREQ(pos_config.developer_password, "0042");
  EXPECT_STREQ(pos_config.default_supervisor_password, "123456");
  EXPECT_STREQ(pos_config.brokerage_password, "0007");
  // Reading through an empty optional is undefined, so the test stops here if the start never set
  // up the keyboard.
  ASSERT_TRUE(sim_keyboard().has_value());
  EXPECT_EQ(sim_keyboard()->key_sound, 0);
}

// The counterpart of the test above: with nothing stored, the four password fields take the one
// shared default, and the idle time and key sound take the built-in ones.
TEST_F(Defaults, FreshStoreLoadsTheSharedPasswordDefault) {
  ASSERT_EQ(zel_config_initialize(), 0);
  const std::string shared = deployed("permission", "password");
  // With a std::string on one side, the comparison is by content and not by the address of the
  // character array.
  EXPECT_EQ(pos_config.developer_password, shared);
  EXPECT_EQ(pos_config.terminal_password, shared);
  EXPECT_EQ(pos_config.brokerage_password, shared);
  EXPECT_EQ(pos_config.default_supervisor_password, shared);
  EXPECT_EQ(pos_config.idle_time_ms, 60000u);
  ASSERT_TRUE(sim_keyboard().has_value());
  EXPECT_EQ(sim_keyboard()->key_sound, 1);
}

// Goes through the three states of "serial-number" in turn: absent, empty and filled. Only the
// last replaces the device's number.
TEST_F(Defaults, StoredSerialNumberOverridesTheDevice) {
  sim_set_serial("DEVICE0001");
  char serial[64] = {};
  ASSERT_EQ(zel_config_initialize(), 0);
  zel_sys_getSN(serial, sizeof serial);
  EXPECT_STREQ(serial, "DEVICE0001");

  // The empty value is tried while the device's number is still in force. After an override, a
  // leftover of that override could not be told from a wrong result.
  ASSERT_EQ(zel_config_set_text("local", "serial-number", ""), 0);
  // Loads the configuration again within the running process, so the changed row takes effect
  // without closing the store.
  ASSERT_EQ(zel_config_init_pos_configuration(), 0);
  zel_sys_getSN(serial, sizeof serial);
  EXPECT_STREQ(serial, "DEVICE0001");

  ASSERT_EQ(zel_config_set_text("local", "serial-number", "OVERRIDE77"), 0);
  ASSERT_EQ(zel_config_init_pos_configuration(), 0);
  zel_sys_getSN(serial, sizeof serial);
  EXPECT_STREQ(serial, "OVERRIDE77");
}

// The older form has the two parts around the dash in the opposite order. It is derived from the
// deployed number, so the test does not depend on what that number is.
TEST_F(Defaults, OlderHelpDeskFormIsCorrected) {
  const std::string current = deployed("configuration", "hdpn");
  const size_t dash = current.find('-');
  // Without a dash, dash + 1 would wrap around to 0 and the line below would join the whole number
  // to itself.
  ASSERT_NE(dash, std::string::npos);
  // For example, a current "12-345" has its dash at 2 and gives the older "345-12".
  const std::string older = current.substr(dash + 1) + "-" + current.substr(0, dash);
  before_start([&] { zel_config_set_text("configuration", "hdpn", older.c_str()); });
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(text("configuration", "hdpn"), current);

  // A number that is not the swapped form of the deployed one is somebody's own setting, and
  // loading again must leave it alone.
  ASSERT_EQ(zel_config_set_text("configuration", "hdpn", "021-11112222"), 0);
  ASSERT_EQ(zel_config_init_pos_configuration(), 0);
  EXPECT_EQ(text("configuration", "hdpn"), "021-11112222");
}

// The value is translated and not copied: "she" 1 turns into "shst" 2. The old key is removed with
// it, so a later start finds nothing to convert and cannot undo a "shst" changed since.
TEST_F(Defaults, OldShiftSwitchBecomesDailyShifts) {
  before_start([] { zel_config_set_number("configuration", "she", 1); });
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(number("configuration", "shst"), 2);
  EXPECT_FALSE(exists("configuration", "she"));
}

// With "ebpe" at 1 the start sets "chmld" to 1, unless "logon needed" in "financial" is already 1.
TEST_F(Defaults, MiddlewareFeatureSwitchesTheLogonOnUnlessOnePending) {
  before_start([] { zel_config_set_number("configuration", "ebpe", 1); });
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(number("local", "chmld"), 1);

  // The first start left this at 1. It has to go back to 0, or the final check could not tell a
  // switch left alone from one set again.
  ASSERT_EQ(zel_config_set_number("local", "chmld", 0), 0);
  ASSERT_EQ(zel_config_set_number("financial", "logon needed", 1), 0);
  ASSERT_EQ(zel_config_init_pos_configuration(), 0);
  EXPECT_EQ(number("local", "chmld"), 0);
}

// Produces a log with file output on and passes through the password functions, then searches the
// text for the build identity and for values that must not appear in it.
TEST_F(Defaults, StartIsLoggedWithTheBuildIdentityAndNoSecret) {
  before_start([] {
    zel_config_set_number("configuration", "log", ZEL_LOG_FILE);
    zel_config_set_number("configuration", "logl", 1000);
  });
  ASSERT_EQ(zel_debug_init(), 0);
  ASSERT_EQ(zel_config_initialize(), 0);
  // These two calls handle passwords after the start, so anything they write about them ends up in
  // the text searched below.
  zel_permission_setSupervisorPassword();
  zel_permission_checkTerminalPassword("1111");
  zel_debug_close();
  // The log as a new process has it, for the tests that follow.
  zel_debug_init();
  zel_debug_set_level(ZEL_LOG_INFO);
  // Read after zel_debug_close, so what the run wrote has been handed over to the file.
  const std::string log = read_data_file("debug.log");
  EXPECT_NE(log.find("Starting application ...\n\r"), std::string::npos);
  EXPECT_NE(log.find("[Git] Commit hash: "), std::string::npos);
  for (const auto& [section, key] :
       std::vector<std::pair<const char*, const char*>>{{"permission", "password"},
                                                        {"permission", "developer-menu-code"},
                                                        {"permission", "supervisor-key"},
                                                        {"pinpad", "des-key"},
                                                        {"configuration", "dek"},
                                                        {"local", "shtkautht"},
                                                        {"preset-0", "tmu"},
                                                        {"preset-0", "tmp"}}) {
    // The failure message names the section and key and leaves out the value, so a failing run
    // does not print it either.
    EXPECT_EQ(log.find(deployed(section, key)), std::string::npos) << section << "/" << key;
  }
  // suPassword is a variable of the program and not an entry of the deployment file, so the loop
  // above does not cover it.
  EXPECT_EQ(log.find(suPassword), std::string::npos);
}

// The secrets live in the deployment file only: no source file of the
// program holds one of them.
TEST_F(Defaults, NoSourceFileHoldsADeploymentSecret) {
  const std::vector<std::pair<const char*, const char*>> secrets = {
      {"permission", "password"}, {"permission", "developer-menu-code"},
      {"permission", "supervisor-key"}, {"pinpad", "des-key"},
      {"configuration", "dek"},   {"local", "shtkautht"},
      {"preset-0", "tmu"},        {"preset-0", "tmp"},
      {"preset-2", "tmu"},        {"preset-2", "tmp"},
  };
  std::vector<std::string> values;
  for (const auto& [section, key] : secrets) {
    values.push_back(deployed(section, key));
    // An absent entry would turn the search into one for the text "<absent>", which would pass
    // without testing anything.
    ASSERT_NE(values.back(), "<absent>") << section << "/" << key;
  }
  for (const char* folder : {"core", "storage", "ui", "devices", "shell", "comm", "security",
                             "financial", "receipt", "services", "emv", "tms", "platform"}) {
    const std::filesystem::path dir = std::filesystem::path(ZEL_SOURCE_DIR) / folder;
    // A listed folder that does not exist is passed over, so a misspelt name in the list would go
    // unnoticed.
    if (!std::filesystem::exists(dir)) continue;
    // The iterator does not descend into subfolders; what is searched are the files lying directly
    // in each folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream file(entry.path());
      std::stringstream content;
      // For an empty file this insertion sets the fail bit of content, but str() still gives an
      // empty text, and the stream is new for each entry.
      content << file.rdbuf();
      for (const std::string& value : values) {
        EXPECT_EQ(content.str().find(value), std::string::npos) << entry.path();
      }
    }
  }
}

// Needs no fixture, because the result depends on the three arguments alone. The rows also fix the
// precedence: GPRS with cradle 2 comes first, then Wi-Fi, then LAN and HDLC.
TEST(LinkDefaults, FollowTheDeviceCapabilities) {
  // GPRS, LAN, Wi-Fi, HDLC, COM1, COM2, USB, listener.
  const struct {
    const char* what;
    // Any capabilities are ignored if this is not 0: the last row sets each flag with query 2 and
    // still expects 6, 6 and 0, the same as a device with no usable link.
    ResultCode query;
    uint8_t kinds[ZEL_LINK_KINDS];
    // Matters for GPRS, which is chosen only with the value 2. With 0, a device with GPRS and
    // Wi-Fi gets type 7, exactly like one with Wi-Fi alone.
    ResultCode cradle;
    // A pair of links can have a type of its own: Wi-Fi alone is 7, with LAN 10, with HDLC 11. The
    // barcode port is independent of that: 51 if either serial port exists, otherwise 52 with USB,
    // otherwise 0.
    int32_t type, medium, brcom;
  } cases[] = {
      {"GPRS and USB, cradle 2", 0, {1, 0, 0, 0, 0, 0, 1, 0}, 2, 4, 6, 52},
      {"GPRS without cradle state 2", 0, {1, 0, 0, 0, 0, 0, 0, 0}, 0, 6, 6, 0},
      {"GPRS with cradle 2 wins over Wi-Fi and LAN", 0, {1, 1, 1, 0, 0, 0, 0, 0}, 2, 4, 6, 0},
      {"Wi-Fi with LAN", 0, {0, 1, 1, 0, 0, 0, 0, 0}, 2, 10, 10, 0},
      {"Wi-Fi with HDLC", 0, {0, 0, 1, 1, 0, 0, 0, 0}, 2, 11, 11, 0},
      {"Wi-Fi alone", 0, {0, 0, 1, 0, 0, 0, 0, 0}, 2, 7, 6, 0},
      {"GPRS off cradle falls to Wi-Fi", 0, {1, 0, 1, 0, 0, 0, 0, 0}, 0, 7, 6, 0},
      {"LAN with HDLC", 0, {0, 1, 0, 1, 0, 0, 0, 0}, 2, 6, 6, 0},
      {"LAN alone", 0, {0, 1, 0, 0, 0, 0, 0, 0}, 2, 1, 6, 0},
      {"HDLC alone", 0, {0, 0, 0, 1, 0, 0, 0, 0}, 2, 3, 6, 0},
      {"first serial port", 0, {0, 1, 0, 0, 1, 0, 1, 0}, 2, 1, 6, 51},
      {"second serial port before USB", 0, {0, 0, 0, 0, 0, 1, 1, 0}, 2, 6, 6, 51},
      {"listener only", 0, {0, 0, 0, 0, 0, 0, 0, 1}, 2, 6, 6, 0},
      {"failed query", 2, {1, 1, 1, 1, 1, 1, 1, 1}, 2, 6, 6, 0},
  };
  for (const auto& c : cases) {
    const LinkDefaults links = zel_config_link_defaults(c.query, c.kinds, c.cradle);
    EXPECT_EQ(links.communication_type, c.type) << c.what;
    EXPECT_EQ(links.preferred_medium, c.medium) << c.what;
    EXPECT_EQ(links.barcode_port, c.brcom) << c.what;
  }
}

}  // namespace
