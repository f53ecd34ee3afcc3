// Amount, bank-name and response-code texts shared by receipts, reports and
// result screens.
#include "receipt/value_texts.h"

#include <cstring>
#include <string>

#include "core/amount.h"
#include "core/convert.h"
#include "core/debug.h"
#include "receipt/titles.h"
#include "storage/config.h"
#include "storage/i18n.h"

namespace {

struct StatusText {
  uint32_t code;
  const char* key;
};

// Codes missing here, and every code from 502 up, read "khata dar anjam tarakonesh".
constexpr StatusText kStatusTexts[] = {
    {0, ZEL_TEXT_KEY("tarakonesh movafagh")},
    {2, ZEL_TEXT_KEY("tarakonesh ghablan bargash khorde ast")},
    {3, ZEL_TEXT_KEY("pazirandeye kart namotabar ast")},
    {9, ZEL_TEXT_KEY("system mashghool ast")},
    {12, ZEL_TEXT_KEY("tarakonesh namotabar ast")},
    {13, ZEL_TEXT_KEY("mablagh tarakonesh na motabar ast")},
    {14, ZEL_TEXT_KEY("shomare kart na motabar")},
    {19, ZEL_TEXT_KEY("voroode mojadade tarakonesh")},
    {25, ZEL_TEXT_KEY("record yaft nashod")},
    {30, ZEL_TEXT_KEY("ghalebe payam nadorost ast")},
    {31, ZEL_TEXT_KEY("pazirande namotabar")},
    {33, ZEL_TEXT_KEY("tarikh engheza kart na motabar")},
    {34, ZEL_TEXT_KEY("darande cart maznoon be taghalob")},
    {36, ZEL_TEXT_KEY("kart mahdood shode ast")},
    {38, ZEL_TEXT_KEY("voroode ramz ghalat az hade mojaz gozashte ast")},
    {39, ZEL_TEXT_KEY("hesab kart na motabar ast")},
    {41, ZEL_TEXT_KEY("kart mafghud ya masdud movaghat ast")},
    {43, ZEL_TEXT_KEY("stolen card")},
    {51, ZEL_TEXT_KEY("mojoodi kafi nist")},
    {54, ZEL_TEXT_KEY("kart na motabar ast")},
    {55, ZEL_TEXT_KEY("ramz na motabar ast")},
    {56, ZEL_TEXT_KEY("kart na motabar ast")},
    {57, ZEL_TEXT_KEY("tarakonesh gheir mojaze kart")},
    {58, ZEL_TEXT_KEY("tarakonesh gheir mojaze terminal")},
    {61, ZEL_TEXT_KEY("mablagh bish az saghfe mojaz ast")},
    {62, ZEL_TEXT_KEY("kart mahdood shode ast")},
    {63, ZEL_TEXT_KEY("naghs tamhidate amniati")},
    {65, ZEL_TEXT_KEY("mahdoodiat dar tedad bardasht az hesab")},
    {66, ZEL_TEXT_KEY("shomare hesab gheire faal ast")},
    {67, ZEL_TEXT_KEY("kart zabt shod")},
    {68, ZEL_TEXT_KEY("javabe daryafti ba takhir amade ast")},
    {75, ZEL_TEXT_KEY("voroode ramz ghalat az hade mojaz gozashte ast")},
    {76, ZEL_TEXT_KEY("mablagh namotabar ast")},
    {77, ZEL_TEXT_KEY("rooz kari eshtebah")},
    {78, ZEL_TEXT_KEY("kart gheire faal ast")},
    {79, ZEL_TEXT_KEY("hesab tarif nashode ast")},
    {80, ZEL_TEXT_KEY("eshkal dar pardazeshe tarakonesh")},
    {84, ZEL_TEXT_KEY("switche saderkonande gheire faal ast")},
    {89, ZEL_TEXT_KEY("dadeha namotabar ast")},
    {90, ZEL_TEXT_KEY("dar hale pardazeshe payane ruz")},
    {91, ZEL_TEXT_KEY("adame daryafte pasokh")},
    {92, ZEL_TEXT_KEY("saderkonandeye kart namotabar ast")},
    {93, ZEL_TEXT_KEY("tarakonesh kamel nashode ast")},
    {94, ZEL_TEXT_KEY("tarakonesh tekrari ast")},
    {95, ZEL_TEXT_KEY("ramze ghabli eshtebah ast")},
    {97, ZEL_TEXT_KEY("sharj forookhte shode")},
    {98, ZEL_TEXT_KEY("sharj mojood nist")},
    {99, ZEL_TEXT_KEY("shenase ghabz ya pardakht namotabar ast")},
    {100, ZEL_TEXT_KEY("payane forush namotabar ast")},
    {101, ZEL_TEXT_KEY("payane dar system gheire faal ast")},
    {102, ZEL_TEXT_KEY("forushgah dar system tarif nashode ast")},
    {103, ZEL_TEXT_KEY("forushgah namotabar")},
    {105, ZEL_TEXT_KEY("code sazman namojud")},
    {106, ZEL_TEXT_KEY("format code meli na motabar")},
    {107, ZEL_TEXT_KEY("shomare kart tekrari")},
    {108, ZEL_TEXT_KEY("shomare mobile namotabar")},
    {109, ZEL_TEXT_KEY("shomare shenasname namotabar")},
    {110, ZEL_TEXT_KEY("moshtari ghablan tarif shode")},
    {120, ZEL_TEXT_KEY("mablagh tarakonesh na motabar ast")},
    {121, ZEL_TEXT_KEY("ramz na motabar ast")},
    {122, ZEL_TEXT_KEY("shenase ghabz na motabar ast")},
    {123, ZEL_TEXT_KEY("shenase pardakht na motabar ast")},
    {124, ZEL_TEXT_KEY("etelaate tarakonesh nakafi ast")},
    {125, ZEL_TEXT_KEY("ramze sharj namotabar ast")},
    {126, ZEL_TEXT_KEY("tarakoneshi yaft nashod")},
    {127, ZEL_TEXT_KEY("khata timeout")},
    {130, ZEL_TEXT_KEY("kaghaz chapgar tamam shode ast")},
    {161, ZEL_TEXT_KEY("kamtar az had mojaz")},
    {501, ZEL_TEXT_KEY("khata peykarbandi")},
};
constexpr const char* kFailedText = ZEL_TEXT_KEY("khata dar anjam tarakonesh");
constexpr uint32_t kTopupConfirmationError = 140;
constexpr size_t kHelpDeskPhoneMax = 29;

std::string text_of(const char* key) {
  char text[ZEL_I18N_TEXT_SIZE] = {};
  zel_i18n_gettext(key, text);
  return text;
}

}  // namespace

ResultCode zel_receipt_SetAmountValue_ex(const char* digits, char* out, uint32_t size,
                                         uint8_t prefix, uint32_t mode) {
  if (digits == nullptr || out == nullptr) return ZEL_GENERIC_FAILURE;
  if (size < std::strlen(digits) + 15) return ZEL_GENERIC_FAILURE;
  std::string text = prefix ? "-/" : std::string(out, strnlen(out, size));
  char grouped[ZEL_I18N_TEXT_SIZE * 2] = {};
  const ResultCode result =
      zel_str_AddSplitterToNumberString(grouped, sizeof grouped, digits, ',', 3);
  text += grouped;
  if (mode == ZEL_AMOUNT_DEBIT) text += '-';
  if (result == ZEL_OK) text += " " + text_of("rial");
  zel_str_copy(out, size, text.c_str());
  return result;
}

ResultCode zel_receipt_SetAmountValue(const char* digits, char* out, uint32_t size) {
  return zel_receipt_SetAmountValue_ex(digits, out, size, 1, ZEL_AMOUNT_PLAIN);
}

ResultCode zel_receipt_get_bank_name(const char* card_number, char* out, size_t size) {
  if (out == nullptr || size == 0) return ZEL_FAILURE;
  char bank[ZEL_I18N_TEXT_SIZE] = {};
  bool found = false;
  for (size_t prefix : {6u, 5u}) {
    if (card_number == nullptr || std::strlen(card_number) < prefix) continue;
    const std::string key(card_number, prefix);
    if (zel_config_get_text("issuer", key.c_str(), bank, sizeof bank) == ZEL_OK && bank[0] != '\0') {
      found = true;
      break;
    }
  }
  zel_str_copy(out, size, text_of(found ? bank : "sayer").c_str());
  return found ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_receipt_SetStatusValue(uint32_t code, char* out, size_t size, uint8_t variant) {
  ZEL_LOG(ZEL_LOG_INFO, "ResponseCode IS= %d", static_cast<int>(code));
  const char* key = kFailedText;
  for (const StatusText& entry : kStatusTexts) {
    if (entry.code == code) key = entry.key;
  }
  std::string text = text_of(key);
  if (code == kTopupConfirmationError && variant == 0) {
    char phone[kHelpDeskPhoneMax + 1] = {};
    zel_config_get_text("configuration", "hdpn", phone, sizeof phone);
    text += "\n" + text_of("topup confirmation error part 1") + phone + " " +
            text_of("topup confirmation error part 2");
  }
  if (text.size() >= ZEL_STATUS_TEXT_SIZE) text.resize(ZEL_STATUS_TEXT_SIZE - 1);
  if (out != nullptr && size > 0) zel_str_copy(out, size, text.c_str());
  return ZEL_OK;
}

ResultCode zel_receipt_get_card_and_bank_id(const char* card_number, char* masked,
                                            size_t masked_size, char* bank, size_t bank_size) {
  if (card_number == nullptr || card_number[0] == '\0') return ZEL_FAILURE;
  if (masked != nullptr) zel_receipt_prepare_card_no(card_number, masked, masked_size);
  if (bank != nullptr) zel_receipt_get_bank_name(card_number, bank, bank_size);
  return ZEL_OK;
}
