// The configuration report on screen and on paper: the version, the ids,
// the medium with its network sections, and (on screen) the services,
// peripherals, shift and receipt settings. Both forms walk the same section
// code; the screen collects entries and lays them out on its page, paper
// prints each as a key-value line.
#include "receipt/config_report.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "build_identity.h"
#include "comm/network.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/shaping.h"
#include "core/text_encoding.h"
#include "devices/display.h"
#include "devices/printer.h"
#include "financial/multipay.h"
#include "receipt/hprint.h"
#include "receipt/receipt.h"
#include "receipt/value_texts.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/multiline.h"
#include "ui/scroll_view.h"
#include "ui/widget.h"

namespace {

constexpr const char* kC = "configuration";
constexpr const char* kL = "local";
constexpr uint32_t kViewMs = 60000;
constexpr uint16_t kBackground = 6;
// Room for 19 characters and the terminator; a dotted IPv4 address needs at most 15.
constexpr size_t kIdSize = 20;
constexpr size_t kTemplateSize = 60;
constexpr size_t kValueSize = 128;
constexpr ResultCode kMediumUnsupported = 100;
constexpr int32_t kRowMargin = 8;   // dots kept free at the row's two ends together

// Replacements for the output functions. A null member means the real function, so the initial
// empty record replaces nothing.
ConfigReportCalls g_stand_ins{};

// Reports success whatever the viewer did: neither its result nor the accepted flag reaches the
// caller.
ResultCode real_view(const MultilineText* page) {
  uint8_t accepted = 0;
  zel_widget_show_multiline_scrollable(page, &accepted, 0, 'E', kViewMs, zel_widget_show_multiline);
  return ZEL_OK;
}

ConfigReportCalls calls() {
  ConfigReportCalls c = g_stand_ins;
  if (c.text == nullptr) {
    c.text = [](const char* text, uint8_t alignment) {
      return zel_hprint_text(text, alignment, 0, 0, 0);
    };
  }
  if (c.title == nullptr) c.title = zel_hprint_title;
  if (c.key_value == nullptr) {
    c.key_value = [](const char* key, const char* value) {
      return zel_hprint_key_value(key, value, zel_str_getDefaultAlignment(), 0, 0);
    };
  }
  if (c.line == nullptr) c.line = [] { return zel_hprint_line(zel_str_getDefaultAlignment(), 0); };
  if (c.date_time == nullptr) c.date_time = zel_receipt_printDateTime;
  if (c.gap == nullptr) c.gap = zel_receipt_printLogo_SHAPARAK;
  if (c.footer == nullptr) c.footer = zel_receipt_printFooter;
  if (c.start_print == nullptr) c.start_print = zel_print_startPrint;
  if (c.view == nullptr) c.view = real_view;
  if (c.show_or_print == nullptr) c.show_or_print = zel_widget_select_show_or_print_info;
  if (c.row_width == nullptr) {
    c.row_width = [](const char* text) { return zel_widget_text_width(text); };
  }
  return c;
}

std::string text_of(const char* key) {
  char text[ZEL_I18N_TEXT_SIZE];
  return zel_i18n_gettext(key, text);
}

std::string setting_text(const char* section, const char* key, size_t size = kValueSize) {
  std::vector<char> value(size, '\0');
  // A failed read counts as an empty text, so a missing setting gives a row without a value rather
  // than ending the report.
  if (zel_config_get_text(section, key, value.data(), size) != ZEL_OK) value[0] = '\0';
  // Ends the text even if the read filled the whole buffer. It needs a size of at least 1.
  value[size - 1] = '\0';
  return value.data();
}

// A setting that cannot be read is 0, the same as a stored 0. For most switches here that means
// off; for the medium "ct" it is a code kMedia lacks, so network_sections refuses it.
int32_t setting(const char* section, const char* key) {
  int32_t value = 0;
  if (zel_config_get_number(section, key, &value) != ZEL_OK) value = 0;
  return value;
}

std::string on_off(int32_t value) { return text_of(value != 0 ? "faal" : "gheire faal"); }

std::string or_dashes(std::string value) { return value.empty() ? "---" : value; }

// An address or a port reads only in the digits it is typed in: "127.0.0.1"
// in Persian digits, whose zero is a dot, is a row of dots.
std::string as_typed(const std::string& value) {
  // An empty value gets no digit marks, so it stays truly empty.
  if (value.empty()) return value;
  return ZEL_LATIN_DIGITS_BEGIN + value + ZEL_LATIN_DIGITS_END;
}

struct NamedCode {
  int32_t code;
  const char* key;
};

// The table's length is taken from its type, so a table can grow without a count to update. A code
// not in the table gives an empty name, and the row appears with its label alone.
template <size_t N>
std::string name_of(const NamedCode (&table)[N], int32_t code) {
  for (const NamedCode& entry : table) {
    if (entry.code == code) return text_of(entry.key);
  }
  return "";
}

std::string medium_name(int32_t code) {
  char name[kValueSize] = {};
  zel_receipt_get_comm_type_name(code, name, sizeof name);
  return name;
}

// The screen's two entry layouts and its lines of their own.
enum class Layout : uint8_t { kOneLine, kTwoLine, kPlain };

// A plain entry has an empty label and its whole line in value; the other two get their colon from
// lay_out.
struct Entry {
  Layout layout;
  std::string label;
  std::string value;
};

// Where the sections write: the screen's entries, or (null) the paper.
struct Out {
  // Held by reference: the set of calls must outlive the Out, so each report keeps it in a local
  // declared before.
  const ConfigReportCalls& c;
  std::vector<Entry>* screen;
};

// Adding a screen entry returns ZEL_OK, which is why the screen-only sections ignore the result.
// On paper the layout has no effect and the result is the printer's, which callers must pass on.
ResultCode put_text(Out& out, const std::string& label, const std::string& value, Layout layout) {
  if (out.screen != nullptr) {
    out.screen->push_back({layout, label, value});
    return ZEL_OK;
  }
  return out.c.key_value(label.c_str(), value.c_str());
}

ResultCode put(Out& out, const char* key, const std::string& value,
               Layout layout = Layout::kOneLine) {
  return put_text(out, text_of(key), value, layout);
}

// Writes nothing on paper, so a line needed in both forms has to be printed separately, as headed
// does.
void plain(Out& out, const std::string& line) {
  if (out.screen != nullptr) out.screen->push_back({Layout::kPlain, "", line});
}

// Each row is written only if the one before succeeded, a chain the other shared sections follow
// too. The last two rows appear only when "ulmir" is 1.
ResultCode server_part(Out& out) {
  ResultCode r = put(out, "address shabake server", as_typed(setting_text(kC, "fsip")));
  if (r == ZEL_OK) r = put(out, "shomare dargah server", as_typed(setting_text(kC, "fsp")));
  if (r == ZEL_OK && setting(kC, "ulmir") == 1) {
    r = put(out, "address shabake samane", as_typed(setting_text(kC, "chmanip")));
    if (r == ZEL_OK) r = put(out, "shomare dargah samane", as_typed(setting_text(kC, "chmanport")));
  }
  return r;
}

ResultCode local_part(Out& out) {
  char address[kIdSize] = {};
  char gateway[kIdSize] = {};
  char mask[kIdSize] = {};
  const ResultCode read = zel_network_get_network_params(address, gateway, mask, kIdSize);
  std::string a = address, g = gateway, m = mask;
  // When the network cannot be asked, all three values come from the settings, so the report never
  // mixes live and stored addresses.
  if (read != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "Cannot get eth params: %d, using default values", read);
    g = setting_text(kC, "fsg", kIdSize);
    m = setting_text(kC, "lsb", kIdSize);
    a = setting_text(kC, "lip", kIdSize);
  }
  ResultCode r = put(out, "address darvaze shabake", as_typed(g), Layout::kTwoLine);
  if (r == ZEL_OK) r = put(out, "address olgoo zirshabake", as_typed(m), Layout::kTwoLine);
  if (r == ZEL_OK) r = put(out, "address shabake payaneh", as_typed(a), Layout::kTwoLine);
  return r;
}

ResultCode nii_part(Out& out) {
  const int32_t soni = setting(kC, "soni");
  char word[ZEL_I18N_TEXT_SIZE] = {};
  // The range is checked before the narrowing cast, since 256 would turn into 0 and read as off. A
  // value outside 0 and 1 fails the section, and with it the whole report, on screen as well as on
  // paper.
  if (soni < 0 || soni > 1 || zel_receipt_get_enable_text(static_cast<uint8_t>(soni), word, sizeof word) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "soni %d is neither on nor off", soni);
    return ZEL_FAILURE;
  }
  ResultCode r = put(out, "socket mobtani bar nii", word);
  // The identifier matters only while the feature is on, so its row is left out otherwise.
  if (r == ZEL_OK && soni == 1) r = put(out, "shenase nii", setting_text(kC, "fsn"), Layout::kTwoLine);
  return r;
}

ResultCode tms_part(Out& out, int32_t medium) {
  // Media 2 and 3 read their own pair of server keys; other codes share the second pair. Callers
  // pass a fixed code for their kind of section, not the configured medium: phone_section passes 2
  // even when "ct" is 50.
  const bool dial_up = medium == 2 || medium == 3;
  ResultCode r = put(out, "address shabake server tms",
                     as_typed(setting_text(kC, dial_up ? "tsmip" : "tsip")), Layout::kTwoLine);
  if (r == ZEL_OK) {
    r = put(out, "shomare dargah server tms",
            as_typed(setting_text(kC, dial_up ? "tsmp" : "tsp")), Layout::kTwoLine);
  }
  return r;
}

ResultCode numbered(Out& out, const char* key, int number, const std::string& value,
                    Layout layout) {
  // Puts the number into the label, so two rows with the same text key can be told apart: the
  // text, a space, then 1 or 2.
  return put_text(out, text_of(key) + " " + std::to_string(number), value, layout);
}

ResultCode lan_section(Out& out) {
  ResultCode r = server_part(out);
  if (r == ZEL_OK) r = local_part(out);
  if (r == ZEL_OK) r = nii_part(out);
  if (r == ZEL_OK) r = tms_part(out, 1);
  return r;
}

// Writes the main server's rows, then those of the second service if "ulmir" is 1, then the tms
// server's. The prefix rows show dashes when empty, while an empty phone number stays blank. The
// layouts affect the screen only.
ResultCode phone_section(Out& out) {
  ResultCode r = put(out, "shenase nii", setting_text(kC, "fmn"), Layout::kTwoLine);
  if (r == ZEL_OK) r = put(out, "pish shomare", or_dashes(setting_text(kC, "fmpn")));
  if (r == ZEL_OK) r = numbered(out, "shomare etesal be server", 1, setting_text(kC, "fmp1"), Layout::kTwoLine);
  if (r == ZEL_OK) r = numbered(out, "shomare etesal be server", 2, setting_text(kC, "fmp2"), Layout::kTwoLine);
  if (r == ZEL_OK && setting(kC, "ulmir") == 1) {
    r = put(out, "shenase nii samane", setting_text(kC, "chfmn"));
    if (r == ZEL_OK) r = put(out, "pish shomare samane", or_dashes(setting_text(kC, "chfmpn")));
    if (r == ZEL_OK) r = numbered(out, "shomare etesal be samane", 1, setting_text(kC, "chfmp1"), Layout::kOneLine);
    if (r == ZEL_OK) r = numbered(out, "shomare etesal be samane", 2, setting_text(kC, "chfmp2"), Layout::kOneLine);
  }
  if (r == ZEL_OK) r = tms_part(out, 2);
  if (r == ZEL_OK) r = put(out, "pish shomare", or_dashes(setting_text(kC, "tmpn")));
  if (r == ZEL_OK) r = numbered(out, "shomare etesal be server tms", 1, setting_text(kC, "tmp1"), Layout::kTwoLine);
  if (r == ZEL_OK) r = numbered(out, "shomare etesal be server tms", 2, setting_text(kC, "tmp2"), Layout::kTwoLine);
  return r;
}

// Has no local address rows, unlike the LAN and Wi-Fi sections.
ResultCode gprs_section(Out& out) {
  ResultCode r = server_part(out);
  if (r == ZEL_OK) r = tms_part(out, 4);
  if (r == ZEL_OK) r = nii_part(out);
  return r;
}

ResultCode wifi_section(Out& out) {
  ResultCode r = server_part(out);
  if (r == ZEL_OK) r = local_part(out);
  // Code 4 is simply not a dial-up code here, so this reads the same keys as the LAN section's 1.
  if (r == ZEL_OK) r = tms_part(out, 4);
  if (r == ZEL_OK) r = nii_part(out);
  return r;
}

using Section = ResultCode (*)(Out& out);

struct HeadedSection {
  const char* heading_key;
  Section section;
};

constexpr HeadedSection kLan{ZEL_TEXT_KEY("ettelaat shabake"), lan_section};
constexpr HeadedSection kPhone{ZEL_TEXT_KEY("ettelaat telephone"), phone_section};
constexpr HeadedSection kWifi{ZEL_TEXT_KEY("ettelaat wifi"), wifi_section};
constexpr HeadedSection kGprs{ZEL_TEXT_KEY("ettelaat gprs"), gprs_section};

// The sections of a medium; a combined medium's two come under headings.
struct MediumSections {
  // A null second section marks a medium with one section, which is written without a heading.
  int32_t code;
  const HeadedSection* first;
  const HeadedSection* second;
};

// Several codes may lead to one section: 2, 3 and 50 all give the phone rows. Code 6 gives LAN and
// then phone, each under its heading. A new medium needs a row here, or both reports end with
// kMediumUnsupported.
constexpr MediumSections kMedia[] = {
    {1, &kLan, nullptr},   {2, &kPhone, nullptr}, {3, &kPhone, nullptr}, {50, &kPhone, nullptr},
    {4, &kGprs, nullptr},  {51, &kGprs, nullptr}, {7, &kWifi, nullptr},  {6, &kLan, &kPhone},
    {10, &kLan, &kWifi},   {11, &kWifi, &kPhone}, {12, &kWifi, &kGprs},
};
// Kept out of the table because it is a valid choice with nothing to list: the report goes on,
// while an unknown code stops it.
constexpr int32_t kNoNetworkMedium = 52;

ResultCode headed(Out& out, const HeadedSection& part) {
  const std::string heading = text_of(part.heading_key);
  // The screen gets the heading between dashes as a single entry; paper gets it centred with a
  // rule below. A failure of either print skips the section.
  if (out.screen != nullptr) {
    plain(out, "-----" + heading + "-----");
  } else {
    ResultCode r = out.c.text(heading.c_str(), ZEL_ALIGN_CENTRE);
    if (r == ZEL_OK) r = out.c.line();
    if (r != ZEL_OK) return r;
  }
  return part.section(out);
}

ResultCode network_sections(Out& out) {
  ZEL_LOG(ZEL_LOG_INFO, out.screen != nullptr ? "Start Showing Network Config..."
                                              : "Start Printing Network Config...");
  const int32_t medium = setting(kC, "ct");
  if (medium == kNoNetworkMedium) return ZEL_OK;
  for (const MediumSections& m : kMedia) {
    if (m.code != medium) continue;
    // A single section is self-explanatory under the medium's name, so it goes out without a
    // heading.
    if (m.second == nullptr) return m.first->section(out);
    const ResultCode r = headed(out, *m.first);
    return r != ZEL_OK ? r : headed(out, *m.second);
  }
  ZEL_LOG(ZEL_LOG_WARNING, "Comm Type not Supported...");
  // Both reports return this code to their caller. On screen nothing is shown at all, since the
  // page is built only after the sections succeed.
  return kMediumUnsupported;
}

std::string version_text() {
  uint32_t version = 0;
  // An unreadable version is shown as 0, that is ": 0.00.00", instead of failing the report.
  if (zel_sys_getAPVersion(&version) != ZEL_OK) version = 0;
  char text[64];
  zel_receipt_version_text(version, text, sizeof text);
  // No separator is added here because zel_receipt_version_text starts its text with ": ".
  return text_of("virayesh") + text;
}

void log_start(const char* what) {
  ZEL_LOG(ZEL_LOG_INFO, "%s", what);
  zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0, "[Git] Branch name: %s",
                   ZEL_GIT_BRANCH);
  zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0, "[Git] Commit hash: %s",
                   ZEL_GIT_COMMIT_HASH);
  zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0, "[Git] Commit date: %s",
                   ZEL_GIT_COMMIT_DATE);
  zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0,
                   "[Git] Commit subject: %s", ZEL_GIT_COMMIT_SUBJECT);
}

// The screen's sections after the network.
void general_screen(Out& out) {
  const std::string tui = setting_text(kC, "tui", kIdSize);
  // A lone "0" is short enough to share the label's row; other values get a row of their own.
  put(out, "code kart khan", tui, tui == "0" ? Layout::kOneLine : Layout::kTwoLine);
  put(out, "shenaseye terminal", setting_text(kC, "tc", kIdSize));
  put(out, "shenaseye foroshgah", setting_text(kC, "mc", kIdSize));
  char serial[kValueSize] = {};
  zel_sys_getSN(serial, sizeof serial);
  // A serial mixes letters and digits ("ZEL000000001"): in Persian digits
  // its zeros would be dots.
  put(out, "serial", as_typed(serial), Layout::kTwoLine);
}

void version_date(Out& out) {
  // The build's date: the commit date, "YYYY-MM-DD ...".
  int year = 0, month = 0, day = 0;
  // Stays empty if the commit date does not parse or cannot be converted; the row is then shown
  // without a value.
  std::string value;
  if (std::sscanf(ZEL_GIT_COMMIT_DATE, "%4d-%2d-%2d", &year, &month, &day) == 3) {
    DateTimeRecord gregorian{};
    gregorian.year = static_cast<uint16_t>(year);
    gregorian.month = static_cast<uint8_t>(month);
    gregorian.day = static_cast<uint8_t>(day);
    DateTimeRecord jalali{};
    if (zel_datetime_ConvertGregorianToJalali(gregorian, &jalali) == ZEL_OK) {
      // Month and day are written without leading zeros.
      value = std::to_string(jalali.year) + "/" + std::to_string(jalali.month) + "/" +
              std::to_string(jalali.day);
    }
  }
  put(out, "tarikh noskhe", value);
}

void multi_account(Out& out) {
  const int32_t on = setting(kC, "mae");
  put(out, "vaziat chand hesabi", on_off(on));
  // The account lines make sense only while the feature is on. An empty account then stands for
  // the default one and is named so, without asking for its bank.
  if (on == 0) return;
  plain(out, text_of("hesab faal colon"));
  const std::string account = setting_text(kL, "mash", 25);
  if (account.empty()) {
    plain(out, text_of("pish farz"));
    return;
  }
  char bank[kValueSize] = {};
  // Holds at most 15 characters of the shortened account number and the terminator.
  char masked[16] = {};
  zel_multipay_map_sheba_to_bank(account.c_str(), bank, sizeof bank);
  zel_multipay_prepare_shaba(account.c_str(), masked, sizeof masked);
  // Bank and number form one plain line, so the colon is written here and not by lay_out.
  plain(out, std::string(bank) + ":" + masked);
}

void services(Out& out) {
  put(out, "estelam ghabz bargh", on_off(setting(kC, "ebpe")));
  const int32_t ulmir = setting(kC, "ulmir");
  // Not a simple switch: 1 and 2 are two versions and are shown by number, while other values read
  // as inactive. Only version 1 has the terminal and shop rows below.
  put(out, "vaziat samane ulmir", ulmir == 1 || ulmir == 2
                                      ? text_of("version") + std::to_string(ulmir)
                                      : text_of("gheire faal"));
  if (ulmir == 1) {
    put(out, "shenaseye terminal ulmir", setting_text(kC, "tculmir"));
    put(out, "shenaseye foroshgah ulmir", setting_text(kC, "mculmir"));
  }
}

constexpr NamedCode kNationalIdChecks[] = {
    {0, ZEL_TEXT_KEY("gheire faal")},          {1, ZEL_TEXT_KEY("bedune barresi")},
    {2, ZEL_TEXT_KEY("formul 99")},            {3, ZEL_TEXT_KEY("formul code melli")},
    {4, ZEL_TEXT_KEY("formul nezam mohandesi")},
};
// These codes are ports, not media: 50 is com1 here but a phone medium in kMedia. The port tables
// cannot be merged either, since the network is 56 for the cash register and 1 for the signal.
constexpr NamedCode kCashRegisterPorts[] = {
    {50, ZEL_TEXT_KEY("com1")}, {51, ZEL_TEXT_KEY("com2")}, {52, ZEL_TEXT_KEY("usb")},
    {56, ZEL_TEXT_KEY("shabake")},
};
constexpr NamedCode kScannerPorts[] = {{50, ZEL_TEXT_KEY("com1")}, {51, ZEL_TEXT_KEY("com2")}};
constexpr NamedCode kSignalPorts[] = {
    {50, ZEL_TEXT_KEY("com1")}, {51, ZEL_TEXT_KEY("com2")}, {52, ZEL_TEXT_KEY("usb")},
    {1, ZEL_TEXT_KEY("shabake")},
};

void peripherals(Out& out) {
  const int32_t cash_register = setting(kC, "pcpose");
  put(out, "vaziat sandogh forooshgahi", on_off(cash_register));
  if (cash_register != 0) {
    put(out, "noe etesal", name_of(kCashRegisterPorts, setting(kC, "pcposc")));
    // Only 1 selects the first text; other values, an unreadable setting among them, give the
    // second.
    put(out, "noe hesab", text_of(setting(kC, "pcposm") == 1
                                      ? "chand pardakhti ba shaba"
                                      : "chand pardakhti ba shaba va moshakhase hesab"));
  }
  // The scanner's switch is in the "local" section, while its port below is in "configuration";
  // reading both from one section would miss one of them.
  const int32_t scanner = setting(kL, "brstatus");
  put(out, "vaziate barcodkhan", on_off(scanner));
  if (scanner != 0) put(out, "noe etesal", name_of(kScannerPorts, setting(kC, "brcom")));
  const int32_t signal = setting(kC, "dtst");
  put(out, "vaziat ersal signal", on_off(signal));
  // As for the devices above, the connection row appears only while the device is on.
  if (signal != 0) put(out, "noe etesal", name_of(kSignalPorts, setting(kC, "dtcom")));
}

void shift_and_receipt(Out& out) {
  const int32_t shift = setting(kC, "shst");
  // 1 and 2 are the two ways a shift is run, and other values read as inactive. The line is plain,
  // so it brings its own colon.
  plain(out, text_of("vaziat nobat kari") + ": " +
                 text_of(shift == 1 ? "tavasote karbar" : shift == 2 ? "roozane" : "gheire faal"));
  put(out, "noe resid", setting_text(kC, "receipt", kTemplateSize));
  put(out, "chap resid dovom", on_off(setting(kC, "rcdp")));
  put(out, "chap khodkar resid", on_off(setting(kC, "frap")));
}

size_t lines_of(const std::vector<Entry>& entries) {
  size_t lines = 0;
  // Must agree with the number of add_line calls lay_out makes for each layout, or the page would
  // be cut too early or too late.
  for (const Entry& e : entries) lines += e.layout == Layout::kTwoLine ? 2 : 1;
  return lines;
}

void add_line(MultilineText* page, const std::string& text) {
  // Drops lines beyond the page's capacity, which both keeps the write inside the array and
  // carries out the cut that lay_out logs.
  if (page->line_count >= static_cast<int32_t>(ZEL_MULTILINE_MAX_LINES)) return;
  MultilineLine& line = page->lines[page->line_count++];
  // A text longer than the field is cut, still terminated.
  snprintf(line.quantity, sizeof line.quantity, "%s", text.c_str());
  line.alignment = ZEL_ALIGN_CENTRE;
}

// Whether a one-line entry's text fits a row of the screen: a wider one
// would wrap onto the row below, over the next entry.
bool fits_one_row(const ConfigReportCalls& c, const Entry& e) {
  // Joined just as lay_out joins a one-line entry, so the width measured is that of the text
  // shown.
  const std::string text = e.label + ": " + e.value;
  return c.row_width(text.c_str()) <= zel_widget_screen_width() - kRowMargin;
}

// The entries on the page. A one-line entry too wide for its row takes two
// rows. When they pass the page's lines, the other two-line entries are
// folded into one line each, first to last, until they fit; what still does
// not fit is left out (logged).
void lay_out(const ConfigReportCalls& c, std::vector<Entry>& entries, MultilineText* page) {
  // Remembers which entries were split for their width. Folding those back would make them wrap
  // again, so the second loop passes over them. Indexes match because no entry is added or removed
  // here.
  std::vector<bool> wide(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].layout == Layout::kOneLine && !fits_one_row(c, entries[i])) {
      entries[i].layout = Layout::kTwoLine;
      wide[i] = true;
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // Counted again on each pass, since a fold saves one line: with three lines too many, the
    // first three foldable entries are joined and the later ones keep their two rows.
    if (lines_of(entries) <= ZEL_MULTILINE_MAX_LINES) break;
    Entry& e = entries[i];
    if (e.layout == Layout::kTwoLine && !wide[i]) e.layout = Layout::kOneLine;
  }
  const size_t lines = lines_of(entries);
  // Reached when only plain, one-line and wide entries are left and they still exceed the page.
  // The loop below runs over all of them, and add_line ignores the surplus, so the end of the
  // report is what goes missing.
  if (lines > ZEL_MULTILINE_MAX_LINES) {
    ZEL_LOG(ZEL_LOG_WARNING, "configuration report of %zu lines cut to %zu", lines,
            ZEL_MULTILINE_MAX_LINES);
  }
  for (const Entry& e : entries) {
    switch (e.layout) {
      case Layout::kOneLine:
        add_line(page, e.label + ": " + e.value);
        break;
      case Layout::kTwoLine:
        add_line(page, e.label + ":");
        add_line(page, e.value);
        break;
      case Layout::kPlain:
        add_line(page, e.value);
        break;
    }
  }
}

}  // namespace

void zel_receipt_set_config_report_calls(const ConfigReportCalls* stand_ins) {
  // Null brings back all the real functions. The record is copied, so the caller's own need not
  // outlive this call.
  g_stand_ins = stand_ins != nullptr ? *stand_ins : ConfigReportCalls{};
}

void zel_receipt_version_text(uint32_t version, char* out, size_t size) {
  // Two decimal digits each for the last two parts: 10203 gives 10203 / 10000 = 1, 203 / 100 = 2
  // and 10203 % 100 = 3, so ": 1.02.03".
  snprintf(out, size, ": %u.%02u.%02u", version / 10000, (version % 10000) / 100, version % 100);
}

// Gathers all entries first and builds the page last, so a failing clock or network section
// returns its error with nothing shown. The order of the calls is the order on the page, and it
// matters when space is short: early entries are folded first and late ones are cut first.
ResultCode zel_receipt_show_config() {
  const ConfigReportCalls c = calls();
  log_start("Start Showing Config...");
  std::vector<Entry> entries;
  Out out{c, &entries};
  plain(out, version_text());
  DateTimeRecord now{};
  const ResultCode clock = zel_sys_get_datetime(&now);
  if (clock != ZEL_OK) return clock;
  char date[32] = {};
  char time[16] = {};
  zel_receipt_getDateTime(now, date, sizeof date, time, sizeof time);
  plain(out, text_of("zaman") + ": " + date + " " + time);
  general_screen(out);
  version_date(out);
  put(out, "noe etesal", medium_name(setting(kC, "ct")));
  const ResultCode network = network_sections(out);
  if (network != ZEL_OK) return network;
  multi_account(out);
  services(out);
  put(out, "maliati", on_off(setting(kC, "tax")));
  put(out, "kharid shenase dar", name_of(kNationalIdChecks, setting(kC, "uine")));
  peripherals(out);
  shift_and_receipt(out);

  // add_line appends at the page's line_count, so the page must start out value-initialised, which
  // make_unique does.
  auto page = std::make_unique<MultilineText>();
  zel_i18n_gettext("gozaresh peykarbandi", page->title, sizeof page->title);
  page->page_option = kBackground;
  // Changes the layouts in the entries themselves, so it is meant to run once, after the last
  // entry is added.
  lay_out(c, entries, page.get());
  c.view(page.get());
  return ZEL_OK;
}

namespace {

ResultCode general_paper(Out& out) {
  ZEL_LOG(ZEL_LOG_INFO, "Start Printing General Config...");
  DateTimeRecord now{};
  ResultCode r = zel_sys_get_datetime(&now);
  if (r != ZEL_OK) return r;
  // Paper prints the date and time through its own call, where the screen adds a plain line.
  r = out.c.date_time(now);
  if (r == ZEL_OK) r = put(out, "code kart khan", setting_text(kC, "tui"));
  if (r == ZEL_OK) r = put(out, "shenaseye terminal", setting_text(kC, "tc"));
  if (r == ZEL_OK) r = put(out, "shenaseye foroshgah", setting_text(kC, "mc"));
  // These rows belong to general_screen's counterpart here because paper has no services section,
  // where the screen shows them.
  if (r == ZEL_OK && setting(kC, "ulmir") == 1) {
    r = put(out, "shenaseye terminal ulmir", setting_text(kC, "tculmir"));
    if (r == ZEL_OK) r = put(out, "shenaseye foroshgah ulmir", setting_text(kC, "mculmir"));
  }
  if (r == ZEL_OK) r = put(out, "noe etesal", medium_name(setting(kC, "ct")));
  return r;
}

// Prints the bare section: no title, no footer and no start_print, so whoever calls the
// single-section functions has to see to those.
ResultCode paper_section(Section section) {
  const ConfigReportCalls c = calls();
  Out out{c, nullptr};
  return section(out);
}

ResultCode paper_headed(const HeadedSection& part) {
  const ConfigReportCalls c = calls();
  Out out{c, nullptr};
  return headed(out, part);
}

}  // namespace

ResultCode zel_receipt_print_config() {
  const ConfigReportCalls c = calls();
  log_start("Start Printing Config...");
  Out out{c, nullptr};
  // Each step runs only if the previous one succeeded, and r keeps the first error.
  ResultCode r = c.gap(0);
  if (r == ZEL_OK) r = c.text(text_of("samane pardakht banki").c_str(), ZEL_ALIGN_CENTRE);
  if (r == ZEL_OK) r = c.text(version_text().c_str(), ZEL_ALIGN_CENTRE);
  if (r == ZEL_OK) r = c.title(text_of("gozaresh peykarbandi").c_str());
  if (r == ZEL_OK) r = c.line();
  if (r == ZEL_OK) r = general_paper(out);
  if (r == ZEL_OK) r = network_sections(out);
  if (r == ZEL_OK) r = c.footer(0, 1, 0);
  // Started only once every part has been accepted, so a report that failed midway is not started
  // here. The result of the start itself is not passed on.
  if (r == ZEL_OK) c.start_print();
  return r;
}

ResultCode zel_receipt_show_or_print_config() {
  const ConfigReportCalls c = calls();
  const std::string title = text_of("noe gozareh");
  uint8_t chosen = 0;
  // Without a choice neither report runs, and the dialog's own error code is replaced by
  // ZEL_FAILURE.
  if (c.show_or_print(&chosen, title.c_str()) != ZEL_OK) return ZEL_FAILURE;
  // Only 1 selects paper; other values show the report on screen.
  return chosen == 1 ? zel_receipt_print_config() : zel_receipt_show_config();
}

ResultCode zel_receipt_PrintConfig_Lan() { return paper_section(lan_section); }
ResultCode zel_receipt_PrintConfig_Phone() { return paper_section(phone_section); }
ResultCode zel_receipt_PrintConfig_Wifi() { return paper_section(wifi_section); }
ResultCode zel_receipt_PrintConfig_Gprs() { return paper_section(gprs_section); }
// The four below print the same rows as the four above, preceded by the heading and rule used for
// combined media.
ResultCode zel_receipt_PrintConfig_LanSection() { return paper_headed(kLan); }
ResultCode zel_receipt_PrintConfig_PhoneSection() { return paper_headed(kPhone); }
ResultCode zel_receipt_PrintConfig_WifiSection() { return paper_headed(kWifi); }
ResultCode zel_receipt_PrintConfig_GprsSection() { return paper_headed(kGprs); }
