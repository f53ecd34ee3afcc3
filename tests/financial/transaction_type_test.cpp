// The type table read through the queries and the policy step: every engine
// type's title, card, host, policy bytes and settle codes; the titles of the
// settle and title-only codes; and the presets that depend on the amount
// argument or on configuration, including the logons' key-store calls.
#include "financial/transaction_type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comm/packet.h"
#include "comm/packet_cm.h"
#include "core/debug.h"
#include "core/thread_manager.h"
#include "financial/financial.h"
#include "storage/config.h"
#include "support/screen.h"
#include "support/zel_test.h"

namespace {

// Which queries answer 1 for a type: CM for zel_transaction_use_channel_manager, C2 for
// zel_transaction_use_ulmir2, SW for neither. Only CM changes the packet functions; SW and C2
// share the other set.
enum Host { SW, C2, CM };

// One expected row per type. A phrase of "null" is that literal text, not a null pointer.
struct Expected {
  uint32_t code;
  const char* phrase;
  bool card;
  Host host;
  // One digit per byte, in the order policy_of reads them. For type 61, "01110" means not
  // reversible, confirmed, journalled, with a cardholder receipt and no merchant receipt.
  const char* policy;  // reversible, confirmation, journal, cardholder, merchant
  uint32_t reversal;   // 0: none
  bool reversal_amount;
  // Filled in even where the policy's confirmation digit is 0, because the query falls back to
  // 289. Type 39 has "00000" and still answers 289.
  uint32_t confirmation;
};

// The engine's types as the policy table lists them.
const Expected kTable[] = {
    {17, "taeed ramz", true, SW, "00000", 0, false, 289},
    {19, "gozaresh gardesh haye akhir", true, SW, "00010", 0, false, 289},
    {25, "sabte nam dar bashgah moshtarian", true, SW, "00000", 0, false, 281},
    {33, "kharid", true, SW, "11111", 65, false, 289},
    {35, "pardakht ghabz", true, SW, "11111", 67, false, 291},
    {37, "kharid sharj", true, SW, "11110", 69, false, 293},
    {39, "mojoodi", true, SW, "00000", 0, false, 289},
    {41, "kharid ba kalabarg", true, SW, "10000", 125, true, 58},
    {45, "third party english", true, SW, "11111", 77, false, 301},
    {47, "null", true, SW, "11111", 79, false, 303},
    {51, "metro ticket", true, SW, "11111", 125, true, 289},
    {55, "kharid ba shenase kalabarg", false, SW, "10000", 125, true, 58},
    {57, "kharid ba shenase kalabarg", false, SW, "11111", 125, true, 58},
    {61, "kharid sharj mostaghim", true, SW, "01110", 0, false, 289},
    {91, "esterdad kharid", true, SW, "11110", 65, false, 289},
    {114, "null", false, C2, "00000", 0, false, 289},
    {129, "bazneshani ramz", false, SW, "00000", 0, false, 289},
    {131, "tarakoneshe logon", false, SW, "00000", 0, false, 289},
    {133, "darkhast roll", false, SW, "00101", 0, false, 289},
    {135, "darkhast poshtibani", false, SW, "00101", 0, false, 289},
    {137, "tarakoneshe logon", false, SW, "00000", 0, false, 289},
    {153, "kharid ba kalabarg", true, SW, "11111", 125, true, 58},
    {193, "daryaft menu ulmiri", false, C2, "00000", 0, false, 289},
    {195, "null", true, C2, "00000", 0, false, 289},
    {199, "kharid ulmiri", true, C2, "11111", 231, true, 289},
    {201, "kharid ulmiri", true, C2, "11111", 233, true, 289},
    {209, "null", true, C2, "00000", 0, false, 289},
    {217, "null", false, C2, "00000", 0, false, 289},
    {294, "kharid baste interneti", true, SW, "01110", 0, false, 289},
    {4144, "kharid ulmiri", true, CM, "11111", 4145, true, 4146},
    {4147, "null", true, CM, "11111", 4148, true, 4149},
    {4150, "null", true, CM, "11110", 4151, true, 4152},
    {4153, "null", true, CM, "01110", 4154, true, 4155},
    {4156, "null", true, CM, "00000", 0, false, 289},
    {4157, "null", false, CM, "00000", 0, false, 289},
    {4158, "null", false, CM, "00000", 0, false, 289},
    {4159, "null", false, CM, "00000", 0, false, 289},
    {8857, "kharid contactless", false, SW, "11111", 8859, false, 289},
    {8858, "moshahede mojoodi contactless", false, SW, "00000", 0, false, 289},
    {10649, "kharid ba kalabarg", true, SW, "00000", 0, false, 289},
    {12697, "kharid ba kalabarg", true, SW, "11111", 12699, false, 12698},
    {14745, "null", true, SW, "00000", 0, false, 289},
    {39321, "kharid yaraneyi", true, SW, "11111", 32153, false, 39322},
};

// Repeats the card column of kTable as a set, for the sweep over codes that have no row. A new
// card type has to be entered in both places.
const std::set<uint32_t> kCardTypes = {17,   19,   25,   33,   35,    37,    39,    41,   45,  47,
                                       51,   61,   91,   153,  195,   199,   201,   209,  294, 4144,
                                       4147, 4150, 4153, 4156, 10649, 12697, 14745, 39321};

std::string policy_of(const TransactionRequest& r) {
  std::string bytes;
  // The order of this list gives the digits their meaning, so it must match the policy column.
  for (uint8_t b : {r.reversible, r.needs_confirmation, r.save_to_journal, r.cardholder_receipt,
                    r.merchant_receipt}) {
    // 0 and 1 become '0' and '1'. Another value gives a different character, so the comparison
    // fails instead of passing as merely non-zero.
    bytes += static_cast<char>('0' + b);
  }
  return bytes;
}

// A recording key store: the calls of the logon types in order.
std::vector<std::string> g_key_calls;
// Writes down the call with its argument and reports success. The other two recorders do the same,
// and since all three share one list, the order between them is kept too.
ResultCode record_remove(KmsKeySet key_set) {
  g_key_calls.push_back("remove " + std::to_string(key_set));
  return 0;
}
ResultCode record_type(int32_t type) {
  g_key_calls.push_back("type " + std::to_string(type));
  return 0;
}
ResultCode record_inject(int32_t mode) {
  g_key_calls.push_back("inject " + std::to_string(mode));
  return 0;
}
// Filled by position: remove, type, inject. The last two take the same parameter type, so swapping
// them would still compile and would only show in the recorded words.
const LogonKeyCalls kRecorder{record_remove, record_type, record_inject};

class TypePolicy : public ZelLogTest {
 protected:
  // The configuration is opened after the base fixture is up, because some presets read their
  // values from it. The call list is global and still holds the previous test's calls until it is
  // cleared.
  void SetUp() override {
    ZelLogTest::SetUp();
    ASSERT_EQ(zel_config_open(), 0);
    g_key_calls.clear();
    zel_financial_set_logon_key_calls(&kRecorder);
  }
  // Undoes SetUp in reverse order.
  void TearDown() override {
    zel_financial_set_logon_key_calls(nullptr);
    zel_config_close();
    ZelLogTest::TearDown();
  }

  // A cleared request after the policy step.
  static std::unique_ptr<TransactionRequest> policy(uint32_t type, uint32_t argument = 0) {
    // On the heap because of the size of a request, and zeroed, so whatever a test finds set was
    // put there by the policy step.
    auto request = std::make_unique<TransactionRequest>();
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded and
    // the request is still returned.
    EXPECT_EQ(zel_financial_set_type_policy(request.get(), type, argument), 0);
    return request;
  }
};

TEST_F(TypePolicy, EveryTableRowOnAClearedRequest) {
  for (const Expected& e : kTable) {
    // Adds the type code to each failure below, which would otherwise not say which row it came
    // from.
    SCOPED_TRACE(e.code);
    const auto r = policy(e.code);
    EXPECT_EQ(r->type, e.code);
    EXPECT_STREQ(zel_financial_get_type_phrase(e.code), e.phrase);
    EXPECT_EQ(zel_transaction_needs_card(e.code), e.card ? 1u : 0u);
    EXPECT_EQ(zel_transaction_use_channel_manager(e.code), e.host == CM ? 1u : 0u);
    EXPECT_EQ(zel_transaction_use_ulmir2(e.code), e.host == C2 ? 1u : 0u);
    EXPECT_EQ(policy_of(*r), e.policy);
    // Neither 0 nor 1, so a query that leaves its output untouched fails the check two lines
    // below, also for types without a reversal.
    uint8_t carries_amount = 9;
    EXPECT_EQ(zel_transaction_reversal_type(e.code, &carries_amount), e.reversal);
    EXPECT_EQ(carries_amount, e.reversal_amount ? 1 : 0);
    EXPECT_EQ(zel_transaction_confirmation_type(e.code), e.confirmation);
    // Two of the three exceptions, 133 and 135, are also the only rows with "00101". Codes without
    // a row count as financial.
    const bool financial = e.code != 133 && e.code != 135 && e.code != 14745;
    EXPECT_EQ(zel_financial_is_financial_transaction(e.code), financial ? 1u : 0u);
    // All six functions are checked, since a mixed set would build a message for one host and read
    // it as if it came from the other.
    if (e.host == CM) {
      EXPECT_EQ(r->packet_fill, &zel_packet_fill_cm);
      EXPECT_EQ(r->packet_extract, &zel_packet_extract_cm);
      EXPECT_EQ(r->packet_check, &zel_packet_check_cm);
      EXPECT_EQ(r->packet_send, &zel_packet_send_cm);
      EXPECT_EQ(r->packet_receive, &zel_packet_receive_cm);
      EXPECT_EQ(r->packet_validate, &zel_packet_validate_cm);
    } else {
      EXPECT_EQ(r->packet_fill, &zel_packet_fill);
      EXPECT_EQ(r->packet_extract, &zel_packet_extract);
      EXPECT_EQ(r->packet_check, &zel_packet_check);
      EXPECT_EQ(r->packet_send, &zel_packet_send);
      EXPECT_EQ(r->packet_receive, &zel_packet_receive);
      EXPECT_EQ(r->packet_validate, &zel_packet_validate);
    }
  }
}

TEST_F(TypePolicy, CardColumnIsTheListOfCardTypes) {
  // Goes past 65535 on purpose. A code cut to 16 bits would turn 65569 into 33 and be taken for a
  // purchase, which the set does not allow.
  for (uint32_t type = 0; type < 70000; ++type) {
    // ASSERT ends the sweep at the first wrong code instead of reporting thousands of them.
    ASSERT_EQ(zel_transaction_needs_card(type), kCardTypes.count(type) ? 1u : 0u) << type;
  }
  EXPECT_EQ(zel_transaction_needs_card(0xFFFFFFFFu), 0u);
}

TEST_F(TypePolicy, ChannelManagerIsExactlyTheSixteenCodes) {
  for (uint32_t type = 0; type < 70000; ++type) {
    // 4144 to 4159 inclusive makes sixteen codes, settle codes among them.
    ASSERT_EQ(zel_transaction_use_channel_manager(type), type >= 4144 && type <= 4159 ? 1u : 0u)
        << type;
  }
  // In unsigned arithmetic 4143 - 4144 is 4294967295, so a range check made by subtraction has to
  // treat the result as far outside, not as just below.
  EXPECT_EQ(zel_transaction_use_channel_manager(4143), 0u) << "wraps to a large value";
  EXPECT_EQ(zel_transaction_use_channel_manager(0xFFFFFFFFu), 0u);
  // A settle code of the channel manager goes with its set too.
  auto request = std::make_unique<TransactionRequest>();
  // Set by hand, without the policy step: the choice of packet functions depends on the type
  // alone. 4155 is the confirmation code of 4153 and has no row in kTable.
  request->type = 4155;
  ASSERT_EQ(zel_financial_set_packet_functions(request.get()), 0);
  EXPECT_EQ(request->packet_send, &zel_packet_send_cm);
  // A null request is answered with code 11, as in the policy step.
  EXPECT_EQ(zel_financial_set_packet_functions(nullptr), 11);
}

TEST_F(TypePolicy, SecondCreditHostTypes) {
  // The seven C2 rows of kTable, the reversal codes 231 and 233 of types 199 and 201, and 289, the
  // default confirmation code.
  const std::set<uint32_t> credit = {114, 193, 195, 199, 201, 209, 217, 231, 233, 289};
  for (uint32_t type = 0; type < 70000; ++type) {
    ASSERT_EQ(zel_transaction_use_ulmir2(type), credit.count(type) ? 1u : 0u) << type;
  }
}

TEST_F(TypePolicy, ApprovedChannelManagerTopUpsLeaveTheirOwnConfirmation) {
  EXPECT_EQ(zel_transaction_confirmation_type(4153), 4155u);
  EXPECT_EQ(zel_transaction_confirmation_type(4150), 4152u);
  EXPECT_EQ(zel_transaction_confirmation_type(99999), 289u) << "the default";
  // Starts at 9 so that the 0 expected below must have been written by the query, even for an
  // unknown type.
  uint8_t carries_amount = 9;
  EXPECT_EQ(zel_transaction_reversal_type(99999, &carries_amount), 0u);
  EXPECT_EQ(carries_amount, 0);
  // The output is optional: with a null pointer the reversal code still comes back.
  EXPECT_EQ(zel_transaction_reversal_type(41, nullptr), 125u);
}

TEST_F(TypePolicy, TitlesOfSettleTitleOnlyAndUnknownCodes) {
  // Codes that settle an earlier transaction share one title. Of the channel manager's settle
  // codes only 4145 is among them; the loop after this one holds the others to "null".
  const std::set<uint32_t> settle_title = {
      58,  65,  67,  69,  75,  77,  79,  83,  125,  231,  233,   254,   281,   289,
      291, 293, 295, 296, 299, 301, 303, 317, 4145, 8859, 12698, 12699, 32153, 39322};
  for (uint32_t code : settle_title) {
    EXPECT_STREQ(zel_financial_get_type_phrase(code), "tasvie ba markaz") << code;
  }
  for (uint32_t code : {4146u, 4148u, 4149u, 4151u, 4152u, 4154u, 4155u}) {
    EXPECT_STREQ(zel_financial_get_type_phrase(code), "null") << code;
  }
  // "null" does not mark a code as unknown: 47 is a listed type and has that title too. 4160 is
  // the first code after the channel manager's range.
  const struct {
    uint32_t code;
    const char* phrase;
  } titles[] = {{253, "etebar simcard"},
                {255, "be rooz resani system"},
                {4142, "charge simcard"},
                {4143, "shomare simcard"},
                {47, "null"},
                {0, "null"},
                {4160, "null"},
                {99999, "null"},
                {0xFFFFFFFFu, "null"}};
  for (const auto& t : titles)
    EXPECT_STREQ(zel_financial_get_type_phrase(t.code), t.phrase) << t.code;
  // The defaults for codes without a row, settle codes included: financial, and no card.
  for (uint32_t code : {0u, 58u, 289u, 4155u, 99999u}) {
    EXPECT_EQ(zel_financial_is_financial_transaction(code), 1u) << code;
    EXPECT_EQ(zel_transaction_needs_card(code), 0u) << code;
  }
}

TEST_F(TypePolicy, RollAndSupportRequestsAreJournalledWithOnlyAMerchantCopy) {
  for (uint32_t type : {133u, 135u}) {
    const auto r = policy(type);
    EXPECT_EQ(r->save_to_journal, 1) << type;
    EXPECT_EQ(r->merchant_receipt, 1) << type;
    EXPECT_EQ(r->cardholder_receipt, 0) << type;
  }
}

TEST_F(TypePolicy, PresetsAndFollowUps) {
  // The expected presets, with init_end as the one answer that depends on the type alone and not
  // on the request.
  struct Case {
    uint32_t type;
    const char* amount;
    const char* balance_marker;
    uint8_t food_amount_mode;
    uint8_t item_count;
    FollowUpFunction follow_up;
    TransactionInitEnd init_end;
  };
  // Rows with empty texts and zeros matter as well: 153 shares its title with 41 but must not get
  // the coupon follow-up, and 8858 must not get the retry of 8857.
  const Case cases[] = {
      {25, "1", "", 0, 0, nullptr, TransactionInitEnd::kComplete},
      {39, "", "0", 0, 0, nullptr, TransactionInitEnd::kComplete},
      {4156, "0", "0", 0, 0, nullptr, TransactionInitEnd::kComplete},
      {47, "", "", 1, 0, nullptr, TransactionInitEnd::kComplete},
      {61, "", "", 0, 1, nullptr, TransactionInitEnd::kComplete},
      {294, "", "", 0, 1, nullptr, TransactionInitEnd::kComplete},
      {4153, "", "", 0, 1, nullptr, TransactionInitEnd::kComplete},
      {41, "", "", 0, 0, zel_financial_follow_coupon_purchase, TransactionInitEnd::kComplete},
      {55, "", "", 0, 0, zel_financial_follow_coupon_purchase, TransactionInitEnd::kComplete},
      {209, "", "", 0, 0, zel_financial_follow_bill_payment, TransactionInitEnd::kComplete},
      {8857, "", "", 0, 0, zel_financial_follow_contactless_retry, TransactionInitEnd::kComplete},
      {10649, "", "", 0, 0, zel_financial_follow_subsidy_purchase, TransactionInitEnd::kComplete},
      {8858, "", "", 0, 0, nullptr, TransactionInitEnd::kComplete},
      {153, "", "", 0, 0, nullptr, TransactionInitEnd::kComplete},
      {193, "", "", 0, 0, nullptr, TransactionInitEnd::kAfterAppVersion},
      {195, "", "", 0, 0, nullptr, TransactionInitEnd::kAfterAppVersion},
      {4159, "", "", 0, 0, nullptr, TransactionInitEnd::kAfterCodes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto r = std::make_unique<TransactionRequest>();
    // Set beforehand so that clearing it can be seen. Types that preset one item (61, 294 and
    // 4153) must reset it to 0, and the other cases must leave it at 1.
    r->unit_amount_present = 1;
    ASSERT_EQ(zel_financial_set_type_policy(r.get(), c.type, 0), 0);
    EXPECT_STREQ(r->amount, c.amount);
    EXPECT_STREQ(r->balance_marker, c.balance_marker);
    EXPECT_EQ(r->food_amount_mode, c.food_amount_mode);
    EXPECT_EQ(r->item_count, c.item_count);
    EXPECT_EQ(r->unit_amount_present, c.item_count == 1 ? 0 : 1);
    EXPECT_EQ(r->follow_up, c.follow_up);
    EXPECT_EQ(zel_transaction_init_end(c.type), c.init_end);
  }
  EXPECT_EQ(zel_transaction_without_result_text(195), 1u);
  EXPECT_EQ(zel_transaction_without_result_text(193), 0u);
  EXPECT_EQ(zel_transaction_init_end(99999), TransactionInitEnd::kComplete);
  // The null check comes before any use of the type, so even a listed type gives 11.
  EXPECT_EQ(zel_financial_set_type_policy(nullptr, 33, 0), 11);
}

TEST_F(TypePolicy, PurchaseArgumentOneDropsTheMerchantCopy) {
  // Only argument 1 has this effect; 2 behaves like 0, so the argument is compared with 1 and not
  // merely tested for non-zero.
  EXPECT_EQ(policy(33, 1)->merchant_receipt, 0);
  EXPECT_EQ(policy(33, 0)->merchant_receipt, 1);
  EXPECT_EQ(policy(33, 2)->merchant_receipt, 1);
  // For this type the argument is no switch but a value, stored in the request as it is.
  EXPECT_EQ(policy(51, 7)->ticket_code, 7u);
}

TEST_F(TypePolicy, PayeeCompanyByArgument) {
  ASSERT_EQ(zel_config_set_text("configuration", "bcid", "1100223344"), 0);
  ASSERT_EQ(zel_config_set_text("configuration", "afcchcid", "5500667788"), 0);
  // Arguments 1 and 4 take the payee from their own setting and copy it to extra_id. 2 and 3 keep
  // the request's company and leave extra_id empty. Other values, here 0 and 5, keep the company
  // and copy it.
  const struct {
    uint32_t argument;
    const char* company_id;
    const char* extra_id;
    uint8_t journal;
    uint8_t merchant;
  } cases[] = {
      {1, "1100223344", "1100223344", 0, 1}, {2, "777", "", 1, 0},    {3, "777", "", 1, 1},
      {4, "5500667788", "5500667788", 1, 0}, {0, "777", "777", 1, 1}, {5, "777", "777", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    auto r = std::make_unique<TransactionRequest>();
    // Differs from both settings, so a kept company can be told from a replaced one.
    std::strcpy(r->company_id, "777");
    ASSERT_EQ(zel_financial_set_type_policy(r.get(), 45, c.argument), 0);
    EXPECT_STREQ(r->company_id, c.company_id);
    EXPECT_STREQ(r->extra_id, c.extra_id);
    EXPECT_EQ(r->save_to_journal, c.journal);
    EXPECT_EQ(r->merchant_receipt, c.merchant);
    // Type 45 stays reversible whatever the argument, although the journal and merchant bytes
    // change.
    EXPECT_EQ(r->reversible, 1);
  }
}

TEST_F(TypePolicy, DownloadedCompanyIdTooLongForItsMemberIsRefusedNotCut) {
  // Sends the log to the file that is read back after the loop.
  zel_debug_set_output(ZEL_LOG_FILE);
  const struct {
    const char* key;
    uint32_t argument;
    const char* value;
    const char* company_id;
  } cases[] = {
      {"bcid", 1, "12345678901234", "12345678901234"},  // 14 characters: the member's whole width
      {"bcid", 1, "123456789012345", ""},
      {"afcchcid", 4, "123456789012345678901234567890", ""},
  };
  // The cases run in order on one configuration. The second overwrites the accepted "bcid" of the
  // first, so an old valid value cannot hide the refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(zel_config_set_text("configuration", c.key, c.value), 0);
    auto r = std::make_unique<TransactionRequest>();
    std::strcpy(r->company_id, "777");  // a copied request's previous payee is not kept either
    // A refused setting does not fail the policy step: it still returns 0, with both company
    // members empty.
    ASSERT_EQ(zel_financial_set_type_policy(r.get(), 45, c.argument), 0);
    EXPECT_STREQ(r->company_id, c.company_id);
    EXPECT_STREQ(r->extra_id, c.company_id);
  }
  const std::string log = read_data_file("debug.log");
  EXPECT_NE(log.find("\"bcid\" of \"configuration\" is longer than 14 characters: refused"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"afcchcid\" of \"configuration\" is longer than 14 characters: refused"),
            std::string::npos);
  // These 15 digits open both refused values, so one search covers both. The accepted value has
  // only 14 and cannot match.
  EXPECT_EQ(log.find("123456789012345"), std::string::npos) << "the refused value is not logged";
}

// An absent setting differs from a refused one: here the company already in the request stays and
// is copied to extra_id, where a setting that is too long empties both.
TEST_F(TypePolicy, AbsentCompanySettingKeepsTheRequestsCompany) {
  auto r = std::make_unique<TransactionRequest>();
  std::strcpy(r->company_id, "777");
  ASSERT_EQ(zel_financial_set_type_policy(r.get(), 45, 1), 0);
  EXPECT_STREQ(r->company_id, "777");
  EXPECT_STREQ(r->extra_id, "777");
}

TEST_F(TypePolicy, FuelModeByArgument) {
  const DateTimeRecord pending = zel_test_datetime(2026, 3, 4, 5, 6, 7);
  // The stored values of a pending fuel transaction. Only argument 8 brings them back into a
  // request.
  ASSERT_EQ(zel_config_set_number("oil company", "type", 6), 0);
  ASSERT_EQ(zel_config_set_number("oil company", "sequence", 4321), 0);
  ASSERT_EQ(zel_config_set_text("oil company", "number", "0203041234"), 0);
  ASSERT_EQ(zel_config_set_datetime("oil company", "datetime", pending), 0);
  for (uint32_t argument = 0; argument <= 9; ++argument) {
    SCOPED_TRACE(argument);
    auto r = std::make_unique<TransactionRequest>();
    // Marks that no expected result shares, so a member left alone (99, 55) differs from one that
    // was cleared or set.
    r->card_mode = 99;
    r->oil_word = 55;
    r->oil_company_type = 9;
    ASSERT_EQ(zel_financial_set_type_policy(r.get(), 14745, argument), 0);
    // Arguments 0 to 3 give mode 2, 4 to 7 give mode 1, and 8 gives mode 3. 9 is outside the
    // ranges and leaves the 99 in place.
    const uint32_t mode = argument <= 3 ? 2 : argument <= 7 ? 1 : argument == 8 ? 3 : 99;
    EXPECT_EQ(r->card_mode, mode);
    // Cleared for each argument that selects a mode. With 9 the 55 stays, whereas oil_company_type
    // is cleared even then.
    EXPECT_EQ(r->oil_word, argument <= 8 ? 0u : 55u);
    EXPECT_EQ(r->oil_company_type, argument == 8 ? 6u : 0u) << "cleared unless continued";
    EXPECT_EQ(r->sequence, argument == 8 ? 4321u : 0u);
    EXPECT_STREQ(r->oil_number, argument == 8 ? "0203041234" : "");
    EXPECT_EQ(r->date_time.year, argument == 8 ? 2026 : 0);
    EXPECT_EQ(r->date_time.second, argument == 8 ? 7 : 0);
  }
  // The request's oil_number is 20 bytes wide, so 19 characters and the closing zero are the most
  // it holds. Longer text leaves it empty instead of shortened.
  ASSERT_EQ(zel_config_set_text("oil company", "number", "12345678901234567890"), 0);
  EXPECT_STREQ(policy(14745, 8)->oil_number, "") << "20 characters do not fit the member";
}

TEST_F(TypePolicy, LogonsResetTheirKeySetInOrder) {
  const struct {
    uint32_t type;
    // Comparing whole vectors checks order and count as well as content. Type 4158 removes another
    // key set than 114 and 131, and 137 makes no calls although its title is that of 131.
    std::vector<std::string> calls;
  } cases[] = {
      {114, {"remove 8192", "type 0", "inject 0"}},
      {131, {"remove 8192", "type 0", "inject 0"}},
      {4158, {"remove 12288", "type 2", "inject 2"}},
      {137, {}},
      {33, {}},
      {4157, {}},
  };
  for (const auto& c : cases) {
    // Without this, the calls of the earlier cases would pile up in front of the current one's.
    g_key_calls.clear();
    policy(c.type);
    EXPECT_EQ(g_key_calls, c.calls) << c.type;
  }
}

// A settle pass logs on from the worker: the logon's policy resets the keys
// there as anywhere, but draws its "please wait" only from the main thread,
// whose screen it is.
class LogonPolicyScreen : public WidgetScreenTest {
 protected:
  void SetUp() override {
    WidgetScreenTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for here
    // before the set-up goes on.
    if (IsSkipped()) return;
    ASSERT_EQ(zel_config_open(), 0);
    g_key_calls.clear();
    zel_financial_set_logon_key_calls(&kRecorder);
  }
  void TearDown() override {
    zel_financial_set_logon_key_calls(nullptr);
    zel_config_close();
    WidgetScreenTest::TearDown();
  }

  // The task body. It makes its own request, so the worker shares only the call list and the
  // screen with the test.
  static uint32_t logon_policy_step(void*) {
    auto request = std::make_unique<TransactionRequest>();
    EXPECT_EQ(zel_financial_set_type_policy(request.get(), 131, 0), 0);
    return 1;
  }
};

TEST_F(LogonPolicyScreen, OnTheWorkerItResetsTheKeysAndDrawsNothing) {
  // Taken before the worker starts, as the picture that must still be there afterwards.
  const std::vector<uint32_t> before = screen_rows(0, 240);
  ASSERT_EQ(zel_thread_manager_init(), 0);
  ASSERT_EQ(zel_thread_manager_add_task_ex(1, "logon policy", logon_policy_step, nullptr, nullptr,
                                           ZEL_TM_ONE_SHOT),
            0);
  // Waits for task 1 to finish. The checks below read the call list the worker writes, so they
  // must not run beside it.
  zel_thread_manager_wait_ex(1, nullptr, nullptr, 0);
  zel_thread_manager_destroy();
  EXPECT_EQ(g_key_calls, (std::vector<std::string>{"remove 8192", "type 0", "inject 0"}));
  // Compared inside EXPECT_TRUE so that a failure prints the message and not the pixel values of
  // both pictures.
  EXPECT_TRUE(screen_rows(0, 240) == before) << "the worker drew on the screen";

  // The counter-check: the same step on the main thread does change these rows, so an unchanged
  // picture above means that nothing was drawn, not that the comparison is blind.
  auto request = std::make_unique<TransactionRequest>();
  EXPECT_EQ(zel_financial_set_type_policy(request.get(), 131, 0), 0);
  EXPECT_FALSE(screen_rows(0, 240) == before) << "the main thread's logon says to wait";
}

TEST_F(TypePolicy, UnlistedTypeKeepsTheCopiedRequestsBytes) {
  // Type 41 sets a follow-up, which gives the reset below something to clear.
  auto r = policy(41);
  ASSERT_EQ(policy_of(*r), "10000");
  ASSERT_NE(r->follow_up, nullptr);
  // Together with the byte that 41 already set, this makes "11001", a pattern no row of kTable
  // has, so it can only have come from the copied request.
  r->reversible = 1;
  r->needs_confirmation = 1;
  r->merchant_receipt = 1;
  r->item_count = 3;
  std::strcpy(r->amount, "5000");
  // The codes on either side of the channel manager's range, a settle code, and a code used
  // nowhere else.
  for (uint32_t unlisted : {4160u, 4143u, 58u, 99999u}) {
    SCOPED_TRACE(unlisted);
    auto copy = std::make_unique<TransactionRequest>(*r);
    ASSERT_EQ(zel_financial_set_type_policy(copy.get(), unlisted, 1), 0);
    EXPECT_EQ(copy->type, unlisted);
    EXPECT_EQ(copy->follow_up, nullptr) << "the follow-up is always reset";
    EXPECT_EQ(policy_of(*copy), "11001");
    EXPECT_EQ(copy->item_count, 3);
    EXPECT_STREQ(copy->amount, "5000");
    // The packet functions are chosen for unlisted types too, unlike the policy bytes and the
    // presets.
    EXPECT_EQ(copy->packet_send, &zel_packet_send);
  }
  // A listed type overwrites all five.
  auto copy = std::make_unique<TransactionRequest>(*r);
  // A row of zeros must clear the bytes that were set; merely adding its own would leave "11001".
  ASSERT_EQ(zel_financial_set_type_policy(copy.get(), 17, 0), 0);
  EXPECT_EQ(policy_of(*copy), "00000");
}

}  // namespace
