// The cash register's requests served on the terminal: a transaction request
// is checked, the card read and the engine run, the register answered, and
// then the engine lets finish what it ran in two parts; inquiries, prints,
// the report, the version and notices are answered from the journal, the
// printer and the configuration. Runs on the main thread.
#include "shell/cash_handlers.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "comm/network.h"
#include "core/amount.h"
#include "core/bill.h"
#include "core/bitmap.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/parser.h"
#include "financial/subsidy.h"
#include "devices/cash.h"
#include "devices/magstripe.h"
#include "financial/financial.h"
#include "financial/identifier_check.h"
#include "financial/multipay.h"
#include "financial/settle.h"
#include "financial/transaction_type.h"
#include "receipt/hprint.h"
#include "receipt/receipt.h"
#include "receipt/report.h"
#include "receipt/value_texts.h"
#include "shell/banking.h"
#include "shell/init.h"
#include "shell/menu.h"
#include "shell/notification.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"

namespace {

// Ends a field, both in the requests parsed here and in the replies written.
constexpr uint8_t kSeparator = 0x1C;
// Ends an inquiry row in place of the field separator, so a reader can tell the last field of a
// row from the others.
constexpr uint8_t kRowEnd = 0x1D;
// Width of the paper in dots: a wider picture is refused, a narrower one is centred.
constexpr uint32_t kPrintWidth = 384;
constexpr uint32_t kMenuTimeoutMs = 60000;
constexpr uint32_t kCreditMenu = 1;
constexpr uint32_t kPromptSize = 1024;
// In bytes, not entries; apply_split divides it by the size of one account to get the capacity of
// its list.
constexpr uint32_t kMultipayWorkArea = 12800;

// Sub_types of a transaction request.
constexpr uint32_t kPurchase = 0x4570;
constexpr uint32_t kPurchaseOther = 0x4580;
constexpr uint32_t kCreditPurchaseFirst = 0x4590;
constexpr uint32_t kCreditPurchase = 0x4591;
constexpr uint32_t kCreditItem = 0x4592;
constexpr uint32_t kBill = 0x4c62;
constexpr uint32_t kExtraText = 0x5052;
constexpr uint32_t kFoodSecurity = 0x5053;
constexpr uint32_t kConfirmedLater = 0x5054;
constexpr uint32_t kConfirm = 0x5055;
constexpr uint32_t kCancel = 0x5056;
constexpr uint32_t kWholeTransaction = 0x5057;
constexpr uint32_t kVoucher = 0x5276;
constexpr uint32_t kBalance = 0x5962;

// Inquiry sub_types and the report's.
constexpr uint32_t kInquiryLast = 0x7071;
constexpr uint32_t kInquirySequence = 0x7072;
constexpr uint32_t kInquiryRange = 0x7073;
constexpr uint32_t kInquiryLastInvoice = 0x7074;
constexpr uint32_t kInquiryInvoice = 0x7075;
constexpr uint32_t kReportSubType = 0x5051;

constexpr uint32_t kNoticeQr = 129;
constexpr uint32_t kNoticeShow = 130;
constexpr uint32_t kNoticePrint = 131;

constexpr TransactionType kTypePurchase = 33;
constexpr TransactionType kTypeBill = 35;
constexpr TransactionType kTypeVoucher = 37;
constexpr TransactionType kTypeBalance = 39;
constexpr TransactionType kTypeFood = 47;
constexpr TransactionType kTypeWhole = 55;
constexpr TransactionType kTypeCredit = 199;
constexpr TransactionType kTypeCreditItem = 4144;

// Kept as text because amounts are compared as decimal strings, without a conversion that could
// overflow.
constexpr const char kAmountLow[] = "1000";
constexpr const char kAmountHigh[] = "500000000";

ResultCode print_bitmap_gate(const uint8_t* picture, uint16_t x, uint16_t width,
                             uint16_t height) {
  return zel_receipt_print_bitmap(picture, x, width, height);
}

// Filled by position, so the entries must stay in the member order of CashServices.
constexpr CashServices kRealServices = {
    zel_financial,        zel_financial_do_parted_transaction,
    zel_financial_finalize, zel_financial_force_reverse,
    zel_card_manager_read, zel_init_check_logon_and_do,
    print_bitmap_gate,     zel_network_get_handle,
    zel_network_close,
};

// The engine, card, logon, print and network calls in this table are reached through it, so
// replacing the table changes them for all handlers at once.
struct CashHandlersState {
  CashServices services = kRealServices;
};
CashHandlersState g_handlers;

// Engine result to reply status; any result not here gives 129.
struct ResultStatus {
  ResultCode result;
  uint32_t status;
};
// Consulted only when the result is not ZEL_OK. Cancel, card failure and engine failure have a
// status of their own; the eight network results share one.
constexpr ResultStatus kResultStatus[] = {
    {4, ZEL_CASH_RESPONSE_STATUS_CANCELLED},   {10, ZEL_CASH_RESPONSE_STATUS_CARD_FAILED},
    {43, ZEL_CASH_RESPONSE_STATUS_NETWORK},    {45, ZEL_CASH_RESPONSE_STATUS_NETWORK},
    {75, ZEL_CASH_RESPONSE_STATUS_NETWORK},    {76, ZEL_CASH_RESPONSE_STATUS_NETWORK},
    {172, ZEL_CASH_RESPONSE_STATUS_NETWORK},   {173, ZEL_CASH_RESPONSE_STATUS_NETWORK},
    {174, ZEL_CASH_RESPONSE_STATUS_NETWORK},   {175, ZEL_CASH_RESPONSE_STATUS_NETWORK},
    {257, ZEL_CASH_RESPONSE_STATUS_ENGINE_FAILURE},
};

// Transaction type of a journal row to the request-type code of an
// inquiry row; any type not here gives 0.
struct TypeCode {
  TransactionType type;
  uint32_t code;
};
// Several types share a code: 33 and 45 both read as a purchase, and 199, 201 and 4144 all read as
// 0x4590, whichever credit sub_type the register had sent.
constexpr TypeCode kTypeCodes[] = {
    {39, 0x5962}, {35, 0x4c62}, {37, 0x5276}, {33, 0x4570},  {45, 0x4570},
    {199, 0x4590}, {201, 0x4590}, {4144, 0x4590},
};

// Report groups in reply order: journal summary kind and reply code.
struct ReportGroup {
  ReportSubtype kind;
  uint32_t code;
  bool credit;   // the kind follows "ulmir"
};
// The order is part of the reply. The kind of the last row is a placeholder that
// zel_cash_do_fill_report replaces according to the mode: 17 for mode 1, 18 for mode 2, 9
// otherwise.
constexpr ReportGroup kReportGroups[] = {
    {4, 1, false}, {5, 16, false}, {6, 4, false}, {9, 5, true},
};

constexpr const char* kVoucherAmounts[] = {"10000", "20000", "50000", "100000", "200000", "500000"};
constexpr uint32_t kVoucherOperators[] = {9912, 9920, 9935};

// Sub_types whose transaction the register confirms itself, or whose
// credit-service path finishes inside the banking step: no finalize.
constexpr uint32_t kNoFinalize[] = {kConfirmedLater, kConfirm, kCancel,
                                    kCreditPurchaseFirst, kCreditPurchase, kCreditItem};

// Appends to a caller's buffer and remembers whether everything fitted.
struct Writer {
  uint8_t* data;
  uint32_t size;
  // May start above 0 to append behind text already in the buffer, as the report does behind its
  // head. It must never be larger than size, since the room left is computed as size minus length.
  uint32_t length = 0;
  // Once false it stays false and later writes do nothing, so a message is built without checks in
  // between and `ok` is tested once at the end.
  bool ok = true;

  void bytes(const void* source, size_t count) {
    // Compared with the room left instead of adding count to length, so a huge count cannot wrap
    // around and pass.
    if (!ok || count > size - length) {
      ok = false;
      return;
    }
    std::memcpy(data + length, source, count);
    length += static_cast<uint32_t>(count);
  }
  void text(const char* source) { bytes(source, std::strlen(source)); }
  void byte(uint8_t value) { bytes(&value, 1); }
  void sep() { byte(kSeparator); }
  // The width pads with zeros but never cuts: 7 with width 3 gives "007", 1234 gives "1234", and
  // width 0 gives the plain number. The buffer holds the 20 digits of the largest 64-bit value.
  void number(uint64_t value, int width = 0) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%0*" PRIu64, width, value);
    text(digits);
  }
  // YYMMDDhhmm.
  void date_time(const DateTimeRecord& d) {
    char digits[16];
    // The year keeps its last two digits: 9 May 1403, 14:07, becomes "0305091407".
    std::snprintf(digits, sizeof digits, "%02u%02u%02u%02u%02u", d.year % 100u, d.month, d.day,
                  d.hour, d.minute);
    text(digits);
  }
};

// The size comes from the array type, so this works on arrays only and not on a pointer. The
// result is always terminated, and a null source gives an empty text.
template <size_t N>
void copy_text(char (&target)[N], const char* source) {
  // Cut to the field, as the register's field holds no more.
  const size_t length = source != nullptr ? strnlen(source, N - 1) : 0;
  if (length > 0) std::memcpy(target, source, length);
  target[length] = '\0';
}

// The card as the register may see it: first six, "-", last four. Taken from
// the masked card of the record: the engine keeps only that form (the full
// number is never stored), and its first six and last four are the card's.
void short_card(const char* pan, char* out, size_t size) {
  const size_t length = std::strlen(pan);
  // With fewer than ten characters the first six and last four would overlap and show the whole
  // number, so the text stays empty. "123456******7890" becomes "123456-7890".
  if (length < 10) {
    if (size > 0) out[0] = '\0';
    return;
  }
  std::snprintf(out, size, "%.6s-%s", pan, pan + length - 4);
}

// Amount minus real amount on the decimal texts, 0 when the real amount is
// larger or absent: amounts may pass 32 bits.
void discount_of(const char* amount, const char* real, char* out, size_t size) {
  int32_t sign = 0;
  // Amount "5000" with real amount "4500" gives "500". An empty real amount, a failed subtraction
  // or any sign other than 2 gives "0", so the reply field is never left empty.
  if (real[0] == '\0' || zel_str_subtract_number(amount, real, out, size, &sign) != ZEL_OK || sign != 2) {
    std::snprintf(out, size, "0");
  }
}

// Both bounds are allowed: "1000" and "500000000" pass, "999" and "500000001" do not. The empty
// text is refused first, before the comparisons see it.
bool in_amount_range(const char* amount) {
  return amount[0] != '\0' && zel_str_NumberStrCmp(amount, kAmountLow) != 2 &&
         zel_str_NumberStrCmp(amount, kAmountHigh) != 1;
}

uint32_t type_code(TransactionType type) {
  for (const TypeCode& row : kTypeCodes) {
    if (row.type == type) return row.code;
  }
  return 0;
}

// The credit-service item action's transaction type.
TransactionType ulmir_action_map(uint32_t action) {
  switch (action) {
    case 1: return 199;
    case 2: return 201;
    default: return 0;
  }
}

int32_t config_number(const char* section, const char* key, int32_t fallback) {
  // The fallback is loaded before the read and the read's result is not looked at: callers get a
  // number either way and cannot tell a missing key from a stored fallback.
  int32_t value = fallback;
  zel_config_get_number(section, key, &value);
  return value;
}

// The date of a record's time in Jalali, the fallback when it converts not.
DateTimeRecord jalali_of(const DateTimeRecord& gregorian, const DateTimeRecord& fallback) {
  DateTimeRecord jalali{};
  if (zel_datetime_ConvertGregorianToJalali(gregorian, &jalali) != ZEL_OK) return fallback;
  // The conversion is used for the date; the time of day is carried over from the source.
  jalali.hour = gregorian.hour;
  jalali.minute = gregorian.minute;
  jalali.second = gregorian.second;
  return jalali;
}

// What the checks of one sub_type work on.
struct Checks {
  TransactionRequest* request;
  const CashRequestFields* fields;
  // 0 means go on. Any other value becomes the reply status and keeps the card from being read and
  // the engine from running. A later check may replace an earlier value.
  uint32_t status = 0;
  int32_t ulmir = 0;
  char phrase[512] = {};   // text of the amount prompt
};

// Records the refusal and shows the phrase if there is one. It does not end the check: the caller
// returns itself where nothing more should follow.
void refuse(Checks& c, TransactionType type, const char* phrase, uint32_t status) {
  if (phrase != nullptr) zel_widget_show_financial_phrase(type, phrase, ZEL_MESSAGE_ERROR);
  c.status = status;
}

// Sets the text that stands before the amount on the card prompt; if it stays empty, the prompt
// shows no amount line.
void prompt(Checks& c, const char* key) { zel_i18n_gettext(key, c.phrase, sizeof c.phrase); }

void copy_amount(Checks& c) { copy_text(c.request->amount, c.fields->amount); }

// An amount of nothing: empty or only zeros.
bool no_amount(const char* amount) {
  // "" and "000" count as nothing, "0100" does not: the run of leading zeros must reach the end of
  // the text.
  return amount[0] == '\0' || std::strspn(amount, "0") == std::strlen(amount);
}

void check_purchase(Checks& c) {
  // Copied before the checks, because the reply takes its amount from the request: a refused
  // purchase still names the amount it was refused for.
  copy_amount(c);
  // Every amount path refuses 0 before anything is read or sent.
  if (no_amount(c.fields->amount)) {
    refuse(c, kTypePurchase, "mablagh tarakonesh na motabar ast",
           ZEL_CASH_RESPONSE_STATUS_INVALID_TRANSACTION_AMOUNT);
    return;
  }
  const char* invoice = c.fields->bank_invoice;
  // The bank invoice is checked together with the amount, so a valid invoice sent with another
  // amount can be refused. The prompt set after a refusal is not shown, as the card is read only
  // with status 0.
  if (invoice[0] != '\0' && zel_validation_mellat_id(invoice, c.fields->amount) != ZEL_OK) {
    refuse(c, kTypePurchase, "shenase eshtebah ast", ZEL_CASH_RESPONSE_STATUS_REFUSED);
  }
  prompt(c, "mablagh colon");
}

void check_food_security(Checks& c) {
  copy_amount(c);
  char amounts[ZEL_SUBSIDY_ITEMS][ZEL_SUBSIDY_AMOUNT_SIZE] = {};
  uint8_t codes[ZEL_SUBSIDY_ITEMS] = {};
  // Without its goods groups the purchase cannot be sent: refused here, no
  // card read.
  if (zel_parser_build_amniat_ghazaei_data(c.request, amounts, codes, ZEL_SUBSIDY_ITEMS, 0,
                                           c.fields->food_security) != ZEL_OK) {
    // This refusal shows nothing on the screen; the register learns of it from the status.
    ZEL_LOG(ZEL_LOG_WARNING, "food security data refused");
    c.status = ZEL_CASH_RESPONSE_STATUS_REFUSED;
    return;
  }
  if (!in_amount_range(c.fields->amount)) {
    refuse(c, kTypeFood, "mablagh tarakonesh na motabar ast",
           ZEL_CASH_RESPONSE_STATUS_INVALID_TRANSACTION_AMOUNT);
    return;
  }
  prompt(c, "mablagh colon");
}

void check_credit_purchase(Checks& c) {
  // The credit service needs mode 2. The refusal comes before the amount is copied, so such a
  // reply has an empty amount.
  if (c.ulmir != 2) {
    refuse(c, kTypeCredit, "khata peykarbandi", ZEL_CASH_RESPONSE_STATUS_CONFIGURATION);
    return;
  }
  copy_amount(c);
  prompt(c, "mablagh colon");
}

void check_credit_item(Checks& c) {
  // apply_sub_type has already written the rule's type 0, and this replaces it: action 1 gives
  // 199, action 2 gives 201, any other action 0.
  c.request->type = ulmir_action_map(c.fields->item_action);
  if (c.ulmir != 2) {
    refuse(c, kTypeCreditItem, "khata peykarbandi", ZEL_CASH_RESPONSE_STATUS_CONFIGURATION);
    return;
  }
  copy_amount(c);
  // The credit purchase multiplies its price by ulmir_number; the e-voucher
  // byte item_count would cut a count of 256 to 0.
  c.request->ulmir_number = c.fields->item_count;
  std::memcpy(c.request->ulmir_menu_id, c.fields->credit_item, sizeof c.request->ulmir_menu_id);
  // Refuses an amount below 1, an empty amount and a count of 0. The price here is that of one
  // item; the card prompt multiplies it by the count.
  if (zel_str_NumberStrCmp(c.fields->amount, "1") == 2 || c.fields->amount[0] == '\0' ||
      c.fields->item_count < 1) {
    refuse(c, kTypeCreditItem, "etelaat vared shode sahih nemibashad",
           ZEL_CASH_RESPONSE_STATUS_REFUSED);
  }
  prompt(c, "mablagh colon");
}

void check_bill(Checks& c) {
  // The ids are copied before they are checked. Both checks run, and when both fail the status of
  // the payment id is the one that stays.
  copy_text(c.request->bill_id, c.fields->bill_id);
  copy_text(c.request->bill_payment_id, c.fields->bill_payment_id);
  if (zel_str_bill_id_validate(c.fields->bill_id) != ZEL_OK) {
    c.status = ZEL_CASH_RESPONSE_STATUS_BAD_BILL_ID;
  }
  if (zel_str_bill_payment_id_validate(c.fields->bill_id, c.fields->bill_payment_id) != ZEL_OK) {
    c.status = ZEL_CASH_RESPONSE_STATUS_BAD_PAYMENT_ID;
  }
  if (c.status != 0) return;
  // The amount comes from the payment id, not from the register's amount field, so the two cannot
  // disagree.
  zel_str_bill_get_amount(c.fields->bill_payment_id, c.request->amount, sizeof c.request->amount);
  char company[128] = {};
  zel_str_bill_get_company_name(c.fields->bill_id, company, sizeof company);
  char label[256];
  zel_i18n_gettext("mablagh colon", label);
  // Ends with the label, since the card prompt appends the amount after it on the same line.
  std::snprintf(c.phrase, sizeof c.phrase, "%s\n%s", company, label);
}

void check_voucher(Checks& c) {
  bool allowed = false;
  for (const char* amount : kVoucherAmounts) {
    // An exact match of the text: "10000" is accepted, "010000" or "15000" is not.
    if (std::strcmp(c.fields->amount, amount) == 0) allowed = true;
  }
  if (allowed) {
    copy_amount(c);
  } else {
    c.status = ZEL_CASH_RESPONSE_STATUS_INVALID_TRANSACTION_AMOUNT;
  }
  bool known = false;
  for (uint32_t code : kVoucherOperators) {
    if (c.fields->operator_code == code) known = true;
  }
  // Comes second, so with a bad amount and an unknown operator the register is told about the
  // operator.
  if (!known) c.status = ZEL_CASH_RESPONSE_STATUS_BAD_OPERATOR;
  // For a voucher the company id carries the operator code as decimal text.
  std::snprintf(c.request->company_id, sizeof c.request->company_id, "%u",
                static_cast<unsigned>(c.fields->operator_code));
  prompt(c, "mablagh charge colon");
}

void check_whole(Checks& c) {
  copy_amount(c);
  if (!in_amount_range(c.fields->amount)) {
    refuse(c, kTypeWhole, "mablagh tarakonesh na motabar ast",
           ZEL_CASH_RESPONSE_STATUS_INVALID_TRANSACTION_AMOUNT);
    return;
  }
  prompt(c, "mablagh colon");
}

// Prepares the request that settles an earlier purchase. The sequence and amount are what
// settle_waiting uses to find the journal row and to prove that the register means that one; the
// type is taken from the row.
void check_confirm(Checks& c) {
  TransactionRequest* r = c.request;
  r->reversible = r->needs_confirmation = r->save_to_journal = 1;
  r->cardholder_receipt = r->merchant_receipt = 1;
  r->sequence = c.fields->sequence;
  copy_amount(c);
}

void check_none(Checks&) {}

struct SubTypeRule {
  uint32_t sub_type;
  TransactionType type;
  void (*check)(Checks&);
};
// One row for each sub_type served. Type 0 means that the type comes from somewhere else: the item
// action for a credit item, the journal row for a confirm or cancel. A new sub_type needs a row
// here, or it is answered as not found.
constexpr SubTypeRule kSubTypeRules[] = {
    {kPurchase, kTypePurchase, check_purchase},
    {kPurchaseOther, kTypePurchase, check_purchase},
    {kConfirmedLater, kTypePurchase, check_purchase},
    {kFoodSecurity, kTypeFood, check_food_security},
    {kCreditPurchase, kTypeCredit, check_credit_purchase},
    {kCreditItem, 0, check_credit_item},
    {kBill, kTypeBill, check_bill},
    {kVoucher, kTypeVoucher, check_voucher},
    {kBalance, kTypeBalance, check_none},
    {kWholeTransaction, kTypeWhole, check_whole},
    {kConfirm, 0, check_confirm},
    {kCancel, 0, check_confirm},
    {kExtraText, 0, check_none},
};

void apply_sub_type(Checks& c, uint32_t sub_type) {
  for (const SubTypeRule& rule : kSubTypeRules) {
    if (rule.sub_type != sub_type) continue;
    // Set before the check runs, so that a check can replace it, as check_credit_item does.
    c.request->type = rule.type;
    rule.check(c);
    return;
  }
  c.status = ZEL_CASH_RESPONSE_STATUS_TRANSACTION_NOT_FOUND;
}

void apply_split(Checks& c) {
  const int32_t mode = config_number("configuration", "mae", 0);
  TransactionRequest* r = c.request;
  // Without split data the request goes on, but in a nonzero mode a plain purchase must still
  // carry the main account, and failing to add it refuses the request. Other types are left as
  // they are.
  if (c.fields->multi_account[0] == '\0') {
    if (mode != 0 && r->type == kTypePurchase &&
        zel_multipay_set_main_shaba(r->multipay_data, sizeof r->multipay_data,
                                    &r->multipay_data_length) != ZEL_OK) {
      c.status = ZEL_CASH_RESPONSE_STATUS_REFUSED;
    }
    return;
  }
  // Split data sent to a terminal whose mode is off is refused, not ignored: the money would
  // otherwise go to one account without the register knowing.
  if (mode == 0) {
    c.status = ZEL_CASH_RESPONSE_STATUS_MULTIPAY;
    return;
  }
  constexpr uint32_t capacity = kMultipayWorkArea / sizeof(MultipayAccount);
  auto list = std::make_unique<MultipayAccount[]>(capacity);
  const ResultCode filled =
      zel_multipay_fill(r->amount, c.fields->multi_account, list.get(), capacity, r->multipay_data,
                        sizeof r->multipay_data, &r->multipay_data_length);
  // Result 2 is reported as a fault in the split itself, any other failure as a plain refusal.
  if (filled == 2) {
    c.status = ZEL_CASH_RESPONSE_STATUS_MULTIPAY;
  } else if (filled != ZEL_OK) {
    c.status = ZEL_CASH_RESPONSE_STATUS_REFUSED;
  }
}

// A result of ZEL_OK only says that the exchange worked, so the host's response code becomes the
// status. A cancel is the exception and gives 0. Failures go through the table, and the rest end
// as refused.
uint32_t status_of(ResultCode result, const TransactionRecord* record, uint32_t sub_type) {
  if (result == ZEL_OK) return sub_type == kCancel ? 0 : record->response_code;
  for (const ResultStatus& row : kResultStatus) {
    if (row.result == result) return row.status;
  }
  return ZEL_CASH_RESPONSE_STATUS_REFUSED;
}

// A request for the engine's second part from the served request and the
// record of its first.
void rebuild_request(const TransactionRequest* served, const TransactionRecord* record,
                     TransactionRequest* fresh) {
  // Starts from zeros, so fields not copied below, such as the split data, are empty in the second
  // part. The type, flags and sequence come from the served request; amount, card, track and bill
  // data come from the record.
  std::memset(fresh, 0, sizeof *fresh);
  fresh->type = served->type;
  fresh->reversible = served->reversible;
  fresh->needs_confirmation = served->needs_confirmation;
  fresh->save_to_journal = served->save_to_journal;
  fresh->cardholder_receipt = served->cardholder_receipt;
  fresh->merchant_receipt = served->merchant_receipt;
  fresh->sequence = served->sequence;
  copy_text(fresh->amount, record->amount);
  copy_text(fresh->terminal_code, record->terminal_code);
  copy_text(fresh->masked_card, record->masked_card);
  copy_text(fresh->card_number, record->card_number);
  copy_text(fresh->bill_id, record->bill_id);
  copy_text(fresh->bill_payment_id, record->bill_payment_id);
  copy_text(fresh->company_id, record->company_id);
  copy_text(fresh->track2, record->track2_data);
  fresh->reversed_date_time = record->conf_rev_date_time;
}

// Confirm or cancel of the purchase waiting for the register.
// *stopped is set when a check refused it; the reply status says which.
ResultCode settle_waiting(NetworkHandle* handle, TransactionRequest* request,
                          TransactionRecord* record, uint32_t sub_type, CashReplyFields* reply,
                          bool* stopped) {
  *stopped = true;
  // The newest journal row decides whether the register may still settle: only that row, still
  // owed, passes the checks below.
  auto last = std::make_unique<TransactionRecord>();
  const bool have_last = zel_report_get_final_transaction(last.get()) == ZEL_OK;
  if (!have_last) reply->status = ZEL_CASH_RESPONSE_STATUS_REFUSED;
  if (zel_cash_get_transaction_by_sequence(request->sequence, record) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "ZEL_CASH_RESPONSE_STATUS_TRANSACTION_NOT_FOUND");
    reply->status = ZEL_CASH_RESPONSE_STATUS_TRANSACTION_NOT_FOUND;
    return ZEL_FAILURE;
  }
  // Compared as text, so the register must send the amount written just as the journal has it:
  // "5000" and "05000" differ.
  if (std::strcmp(record->amount, request->amount) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "ZEL_CASH_RESPONSE_STATUS_INVALID_TRANSACTION_AMOUNT");
    reply->status = ZEL_CASH_RESPONSE_STATUS_INVALID_TRANSACTION_AMOUNT;
    return ZEL_FAILURE;
  }
  constexpr SettleFlags kDue = 0x3;
  // An older row still owed is the terminal's own to settle, oldest first:
  // the register learns it is owed, not that it is done.
  if (have_last && last->sequence != record->sequence && (record->settle_flags & kDue) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "ZEL_CASH_RESPONSE_STATUS_TRANSACTION_OWED_NOT_LAST");
    reply->status = ZEL_CASH_RESPONSE_STATUS_TRANSACTION_OWED_NOT_LAST;
    return ZEL_FAILURE;
  }
  if (!have_last || last->sequence != record->sequence || (record->settle_flags & kDue) == 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "ZEL_CASH_RESPONSE_STATUS_TRANSACTION_ALREADY_SETTLED");
    reply->status = ZEL_CASH_RESPONSE_STATUS_TRANSACTION_ALREADY_SETTLED;
    return ZEL_FAILURE;
  }
  *stopped = false;
  auto fresh = std::make_unique<TransactionRequest>();
  rebuild_request(request, record, fresh.get());
  // The served request has type 0 for a confirm or cancel, so the type of the purchase being
  // settled is put in after the rebuild.
  fresh->type = record->type;
  if (sub_type == kCancel) {
    // The reversal's result is kept over the printing, so the caller sees how the reversal went
    // and not how the receipt did.
    const ResultCode reversed = g_handlers.services.force_reverse(handle, fresh.get(), record);
    zel_receipt_print_unprinted();
    return reversed;
  }
  return g_handlers.services.finalize(handle, fresh.get(), record);
}

void reply_from_record(const TransactionRecord* record, uint32_t sub_type, CashReplyFields* reply) {
  reply->sequence = record->sequence;
  // A balance inquiry moves no money, so both amounts are "0" and the discount below comes out as
  // "0" too.
  if (sub_type == kBalance) {
    copy_text(reply->amount, "0");
    copy_text(reply->real_amount, "0");
  } else {
    copy_text(reply->amount, record->amount);
    // Without a real amount the full amount stands in, which makes the discount 0.
    copy_text(reply->real_amount, record->real_amount[0] != '\0' ? record->real_amount
                                                                 : record->amount);
  }
  // The time already filled into the reply is the fallback, so a failed conversion leaves the time
  // of the request.
  reply->date_time = jalali_of(record->date_time, reply->date_time);
  short_card(record->masked_card, reply->card, sizeof reply->card);
  std::snprintf(reply->reference, sizeof reply->reference, "%.14s", record->reference_number);
  // A credit purchase with a stored discount reports that one; in other cases it is worked out
  // from the two amounts of the reply.
  if (record->type == kTypeCredit && record->ulmir_discount_amount[0] != '\0') {
    copy_text(reply->discount, record->ulmir_discount_amount);
  } else {
    discount_of(reply->amount, reply->real_amount, reply->discount, sizeof reply->discount);
  }
}

void handle_post_action() { ZEL_LOG(ZEL_LOG_INFO, "handle post action"); }

ResultCode write_reply(CommunicationHandle* channel, uint32_t timeout_ms) {
  return zel_cash_write_message(g_cash_protocol, &g_cash_response, channel, timeout_ms);
}

// Split from the write because serve_transaction must end the exchange even when no reply could be
// built.
void end_exchange(CommunicationHandle* channel) {
  zel_cash_end_write(channel);
  handle_post_action();
}

// The reply written, the exchange ended; the write's result.
ResultCode send_reply(CommunicationHandle* channel, uint32_t timeout_ms) {
  const ResultCode written = write_reply(channel, timeout_ms);
  end_exchange(channel);
  return written;
}

// A print's reply: a reply record that holds only the status.
ResultCode reply_print_status(CommunicationHandle* channel, uint32_t status, uint32_t timeout_ms) {
  CashReplyFields reply{};
  reply.status = status;
  // A print's reply carries type 0 and sub_type 0, not those of the request. The other fields of
  // the zeroed reply go out empty or as zeros.
  g_cash_response.type = 0;
  g_cash_response.sub_type = 0;
  const ResultCode filled = zel_cash_fill_response(&reply, 0);
  if (filled != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot fill response: %d", filled);
    return filled;
  }
  send_reply(channel, timeout_ms);
  return ZEL_OK;
}

// What a reply says of the request before the engine runs (and all it says
// when the engine does not run): its code, amount, invoices and the time.
void prefill_reply(const CashRequestFields* fields, const char* amount, CashReplyFields* reply) {
  // The request code goes back unchanged, so that the register can match the reply to its request.
  std::memcpy(reply->request_code, fields->request_code, sizeof reply->request_code);
  zel_datetime_GetJalaliDateTime(&reply->date_time);
  copy_text(reply->amount, amount);
  // The reply names one invoice: the register's own comes first, and the bank invoice is used when
  // there is none.
  if (fields->invoice[0] != '\0') {
    copy_text(reply->invoice, fields->invoice);
  } else if (fields->bank_invoice[0] != '\0') {
    copy_text(reply->bank_invoice, fields->bank_invoice);
  }
  if (fields->organisation_id[0] != '\0') copy_text(reply->organisation_id, fields->organisation_id);
}

// Besides the listed sub_types, a cancelled or refused transaction has no second part to finish.
// Other failures, such as a network status, are still finalized.
bool finalize_skipped(uint32_t sub_type, uint32_t status) {
  for (uint32_t skipped : kNoFinalize) {
    if (skipped == sub_type) return true;
  }
  return status == ZEL_CASH_RESPONSE_STATUS_CANCELLED || status == ZEL_CASH_RESPONSE_STATUS_REFUSED;
}

ResultCode serve_transaction(CommunicationHandle* channel, uint32_t timeout_ms) {
  // Requests read while this one waits for its card, PIN or host overwrite
  // the link's record: what the reply needs of this one is kept here.
  const uint32_t sub_type = g_cash_request.sub_type;
  // Kept for the same reason as the sub_type: the busy answers read the link's record while this
  // request is being served.
  const uint8_t version = g_cash_request.version;
  auto request = std::make_unique<TransactionRequest>();
  auto record = std::make_unique<TransactionRecord>();
  CashRequestFields fields{};
  CashReplyFields reply{};
  const ResultCode parsed = zel_cash_parse_request(&fields);
  if (parsed != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse request: %d", parsed);
    // Without a parsed request there is no request code to answer with, so no reply is written.
    return parsed;
  }
  uint8_t engine_ran = 0;
  const ResultCode result =
      zel_cash_do_request_transaction(request.get(), record.get(), &fields, &reply, &engine_ran);
  if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_INFO, "transaction result: %d", result);

  // Cleared after the transaction, not before: a busy answer sent in the meantime uses the same
  // global response.
  std::memset(&g_cash_response, 0, sizeof g_cash_response);
  g_cash_response.type = ZEL_CASH_TRANSACTION_REPLY;
  g_cash_response.sub_type = sub_type;
  g_cash_response.version = version;
  const ResultCode filled = zel_cash_fill_response(&reply, 0);
  if (filled != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot fill response: %d", filled);
  } else {
    // The register gets its answer before the second part runs, so it does not wait for the
    // finalize. The exchange is ended even when the reply could not be built.
    write_reply(channel, timeout_ms);
  }
  end_exchange(channel);

  // An empty record's code 0 would read as approved: a request refused
  // before the engine ran has nothing to finish.
  if (engine_ran == 0 || finalize_skipped(sub_type, reply.status)) return result;
  // The banking step has closed its handle by now, so the second part takes a new one and closes
  // it here.
  NetworkHandle* handle = g_handlers.services.get_handle(0);
  auto fresh = std::make_unique<TransactionRequest>();
  // The second part gets a request built from the record of the first part, not the one the first
  // part worked on.
  rebuild_request(request.get(), record.get(), fresh.get());
  const ResultCode finished = g_handlers.services.finalize(handle, fresh.get(), record.get());
  if (handle != nullptr) g_handlers.services.close_handle(handle, 0);
  // Once a second part ran, its result is returned in place of the first part's.
  return finished;
}

// Inquiry rows: whole rows only, so that a reply never passes the data
// field; the count says how many were written.
struct InquiryRows {
  uint8_t* data;
  uint32_t size;
  uint32_t length = 0;
  uint32_t count = 0;
  // Set by the first row that does not fit. Later rows are then skipped even if they are shorter,
  // so the reply has no gap in the middle.
  bool full = false;
};

void log_row(uint32_t index, const TransactionRecord* row, uint32_t code, const DateTimeRecord& d,
             const char* terminal, const char* merchant, const char* discount) {
  const int i = static_cast<int>(index);
  ZEL_LOG(ZEL_LOG_INFO, "response %d: %d", i, static_cast<int>(row->response_code));
  ZEL_LOG(ZEL_LOG_INFO, "type %d: 0x%x - 0x%x", i, static_cast<unsigned>(row->type),
          static_cast<unsigned>(code));
  ZEL_LOG(ZEL_LOG_INFO, "amount %d: %s", i, row->amount);
  ZEL_LOG(ZEL_LOG_INFO, "sequence %d: %d", i, static_cast<int>(row->sequence));
  ZEL_LOG(ZEL_LOG_INFO, "date %d: %d/%d/%d %d:%d", i, d.year, d.month, d.day, d.hour, d.minute);
  ZEL_LOG(ZEL_LOG_INFO, "reference %d: %s", i, row->reference_number);
  ZEL_LOG(ZEL_LOG_INFO, "terminal %d: %s", i, terminal);
  ZEL_LOG(ZEL_LOG_INFO, "merchant %d: %s", i, merchant);
  ZEL_LOG(ZEL_LOG_INFO, "real amount %d: %s", i, row->real_amount);
  ZEL_LOG(ZEL_LOG_INFO, "discount %d: %s", i, discount);
}

void add_row(InquiryRows& rows, const TransactionRecord* row, bool status_row) {
  if (rows.full) return;
  char terminal[24] = {};
  char merchant[24] = {};
  // A row that kept its terminal code reports that one, so rows written under another code stay
  // right; the present code is the fallback. The merchant code is always the present one.
  if (row->terminal_code[0] != '\0') {
    copy_text(terminal, row->terminal_code);
  } else {
    zel_config_get_text("configuration", "tc", terminal, sizeof terminal);
  }
  zel_config_get_text("configuration", "mc", merchant, sizeof merchant);
  char card[20];
  short_card(row->masked_card, card, sizeof card);
  char discount[17];
  if (row->type == kTypeCredit && row->ulmir_discount_amount[0] != '\0') {
    copy_text(discount, row->ulmir_discount_amount);
  } else {
    discount_of(row->amount, row->real_amount, discount, sizeof discount);
  }
  // The status row is not a journal transaction, so it carries the status inquiry's own code.
  // Codes go out in decimal: 0x4570 is sent as 17776.
  const uint32_t code = status_row ? ZEL_CASH_STATUS_INQUIRY : type_code(row->type);
  const DateTimeRecord date = jalali_of(row->date_time, DateTimeRecord{});

  // Writes into the room behind the accepted rows. Nothing counts until length and count are
  // raised at the end, so a row that was cut off is simply overwritten or left out.
  Writer w{rows.data + rows.length, rows.size - rows.length};
  w.number(row->response_code, 3);
  w.sep();
  w.number(code);
  w.sep();
  w.text(row->amount);
  w.sep();
  w.text(card);
  w.sep();
  w.number(row->sequence, 4);
  w.sep();
  w.date_time(date);
  w.sep();
  w.text(row->reference_number);
  w.sep();
  w.text(terminal);
  w.sep();
  w.text(merchant);
  w.sep();
  w.text(row->real_amount);
  w.sep();
  w.text(discount);
  w.byte(kRowEnd);
  if (!w.ok) {
    rows.full = true;
    return;
  }
  log_row(rows.count, row, code, date, terminal, merchant, discount);
  // Both move together, so the count always matches the rows in the buffer.
  rows.length += w.length;
  ++rows.count;
}

ResultCode collect_rows(const CashInquiryFilter* filter, uint32_t sub_type, InquiryRows& rows) {
  auto row = std::make_unique<TransactionRecord>();
  switch (sub_type) {
    case kInquiryLast:
      if (zel_report_get_final_transaction(row.get()) != ZEL_OK) return ZEL_FAILURE;
      add_row(rows, row.get(), false);
      return ZEL_OK;
    case kInquirySequence:
      if (zel_cash_get_transaction_by_sequence(filter->sequence, row.get()) != ZEL_OK) {
        return ZEL_FAILURE;
      }
      add_row(rows, row.get(), false);
      return ZEL_OK;
    case ZEL_CASH_STATUS_INQUIRY:
      // The terminal's status travels as the response code of an otherwise empty row.
      row->response_code = g_cash_status;
      add_row(rows, row.get(), true);
      return ZEL_OK;
    case kInquiryRange:
    case kInquiryLastInvoice:
    case kInquiryInvoice:
      break;
    default:
      return ZEL_FAILURE;
  }
  ReportFilter query{};
  // A range inquiry leaves the query empty, so the filtering by time is done in the loop below.
  if (sub_type != kInquiryRange) copy_text(query.invoice_number, filter->invoice);
  DbStatement cursor{};
  if (zel_report_transaction_prepare(&query, &cursor) != ZEL_OK) return ZEL_FAILURE;
  bool found = false;
  // One row at a time: a big journal never sits in memory whole.
  while (zel_report_transaction_next(cursor, row.get()) == 3) {
    if (sub_type == kInquiryRange) {
      // Result 1 means that the row is earlier than the start, 2 that it is later than the end.
      // Rows on either boundary are kept.
      if (zel_datetime_CompareDateTime(row->date_time, filter->start) == 1 ||
          zel_datetime_CompareDateTime(row->date_time, filter->end) == 2) {
        continue;
      }
    }
    // The record is overwritten by each row, so after the loop it holds the last match. This
    // relies on the final call, which finds no row, leaving the record as it was.
    if (sub_type == kInquiryLastInvoice) {
      found = true;
      continue;
    }
    add_row(rows, row.get(), false);
  }
  // The loop has no return inside it, so the cursor is released once for every successful prepare.
  zel_report_transaction_finalize(cursor);
  if (sub_type == kInquiryLastInvoice && found) add_row(rows, row.get(), false);
  // An invoice or range without rows is still a success: the reply then has status 0 and count 0,
  // unlike an unknown sequence, which fails.
  return ZEL_OK;
}

ResultCode serve_inquiry(CommunicationHandle* channel, uint32_t timeout_ms) {
  CashInquiryFilter filter{};
  const ResultCode parsed = zel_cash_parse_inquiry_request(&filter);
  if (parsed != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse request: %d", parsed);
    return parsed;
  }
  g_cash_response.type = ZEL_CASH_INQUIRY;
  g_cash_response.sub_type = g_cash_request.sub_type;
  const ResultCode filled = zel_cash_do_fill_inquiry(&filter);
  if (filled != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "inquiry result: %d", filled);
  // Sent whatever the fill gave, so a register with a readable request gets an answer.
  send_reply(channel, timeout_ms);
  return filled;
}

ResultCode serve_print(CommunicationHandle* channel, uint32_t timeout_ms) {
  CashPrintRequest header{};
  const ResultCode parsed = zel_cash_parse_receipt(&header);
  if (parsed != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse receipt: %d", parsed);
    return parsed;
  }
  uint8_t* bitmap = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  // Starts as failed and turns 0 only after a good print, so a bad picture, one too wide and a
  // printer error all report the same status.
  uint32_t status = ZEL_CASH_RESPONSE_STATUS_PRINT_FAILED;
  if (zel_general_pbm_to_image(g_cash_request.data + header.position, header.length, &bitmap, 0,
                               &width, &height) == ZEL_OK &&
      width <= kPrintWidth) {
    // A picture 200 dots wide starts at (384 - 200) / 2 = 92. The width check before it keeps the
    // subtraction from wrapping.
    const auto x = static_cast<uint16_t>((kPrintWidth - width) / 2);
    // The height is passed in units of eight dots: 240 lines become 30.
    if (g_handlers.services.print_bitmap(bitmap, x, static_cast<uint16_t>(width),
                                         static_cast<uint16_t>(height / 8)) == ZEL_OK) {
      status = 0;
    }
  }
  // The decoder's buffer belongs to this function and is freed on every path; it is still null if
  // nothing was allocated, which free accepts.
  std::free(bitmap);
  if (status == 0) zel_receipt_printLogo_SHAPARAK(1);

  return reply_print_status(channel, status, timeout_ms);
}

ResultCode serve_report(CommunicationHandle* channel, uint32_t timeout_ms) {
  CashRequestFields fields{};
  const ResultCode parsed = zel_cash_parse_request(&fields);
  if (parsed != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse request: %d", parsed);
    return parsed;
  }
  g_cash_response.type = ZEL_CASH_REPORT;
  g_cash_response.sub_type = kReportSubType;
  const ResultCode filled = zel_cash_do_fill_report(&fields);
  if (filled != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "report result: %d", filled);
    // A report that could not be filled is not sent; the caller gets the reason.
    return filled;
  }
  send_reply(channel, timeout_ms);
  return ZEL_OK;
}

// The version reply has no data: the version is its header's version byte.
ResultCode serve_version(CommunicationHandle* channel, uint32_t timeout_ms) {
  g_cash_response.type = ZEL_CASH_VERSION;
  g_cash_response.sub_type = ZEL_CASH_VERSION;
  g_cash_response.length = 0;
  // The setting is cut to one byte, the size of the header field, and is 0 as the fallback.
  g_cash_response.version = static_cast<uint8_t>(config_number("configuration", "pcposv", 0));
  return send_reply(channel, timeout_ms);
}

// The busy replies, each in the form of its request's own reply.
ResultCode busy_transaction(CommunicationHandle* channel, uint32_t timeout_ms) {
  CashRequestFields fields{};
  const ResultCode parsed = zel_cash_parse_request(&fields);
  if (parsed != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse request: %d", parsed);
    return parsed;
  }
  CashReplyFields reply{};
  // The register's own amount is used, as no check has copied it into a request at this point.
  prefill_reply(&fields, fields.amount, &reply);
  reply.status = ZEL_CASH_RESPONSE_STATUS_BUSY;
  g_cash_response.type = ZEL_CASH_TRANSACTION_REPLY;
  g_cash_response.sub_type = g_cash_request.sub_type;
  const ResultCode filled = zel_cash_fill_response(&reply, 0);
  if (filled != ZEL_OK) return filled;
  return send_reply(channel, timeout_ms);
}

ResultCode busy_inquiry(CommunicationHandle* channel, uint32_t timeout_ms) {
  CashInquiryFilter filter{};
  const ResultCode parsed = zel_cash_parse_inquiry_request(&filter);
  if (parsed != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse request: %d", parsed);
    return parsed;
  }
  g_cash_response.type = ZEL_CASH_INQUIRY;
  g_cash_response.sub_type = g_cash_request.sub_type;
  // The same head as a normal inquiry reply, with the busy status and a count of 0, so a register
  // parses it with the same code and finds no rows.
  const int length = std::snprintf(reinterpret_cast<char*>(g_cash_response.data),
                                   ZEL_CASH_DATA_SIZE, "%03u%c0%c",
                                   static_cast<unsigned>(ZEL_CASH_RESPONSE_STATUS_BUSY), kSeparator,
                                   kSeparator);
  g_cash_response.length = static_cast<uint32_t>(length);
  return send_reply(channel, timeout_ms);
}

ResultCode busy_print(CommunicationHandle* channel, uint32_t timeout_ms) {
  CashPrintRequest header{};
  const ResultCode parsed = zel_cash_parse_receipt(&header);
  if (parsed != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse receipt: %d", parsed);
    return parsed;
  }
  // The header is parsed only to turn away an unreadable request; the picture itself is not
  // touched.
  return reply_print_status(channel, ZEL_CASH_RESPONSE_STATUS_BUSY, timeout_ms);
}

ResultCode busy_report(CommunicationHandle* channel, uint32_t timeout_ms) {
  CashRequestFields fields{};
  const ResultCode parsed = zel_cash_parse_request(&fields);
  if (parsed != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse request: %d", parsed);
    return parsed;
  }
  if (g_cash_request.sub_type != kReportSubType) return ZEL_GENERIC_FAILURE;
  CashReplyFields reply{};
  std::memcpy(reply.request_code, fields.request_code, sizeof reply.request_code);
  zel_datetime_GetJalaliDateTime(&reply.date_time);
  reply.status = ZEL_CASH_RESPONSE_STATUS_BUSY;
  g_cash_response.type = ZEL_CASH_REPORT;
  g_cash_response.sub_type = kReportSubType;
  // The short form, as in a real report, but without the groups behind it.
  const ResultCode filled = zel_cash_fill_response(&reply, 1);
  if (filled != ZEL_OK) return filled;
  return send_reply(channel, timeout_ms);
}

}  // namespace

void zel_cash_set_services(const CashServices* services) {
  // The table is copied, so the caller's may go away afterwards. Null puts the real services back.
  g_handlers.services = services != nullptr ? *services : kRealServices;
}

void zel_cash_handlers_reset_state() { g_handlers = CashHandlersState{}; }

ResultCode zel_cash_report_get_by_invoice() { return ZEL_OK; }

ResultCode zel_cash_get_transaction_by_sequence(uint32_t sequence, TransactionRecord* record) {
  char digits[12];
  // The journal is searched by decimal text without padding: sequence 42 is looked up as "42".
  // Twelve bytes hold the ten digits of the largest value.
  std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(sequence));
  return zel_report_transaction_get(digits, record);
}

ResultCode zel_cash_run_menu(MagCardData* card, NetworkHandle* handle, const char* amount) {
  // Read as 64 bits because an amount may be larger than 32 bits can hold.
  const int64_t value = std::strtoll(amount, nullptr, 10);
  const ResultCode result =
      // Only the credit-service items, with the register's amount; the one
      // chosen is marked, so that its count (one item) is not asked again.
      zel_menu_show_and_do_tasks(kCreditMenu, card, handle, kMenuTimeoutMs, value, 1, 1);
  // Runs after any result, so what this call set up in the menu does not carry over to the next
  // use of it.
  zel_menu_reset();
  return result;
}

ResultCode zel_cash_fill_response(const CashReplyFields* reply, uint8_t short_form) {
  Writer w{g_cash_response.data, ZEL_CASH_DATA_SIZE};
  // Fixed size and without a separator behind it: the status starts right after the code. The
  // order of the fields is the protocol, so a field may be empty but not left out.
  w.bytes(reply->request_code, sizeof reply->request_code);
  w.number(reply->status, 3);
  w.sep();
  w.text(reply->amount);
  w.sep();
  w.text(reply->card);
  w.sep();
  w.number(reply->sequence, 4);
  w.sep();
  w.date_time(reply->date_time);
  w.sep();
  w.text(reply->reference);
  w.sep();
  char code[32] = {};
  zel_config_get_text("configuration", "tc", code, sizeof code);
  w.text(code);
  w.sep();
  // Emptied between the reads; otherwise a failed read of the merchant code could send the
  // terminal code a second time.
  code[0] = '\0';
  zel_config_get_text("configuration", "mc", code, sizeof code);
  w.text(code);
  w.sep();
  w.text(reply->real_amount);
  w.sep();
  w.text(reply->discount);
  w.sep();
  // The short form stops behind the discount and its separator, so the report can append its
  // groups directly. The full form adds the version, padded to five digits, and the two invoices.
  if (short_form == 0) {
    uint32_t version = 0;
    zel_sys_getAPVersion(&version);
    w.number(version, 5);
    w.sep();
    w.text(reply->invoice);
    w.sep();
    w.text(reply->bank_invoice);
  }
  if (!w.ok) return ZEL_FAILURE;
  // Set only when everything fitted; after a failure the old length stays and the reply must not
  // be sent.
  g_cash_response.length = w.length;
  return ZEL_OK;
}

ResultCode zel_cash_do_banking_transaction(TransactionRequest* request, TransactionRecord* record,
                                           MagCardData* card, CashReplyFields* reply,
                                           uint32_t sub_type) {
  NetworkHandle* handle = g_handlers.services.get_handle(0);
  if (g_handlers.services.check_logon(0, handle) != ZEL_OK) {
    // Set here because the status mapping at the end is not reached. Nothing was sent to the host,
    // so there is no record to report.
    reply->status = ZEL_CASH_RESPONSE_STATUS_CONFIGURATION;
    if (handle != nullptr) g_handlers.services.close_handle(handle, 0);
    return ZEL_FAILURE;
  }
  ResultCode result = ZEL_OK;
  uint8_t failed = 0;
  switch (sub_type) {
    case kConfirmedLater: {
      // The first part works on a copy, and finalize gets that same copy, so the request held by
      // serve_transaction keeps its served values.
      auto copy = std::make_unique<TransactionRequest>(*request);
      result = g_handlers.services.parted(request->type, 0, copy.get(), card, handle, record,
                                          &failed);
      // An approved purchase stays open for the register's confirm or cancel, and the current time
      // is stored as the settle time. An answer that was not approved has nothing to wait for and
      // is finished at once, since serve_transaction skips finalize for this sub_type.
      if (record->response_code == ZEL_RESPONSE_APPROVED || failed != 0) {
        DateTimeRecord now{};
        zel_sys_get_datetime(&now);
        zel_config_set_datetime("local", "settle-time", now);
      } else {
        g_handlers.services.finalize(handle, copy.get(), record);
      }
      break;
    }
    case kConfirm:
    case kCancel: {
      bool stopped = false;
      result = settle_waiting(handle, request, record, sub_type, reply, &stopped);
      // settle_waiting has already put the exact reason into the reply. Returning here keeps the
      // mapping below from replacing it with a general refusal.
      if (stopped) {
        if (handle != nullptr) g_handlers.services.close_handle(handle, 0);
        return ZEL_FAILURE;
      }
      break;
    }
    case kCreditPurchase:
      result = zel_action_ulmir(card, handle);
      if (result == ZEL_OK) {
        const ResultCode menu = zel_cash_run_menu(card, handle, request->amount);
        if (menu == 257) zel_widget_show_financial_phrase(kTypeCreditItem, "khata peykarbandi",
                                                          ZEL_MESSAGE_ERROR);
        result = menu;
        // The menu runs its transaction with a record of its own, so the outcome is fetched from
        // the journal. After a cancel, a card failure or a configuration failure that row would
        // belong to an earlier transaction, so the menu's result stands.
        if (menu != 4 && menu != 10 && menu != 257) {
          result = zel_report_get_final_transaction(record);
        }
      }
      break;
    case kCreditItem:
    case kWholeTransaction:
      // Runs both parts in one call, unlike the default, which runs the first part and leaves the
      // second for after the reply.
      result = g_handlers.services.financial(request->type, 0, 0, card, handle, request, record);
      break;
    default:
      result = g_handlers.services.parted(request->type, 0, request, card, handle, record,
                                          &failed);
      break;
  }
  // Worked out before the reply is filled from the record; a failure reported through `failed`
  // then overrides it, even an approved answer.
  reply->status = status_of(result, record, sub_type);
  if (failed != 0) reply->status = ZEL_CASH_RESPONSE_STATUS_REFUSED;
  // A cancel (4) or a card failure (10) closes the handle with 1, other results with 0.
  const uint8_t drop = result == 4 || result == 10 ? 1 : 0;
  reply_from_record(record, sub_type, reply);
  if (handle != nullptr) g_handlers.services.close_handle(handle, drop);
  return result;
}

// Fills the request by the rule of its sub_type, then the reply, then reads the card if the type
// needs one, and runs the banking step only with status 0. engine_ran tells the caller whether the
// record holds an outcome or is still empty.
ResultCode zel_cash_do_request_transaction(TransactionRequest* request, TransactionRecord* record,
                                           const CashRequestFields* fields,
                                           CashReplyFields* reply, uint8_t* engine_ran) {
  *engine_ran = 0;
  // Read before the card wait, whose key poll may read the next request.
  const uint32_t sub_type = g_cash_request.sub_type;
  Checks c{request, fields};
  c.ulmir = config_number("configuration", "ulmir", 0);
  apply_sub_type(c, sub_type);
  const uint32_t before_split = c.status;
  // Runs even after a refused check, as the split is checked on its own; a status it sets replaces
  // the earlier one.
  apply_split(c);
  if (c.status == 0) c.status = before_split;

  prefill_reply(fields, request->amount, reply);
  // The same precedence as in the reply, so the journal and the register name the same invoice.
  if (fields->invoice[0] != '\0') {
    copy_text(request->invoice_number, fields->invoice);
  } else if (fields->bank_invoice[0] != '\0') {
    copy_text(request->invoice_number, fields->bank_invoice);
  }
  if (fields->organisation_id[0] != '\0') copy_text(request->company_id, fields->organisation_id);
  reply->status = c.status;

  MagCardData card{};
  // A refused request never gets as far as asking for a card. Types that need none, as the
  // transaction type decides, go straight to the banking step.
  if (c.status == 0 && zel_transaction_needs_card(request->type) != 0) {
    char text[kPromptSize] = {};
    size_t used = 0;
    if (config_number("configuration", "pcposshrqcd", 0) != 0) {
      char label[256];
      char code[5] = {};
      // Four bytes are copied into a zeroed array of five, so the code is terminated. It is shown
      // as a number: "0042" appears as 42.
      std::memcpy(code, fields->request_code, 4);
      zel_i18n_gettext("request code", label);
      used = static_cast<size_t>(
          std::snprintf(text, sizeof text, "%s: %d\n", label, std::atoi(code)));
    }
    // snprintf returns the length it wanted, which can be more than the buffer holds. Testing
    // `used` first keeps the next offset inside the text.
    if (c.phrase[0] != '\0' && used < sizeof text) {
      const uint64_t count = sub_type == kCreditItem ? fields->item_count : 1;
      // The customer sees the full price: three items at 15000 show 45000. The request keeps the
      // price of one item, and its count is sent apart.
      const uint64_t total = std::strtoull(request->amount, nullptr, 10) * count;
      char digits[24];
      std::snprintf(digits, sizeof digits, "%" PRIu64, total);
      char shown[64] = {};
      zel_receipt_SetAmountValue_ex(digits, shown, sizeof shown, 0, 2);
      used += static_cast<size_t>(
          std::snprintf(text + used, sizeof text - used, "%s %s", c.phrase, shown));
    }
    // What the terminal waits for, on its own line.
    if (used < sizeof text) {
      char swipe[ZEL_I18N_TEXT_SIZE];
      zel_i18n_gettext("kart ra bekeshid", swipe);
      // The line break is left out when nothing stands before it, so the prompt does not begin
      // with an empty line.
      std::snprintf(text + used, sizeof text - used, "%s%s", used > 0 ? "\n" : "", swipe);
    }
    zel_config_beep();
    const ResultCode read = g_handlers.services.read_card(&card, nullptr, nullptr, text);
    if (read == ZEL_OK) {
      zel_widget_state_actions(5);
      // If the inquiry for this card does not succeed, the type is turned into an ordinary
      // purchase. The null handle makes the inquiry open and close its own connection.
      if (sub_type == kCreditPurchase && c.ulmir == 2 &&
          zel_action_ulmir(&card, nullptr) != ZEL_OK) {
        request->type = kTypePurchase;
      }
    } else if (read == 4) {
      reply->status = ZEL_CASH_RESPONSE_STATUS_CANCELLED;
    } else {
      reply->status = ZEL_CASH_RESPONSE_STATUS_CARD_FAILED;
    }
  }
  // Leaves engine_ran at 0, so serve_transaction does not take the empty record's code 0 for an
  // approval to finalize.
  if (reply->status != 0) return ZEL_FAILURE;
  *engine_ran = 1;
  return zel_cash_do_banking_transaction(request, record, &card, reply, sub_type);
}

// The body is a sequence, a separator, a time range, a separator and the invoice, which runs to
// the end. All three parts are parsed whatever the sub_type; an empty range or invoice is allowed.
ResultCode zel_cash_parse_inquiry_request(CashInquiryFilter* filter) {
  std::memset(filter, 0, sizeof *filter);
  const uint8_t* body = g_cash_request.data;
  const uint32_t total = g_cash_request.length;
  uint32_t offset = 0;
  uint32_t sequence = 0;
  if (zel_parser_read_number_seperated(body, &offset, total, kSeparator, &sequence, 10) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  filter->sequence = static_cast<uint16_t>(sequence);
  char range[64] = {};
  uint32_t length = 0;
  if (zel_parser_read_seperated(body, &offset, total, kSeparator, range, sizeof range, &length) !=
      ZEL_OK) {
    return ZEL_FAILURE;
  }
  if (range[0] != '\0') {
    unsigned v[10] = {};
    // A range is 24 digits, two times of twelve: "140301010000140301312359" runs from 1403-01-01
    // 00:00 to 1403-01-31 23:59. The length test refuses a longer text, which sscanf alone would
    // accept.
    if (std::strlen(range) != 24 ||
        std::sscanf(range, "%4u%2u%2u%2u%2u%4u%2u%2u%2u%2u", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &v[6], &v[7], &v[8], &v[9]) != 10) {
      return ZEL_FAILURE;
    }
    // Filled by position with hour and minute first, then the date, while the text has the year
    // first; hence the order of the indexes. Seconds are 0 at both ends.
    filter->start = DateTimeRecord{static_cast<uint8_t>(v[3]), static_cast<uint8_t>(v[4]), 0, 0,
                                   static_cast<uint16_t>(v[0]), static_cast<uint8_t>(v[1]),
                                   static_cast<uint8_t>(v[2]), 0, {}};
    filter->end = DateTimeRecord{static_cast<uint8_t>(v[8]), static_cast<uint8_t>(v[9]), 0, 0,
                                 static_cast<uint16_t>(v[5]), static_cast<uint8_t>(v[6]),
                                 static_cast<uint8_t>(v[7]), 0, {}};
  }
  // The comparison keeps the unsigned subtraction from wrapping when the offset stands at or
  // behind the end.
  const uint32_t rest = total > offset ? total - offset : 0;
  // One byte is left over for the terminator, which the memset has already written.
  if (rest > sizeof filter->invoice - 1) return ZEL_FAILURE;
  std::memcpy(filter->invoice, body + offset, rest);
  return ZEL_OK;
}

ResultCode zel_cash_parse_receipt(CashPrintRequest* header) {
  std::memset(header, 0, sizeof *header);
  const uint32_t total = g_cash_request.length;
  uint32_t offset = 0;
  uint32_t length = 0;
  // The length must also fit the 16-bit field of the header, so a larger number is refused here
  // and not cut below.
  if (zel_parser_read_number_seperated(g_cash_request.data, &offset, total, kSeparator, &length,
                                       10) != ZEL_OK ||
      length > UINT16_MAX) {
    return ZEL_FAILURE;
  }
  // The offset is tested first, so that total minus offset cannot wrap and let a wrong length
  // pass.
  if (total < offset || total - offset < length) {
    ZEL_LOG(ZEL_LOG_WARNING,
            "Buffer is too short. Total length: %lu, currently read: %lu, needed length: %lu",
            static_cast<unsigned long>(total), static_cast<unsigned long>(offset),
            static_cast<unsigned long>(length));
    return ZEL_FAILURE;
  }
  header->length = static_cast<uint16_t>(length);
  // An offset into the link's request data, not a copy: it holds only until the next request is
  // read, so the picture must be used before that.
  header->position = offset;
  return ZEL_OK;
}

ResultCode zel_cash_do_fill_inquiry(const CashInquiryFilter* filter) {
  const uint32_t sub_type = g_cash_request.sub_type;
  ZEL_LOG(ZEL_LOG_INFO, "inquiry sub_type: %04x, invoice: %s", static_cast<unsigned>(sub_type),
          filter->invoice);
  // The rows go behind room for the status and count, moved up once the
  // count is known.
  constexpr uint32_t kHead = 16;
  // Sixteen bytes are enough for the longest head: three status digits, a separator, ten count
  // digits, a separator and the terminator.
  InquiryRows rows{g_cash_response.data + kHead, ZEL_CASH_DATA_SIZE - kHead};
  const bool found = collect_rows(filter, sub_type, rows) == ZEL_OK;
  // A failed search sends no rows, only the status and a count of 0.
  if (!found) rows.length = rows.count = 0;
  char head[kHead];
  const int head_length = std::snprintf(head, sizeof head, "%03u%c%u%c",
                                        found ? 0u : ZEL_CASH_RESPONSE_STATUS_TRANSACTION_NOT_FOUND,
                                        kSeparator, static_cast<unsigned>(rows.count), kSeparator);
  // With two rows the head takes 6 bytes, so the rows move from offset 16 to offset 6. The ranges
  // can overlap, which memmove allows and memcpy does not.
  std::memmove(g_cash_response.data + head_length, rows.data, rows.length);
  std::memcpy(g_cash_response.data, head, static_cast<size_t>(head_length));
  g_cash_response.length = static_cast<uint32_t>(head_length) + rows.length;
  ZEL_LOG(ZEL_LOG_INFO, "LENGTH: %lu", static_cast<unsigned long>(g_cash_response.length));
  return ZEL_OK;
}

ResultCode zel_cash_do_fill_report(const CashRequestFields* fields) {
  if (g_cash_request.sub_type != kReportSubType) return ZEL_GENERIC_FAILURE;
  CashReplyFields reply{};
  std::memcpy(reply.request_code, fields->request_code, sizeof reply.request_code);
  zel_datetime_GetJalaliDateTime(&reply.date_time);
  // Writes the reply's head and sets the length; the groups are appended from there.
  const ResultCode filled = zel_cash_fill_response(&reply, 1);
  if (filled != ZEL_OK) return filled;

  DateTimeRecord now{};
  zel_sys_get_datetime(&now);
  const int32_t ulmir = config_number("configuration", "ulmir", 0);
  Writer w{g_cash_response.data, ZEL_CASH_DATA_SIZE, g_cash_response.length};
  for (const ReportGroup& group : kReportGroups) {
    ReportSubtype kind = group.kind;
    if (group.credit) kind = ulmir == 1 ? 17 : ulmir == 2 ? 18 : 9;
    ReportFilter filter{};
    filter.start = now;
    // The report covers today by the terminal's clock, from 00:00:00 to 23:59:59, whatever time it
    // is asked for.
    filter.start.hour = filter.start.minute = filter.start.second = 0;
    filter.end = now;
    filter.end.hour = 23;
    filter.end.minute = filter.end.second = 59;
    uint32_t all = 0, success = 0;
    char real[24] = {}, discount[24] = {}, amount[24] = {}, merchant[24] = {};
    const ResultCode summary = zel_report_get_summery_ex(
        &filter, kind, &all, &success, real, sizeof real, discount, sizeof discount, amount,
        sizeof amount, merchant, sizeof merchant, nullptr, 0, nullptr, 0);
    if (summary != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "Cannot get report summary: %d - %d", kind, summary);
      // A group that fails is sent with zeros and empty sums, not left out, so the groups keep
      // their number and order.
      all = success = 0;
      real[0] = discount[0] = amount[0] = merchant[0] = '\0';
    }
    w.number(group.code);
    w.sep();
    w.number(success);
    w.sep();
    // The second count is that of the unsuccessful ones: 12 in all with 9 successful gives 3. The
    // comparison keeps the unsigned result from wrapping.
    w.number(all >= success ? all - success : 0);
    w.sep();
    // The order sent is amount, discount, real amount, merchant, which is not the order in which
    // the summary call returns them. With the code and two counts a group has seven fields.
    for (const char* sum : {amount, discount, real, merchant}) {
      w.text(sum);
      w.sep();
    }
  }
  if (!w.ok) return ZEL_FAILURE;
  g_cash_response.length = w.length;
  return ZEL_OK;
}

ResultCode zel_cash_handle_status(uint32_t timeout_ms) {
  std::memset(&g_cash_response, 0, sizeof g_cash_response);
  g_cash_response.type = ZEL_CASH_INQUIRY;
  g_cash_response.sub_type = ZEL_CASH_STATUS_INQUIRY;
  g_cash_response.version = g_cash_version;
  // The inquiry is filled by the sub_type of the global request, so a status sent without any
  // request has to set it here. This overwrites the sub_type of whatever request was read before.
  g_cash_request.sub_type = ZEL_CASH_STATUS_INQUIRY;
  const CashInquiryFilter filter{};
  zel_cash_do_fill_inquiry(&filter);
  const ResultCode written = write_reply(&g_cash_handle, timeout_ms);
  zel_cash_end_write(&g_cash_handle);
  return written;
}

// Passes the text on by its sub_type and writes no reply, so the register is not told whether it
// was shown or printed.
ResultCode zel_cash_handle_notification(uint32_t) {
  CashRequestFields fields{};
  const ResultCode parsed = zel_cash_parse_request(&fields);
  if (parsed != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse request: %d", parsed);
    return parsed;
  }
  switch (g_cash_request.sub_type) {
    case kNoticeShow:
      zel_notification(ZEL_NOTICE_SHOW, fields.notification, 1);
      return ZEL_OK;
    case kNoticePrint:
      zel_notification(ZEL_NOTICE_PRINT, fields.notification, 1);
      return ZEL_OK;
    case kNoticeQr:
      zel_notification(ZEL_NOTICE_QR_SHOW, fields.notification, 0);
      return ZEL_OK;
    default:
      return ZEL_FAILURE;
  }
}

namespace {

using Serve = ResultCode (*)(CommunicationHandle* channel, uint32_t timeout_ms);

// Serves or answers the request read last with the handler of its type.
ResultCode answer_request(CommunicationHandle* channel, uint32_t timeout_ms, Serve transaction,
                          Serve inquiry, Serve print, Serve report) {
  // Clears what an earlier reply left, so a handler sets only the fields it needs. The version is
  // echoed from the request; serve_version replaces it with its own.
  std::memset(&g_cash_response, 0, sizeof g_cash_response);
  g_cash_response.version = g_cash_request.version;
  switch (g_cash_request.type) {
    case ZEL_CASH_TRANSACTION:
      return transaction(channel, timeout_ms);
    case ZEL_CASH_INQUIRY:
      return inquiry(channel, timeout_ms);
    case ZEL_CASH_PRINT:
      return print(channel, timeout_ms);
    case ZEL_CASH_REPORT:
      return report(channel, timeout_ms);
    case ZEL_CASH_VERSION:
      // Served the same way when the terminal is busy, as it needs neither card nor printer.
      return serve_version(channel, timeout_ms);
    default:
      return ZEL_GENERIC_FAILURE;
  }
}

}  // namespace

ResultCode zel_cash_handle_action(uint32_t timeout_ms) {
  CommunicationHandle* channel = zel_cash_begin_exchange();
  const ResultCode result = answer_request(channel, timeout_ms, serve_transaction, serve_inquiry,
                                           serve_print, serve_report);
  // Reached after every result, including a request that could not be parsed, so a begun exchange
  // is always finished.
  zel_cash_finish_exchange();
  return result;
}

ResultCode zel_cash_handle_busy(uint32_t timeout_ms) {
  ZEL_LOG(ZEL_LOG_INFO, "busy: request type %04X sub_type %04X not served",
          static_cast<unsigned>(g_cash_request.type), static_cast<unsigned>(g_cash_request.sub_type));
  // Answers on the link's own handle and begins no exchange, since one is still running for the
  // request being served. Only busy replies and the version are sent from here.
  return answer_request(&g_cash_handle, timeout_ms, busy_transaction, busy_inquiry, busy_print,
                        busy_report);
}
