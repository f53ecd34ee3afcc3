// Split settlement: parsing and checking splits and account sets, writing
// the host data, keeping the configured set and the main account.
#include "financial/multipay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/debug.h"
#include "core/file.h"
#include "settings/account_choice.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"

namespace {

// Divides a payment among several accounts. zel_multipay_fill parses the request text into
// entries, checks them against the configured accounts, decides whether amounts, percents or both
// apply, and packs the entries into host bytes. A second path reads an account file, extracts the
// accounts and saves them as the configured set. Both paths meet in the configuration section
// "multipayment": saving and resetting write it, and validation looks accounts up in it. The main
// account is kept apart and is chosen or cleared after the set has changed.
constexpr const char* kSection = "multipayment";
// Key in section "local", so clearing the account set does not remove it. An empty text stands for
// no main account.
constexpr const char* kMainAccount = "mash";
constexpr size_t kNumberMax = 15;
constexpr uint32_t kFileMax = 2500;
constexpr uint32_t kQuestionMs = 10000;

struct BankCode {
  const char* code;
  const char* key;
};

// Keyed by the three digits that zel_multipay_map_sheba_to_bank reads from an account. Codes are
// unique, but several may lead to the same name.
constexpr BankCode kBanks[] = {
    {"055", ZEL_TEXT_KEY("eghtesad novin")},  {"054", ZEL_TEXT_KEY("parsian")},
    {"057", ZEL_TEXT_KEY("morvanid")},        {"021", ZEL_TEXT_KEY("post bank")},
    {"018", ZEL_TEXT_KEY("tejarat")},         {"051", ZEL_TEXT_KEY("moassese etebari tosee")},
    {"020", ZEL_TEXT_KEY("tosee saderat")},   {"013", ZEL_TEXT_KEY("refah kargaran")},
    {"056", ZEL_TEXT_KEY("saman")},           {"015", ZEL_TEXT_KEY("sepah")},
    {"019", ZEL_TEXT_KEY("saderat")},         {"011", ZEL_TEXT_KEY("sanat o madan")},
    {"053", ZEL_TEXT_KEY("karafarin")},       {"016", ZEL_TEXT_KEY("keshavarzi")},
    {"010", ZEL_TEXT_KEY("markazi")},         {"014", ZEL_TEXT_KEY("maskan")},
    {"012", ZEL_TEXT_KEY("mellat")},          {"017", ZEL_TEXT_KEY("melli")},
    {"061", ZEL_TEXT_KEY("shahr")},           {"022", ZEL_TEXT_KEY("tosee o taavon")},
    {"066", ZEL_TEXT_KEY("day")},             {"070", ZEL_TEXT_KEY("resalat")},
    {"058", ZEL_TEXT_KEY("sarmaieh")},        {"064", ZEL_TEXT_KEY("gardeshgari")},
    {"069", ZEL_TEXT_KEY("iran zamin")},      {"073", ZEL_TEXT_KEY("sepah")},
    {"078", ZEL_TEXT_KEY("khavar miane")},    {"060", ZEL_TEXT_KEY("mehr")},
    {"063", ZEL_TEXT_KEY("sepah")},           {"062", ZEL_TEXT_KEY("ayandeh")},
    {"065", ZEL_TEXT_KEY("sepah")},           {"059", ZEL_TEXT_KEY("sina")},
    {"052", ZEL_TEXT_KEY("sepah")},           {"095", ZEL_TEXT_KEY("iran venezuela")},
    {"080", ZEL_TEXT_KEY("moasese etebari noor")},
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An empty text passes, so a split entry may leave its amount out; it then counts as 0.
bool all_digits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal number: digits with at most one point, at most 15 characters.
bool is_percent(const std::string& text) {
  if (text.size() > kNumberMax) return false;
  int points = 0;
  for (char c : text) {
    if (c == '.') {
      ++points;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  // An empty text also passes here and is later read as 0 percent. "12.5" is accepted, "1.2.3" is
  // not.
  return points <= 1;
}

// Host data under construction, never past the caller's size.
class HostData {
 public:
  // The buffer belongs to the caller and must outlive this object.
  HostData(uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  void byte(uint8_t value) {
    // The length goes on counting past the end while nothing more is stored. Five bytes into a
    // buffer of three leave length 5, which is how fits() notices the overflow.
    if (length_ < size_) data_[length_] = value;
    ++length_;
  }
  void text(const std::string& value) {
    for (char c : value) byte(static_cast<uint8_t>(c));
  }
  void bcd(const std::string& digits) {
    // Two digits share a byte, so the 32 bytes take 64 digits; an amount of 15 digits needs 8 of
    // them.
    uint8_t packed[32] = {};
    uint16_t count = 0;
    zel_str_ASCII2BCD(digits.c_str(), static_cast<uint16_t>(digits.size()), packed, &count);
    for (uint16_t i = 0; i < count; ++i) byte(packed[i]);
  }
  bool fits() const { return length_ <= size_; }
  uint32_t length() const { return length_; }

 private:
  uint8_t* data_;
  uint32_t size_;
  uint32_t length_ = 0;
};

// Ends a writer: the length when everything fitted, else 3 and nothing.
ResultCode finish(const HostData& host, uint32_t* length) {
  // The length is set to 0 so that a set cut off at the buffer's end is not taken for a complete
  // one. The bytes already written stay in the buffer.
  if (!host.fits()) {
    *length = 0;
    ZEL_LOG(ZEL_LOG_WARNING, "split data of %u bytes do not fit", static_cast<unsigned>(host.length()));
    return 3;
  }
  *length = host.length();
  ZEL_LOG(ZEL_LOG_INFO, "Multipayment data size : %d", static_cast<int>(host.length()));
  return ZEL_OK;
}

void copy_field(char* field, size_t size, const std::string& text) {
  zel_str_copy(field, size, text.c_str());
}

std::string text_of(const char* key) {
  char text[ZEL_I18N_TEXT_SIZE] = {};
  zel_i18n_gettext(key, text);
  return text;
}

}  // namespace

// Answers 1 for a text that gives no entries, 2 for an account outside the configured set and 3
// when the host data could not be written. On 1 and 2 *length keeps the caller's value, since only
// the writers set it.
ResultCode zel_multipay_fill(const char* total, const char* text, MultipayAccount* list,
                             uint32_t capacity, uint8_t* data, uint32_t data_size,
                             uint32_t* length) {
  if (text == nullptr || text[0] == '\0' || list == nullptr || data == nullptr || length == nullptr) {
    return 1;
  }
  uint32_t count = 0;
  if (zel_multipay_parse_cash_request(list, capacity, text, static_cast<uint32_t>(std::strlen(text)),
                                      &count) != ZEL_OK ||
      count == 0) {
    return 1;
  }
  int32_t check = 1;
  zel_config_get_number("configuration", "pcposm", &check);
  // The lookup in the configured set runs only while the setting is 1. It precedes the packing, so
  // a refused account never gets into the host data.
  if (check == 1 && zel_multipay_validate_accounts(list, count) != ZEL_OK) return 2;
  const MultipayKind kind = zel_multipay_set_type(list, count);
  if (zel_multipay_fill_info(total, data, data_size, length, list, kind, count) != ZEL_OK) return 3;
  return ZEL_OK;
}

// Writes the main account as a set of one with 100 percent. When none is stored, the length stays
// 0 and the result is that of the configuration read, so success does not imply that there is
// data.
ResultCode zel_multipay_set_main_shaba(uint8_t* data, uint32_t data_size, uint32_t* length) {
  if (length == nullptr) return ZEL_FAILURE;
  *length = 0;
  char account[64] = {};
  const ResultCode read = zel_config_get_text("local", kMainAccount, account, sizeof account);
  if (read != ZEL_OK || account[0] == '\0') return read;
  MultipayAccount entry{};
  copy_field(entry.account, sizeof entry.account, account);
  copy_field(entry.percent, sizeof entry.percent, "100");
  return zel_multipay_voriso_fill_percent(data, data_size, length, &entry, 1);
}

// A single zero decides for the whole list. Percents 60 and 40 with zero amounts mean by percent.
// If one entry lacks its percent and another its amount, the set is inconsistent.
MultipayKind zel_multipay_set_type(const MultipayAccount* list, uint32_t count) {
  bool zero_percent = false, zero_amount = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (std::strtod(list[i].percent, nullptr) == 0.0) zero_percent = true;
    if (std::strtoull(list[i].amount, nullptr, 10) == 0) zero_amount = true;
  }
  if (zero_percent && zero_amount) return ZEL_MULTIPAY_INCONSISTENT;
  if (zero_amount) return ZEL_MULTIPAY_BY_PERCENT;
  if (zero_percent) return ZEL_MULTIPAY_BY_AMOUNT;
  return ZEL_MULTIPAY_BY_AMOUNT_AND_PERCENT;
}

ResultCode zel_multipay_fill_info(const char* total, uint8_t* data, uint32_t data_size,
                                  uint32_t* length, const MultipayAccount* list, int32_t kind,
                                  uint32_t count) {
  switch (kind) {
    case ZEL_MULTIPAY_BY_PERCENT:
      return zel_multipay_voriso_fill_percent(data, data_size, length, list, count);
    case ZEL_MULTIPAY_BY_AMOUNT:
      return zel_multipay_voriso_fill_amount(data, data_size, length, list, count, total);
    case ZEL_MULTIPAY_BY_AMOUNT_AND_PERCENT:
      return zel_multipay_voriso_fill_amount_percent(data, data_size, length, list, count);
    default:
      // An inconsistent set ends here with nothing written; zel_multipay_fill turns this into its
      // answer 3.
      return -1;
  }
}

// An entry is the account in BCD, ";" and the percent. The percent stays text because it may hold
// a decimal point, which BCD digits cannot carry.
ResultCode zel_multipay_voriso_fill_percent(uint8_t* data, uint32_t data_size, uint32_t* length,
                                            const MultipayAccount* list, uint32_t count) {
  HostData host(data, data_size);
  for (uint32_t i = 0; i < count; ++i) {
    // The separator goes before all entries but the first, so the data do not end in a comma.
    if (i > 0) host.byte(',');
    host.bcd(list[i].account);
    host.byte(';');
    host.text(list[i].percent);
  }
  return finish(host, length);
}

// Same layout as by percent, with ":" and the BCD amount between the account and the percent.
ResultCode zel_multipay_voriso_fill_amount_percent(uint8_t* data, uint32_t data_size,
                                                   uint32_t* length, const MultipayAccount* list,
                                                   uint32_t count) {
  HostData host(data, data_size);
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) host.byte(',');
    host.bcd(list[i].account);
    host.byte(':');
    host.bcd(list[i].amount);
    host.byte(';');
    host.text(list[i].percent);
  }
  return finish(host, length);
}

// Entries are worked through in list order, because a share by percent depends on what the earlier
// ones took. The percent itself is not sent, only the resulting amount.
ResultCode zel_multipay_voriso_fill_amount(uint8_t* data, uint32_t data_size, uint32_t* length,
                                           const MultipayAccount* list, uint32_t count,
                                           const char* total) {
  uint64_t remainder = total != nullptr ? std::strtoull(total, nullptr, 10) : 0;
  HostData host(data, data_size);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t amount = std::strtoull(list[i].amount, nullptr, 10);
    // An amount of 1 stands for its percent of what the entries before left.
    if (amount == 1) {
      // With a total of 1000 and a first entry of 400, an entry of amount 1 and percent 50 gets
      // 600 * 50 / 100 = 300. The cast drops fractions.
      amount = static_cast<uint64_t>(static_cast<double>(remainder) *
                                     std::strtod(list[i].percent, nullptr) / 100.0);
    }
    if (remainder != 0) {
      // The remainder is unsigned, so the comparison must come before the subtraction, which would
      // otherwise wrap to a huge value.
      if (amount > remainder) {
        ZEL_LOG(ZEL_LOG_WARNING, "split amounts pass the total");
        *length = 0;
        return ZEL_FAILURE;
      }
      remainder -= amount;
    }
    if (i > 0) host.byte(',');
    host.bcd(list[i].account);
    host.byte(':');
    host.bcd(std::to_string(amount));
  }
  return finish(host, length);
}

// Reads entries of the form "account amount percent", separated by commas. One bad entry refuses
// the whole text. An empty text is a success with count 0, so callers that need entries have to
// look at the count.
ResultCode zel_multipay_parse_cash_request(MultipayAccount* list, uint32_t capacity,
                                           const char* text, uint32_t text_length,
                                           uint32_t* count) {
  if (list == nullptr || count == nullptr) return ZEL_FAILURE;
  *count = 0;
  if (text == nullptr || text_length == 0 || text[0] == '\0') {
    ZEL_LOG(ZEL_LOG_INFO, "No accounts data");
    return ZEL_OK;
  }
  // Reading stops at the given length or at an earlier terminator, so the text need not be
  // terminated within its length.
  const std::string all(text, strnlen(text, text_length));
  size_t position = 0;
  std::vector<MultipayAccount> parsed;
  while (position < all.size()) {
    size_t end = all.find(',', position);
    if (end == std::string::npos) end = all.size();
    const std::string entry = all.substr(position, end - position);
    const size_t first = entry.find(' ');
    // When the first blank is missing, its "not found" value is carried over, and one test covers
    // both missing fields.
    const size_t second = first == std::string::npos ? first : entry.find(' ', first + 1);
    if (second == std::string::npos) {
      ZEL_LOG(ZEL_LOG_WARNING, "split entry %u without its fields", static_cast<unsigned>(parsed.size()));
      return ZEL_FAILURE;
    }
    const std::string account = entry.substr(0, first);
    const std::string amount = entry.substr(first + 1, second - first - 1);
    // The percent is the whole rest of the entry, so a fourth field ends up inside it and is
    // refused by is_percent.
    const std::string percent = entry.substr(second + 1);
    // The host data pack accounts and amounts as BCD and end fields at ","
    // and ";": anything else would change what the switch reads.
    if (account.size() != ZEL_MULTIPAY_ACCOUNT_LENGTH || !all_digits(account) ||
        amount.size() > kNumberMax || !all_digits(amount) || !is_percent(percent)) {
      ZEL_LOG(ZEL_LOG_WARNING, "split entry %u refused", static_cast<unsigned>(parsed.size()));
      return ZEL_FAILURE;
    }
    // Tested before the entry is added: a set larger than the caller's list is refused, not
    // shortened.
    if (parsed.size() >= capacity) {
      ZEL_LOG(ZEL_LOG_WARNING, "more than %u split entries", static_cast<unsigned>(capacity));
      return ZEL_FAILURE;
    }
    MultipayAccount next{};
    copy_field(next.account, sizeof next.account, account);
    copy_field(next.amount, sizeof next.amount, amount);
    copy_field(next.percent, sizeof next.percent, percent);
    ZEL_LOG(ZEL_LOG_INFO, "Accounts_info : %s : %s : %s || %d", next.account, next.amount,
            next.percent, static_cast<int>(end));
    parsed.push_back(next);
    position = end + 1;
  }
  // Copied only after the whole text has passed, so a refusal leaves the caller's list as it was,
  // with count 0.
  for (size_t i = 0; i < parsed.size(); ++i) list[i] = parsed[i];
  *count = static_cast<uint32_t>(parsed.size());
  return ZEL_OK;
}

// Collects the accounts of a separated text in which they carry a two-character prefix. Unlike the
// split parser, it answers an empty text with a failure.
ResultCode zel_multipay_extract_sheba(const char* text, uint16_t text_length, MultipayAccount* list,
                                      uint32_t capacity, uint32_t* count, char separator) {
  if (list == nullptr || count == nullptr) return ZEL_FAILURE;
  *count = 0;
  if (text == nullptr || text_length == 0 || text[0] == '\0') {
    ZEL_LOG(ZEL_LOG_INFO, "No accounts data");
    return ZEL_FAILURE;
  }
  const std::string all(text, strnlen(text, text_length));
  ZEL_LOG(ZEL_LOG_INFO, "accounts = %s", all.c_str());
  std::vector<MultipayAccount> found;
  size_t position = 0;
  while (position + 1 < all.size()) {
    // Blanks around an account ("IR..., IR...", a line ending in CR) are
    // layout, not part of it.
    while (position < all.size() && all[position] != separator && is_blank(all[position])) ++position;
    position += 2;   // the country prefix
    // Skipping the prefix can move the position past the end of the text. The search then finds
    // nothing, and the range test below gives an empty field.
    size_t end = all.find(separator, position);
    if (end == std::string::npos) end = all.size();
    size_t last = end;
    while (last > position && is_blank(all[last - 1])) --last;
    const std::string field = position < last ? all.substr(position, last - position) : "";
    ZEL_LOG(ZEL_LOG_INFO, "shaba : %s, length = %d", field.c_str(), static_cast<int>(field.size()));
    // Shorter fields are passed over and longer ones cut to the account length. A non-digit in
    // that part, or one account too many, refuses the whole set.
    if (field.size() >= ZEL_MULTIPAY_ACCOUNT_LENGTH) {
      const std::string account = field.substr(0, ZEL_MULTIPAY_ACCOUNT_LENGTH);
      if (!all_digits(account) || found.size() >= capacity) {
        ZEL_LOG(ZEL_LOG_WARNING, "account set refused at account %u", static_cast<unsigned>(found.size()));
        return ZEL_FAILURE;
      }
      // Only the account is filled in; amount and percent stay empty.
      MultipayAccount entry{};
      copy_field(entry.account, sizeof entry.account, account);
      found.push_back(entry);
    }
    position = end + 1;
  }
  for (size_t i = 0; i < found.size(); ++i) list[i] = found[i];
  *count = static_cast<uint32_t>(found.size());
  ZEL_LOG(ZEL_LOG_INFO, "shaba count = %d", static_cast<int>(*count));
  return ZEL_OK;
}

// Loads the account set from a file whose first line is a heading and whose further lines hold one
// account each. Nothing is stored unless the whole file could be extracted.
ResultCode zel_multipay_accounts_tms_extract(const char* file_name, uint8_t ask_main) {
  // The extra byte keeps a terminator behind a file of the full size.
  std::vector<char> content(kFileMax + 1, '\0');
  uint32_t size = kFileMax;
  if (file_name == nullptr ||
      zel_file_read_file_auto(file_name, 0, content.data(), &size) != WholeFile::Done || size == 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "account file %s cannot be read", file_name != nullptr ? file_name : "");
    return ZEL_FAILURE;
  }
  const char* body = static_cast<const char*>(std::memchr(content.data(), '\n', size));
  // Without a line end there is nothing after the heading, which is reported apart from a file
  // that cannot be read.
  if (body == nullptr) return ZEL_BAD_ARGUMENT;
  ++body;
  std::vector<MultipayAccount> list(ZEL_MULTIPAY_SET_MAX);
  uint32_t count = 0;
  // The file limit of 2500 bytes lies well within 16 bits, so the cast loses nothing.
  const auto rest = static_cast<uint16_t>(content.data() + size - body);
  ResultCode result = zel_multipay_extract_sheba(body, rest, list.data(), ZEL_MULTIPAY_SET_MAX,
                                                 &count, '\n');
  if (result != ZEL_OK) return result;
  result = zel_multipay_save_data(list.data(), count, ask_main);
  ZEL_LOG(ZEL_LOG_INFO, "number of accounts : %d filename : %s, filesize : %ul",
          static_cast<int>(count), file_name, static_cast<unsigned>(size));
  return result;
}

// Replaces the stored set and then settles the main account, by asking or by taking the first
// account with 100 percent. A failure on the way returns before the main account is touched.
ResultCode zel_multipay_save_data(const MultipayAccount* list, uint32_t count, uint8_t ask_main) {
  ZEL_LOG(ZEL_LOG_INFO, "ask_main_shaba = %d %d", ask_main, static_cast<int>(count));
  if (count > ZEL_MULTIPAY_SET_MAX) return ZEL_FAILURE;
  // An unchanged set ends here, so the user is not asked again and the chosen main account stays.
  if (zel_multipay_account_changed(list, count) == 0) return ZEL_OK;
  int candidate = -1;
  ResultCode result = zel_config_start();
  if (result == ZEL_OK) result = zel_config_clear_section(kSection);
  for (uint32_t i = 0; i < count && result == ZEL_OK; ++i) {
    // The account is the key and the percent its value, which lets zel_multipay_validate_shaba
    // find an account by a plain lookup.
    result = zel_config_set_text(kSection, list[i].account, list[i].percent);
    char label[16];
    std::snprintf(label, sizeof label, "shaba_%u", static_cast<unsigned>(i));
    ZEL_LOG(ZEL_LOG_INFO, "%s : %s %s", label, list[i].account, list[i].percent);
    // Compared as text, so "100" qualifies and "100.0" does not. The first match is kept.
    if (candidate < 0 && std::strcmp(list[i].percent, "100") == 0) candidate = static_cast<int>(i);
  }
  // The end call gets 1 only when the start, the clearing and all writes worked. An earlier
  // failure takes precedence over the result of the end itself.
  const ResultCode ended = zel_config_end(result == ZEL_OK ? 1 : 0);
  if (result == ZEL_OK) result = ended;
  if (result != ZEL_OK) return result;
  ZEL_LOG(ZEL_LOG_INFO, "main_shaba_index = %d, ask_main_shaba = %d", candidate, ask_main);
  if (ask_main) return zel_multipay_select_main_account();
  const bool usable = candidate >= 0 &&
                      std::strlen(list[candidate].account) == ZEL_MULTIPAY_ACCOUNT_LENGTH;
  // Without a usable candidate the main account is emptied, so one from the replaced set does not
  // remain.
  return zel_config_set_text("local", kMainAccount, usable ? list[candidate].account : "");
}

// Answers 0 when the stored count equals the new one and all new accounts are found in the
// section; order and percents take no part. A section that cannot be opened counts as changed,
// which leads to a fresh save.
uint8_t zel_multipay_account_changed(const MultipayAccount* list, uint32_t count) {
  DbStatement cursor = nullptr;
  if (zel_config_get_all_start(kSection, &cursor) != ZEL_OK) return 1;
  uint32_t stored = 0;
  char key[64], value[64];
  while (zel_config_get_all_next(cursor, key, sizeof key, value, sizeof value) == ZEL_MORE) ++stored;
  // The cursor is closed before the lookups below read the same section.
  zel_config_get_all_end(cursor);
  if (stored != count) return 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (zel_multipay_validate_shaba(list[i].account) != ZEL_OK) return 1;
  }
  return 0;
}

ResultCode zel_multipay_select_main_account() {
  const std::string question =
      text_of("hesabha taghir karde ast") + "\n" + text_of("mayel be taeen hesab mibashid");
  uint8_t answer = 0;
  zel_widget_confirm("", question.c_str(), &answer, kQuestionMs);
  // Only a clear yes opens the choice. Any other answer, including none, clears the main account
  // and still counts as success.
  if (answer == 1) return zel_config_multipay_shaba_switch();
  zel_config_set_text("local", kMainAccount, "");
  return ZEL_OK;
}

// Being present as a key is the whole test; the stored percent is read but not looked at.
ResultCode zel_multipay_validate_shaba(const char* account) {
  if (account == nullptr || account[0] == '\0') return ZEL_FAILURE;
  char value[64] = {};
  return zel_config_get_text(kSection, account, value, sizeof value) == ZEL_OK ? ZEL_OK : ZEL_FAILURE;
}

// Stops at the first account that is not configured. An empty list passes.
ResultCode zel_multipay_validate_accounts(const MultipayAccount* list, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (zel_multipay_validate_shaba(list[i].account) != ZEL_OK) return ZEL_FAILURE;
  }
  return ZEL_OK;
}

ResultCode zel_multipay_prepare_shaba(const char* account, char* out, size_t size) {
  if (out == nullptr || size == 0) return ZEL_FAILURE;
  out[0] = '\0';
  const size_t length = account != nullptr ? std::strlen(account) : 0;
  // With fewer than 8 characters the first and last four would overlap and show the whole account.
  // "123456789012" becomes "1234*9012". On failure `out` is already an empty text.
  if (length < 8 || size < ZEL_MULTIPAY_SHABA_DISPLAY) return ZEL_FAILURE;
  std::snprintf(out, size, "%.4s*%s", account, account + length - 4);
  return ZEL_OK;
}

char* zel_multipay_map_sheba_to_bank(const char* account, char* out, size_t size) {
  if (out == nullptr || size == 0) return out;
  const char* key = ZEL_TEXT_KEY("sayer");
  if (account != nullptr && std::strlen(account) >= 5) {
    for (const BankCode& bank : kBanks) {
      // The code sits at characters 3 to 5 of the account, after two check digits: "120120..."
      // gives "012". The length test above keeps the comparison inside the text, and an account
      // without a match keeps the default name.
      if (std::strncmp(account + 2, bank.code, 3) == 0) key = bank.key;
    }
  }
  zel_str_copy(out, size, text_of(key).c_str());
  return out;
}

// All three settings are attempted even when one fails, so that as much as possible is cleared;
// the first failure is the one returned.
ResultCode zel_multipay_reset() {
  ResultCode result = zel_config_set_text("local", kMainAccount, "");
  const ResultCode cleared = zel_config_clear_section(kSection);
  if (result == ZEL_OK) result = cleared;
  const ResultCode off = zel_config_set_number("configuration", "mae", 0);
  return result == ZEL_OK ? off : result;
}

ResultCode zel_multipay_init_accounts() {
  int32_t mode = 0;
  zel_config_get_number("configuration", "mae", &mode);
  // Any other mode keeps the stored accounts. Mode 0 clears the set and the main account with it.
  if (mode != 0) return ZEL_OK;
  return zel_multipay_reset();
}
