// The settings table against the item list, and the items that answer
// without a screen.
#include "settings/settings_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/config.h"
#include "settings/config_task.h"
#include "storage/database.h"
#include "settings/value_editors.h"
#include "support/zel_test.h"

namespace {

using E = SettingsEditor;
using F = SettingsFollowUp;

// Every row of the store, to show a call wrote nothing.
std::string store_dump() {
  // The rows are joined into one text in a fixed order, so two dumps are equal when the sections,
  // keys and values are. The inner ifnull keeps a row whose value is NULL: joined with ||, the
  // NULL would swallow the whole row and group_concat would skip it. The outer one turns the NULL
  // of an empty table into an empty text.
  DbStatement statement = nullptr;
  EXPECT_EQ(zel_database_query_prepare(
                zel_config_connection(),
                "SELECT ifnull(group_concat(Section || '/' || Key || '=' || ifnull(Value, ''), ';'), '')"
                " FROM (SELECT * FROM config ORDER BY Section, Key)",
                &statement),
            0);
  zel_database_query_run(statement);
  // Zeroed, so the function returns an empty string if no text is fetched. The test that compares
  // dumps checks for that case at its end.
  char text[8192] = {};
  zel_database_query_get_text(statement, 0, text, sizeof text);
  // The statement is released before returning; the text has already been copied into the local
  // buffer, and the return copies it once more into a string.
  zel_database_query_close(statement);
  return text;
}

// Works on the configuration store alone, without the simulated screen. An item tested here
// therefore has to answer without waiting for a key, or have its screen replaced by a recording
// call.
class SettingsTable : public ZelConfigTest {
 protected:
  void TearDown() override {
    // The medium test installs a pointer to a struct on its own stack. It has to be taken out
    // here, before another test could follow it to memory that is gone.
    zel_config_task_set_calls(nullptr);
    ZelConfigTest::TearDown();
  }
};

// One expected table row, in the order the entries of kItems are written. The members are filled
// by position, so inserting one in the middle means changing the whole list.
struct Expected {
  SettingsItem item;
  E editor;
  const char* section;
  const char* key;
  const char* label;
  // With 1, the navigation keys leave the editor with 8; with 0 they are ignored. Items 90 and 91
  // share a key and an editor and differ in this flag alone.
  uint8_t navigation;
  // Decides the answer to Enter on an unchanged value: item 6 has 1 and answers 5, item 87 has 0
  // and answers 7.
  uint8_t seven_to_five;
  // With 1, a stored change raises the reset bit for the management server's address, as for items
  // 11 and 12.
  uint8_t raises_reset;
  F follow_up;
};

// The item list: editor, key, label key, navigation flag, 7 answered as 5,
// reset bit 8 and follow-up of each assigned item.
constexpr const char* kC = "configuration";
// Written out by hand rather than built from the table, so an accidental change to a row shows up
// as a difference. Items run upwards with gaps at 13, 41, 42, 48 to 62 and 104. Rows with kCall
// have an empty key and label because a function does the work; item 72 has a key but no editor,
// since its follow-up does the writing.
const Expected kItems[] = {
    {0, E::kTerminalCode, kC, "tc", "shenaseye terminal", 1, 1, 0, F::kNone},
    {1, E::kMerchantCode, kC, "mc", "shenaseye foroshgah", 1, 1, 0, F::kNone},
    {2, E::kTerminalCode, kC, "tculmir", "shenaseye terminal ulmir", 1, 1, 0, F::kNone},
    {3, E::kMerchantCode, kC, "mculmir", "shenaseye foroshgah ulmir", 1, 1, 0, F::kNone},
    {4, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {5, E::kAddress, kC, "fsip", "address shabake server", 1, 1, 0, F::kNone},
    {6, E::kPort, kC, "fsp", "shomare dargah server", 1, 1, 0, F::kNone},
    {7, E::kAddress, kC, "fsg", "address darvaze shabake", 1, 1, 0, F::kNone},
    {8, E::kAddress, kC, "lip", "address shabake payaneh", 1, 1, 0, F::kNone},
    {9, E::kAddress, kC, "lsb", "address olgoo zirshabake", 1, 1, 0, F::kNone},
    {10, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {11, E::kAddress, kC, "tsip", "address shabake server tms", 1, 1, 1, F::kNone},
    {12, E::kPort, kC, "tsp", "shomare dargah server tms", 1, 1, 1, F::kNone},
    {14, E::kOnOff, kC, "soni", "shenase nii", 1, 0, 0, F::kNone},
    {15, E::kNii, kC, "fsn", "shenase nii socket", 1, 1, 0, F::kNone},
    {16, E::kPort, kC, "fsp2", "port dovom", 1, 1, 0, F::kNone},
    {17, E::kAddress, kC, "chmanip", "address shabake samane", 1, 1, 0, F::kNone},
    {18, E::kPort, kC, "chmanport", "shomare dargah samane", 1, 1, 0, F::kNone},
    {19, E::kAddress, kC, "ulmir2ip", "address shabake chm", 1, 1, 0, F::kNone},
    {20, E::kPort, kC, "ulmir2port", "shomare dargah chm", 1, 1, 0, F::kNone},
    {21, E::kPhoneNumber, kC, "fmp1", "shomare etesal be server", 1, 1, 0, F::kNone},
    {22, E::kPhoneNumber, kC, "fmp2", "shomare etesal be server", 1, 1, 0, F::kNone},
    {23, E::kPrefix, kC, "fmpn", "pish shomare", 1, 0, 0, F::kNone},
    {24, E::kNii, kC, "fmn", "shenase nii", 1, 1, 0, F::kNone},
    {25, E::kNii, kC, "nii2", "shenase nii dovom", 1, 1, 0, F::kNone},
    {26, E::kAddress, kC, "tsmip", "address shabake server tms", 1, 1, 1, F::kNone},
    {27, E::kPort, kC, "tsmp", "shomare dargah server tms", 1, 1, 1, F::kNone},
    {28, E::kPhoneNumber, kC, "tmp1", "shomare etesal be server tms", 1, 1, 1, F::kNone},
    {29, E::kPhoneNumber, kC, "tmp2", "shomare etesal be server tms", 1, 1, 1, F::kNone},
    {30, E::kPrefix, kC, "tmpn", "pish shomare", 1, 0, 1, F::kNone},
    {31, E::kNii, kC, "chfsn", "shenase nii socket samane", 1, 1, 0, F::kNone},
    {32, E::kNii, kC, "chfmn", "shenase nii samane", 1, 1, 0, F::kNone},
    {33, E::kPhoneNumber, kC, "chfmp1", "shomare etesal be samane", 1, 1, 0, F::kNone},
    {34, E::kPhoneNumber, kC, "chfmp2", "shomare etesal be samane", 1, 1, 0, F::kNone},
    {35, E::kPrefix, kC, "chfmpn", "pish shomare samane", 1, 0, 0, F::kNone},
    {36, E::kNii, kC, "ulmir2nii", "shenase nii chm", 1, 1, 0, F::kNone},
    {37, E::kTerminalCode, kC, "afctc", "shenaseye terminal", 1, 1, 0, F::kNone},
    {38, E::kMerchantCode, kC, "afcmc", "shenaseye foroshgah", 1, 1, 0, F::kNone},
    {39, E::kAddress, kC, "afcsip", "address shabake server", 1, 1, 0, F::kNone},
    {40, E::kPort, kC, "afcsp", "shomare dargah server", 1, 1, 0, F::kNone},
    {43, E::kAddress, kC, "afcspip", "address shabake server", 1, 1, 0, F::kNone},
    {44, E::kPort, kC, "afcspp", "shomare dargah server", 1, 1, 0, F::kNone},
    {45, E::kPhoneNumber, kC, "afcpn1", "shomare etesal be server", 1, 1, 0, F::kNone},
    {46, E::kPhoneNumber, kC, "afcpn2", "shomare etesal be server", 1, 1, 0, F::kNone},
    {47, E::kPrefix, kC, "afcppn", "pish shomare", 1, 0, 0, F::kNone},
    {63, E::kChoice, kC, "pcpose", "vaziat sandogh forooshgahi", 0, 0, 0, F::kNone},
    {64, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {65, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {66, E::kOnOff, kC, "dtst", "vaziat ersal signal", 1, 0, 0, F::kNone},
    {67, E::kChoice, kC, "subsidytkt$en", "vaziat kalabarg", 1, 0, 0, F::kNone},
    {68, E::kChoice, kC, "shp2", "vaziat shaparak2", 1, 0, 0, F::kNone},
    {69, E::kOnOff, "local", "pcpospt", "tarakonesh rooye pos", 0, 0, 0, F::kNone},
    {70, E::kChoice, kC, "pcposm", "noe hesab", 1, 0, 0, F::kNone},
    {71, E::kOnOff, kC, "pinpade", "vaziate pinpad", 0, 0, 0, F::kPinpadActivation},
    {72, E::kNone, "financial", "pinactivate", "", 1, 0, 0, F::kPinActivate},
    {73, E::kCall, kC, "", "", 1, 0, 0, F::kPinpadReload},
    {74, E::kOnOff, kC, "cre", "vaziat ozk", 0, 0, 0, F::kNone},
    {75, E::kOnOff, kC, "drqe", "emkane sabte nam", 0, 0, 0, F::kNone},
    {76, E::kMediumSwitch, "local", "pcomt", "", 1, 0, 0, F::kNetworkReload},
    {77, E::kCall, kC, "", "", 1, 0, 0, F::kNetworkReload},
    {78, E::kNumber, kC, "frct", "zaman resid", 1, 1, 0, F::kNone},
    {79, E::kOnOff, kC, "frap", "chap khodkar resid", 0, 0, 0, F::kNone},
    {80, E::kOnOff, kC, "frcd", "namayesh resid", 0, 0, 0, F::kNone},
    {81, E::kNumber, kC, "rct", "zaman resid dovom", 1, 1, 0, F::kNone},
    {82, E::kOnOff, kC, "rcdp", "chap resid dovom", 0, 0, 0, F::kNone},
    {83, E::kNumber, "vending", "vrate", "zarib gheymat", 0, 1, 0, F::kNone},
    {84, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {85, E::kChoice, kC, "shst", "shift status", 0, 0, 0, F::kShiftInit},
    {86, E::kCreditVersion, kC, "ulmir", "vaziat samane ulmir", 0, 0, 0, F::kNone},
    {87, E::kProductId, kC, "ulmirpid", "shenase mahsul ulmir", 1, 0, 0, F::kNone},
    {88, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {89, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {90, E::kIdleTime, kC, "it", "zaman bikari daghighe colon", 1, 0, 0, F::kNone},
    {91, E::kIdleTime, kC, "it", "zaman bikari daghighe colon", 0, 0, 0, F::kNone},
    {92, E::kValueChoice, kC, "log", "show log", 0, 0, 0, F::kNone},
    {93, E::kValueChoice, kC, "tp", "mojavez tarakonesh", 0, 0, 0, F::kNone},
    {94, E::kValueChoice, kC, "logl", "sathe namayesh e log", 0, 0, 0, F::kNone},
    {95, E::kTerminalPassword, "local", "tpass", "tagheir ramz", 0, 0, 0, F::kNone},
    {96, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {97, E::kShortChoice, "local", "aokt", "transaction beep", 0, 0, 0, F::kNone},
    {98, E::kShortChoice, "local", "aerrort", "transaction beep", 0, 0, 0, F::kNone},
    {99, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {100, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {101, E::kShortChoice, kC, "numkeye", "kelidhaye mianbor", 0, 0, 0, F::kNone},
    {102, E::kCall, kC, "", "", 1, 0, 0, F::kBarcodeReload},
    {103, E::kOnOff, "local", "brstatus", "vaziate barcodkhan", 0, 0, 0, F::kBarcodeReload},
    {105, E::kReceiptTemplate, kC, "receipt", "noe resid", 0, 0, 0, F::kNone},
    {106, E::kValueChoice, kC, "recfont", "noe resid", 0, 0, 0, F::kNone},
    {107, E::kInvoiceFormula, kC, "uine", "entekhab formul", 0, 0, 0, F::kNone},
    {108, E::kValueChoice, kC, "f99enableci", "faal sazi code sazeman", 0, 0, 0, F::kNone},
    {109, E::kCompanyId, kC, "f99companyid", "code sazman ra vared konid", 0, 0, 0, F::kNone},
    {110, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {111, E::kShortChoice, kC, "touchen", "vaziat touch", 0, 0, 0, F::kNone},
    {112, E::kShortChoice, kC, "menult", "menu type", 0, 0, 0, F::kNone},
    {113, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {114, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
    {115, E::kRollMeter, kC, "cnsmroll", "mizan roll masrafi", 0, 0, 0, F::kNone},
    {116, E::kRollReset, kC, "cnsmroll", "", 0, 0, 0, F::kNone},
    {117, E::kChoice, kC, "kbcl", "entekhab senf", 1, 0, 0, F::kNone},
    {118, E::kChoice, kC, "emvcl", "vaziat quenlor", 1, 0, 0, F::kNone},
    {119, E::kCall, kC, "", "", 1, 0, 0, F::kNone},
};

// Checks both directions: each listed item against its row, then each number left over against
// null. A row added to the settings table without an entry in kItems therefore fails in the second
// loop, and a changed item has to be changed in both places.
TEST_F(SettingsTable, EveryItemHasItsEditorKeyLabelAndFlags) {
  std::vector<bool> assigned(ZEL_SETTINGS_ITEMS, false);
  for (const Expected& expected : kItems) {
    SCOPED_TRACE(testing::Message() << "item " << expected.item);
    // Remembered for the second loop, which skips the items that were compared here.
    assigned[expected.item] = true;
    const SettingsRow* row = zel_settings_row_for_item(expected.item);
    // Fatal, because the lines below read through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->editor, expected.editor);
    EXPECT_STREQ(row->section, expected.section);
    EXPECT_STREQ(row->key, expected.key);
    EXPECT_STREQ(row->label_key, expected.label);
    EXPECT_EQ(row->navigation, expected.navigation);
    EXPECT_EQ(row->seven_to_five, expected.seven_to_five);
    EXPECT_EQ(row->raises_reset, expected.raises_reset);
    EXPECT_EQ(row->follow_up, expected.follow_up);
    // An equality of two conditions: a function must be present for kCall and must be missing for
    // every other editor, so a leftover pointer fails as well.
    EXPECT_EQ(row->editor == E::kCall, row->call != nullptr);
  }
  // Runs five numbers past the end to check that the lookup answers null there too. The range test
  // comes first in the condition, so the vector is not read beyond its size.
  for (SettingsItem item = 0; item < ZEL_SETTINGS_ITEMS + 5; ++item) {
    if (item < ZEL_SETTINGS_ITEMS && assigned[item]) continue;
    EXPECT_EQ(zel_settings_row_for_item(item), nullptr) << item;
  }
}

// The keys no item calls still have their rows, with the limits of their kind.
TEST_F(SettingsTable, KeysWithoutAnItemHaveRowsOfTheirKind) {
  // Some keys here do have an item, such as "tmp2" and "it"; they are listed for the suffix and
  // digit limit, which the item list does not compare.
  const struct {
    E editor;
    const char* key;
    const char* label;
    // Two phone numbers share one label and are told apart by the suffix alone: "tjmpn1" shows
    // "1:" and "tjmpn2" shows "2:".
    const char* suffix;
    // Ports allow six digits although 65535 has five, so the digit limit does not keep the range.
    // That is the job of the minimum and maximum checked further down.
    uint8_t max_digits;
  } cases[] = {
      {E::kTerminalCode, "tjmtc", "shenaseye terminal", ":", 10},
      {E::kMerchantCode, "tjmmc", "shenaseye foroshgah", ":", 15},
      {E::kAddress, "dtip", "address shabake server", ":", 0},
      {E::kAddress, "tjmsip", "address shabake server", ":", 0},
      {E::kAddress, "tjmspip", "address shabake server", ":", 0},
      {E::kPort, "dtport", "shomare dargah server", ":", 6},
      {E::kPort, "tjmsp", "shomare dargah server", ":", 6},
      {E::kPort, "tjmspp", "shomare dargah server", ":", 6},
      {E::kPort, "pcposep", "shomare dargah", ":", 6},
      {E::kPhoneNumber, "tjmpn1", "shomare etesal be server", "1:", 11},
      {E::kPhoneNumber, "tjmpn2", "shomare etesal be server", "2:", 11},
      {E::kPhoneNumber, "tmp2", "shomare etesal be server tms", "2:", 11},
      {E::kPrefix, "tjmppn", "pish shomare", ":", 5},
      {E::kNii, "chfsn", "shenase nii socket samane", ":", 6},
      {E::kIdleTime, "it", "zaman bikari daghighe colon", "", 2},
      {E::kProductId, "ulmirpid", "shenase mahsul ulmir", ":", 20},
  };
  for (const auto& c : cases) {
    // A row is found by editor, section and key together, so the same key under a different editor
    // is a different question. The section is the same for all these cases.
    const SettingsRow* row = zel_settings_row_for_key(c.editor, "configuration", c.key);
    // Fatal, since the row is read right after it.
    ASSERT_NE(row, nullptr) << c.key;
    EXPECT_STREQ(row->label_key, c.label) << c.key;
    EXPECT_STREQ(row->label_suffix, c.suffix) << c.key;
    EXPECT_EQ(row->max_digits, c.max_digits) << c.key;
  }
  // The NII keys of the channel manager start from the socket NII.
  for (const char* key : {"chfmn", "chfsn", "ulmir2nii"}) {
    // These rows name the key whose value is shown when their own is missing: with "fsn" at 85 and
    // "chfmn" absent, the entry opens on 85.
    EXPECT_STREQ(zel_settings_row_for_key(E::kNii, kC, key)->fallback_key, "fsn") << key;
  }
  for (const char* key : {"fmn", "fsn", "nii2"}) {
    // The other NII keys have no such source. For "fsn" itself a fallback would only point back to
    // the same key.
    EXPECT_EQ(zel_settings_row_for_key(E::kNii, kC, key)->fallback_key, nullptr) << key;
  }
  // Ports are bounded to what 16 bits hold, without 0; "frct" to 3..30.
  EXPECT_EQ(zel_settings_row_for_key(E::kPort, kC, "pcposep")->minimum, 1);
  EXPECT_EQ(zel_settings_row_for_key(E::kPort, kC, "pcposep")->maximum, 65535);
  EXPECT_EQ(zel_settings_row_for_key(E::kNumber, kC, "frct")->minimum, 3);
  EXPECT_EQ(zel_settings_row_for_key(E::kNumber, kC, "frct")->maximum, 30);
  // A maximum of 0 stands for no upper limit, not for a limit of zero: the editor of this key
  // stores 45.
  EXPECT_EQ(zel_settings_row_for_key(E::kNumber, kC, "rct")->maximum, 0);
}

TEST_F(SettingsTable, OptionListsHoldTheirValuesInOrder) {
  // The order of the lines is part of what is checked, because the keys move by line and not by
  // value. In the list of item 92 the values run 0, 4, 3, 5, so one step down from 3 stores 5.
  const struct {
    SettingsItem item;
    std::vector<std::pair<int32_t, std::string>> options;
    // The value a list opens on when the key is missing. It is 1 for the touch and menu items, so
    // a plain Enter on a store without the key gives 1 and not the first line's 0.
    int32_t absent;
  } cases[] = {
      {117, {{0, "senf hichkodam"}, {1, "senf supermarket"}, {2, "senf labaniat"},
             {3, "senf protein"}}, 0},
      {85, {{0, "gheire faal"}, {1, "tavasote karbar"}, {2, "roozane"}}, 0},
      {63, {{0, "gheire faal"}, {1, "protocol morvanid"}, {2, "protocol saman"},
            {3, "protocol parsian"}}, 0},
      {70, {{0, "chand pardakhti ba shaba va moshakhase hesab"}, {1, "chand pardakhti ba shaba"}},
       0},
      {101, {{0, "gheire faal"}, {1, "gheyre faal dar menu card"}, {2, "faal"}}, 0},
      {111, {{0, "gheire faal"}, {1, "faal"}}, 1},
      {112, {{0, "grid menu"}, {1, "row menu"}}, 1},
      {97, {{0, "normal"}, {1, "aram"}, {2, "ghavi"}}, 0},
      {92, {{0, "gheire faal"}, {4, "pish farz"}, {3, "az tarigh usb"}, {5, "az tarigh file"}}, 0},
      {94, {{0, "log e namoshakhas"}, {200, "log e bohrani"}, {400, "log e hoshdar"},
            {600, "log e ettelaat"}}, 0},
      {106, {{6, "normal"}, {5, "bozorg"}}, 0},
      {107, {{0, "gheire faal"}, {1, "shenaseye bedune barresi"}, {2, "formul 99"},
             {3, "formul code melli"}, {4, "formul nezam mohandesi"}}, 0},
  };
  for (const auto& c : cases) {
    const SettingsRow* row = zel_settings_row_for_item(c.item);
    ASSERT_NE(row, nullptr);
    // Fatal, because the loop below indexes both lists with the expected size.
    ASSERT_EQ(row->options.size(), c.options.size()) << c.item;
    for (size_t i = 0; i < c.options.size(); ++i) {
      EXPECT_EQ(row->options[i].value, c.options[i].first) << c.item << " line " << i;
      // One side is a std::string, so the label is compared by its characters and not by its
      // address.
      EXPECT_EQ(row->options[i].label_key, c.options[i].second) << c.item << " line " << i;
    }
    EXPECT_EQ(row->absent_value, c.absent) << c.item;
  }
}

// Unassigned items and keys an editor does not list answer 257 at once,
// with nothing drawn (no screen is up here) and nothing written.
TEST_F(SettingsTable, UnassignedItemsAndUnknownKeysAnswer257AndWriteNothing) {
  // Puts at least one row into the store, so that the dump taken next has something to compare.
  ASSERT_EQ(zel_config_set_text("configuration", "tc", "0"), 0);
  const std::string before = store_dump();
  // The gaps of the item list, then 120 as the first number after the last item, and two far
  // outside it. The loop below adds 48 to 62.
  std::vector<uint32_t> unassigned = {13, 41, 42, 104, 120, 121, 1000, UINT32_MAX};
  for (uint32_t item = 48; item <= 62; ++item) unassigned.push_back(item);
  for (uint32_t item : unassigned) EXPECT_EQ(zel_config_task_get_config(item), 257) << item;
  // These keys exist but belong to a different editor: "fsp" is a port and not an address, "fmpn"
  // a prefix and not a phone number, "it" an idle time and not a plain number. The lookup must not
  // find them by name alone.
  EXPECT_EQ(zel_config_task_get_ip("fsp"), 257);
  EXPECT_EQ(zel_config_task_get_port("fsip", 1), 257);
  EXPECT_EQ(zel_config_task_get_nii_port("tc"), 257);
  EXPECT_EQ(zel_config_task_get_phone_number("fmpn"), 257);
  EXPECT_EQ(zel_config_task_get_prephone_number("fmp1"), 257);
  EXPECT_EQ(zel_config_task_get_number("configuration", "it", "zaman resid", 1), 257);
  // One comparison covers all the calls above, so a difference shows that something was written
  // but not by which call.
  EXPECT_EQ(store_dump(), before);
  // Item 76 offers a choice only for a combined communication type.
  ASSERT_EQ(zel_config_set_number("configuration", "ct", 1), 0);
  const std::string with_single = store_dump();
  EXPECT_EQ(zel_config_task_get_config(76), 257);
  EXPECT_EQ(store_dump(), with_single);
  // An empty dump would make the comparisons above pass without proving anything, for example if
  // the query had failed both times.
  EXPECT_NE(before, "");
}

// Item 76 offers, besides automatic, the two media of a combined
// communication type, and reloads the network after a stored choice.
TEST_F(SettingsTable, MediumSwitchOffersTheTwoMediaOfTheCommunicationType) {
  // Static, because the lambdas below must not capture in order to become function pointers, and a
  // static local can be used without a capture. Being static, the values also last from case to
  // case and are reset in the loop.
  static std::string offered;
  static int reloads = 0;
  static ResultCode answer = 0;
  // The braces set the members that are not assigned below to null, so just the two calls this
  // test expects are in place.
  SettingsCalls calls{};
  calls.network_reload = [] { return static_cast<ResultCode>(++reloads, 0); };
  // Takes the place of the screen: it writes the type and both options into one line, such as "6 1
  // shabake 3 telephone", and answers what the case asks for.
  calls.manual_switch = [](uint32_t type, MediumOption first, MediumOption second) {
    offered = std::to_string(type) + " " + std::to_string(first.medium) + " " + first.label_key +
              " " + std::to_string(second.medium) + " " + second.label_key;
    return answer;
  };
  // Keeps a pointer to the local struct, so the struct has to outlive the calls made in the loop.
  zel_config_task_set_calls(&calls);
  // The order of the two media counts as well: type 11 offers wifi before telephone. A 4 from the
  // switch is passed on without a reload, and for types 1 and 4 the item answers 257 before the
  // switch is called, which the empty text shows.
  const struct {
    int32_t type;
    ResultCode answer;
    ResultCode result;
    const char* offered;
    int reloads;
  } cases[] = {
      {6, 0, 0, "6 1 shabake 3 telephone", 1},
      {10, 0, 0, "10 1 shabake 7 wifi", 1},
      {12, 0, 0, "12 4 gprs 7 wifi", 1},
      {11, 0, 0, "11 7 wifi 3 telephone", 1},
      {10, 4, 4, "10 1 shabake 7 wifi", 0},
      {1, 0, 257, "", 0},
      {4, 0, 257, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(zel_config_set_number("configuration", "ct", c.type), 0);
    // Without this, a case that makes no offer would still hold the line of the case before it.
    offered.clear();
    reloads = 0;
    // Set before the item runs, since the switch reads it when it is called.
    answer = c.answer;
    EXPECT_EQ(zel_config_task_get_config(76), c.result);
    EXPECT_EQ(offered, c.offered);
    // The exact count is compared, so a second reload after one stored choice would fail as well
    // as a missing one.
    EXPECT_EQ(reloads, c.reloads);
  }
}

}  // namespace
