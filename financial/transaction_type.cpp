// Transaction types and their policy. Everything the engine decides by type
// is one row of a constant table; the queries and the policy step read the
// row and hold no per-type logic of their own.
#include "financial/transaction_type.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "comm/packet.h"
#include "comm/packet_cm.h"
#include "core/amount.h"
#include "core/convert.h"
#include "core/debug.h"
#include "core/thread_manager.h"
#include "financial/financial.h"
#include "security/encrypt.h"
#include "security/keys.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/widget.h"

namespace {

// Looks up a transaction type code in constant tables sorted by code, and turns the row found into
// answers for the queries or into settings on a request. On the request path,
// zel_financial_set_type_policy stores the type, applies the row's policy bytes and presets, lets
// an argument rule adjust them, resets the keys for a logon, and then picks the packet functions
// and the key type. That order matters, because argument rules override policy bytes and the key
// type is read after any key reset. A code without a row still gets packet functions, and each
// query has its own default for it. The one piece of changeable state is the set of key-store
// calls, which a setter can replace.
enum class Card : uint8_t { kNone, kMagnetic, kContactless };
// The host column answers the second credit-service query. Middleware packet functions are chosen
// by code range instead, so a new kChannelManager row also needs a code from 4144 to 4159.
enum class Host : uint8_t { kSwitch, kCredit2, kChannelManager };

// Policy bytes in request order: reversible, needs_confirmation,
// save_to_journal, cardholder_receipt, merchant_receipt.
struct Policy {
  // A byte's position is its meaning, since apply_row copies them by index. P(1, 1, 1, 1, 0) of
  // type 37 reads as reversible, confirmed, journalled, with a cardholder receipt and no merchant
  // receipt.
  uint8_t bytes[5];
};

// The five parameters share one type, so swapped arguments compile without complaint; check a new
// row against the request order.
constexpr Policy P(uint8_t r, uint8_t c, uint8_t j, uint8_t h, uint8_t m) {
  return {{r, c, j, h, m}};
}

// The key set a logon starts from: its working keys are removed and its
// default keys brought into force, so that the logon travels under them.
struct LogonReset {
  // The three numbers go to three different key-store calls: this one to the removal of working
  // keys, key_type to the choice of type and key_mode to the injection of default keys.
  uint16_t key_set;
  uint8_t key_type;
  uint8_t key_mode;
  // True is not enough to show the text: reset_logon_keys also checks which thread it runs on.
  bool wait_text;
};

// Rows 114 and 131 point to this constant and row 4158 to the next one, so both need static
// storage.
constexpr LogonReset kFinancialLogon{ZEL_KEY_SET_SWITCH, 0, 0, true};
constexpr LogonReset kMiddlewareLogon{ZEL_KEY_SET_MIDDLEWARE, 2, 2, false};

using ArgumentRule = void (*)(TransactionRequest* request, uint32_t argument);

// Declared ahead of the table because its rows hold pointers to these rules.
void purchase_by_argument(TransactionRequest* request, uint32_t argument);
void payee_by_argument(TransactionRequest* request, uint32_t argument);
void ticket_by_argument(TransactionRequest* request, uint32_t argument);
void fuel_by_argument(TransactionRequest* request, uint32_t argument);

// What a row presets besides the policy bytes.
struct Extras {
  // The defaults mean "leave the request as it is", so a row ending in {} presets nothing here. A
  // null pointer differs from the text "0", which is really written, as for type 4156. Designated
  // initialisers in the rows must follow the order of these members.
  const char* amount = nullptr;          // amount text
  const char* balance_marker = nullptr;  // balance marker text
  uint8_t food_amount_mode = 0;
  // Such a row also clears unit_amount_present, so a price left in the request by an earlier step
  // does not count.
  bool single_item = false;  // item_count 1, no unit amount yet
  const LogonReset* logon = nullptr;
  // Runs after the policy bytes are copied, so it may override them.
  ArgumentRule by_argument = nullptr;
  FollowUpFunction follow_up = nullptr;
  TransactionInitEnd init_end = TransactionInitEnd::kComplete;
  // The limit itself is accepted: with 2000000, an entry of 2000000 passes and 2000001 is asked
  // again.
  const char* amount_limit = nullptr;  // highest amount the prompt takes
  // Zero is refused even then; type 199 takes 500 but not 0.
  bool no_minimum = false;             // the prompt takes amounts below 1000
  bool no_result_text = false;
};

// Rows are filled by position, and reversal_amount and financial are both bool, so the named
// constants kAmount and kFin are what shows which is which. Type 33, for example, is reversed by
// 65 without the amount and confirmed by 289.
struct TypeRow {
  TransactionType code;
  // A row with no title holds the text "null" and not a null pointer.
  const char* phrase;
  Card card;
  Host host;
  Policy policy;
  // Independent of the reversible policy byte: type 4153 names 4154 here while its byte is 0.
  // Whoever needs to know whether a reversal is due must look at the byte, not at this code.
  TransactionType reversal;  // 0: none
  bool reversal_amount;      // the reversal carries the amount text
  // Filled even where needs_confirmation is 0, as in type 17 with 289, so a code here does not
  // mean that a confirmation is sent.
  TransactionType confirmation;
  // False for 133, 135 and 14745.
  bool financial;
  Extras extras;
};

// Four printable characters, so callers of the phrase query can use the result without a null
// check.
constexpr const char* kNull = "null";
constexpr const char* kSettlePhrase = ZEL_TEXT_KEY("tasvie ba markaz");
// Serves codes that have no row; the rows state their confirmation code themselves.
constexpr TransactionType kDefaultConfirmation = ZEL_TYPE_DEFAULT_CONFIRMATION;
constexpr Card kCard = Card::kMagnetic;
constexpr Card kNoCard = Card::kNone;
constexpr Host kSwitch = Host::kSwitch;
constexpr Host kCredit2 = Host::kCredit2;
constexpr Host kCm = Host::kChannelManager;
constexpr bool kAmount = true;
constexpr bool kNoAmount = false;
constexpr bool kFin = true;
constexpr bool kNotFin = false;
// Kept as text because the prompt compares digit strings; shared by the top-up types 61 and 4153.
constexpr const char* kTopUpLimit = "2000000";

// One row per engine type, sorted by code.
// clang-format off
constexpr TypeRow kTypes[] = {
    {17, ZEL_TEXT_KEY("taeed ramz"), kCard, kSwitch, P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kFin, {}},
    {19, ZEL_TEXT_KEY("gozaresh gardesh haye akhir"), kCard, kSwitch, P(0, 0, 0, 1, 0), 0, kNoAmount,
     289, kFin, {}},
    {25, ZEL_TEXT_KEY("sabte nam dar bashgah moshtarian"), kCard, kSwitch, P(0, 0, 0, 0, 0), 0,
     kNoAmount, 281, kFin, {.amount = "1"}},
    {33, ZEL_TEXT_KEY("kharid"), kCard, kSwitch, P(1, 1, 1, 1, 1), 65, kNoAmount, 289, kFin,
     {.by_argument = purchase_by_argument}},
    {35, ZEL_TEXT_KEY("pardakht ghabz"), kCard, kSwitch, P(1, 1, 1, 1, 1), 67, kNoAmount, 291, kFin,
     {}},
    {37, ZEL_TEXT_KEY("kharid sharj"), kCard, kSwitch, P(1, 1, 1, 1, 0), 69, kNoAmount, 293, kFin,
     {}},
    {39, ZEL_TEXT_KEY("mojoodi"), kCard, kSwitch, P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kFin,
     {.balance_marker = "0"}},
    {41, ZEL_TEXT_KEY("kharid ba kalabarg"), kCard, kSwitch, P(1, 0, 0, 0, 0), 125, kAmount, 58, kFin,
     {.follow_up = zel_financial_follow_coupon_purchase}},
    {45, ZEL_TEXT_KEY("third party english"), kCard, kSwitch, P(1, 1, 1, 1, 1), 77, kNoAmount, 301,
     kFin, {.by_argument = payee_by_argument}},
    {47, kNull, kCard, kSwitch, P(1, 1, 1, 1, 1), 79, kNoAmount, 303, kFin, {.food_amount_mode = 1}},
    {51, ZEL_TEXT_KEY("metro ticket"), kCard, kSwitch, P(1, 1, 1, 1, 1), 125, kAmount, 289, kFin,
     {.by_argument = ticket_by_argument}},
    {55, ZEL_TEXT_KEY("kharid ba shenase kalabarg"), kNoCard, kSwitch, P(1, 0, 0, 0, 0), 125, kAmount,
     58, kFin, {.follow_up = zel_financial_follow_coupon_purchase}},
    {57, ZEL_TEXT_KEY("kharid ba shenase kalabarg"), kNoCard, kSwitch, P(1, 1, 1, 1, 1), 125, kAmount,
     58, kFin, {}},
    {61, ZEL_TEXT_KEY("kharid sharj mostaghim"), kCard, kSwitch, P(0, 1, 1, 1, 0), 0, kNoAmount, 289,
     kFin, {.single_item = true, .amount_limit = kTopUpLimit}},
    {91, ZEL_TEXT_KEY("esterdad kharid"), kCard, kSwitch, P(1, 1, 1, 1, 0), 65, kNoAmount, 289, kFin,
     {}},
    {114, kNull, kNoCard, kCredit2, P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kFin,
     {.logon = &kFinancialLogon}},
    {129, ZEL_TEXT_KEY("bazneshani ramz"), kNoCard, kSwitch, P(0, 0, 0, 0, 0), 0, kNoAmount, 289,
     kFin, {}},
    {131, ZEL_TEXT_KEY("tarakoneshe logon"), kNoCard, kSwitch, P(0, 0, 0, 0, 0), 0, kNoAmount, 289,
     kFin, {.logon = &kFinancialLogon}},
    {133, ZEL_TEXT_KEY("darkhast roll"), kNoCard, kSwitch, P(0, 0, 1, 0, 1), 0, kNoAmount, 289,
     kNotFin, {}},
    {135, ZEL_TEXT_KEY("darkhast poshtibani"), kNoCard, kSwitch, P(0, 0, 1, 0, 1), 0, kNoAmount, 289,
     kNotFin, {}},
    {137, ZEL_TEXT_KEY("tarakoneshe logon"), kNoCard, kSwitch, P(0, 0, 0, 0, 0), 0, kNoAmount, 289,
     kFin, {}},
    {153, ZEL_TEXT_KEY("kharid ba kalabarg"), kCard, kSwitch, P(1, 1, 1, 1, 1), 125, kAmount, 58,
     kFin, {}},
    {193, ZEL_TEXT_KEY("daryaft menu ulmiri"), kNoCard, kCredit2, P(0, 0, 0, 0, 0), 0, kNoAmount,
     289, kFin, {.init_end = TransactionInitEnd::kAfterAppVersion}},
    {195, kNull, kCard, kCredit2, P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kFin,
     {.init_end = TransactionInitEnd::kAfterAppVersion, .no_result_text = true}},
    {199, ZEL_TEXT_KEY("kharid ulmiri"), kCard, kCredit2, P(1, 1, 1, 1, 1), 231, kAmount, 289, kFin,
     {.no_minimum = true}},
    {201, ZEL_TEXT_KEY("kharid ulmiri"), kCard, kCredit2, P(1, 1, 1, 1, 1), 233, kAmount, 289, kFin,
     {}},
    {209, kNull, kCard, kCredit2, P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kFin,
     {.follow_up = zel_financial_follow_bill_payment}},
    {217, kNull, kNoCard, kCredit2, P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kFin, {}},
    {294, ZEL_TEXT_KEY("kharid baste interneti"), kCard, kSwitch, P(0, 1, 1, 1, 0), 0, kNoAmount,
     289, kFin, {.single_item = true}},
    {4144, ZEL_TEXT_KEY("kharid ulmiri"), kCard, kCm, P(1, 1, 1, 1, 1), 4145, kAmount, 4146, kFin,
     {}},
    {4147, kNull, kCard, kCm, P(1, 1, 1, 1, 1), 4148, kAmount, 4149, kFin, {}},
    {4150, kNull, kCard, kCm, P(1, 1, 1, 1, 0), 4151, kAmount, 4152, kFin, {}},
    {4153, kNull, kCard, kCm, P(0, 1, 1, 1, 0), 4154, kAmount, 4155, kFin,
     {.single_item = true, .amount_limit = kTopUpLimit}},
    {4156, kNull, kCard, kCm, P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kFin,
     {.amount = "0", .balance_marker = "0"}},
    {4157, kNull, kNoCard, kCm, P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kFin, {}},
    {4158, kNull, kNoCard, kCm, P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kFin,
     {.logon = &kMiddlewareLogon}},
    {4159, kNull, kNoCard, kCm, P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kFin,
     {.init_end = TransactionInitEnd::kAfterCodes}},
    {8857, ZEL_TEXT_KEY("kharid contactless"), Card::kContactless, kSwitch, P(1, 1, 1, 1, 1), 8859,
     kNoAmount, 289, kFin, {.follow_up = zel_financial_follow_contactless_retry}},
    {8858, ZEL_TEXT_KEY("moshahede mojoodi contactless"), Card::kContactless, kSwitch,
     P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kFin, {}},
    {10649, ZEL_TEXT_KEY("kharid ba kalabarg"), kCard, kSwitch, P(0, 0, 0, 0, 0), 0, kNoAmount, 289,
     kFin, {.follow_up = zel_financial_follow_subsidy_purchase}},
    {12697, ZEL_TEXT_KEY("kharid ba kalabarg"), kCard, kSwitch, P(1, 1, 1, 1, 1), 12699, kNoAmount,
     12698, kFin, {}},
    {14745, kNull, kCard, kSwitch, P(0, 0, 0, 0, 0), 0, kNoAmount, 289, kNotFin,
     {.by_argument = fuel_by_argument}},
    {39321, ZEL_TEXT_KEY("kharid yaraneyi"), kCard, kSwitch, P(1, 1, 1, 1, 1), 32153, kNoAmount,
     39322, kFin, {}},
};
// clang-format on

// Codes that are no engine type but have a title of their own: the settle
// codes (some of them carried to the second credit-service host) and the
// codes other subsystems title their messages with. Sorted by code.
struct TitleRow {
  // This table is consulted after kTypes, so an entry for a code that also has a type row would
  // have no effect.
  TransactionType code;
  const char* phrase;
  // Lets a settle code be routed like its purchase: 231 and 233, the reversals of 199 and 201,
  // carry kCredit2 as those rows do.
  Host host;
};

constexpr TitleRow kTitles[] = {
    {58, kSettlePhrase, kSwitch},
    {65, kSettlePhrase, kSwitch},
    {67, kSettlePhrase, kSwitch},
    {69, kSettlePhrase, kSwitch},
    {75, kSettlePhrase, kSwitch},
    {77, kSettlePhrase, kSwitch},
    {79, kSettlePhrase, kSwitch},
    {83, kSettlePhrase, kSwitch},
    {125, kSettlePhrase, kSwitch},
    {231, kSettlePhrase, kCredit2},
    {233, kSettlePhrase, kCredit2},
    {253, ZEL_TEXT_KEY("etebar simcard"), kSwitch},
    {254, kSettlePhrase, kSwitch},
    {255, ZEL_TEXT_KEY("be rooz resani system"), kSwitch},
    {281, kSettlePhrase, kSwitch},
    {289, kSettlePhrase, kCredit2},
    {291, kSettlePhrase, kSwitch},
    {293, kSettlePhrase, kSwitch},
    {295, kSettlePhrase, kSwitch},
    {296, kSettlePhrase, kSwitch},
    {299, kSettlePhrase, kSwitch},
    {301, kSettlePhrase, kSwitch},
    {303, kSettlePhrase, kSwitch},
    {317, kSettlePhrase, kSwitch},
    {4142, ZEL_TEXT_KEY("charge simcard"), kSwitch},
    {4143, ZEL_TEXT_KEY("shomare simcard"), kSwitch},
    {4145, kSettlePhrase, kCm},
    {4146, kNull, kCm},
    {4148, kNull, kCm},
    {4149, kNull, kCm},
    {4151, kNull, kCm},
    {4152, kNull, kCm},
    {4154, kNull, kCm},
    {4155, kNull, kCm},
    {8859, kSettlePhrase, kSwitch},
    {12698, kSettlePhrase, kSwitch},
    {12699, kSettlePhrase, kSwitch},
    {32153, kSettlePhrase, kSwitch},
    {39322, kSettlePhrase, kSwitch},
};

// The order must be strict: equal neighbours fail as well, because a binary search would reach
// just the first of two rows with one code.
template <typename Row, size_t N>
constexpr bool sorted_by_code(const Row (&rows)[N]) {
  for (size_t i = 1; i < N; ++i) {
    if (rows[i - 1].code >= rows[i].code) return false;
  }
  return true;
}
// A row put in the wrong place stops the build here, where it would otherwise make lookups miss at
// run time.
static_assert(sorted_by_code(kTypes));
static_assert(sorted_by_code(kTitles));

// The search gives the first row whose code is not below the wanted one, which need not be a
// match. Code 34 lands on row 35 and yields nullptr. A code above the last row lands on the end,
// so the end test must come before the code is read.
template <typename Row, size_t N>
const Row* find_row(const Row (&rows)[N], TransactionType type) {
  const Row* row =
      std::lower_bound(std::begin(rows), std::end(rows), type,
                       [](const Row& r, TransactionType code) { return r.code < code; });
  return row != std::end(rows) && row->code == type ? row : nullptr;
}

// Gives nullptr for settle codes such as 65, which appear in kTitles alone.
const TypeRow* type_row(TransactionType type) { return find_row(kTypes, type); }

// The order is that of the LogonKeyCalls members: remove working keys, set key type, inject
// default keys.
constexpr LogonKeyCalls kKeyStoreCalls{zel_enc_remove_working_keys, zel_enc_set_key_type,
                                       zel_enc_InjectDefaultKey};

// Both sets follow the member order of PacketFunctionSet, and zel_financial_set_packet_functions
// copies one of them whole, so functions of the two hosts are not mixed in a request.
constexpr PacketFunctionSet kSwitchSet{zel_packet_fill, zel_packet_extract, zel_packet_check,
                                       zel_packet_send, zel_packet_receive, zel_packet_validate};
constexpr PacketFunctionSet kChannelManagerSet{zel_packet_fill_cm,    zel_packet_extract_cm,
                                               zel_packet_check_cm,   zel_packet_send_cm,
                                               zel_packet_receive_cm, zel_packet_validate_cm};

struct State {
  // Starts with the real key store, so nothing has to be set up before the first logon.
  LogonKeyCalls key_calls = kKeyStoreCalls;
};

// Built on the first call, which removes any dependence on the initialisation order of other
// source files.
State& state() {
  static State s;
  return s;
}

// Copies a downloaded configuration text into a request member of `size`
// bytes. An absent key leaves the member as it was; a value too long for the
// member is refused and the member emptied, since a cut identifier would name
// someone else.
template <size_t N>
void read_setting_into(const char* section, const char* key, char (&member)[N]) {
  // The read below asks for N + 1 bytes, which must fit the 64-byte buffer; N = 63 is the largest
  // member that does.
  static_assert(N < 64);
  char value[64] = {};
  // The extra byte makes an overlong value visible. For the 15-byte company_id the room is 16
  // bytes, so a text of 15 characters arrives whole and the length test can refuse it, while 14
  // characters fit the member with their terminator.
  if (zel_config_get_text(section, key, value, N + 1) != ZEL_OK) return;
  if (std::strlen(value) >= N) {
    ZEL_LOG(ZEL_LOG_WARNING, "\"%s\" of \"%s\" is longer than %u characters: refused", key, section,
            static_cast<unsigned>(N - 1));
    // Emptying also discards an earlier value, unlike an absent key, which keeps it.
    member[0] = '\0';
    return;
  }
  // The length test has proved that a terminator lies within the first N bytes, so the member ends
  // up terminated.
  std::memcpy(member, value, N);
}

void purchase_by_argument(TransactionRequest* request, uint32_t argument) {
  // Row 33 has just set this byte to 1; other arguments keep it.
  if (argument == 1) request->merchant_receipt = 0;
}

// The payee company of a third-party payment, by the item's argument.
void payee_by_argument(TransactionRequest* request, uint32_t argument) {
  // Arguments 1 and 4 take the company from the configuration. Arguments 2 and 3 leave company_id
  // and extra_id as the caller filled them. Any other value, 0 included, copies the caller's
  // company_id into extra_id.
  switch (argument) {
    case 1:
      read_setting_into("configuration", "bcid", request->company_id);
      // Must follow the read, so that both members agree: with the key absent both hold the
      // earlier company, with a refused value both are empty. The 31-byte extra_id has room for
      // the whole 15-byte company_id.
      zel_str_copy(request->extra_id, sizeof request->extra_id, request->company_id);
      // Overrides the journal byte of row 45, which is 1.
      request->save_to_journal = 0;
      return;
    case 2:
      request->merchant_receipt = 0;
      return;
    case 3:
      return;
    case 4:
      request->merchant_receipt = 0;
      read_setting_into("configuration", "afcchcid", request->company_id);
      zel_str_copy(request->extra_id, sizeof request->extra_id, request->company_id);
      return;
    default:
      zel_str_copy(request->extra_id, sizeof request->extra_id, request->company_id);
      return;
  }
}

void ticket_by_argument(TransactionRequest* request, uint32_t argument) {
  // The argument is stored unchanged and does not alter the policy.
  request->ticket_code = argument;
}

// Fuel: the card mode by the argument; mode 8 continues the fuel company's
// pending transaction from section "oil company".
void fuel_by_argument(TransactionRequest* request, uint32_t argument) {
  // Cleared before the ranges are tested, so a type left from an earlier transaction does not
  // survive, whatever the argument.
  request->oil_company_type = 0;
  // The argument falls into ranges: 0 to 3 give card mode 2, 4 to 7 give mode 1, 8 gives mode 3.
  // Argument 5, for example, fails this test and passes the next one.
  if (argument <= 3) {
    request->card_mode = 2;
  } else if (argument <= 7) {
    request->card_mode = 1;
  } else if (argument == 8) {
    request->card_mode = 3;
    // The getter works on a signed number while the members are unsigned, hence the casts both
    // ways. The member changes when the read succeeds; otherwise the type stays 0.
    int32_t number = static_cast<int32_t>(request->oil_company_type);
    if (zel_config_get_number("oil company", "type", &number) == ZEL_OK) {
      request->oil_company_type = static_cast<uint32_t>(number);
    }
    // The stored number ties the request to the pending transaction. A sequence of 0 would have a
    // fresh number taken when the request leaves.
    number = static_cast<int32_t>(request->sequence);
    if (zel_config_get_number("oil company", "sequence", &number) == ZEL_OK) {
      request->sequence = static_cast<uint32_t>(number);
    }
    read_setting_into("oil company", "number", request->oil_number);
    zel_config_get_datetime("oil company", "datetime", &request->date_time);
  } else {
    // From 9 upwards card_mode and oil_word keep their earlier values.
    return;
  }
  request->oil_word = 0;
}

// Acts on the key store at once, while the request is still being prepared, and not when it is
// sent. Preparing a logon request therefore already changes the keys in force.
void reset_logon_keys(const LogonReset& logon) {
  // A settle pass on the worker logs on too: the screen is the main
  // thread's, so its "please wait" is left to the main thread.
  if (logon.wait_text && zel_thread_manager_is_foreign()) {
    char text[ZEL_I18N_TEXT_SIZE];
    zel_widget_wait_message("", zel_i18n_gettext("lotfan montazer bemanid", text));
  }
  // Read through the state so that calls installed with zel_financial_set_logon_key_calls take
  // effect here.
  const LogonKeyCalls& calls = state().key_calls;
  // A failure of this or either later step is logged and the sequence goes on; the caller is not
  // told, and the logon request is still prepared. The old working keys go first, then the type is
  // chosen, then the default keys are brought in.
  if (const ResultCode r = calls.remove_working_keys(logon.key_set); r != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "removing the working keys of %u: %d", logon.key_set, r);
  }
  if (const ResultCode r = calls.set_key_type(logon.key_type); r != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "key type %u: %d", logon.key_type, r);
  }
  if (const ResultCode r = calls.inject_default_key(logon.key_mode); r != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "default keys of mode %u: %d", logon.key_mode, r);
  }
}

// Writes the row into the request. Policy bytes are overwritten without condition, whereas presets
// touch their members just where the row has a value, so the caller's amount survives for most
// types.
void apply_row(const TypeRow& row, TransactionRequest* request, uint32_t amount_argument) {
  request->reversible = row.policy.bytes[0];
  request->needs_confirmation = row.policy.bytes[1];
  request->save_to_journal = row.policy.bytes[2];
  request->cardholder_receipt = row.policy.bytes[3];
  request->merchant_receipt = row.policy.bytes[4];
  const Extras& extras = row.extras;
  if (extras.amount != nullptr)
    zel_str_copy(request->amount, sizeof request->amount, extras.amount);
  if (extras.balance_marker != nullptr) {
    zel_str_copy(request->balance_marker, sizeof request->balance_marker, extras.balance_marker);
  }
  // Type 47 alone presets this, with 1; 0 in a row means no preset.
  if (extras.food_amount_mode != 0) request->food_amount_mode = extras.food_amount_mode;
  if (extras.single_item) {
    request->item_count = 1;
    request->unit_amount_present = 0;
  }
  // Placed after the policy bytes: run earlier, a receipt or journal byte cleared by the rule
  // would be set again by the copy.
  if (extras.by_argument != nullptr) extras.by_argument(request, amount_argument);
  // Comes before zel_financial_set_packet_functions reads the key type, so a logon request records
  // the type in force after the reset.
  if (extras.logon != nullptr) reset_logon_keys(*extras.logon);
  // A row without a follow-up writes nullptr, which ends a chain: type 41 sets a follow-up, type
  // 153 sets none.
  request->follow_up = extras.follow_up;
}

void show_refusal(TransactionType type, const char* key) {
  zel_widget_show_financial_phrase(type, key, ZEL_MESSAGE_ERROR);
}

}  // namespace

// Contactless types 8857 and 8858 answer 0, as do unknown codes; 1 means a magnetic card row.
uint32_t zel_transaction_needs_card(TransactionType type) {
  const TypeRow* row = type_row(type);
  return row != nullptr && row->card == Card::kMagnetic ? 1 : 0;
}

// The range takes in the settle codes between the engine types, such as 4145 and 4146, without a
// table lookup. 4159 gives 15 and is inside, 4160 gives 16 and is outside.
uint32_t zel_transaction_use_channel_manager(TransactionType type) {
  // One unsigned comparison: codes below 4144 wrap to large values.
  return type - 4144u < 16u ? 1 : 0;
}

// Engine types are answered from their row, and settle codes from the title table: 199 by the
// first, its reversal 231 by the second. A code in neither gives 0.
uint32_t zel_transaction_use_ulmir2(TransactionType type) {
  if (const TypeRow* row = type_row(type)) return row->host == Host::kCredit2 ? 1 : 0;
  const TitleRow* title = find_row(kTitles, type);
  return title != nullptr && title->host == Host::kCredit2 ? 1 : 0;
}

// A code without a row counts as financial, so settle codes such as 65 answer 1.
uint32_t zel_financial_is_financial_transaction(TransactionType type) {
  const TypeRow* row = type_row(type);
  return row == nullptr || row->financial ? 1 : 0;
}

// Returns an untranslated phrase in static storage, not to be freed. A code in neither table gives
// the text "null", so the result is not a null pointer.
const char* zel_financial_get_type_phrase(TransactionType type) {
  if (const TypeRow* row = type_row(type)) return row->phrase;
  if (const TitleRow* title = find_row(kTitles, type)) return title->phrase;
  return kNull;
}

// carries_amount may be null. Otherwise it is written in every case, so the caller need not preset
// it. Type 199 returns 231 with 1, type 33 returns 65 with 0, and an unknown code returns 0 with
// 0.
TransactionType zel_transaction_reversal_type(TransactionType type, uint8_t* carries_amount) {
  const TypeRow* row = type_row(type);
  if (carries_amount != nullptr) *carries_amount = row != nullptr && row->reversal_amount ? 1 : 0;
  return row != nullptr ? row->reversal : 0;
}

TransactionType zel_transaction_confirmation_type(TransactionType type) {
  const TypeRow* row = type_row(type);
  return row != nullptr ? row->confirmation : kDefaultConfirmation;
}

// Types 193 and 195 end their initialisation after the application version and 4159 after the
// codes; the others, and unknown codes, go through to the end.
TransactionInitEnd zel_transaction_init_end(TransactionType type) {
  const TypeRow* row = type_row(type);
  return row != nullptr ? row->extras.init_end : TransactionInitEnd::kComplete;
}

uint32_t zel_transaction_without_result_text(TransactionType type) {
  const TypeRow* row = type_row(type);
  return row != nullptr && row->extras.no_result_text ? 1 : 0;
}

// Needs request->type to be set already, since the type's code range selects the set.
ResultCode zel_financial_set_packet_functions(TransactionRequest* request) {
  if (request == nullptr) return ZEL_BAD_ARGUMENT;
  const bool middleware = zel_transaction_use_channel_manager(request->type) != 0;
  const PacketFunctionSet& set = middleware ? kChannelManagerSet : kSwitchSet;
  // A snapshot for this request: a later change of the key type in the key store does not alter
  // it. A caller that changes keys has to do so before this call.
  request->key_type = zel_enc_key_type_of_set(middleware);
  request->packet_fill = set.fill;
  request->packet_extract = set.extract;
  request->packet_check = set.check;
  request->packet_send = set.send;
  request->packet_receive = set.receive;
  request->packet_validate = set.validate;
  return ZEL_OK;
}

// Sets up a request for a type. A code without a row is no error: the policy bytes and presets
// keep what the request held, and the packet functions are still chosen.
ResultCode zel_financial_set_type_policy(TransactionRequest* request, TransactionType type,
                                         uint32_t amount_argument) {
  if (request == nullptr) return ZEL_BAD_ARGUMENT;
  // Cleared here because apply_row is skipped for a code without a row, and a follow-up from the
  // previous transaction would otherwise stay attached.
  request->follow_up = nullptr;
  request->type = type;
  if (const TypeRow* row = type_row(type)) apply_row(*row, request, amount_argument);
  // Last, because it reads the type stored above and the key type that a logon row may just have
  // changed.
  return zel_financial_set_packet_functions(request);
}

// The calls are copied, so the caller's structure need not outlive this function. Null restores
// the key-store calls.
void zel_financial_set_logon_key_calls(const LogonKeyCalls* calls) {
  state().key_calls = calls != nullptr ? *calls : kKeyStoreCalls;
}

// Asks until the amount is acceptable or the prompt itself ends with a code other than ZEL_OK,
// which is passed on. A refused amount shows a message and asks again, with no limit on the number
// of tries. On ZEL_OK the digits are in the caller's buffer.
ResultCode zel_transaction_ask_amount(TransactionType type, char* amount, size_t size,
                                      int32_t multiple_of) {
  if (amount == nullptr || size == 0) return ZEL_BAD_ARGUMENT;
  // Eleven digits stay far below the range of the 64-bit value computed further down.
  constexpr uint16_t kMaxDigits = 11;
  constexpr uint32_t kTimeoutMs = 30000;
  constexpr const char* kMinimum = "1000";
  char title[ZEL_I18N_TEXT_SIZE];
  char unit[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("mablagh colon", title);
  zel_i18n_gettext("rial", unit);
  const TypeRow* row = type_row(type);
  // A code without a row has no upper limit but does keep the minimum.
  const char* limit = row != nullptr ? row->extras.amount_limit : nullptr;
  const bool minimum = row == nullptr || !row->extras.no_minimum;
  for (;;) {
    const ResultCode entered =
        zel_widget_get_amount("", title, unit, amount, size, kMaxDigits, kTimeoutMs);
    if (entered != ZEL_OK) return entered;
    // The comparison is by number text; this function treats a result of 1 as "entry above" and 2
    // as "entry below".
    if (limit != nullptr && zel_str_NumberStrCmp(amount, limit) == 1) {
      show_refusal(type, ZEL_TEXT_KEY("mablagh charge bish az hade mojaz ast"));
      continue;
    }
    // 999 is refused and 1000 passes.
    if (minimum && zel_str_NumberStrCmp(amount, kMinimum) == 2) {
      show_refusal(type, ZEL_TEXT_KEY("mablagh tarakonesh na motabar ast"));
      continue;
    }
    const uint64_t value = zel_str_Atoull(amount, 10);
    // The zero test matters for types without a minimum. A multiple_of of 0 or less turns the
    // divisibility test off, and checking it first keeps a zero divisor out of the remainder. With
    // 5000, an entry of 12000 leaves 2000 and is refused, while 15000 passes.
    if (value == 0 || (multiple_of > 0 && value % static_cast<uint64_t>(multiple_of) != 0)) {
      show_refusal(type, ZEL_TEXT_KEY("mablagh tarakonesh na motabar ast"));
      continue;
    }
    return ZEL_OK;
  }
}
