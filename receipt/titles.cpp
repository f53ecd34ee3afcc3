// Type titles, card masks, logo names and the company-logo block.
#include "receipt/titles.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "core/convert.h"
#include "core/debug.h"
#include "core/shaping.h"
#include "devices/font.h"
#include "devices/logo.h"
#include "receipt/hprint.h"
#include "receipt/picture.h"
#include "storage/config.h"
#include "storage/i18n.h"

namespace {

// Turns transaction types, masked card numbers and template logo names into the texts and ids a
// receipt uses, and prints the company-logo block. The lookups scan constant tables, and titles
// are held as translation keys that are resolved when a text is asked for. The logo block is
// either lines of text or a bitmap. For a bitmap, print_logo_line gathers the logo, and in the
// default kind the telephone too, in one buffer before a single print. That default kind also
// changes the shared default font, which the telephone is then drawn with.
struct TypeTitle {
  uint32_t type;
  const char* key;
};

// Several types share one key, as 199, 201 and 4144 do. zel_receipt_MapType scans to the end of
// the table, so a type listed twice would take its later row. Type 37 is absent because its title
// also depends on the group flag and the operator code.
constexpr TypeTitle kTypeTitles[] = {
    {17, ZEL_TEXT_KEY("taeed ramz")},
    {19, ZEL_TEXT_KEY("gozaresh gardesh haye akhir")},
    {25, ZEL_TEXT_KEY("sabte nam dar bashgah moshtarian")},
    {33, ZEL_TEXT_KEY("kharid")},
    {35, ZEL_TEXT_KEY("pardakht ghabz")},
    {39, ZEL_TEXT_KEY("mojoodi")},
    {45, ZEL_TEXT_KEY("sherkate sevom")},
    {47, ZEL_TEXT_KEY("baste amniat ghazai")},
    {57, ZEL_TEXT_KEY("kharid ba shenase kalabarg")},
    {61, ZEL_TEXT_KEY("sharjh mostaghim")},
    {91, ZEL_TEXT_KEY("esterdad kharid")},
    {133, ZEL_TEXT_KEY("darkhast roll")},
    {135, ZEL_TEXT_KEY("darkhast poshtibani")},
    {153, ZEL_TEXT_KEY("kharid ba kalabarg")},
    {199, ZEL_TEXT_KEY("kharid ulmiri")},
    {201, ZEL_TEXT_KEY("kharid ulmiri")},
    {4144, ZEL_TEXT_KEY("kharid ulmiri")},
    {217, ZEL_TEXT_KEY("pardakht dalvet")},
    {294, ZEL_TEXT_KEY("baste interneti")},
    {4156, ZEL_TEXT_KEY("etebar ulmiri")},
    {8857, ZEL_TEXT_KEY("kharid contactless")},
    {8858, ZEL_TEXT_KEY("moshahede mojoodi contactless")},
    {10649, ZEL_TEXT_KEY("kharid")},
    {12697, ZEL_TEXT_KEY("kharid")},
    {39321, ZEL_TEXT_KEY("kharid")},
};

// E-voucher titles by the operator's voucher code.
constexpr TypeTitle kVoucherTitles[] = {
    {9935, ZEL_TEXT_KEY("kharid sharj irancell")},
    {9912, ZEL_TEXT_KEY("kharid sharj hamrah aval")},
    {9920, ZEL_TEXT_KEY("kharid sharj rightel")},
};
constexpr uint32_t kVoucher = 37;
constexpr const char* kNullTitle = "null";

struct LogoName {
  const char* name;
  uint8_t id;
};

constexpr LogoName kLogoNames[] = {
    {"shaparak", 1},       {"shaparak-tax", 9},  {"shaparak-psp", 12},      {"kuvro", 2},
    {"tolvana", 4},        {"selmor", 5},        {"pimostrela", 6},         {"dorvel", 7},
    {"shaparak-small", 8}, {"shaparak-psp-tax", 13}, {"shaparak-tax-small", 10},
};

constexpr uint8_t kCompanyLogo = 2;
constexpr uint8_t kPspLogo = 3;
constexpr size_t kLine = ZEL_HPRINT_WIDTH;
constexpr size_t kHelpDeskMax = 127;

// The buffer starts zeroed, so a lookup that writes nothing yields an empty string.
std::string text_of(const char* key) {
  char text[ZEL_I18N_TEXT_SIZE] = {};
  zel_i18n_gettext(key, text);
  return text;
}

// A logo copied into a zeroed company-logo line and printed at its height.
ResultCode print_logo_line(uint8_t id, bool at_right, bool with_helpdesk) {
  const uint8_t* image = nullptr;
  uint32_t width = 0, height = 0;
  // The result of the call is not examined; the outputs start empty and the check below decides by
  // them.
  zel_logo_get_logo(id, &image, &width, &height);
  // A logo that is not loaded (its file absent or deleted) prints nothing;
  // only one that does not fit the line is refused, by the copy below.
  if (image == nullptr || width == 0 || height < 8) return ZEL_OK;
  uint8_t line[ZEL_COMPANY_LOGO_BANDS * kLine] = {};
  // At the right end a logo 100 dots wide starts at 384 - 100 = 284. The width test keeps the
  // unsigned subtraction from wrapping; a wider logo gets 0 and is left for the copy to refuse.
  const auto x = static_cast<uint16_t>(at_right && width <= kLine ? kLine - width : 0);
  ResultCode result = zel_hprint_copy_pic_2d_to_1d(line, image, kLine, ZEL_COMPANY_LOGO_MAX_BANDS,
                                                   static_cast<uint16_t>(width),
                                                   static_cast<uint16_t>(height / 8), x, 0);
  // The telephone is drawn into the buffer that already holds the logo, so one print carries both.
  if (result == ZEL_OK && with_helpdesk) {
    result = zel_receipt_print_logo_with_helpdesk(line, zel_font_get_default_font());
  }
  if (result != ZEL_OK) return result;
  // A band is 8 dots high and the division rounds down: a height of 60 prints 7 bands, or 56 dots.
  return zel_receipt_print_bitmap(line, 0, kLine, static_cast<uint16_t>(height / 8));
}

}  // namespace

ResultCode zel_receipt_MapType(uint32_t type, int32_t operator_code, uint8_t group, char* out,
                               size_t size) {
  ZEL_LOG(ZEL_LOG_INFO, "type is = %X", static_cast<unsigned>(type));
  // "null" is the title of a type without one; its texts are empty on purpose.
  const char* key = kNullTitle;
  if (type == kVoucher) {
    key = ZEL_TEXT_KEY("kharid sharj");
    // The group title takes precedence over the operator. Otherwise the plain key set above stays
    // unless the operator is listed: 9912 takes its row's key, 9999 keeps the plain one.
    if (group == 1) {
      key = ZEL_TEXT_KEY("sharj goroohi");
    } else {
      for (const TypeTitle& title : kVoucherTitles) {
        if (static_cast<int32_t>(title.type) == operator_code) key = title.key;
      }
    }
  } else {
    for (const TypeTitle& title : kTypeTitles) {
      if (title.type == type) key = title.key;
    }
  }
  if (out != nullptr && size > 0) zel_str_copy(out, size, text_of(key).c_str());
  return ZEL_OK;
}

ResultCode zel_receipt_prepare_card_no(const char* masked_card, char* out, size_t size) {
  if (out == nullptr || size == 0) return ZEL_FAILURE;
  // Cleared before the checks, so a refused card number does not leave the caller's old text in
  // place.
  out[0] = '\0';
  const size_t length = masked_card != nullptr ? std::strlen(masked_card) : 0;
  // Ten characters is the shortest text whose first six and last four do not overlap.
  // "123456******7890" becomes "123456-x-7890", 13 characters and the NUL.
  if (length < 10 || size < ZEL_CARD_MASK_SIZE) return ZEL_FAILURE;
  std::memcpy(out, masked_card, 6);
  std::memcpy(out + 6, "-x-", 3);
  std::memcpy(out + 9, masked_card + length - 4, 4);
  out[13] = '\0';
  return ZEL_OK;
}

uint8_t zel_receipt_get_logo(const char* name) {
  for (const LogoName& logo : kLogoNames) {
    // A null name matches no row and ends in the warning and 0, as an unknown name does.
    if (name != nullptr && strcasecmp(name, logo.name) == 0) return logo.id;
  }
  ZEL_LOG(ZEL_LOG_WARNING, "Invalid logo: %s", name != nullptr ? name : "");
  return 0;
}

ResultCode zel_receipt_print_company_logo(int32_t kind) {
  switch (kind) {
    case 0:
      return ZEL_OK;
    case 2:
      return print_logo_line(kCompanyLogo, false, false);
    case 4:
    case 5: {
      // Kinds 4 and 5 differ only in this text. The help line follows only if the text printed.
      const char* key = kind == 4 ? ZEL_TEXT_KEY("sherkat tesmar korvin")
                                  : ZEL_TEXT_KEY("sherkat selmor kart");
      const ResultCode result = zel_hprint_text(text_of(key).c_str(), ZEL_ALIGN_CENTRE, 0, 0, 0);
      if (result != ZEL_OK) return result;
      return zel_receipt_print_customer_help_line();
    }
    case 11:
      return zel_hprint_text(text_of("obrin pardakht").c_str(), ZEL_ALIGN_CENTRE, 0, 0, 0);
    default:
      // Must precede print_logo_line, which draws the telephone with whatever the default font is
      // at that moment.
      zel_font_set_default_font(static_cast<uint8_t>(zel_font_get_selected_font()));
      return print_logo_line(kPspLogo, true, true);
  }
}

// Draws into the caller's buffer and prints nothing itself; print_logo_line sends the buffer to
// paper afterwards. The telephone is converted to POS encoding before it is drawn, and a failed
// conversion returns before the line is touched.
ResultCode zel_receipt_print_logo_with_helpdesk(uint8_t* line, const FontSlot* font) {
  if (line == nullptr || font == nullptr) return ZEL_FAILURE;
  char phone[kHelpDeskMax + 1] = {};
  zel_config_get_text("configuration", "hdpn", phone, sizeof phone);
  char glyphs[256] = {};
  const ResultCode encoded = zel_str_StringToPOSEncoding(phone, glyphs, sizeof glyphs);
  if (encoded != ZEL_OK) return encoded;
  return zel_font_POSencodingToPixmap(glyphs, ZEL_ALIGN_LEFT, 0, kLine, font->height, line);
}

ResultCode zel_receipt_print_customer_help_line() {
  const ResultCode result =
      zel_hprint_text(text_of("emdad moshtarian").c_str(), ZEL_ALIGN_CENTRE, 0, 0, 0);
  if (result != ZEL_OK) return result;
  char phone[kHelpDeskMax + 1] = {};
  zel_config_get_text("configuration", "hdpn", phone, sizeof phone);
  return zel_hprint_text(phone, ZEL_ALIGN_CENTRE, 0, 0, 0);
}

ResultCode zel_receipt_print_title(const char* text) { return zel_hprint_title(text); }
