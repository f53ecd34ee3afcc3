// The settings table: items, keys, labels, limits and option lists of the
// settings editors as data.
#include "settings/settings_table.h"

#include <strings.h>

#include <array>
#include <string>

#include "comm/usb.h"
#include "core/convert.h"
#include "settings/account_choice.h"
#include "settings/admin_editors.h"
#include "storage/i18n.h"
#include "settings/link_editors.h"
#include "settings/settings_walk.h"
#include "settings/switch_editors.h"
#include "settings/wifi_settings.h"
#include "ui/dialogs.h"

namespace {

using E = SettingsEditor;
using F = SettingsFollowUp;

// Describes the settings as constant data: a row ties a configuration key to its editor kind,
// label, limits, options and follow-up. Option lists come first, then small builders that fill in
// a row for one editor kind, then the table. A lookup by item number uses an index built on first
// use; a lookup by editor, section and key walks the table. Both hand out pointers into the
// constant table, so a row stays valid for the whole run and is never freed.
constexpr SettingsOption kOnOff[] = {{0, ZEL_TEXT_KEY("gheire faal")}, {1, ZEL_TEXT_KEY("faal")}};
// Belongs to a kChoice row, which stores the line's position and ignores the value column. The two
// agree here, 0 to 3, and stay in agreement only if new lines are added at the end.
constexpr SettingsOption kMerchantClass[] = {{0, ZEL_TEXT_KEY("senf hichkodam")},
                                             {1, ZEL_TEXT_KEY("senf supermarket")},
                                             {2, ZEL_TEXT_KEY("senf labaniat")},
                                             {3, ZEL_TEXT_KEY("senf protein")}};
constexpr SettingsOption kShiftMode[] = {{0, ZEL_TEXT_KEY("gheire faal")},
                                         {1, ZEL_TEXT_KEY("tavasote karbar")},
                                         {2, ZEL_TEXT_KEY("roozane")}};
constexpr SettingsOption kCashProtocol[] = {{0, ZEL_TEXT_KEY("gheire faal")},
                                            {1, ZEL_TEXT_KEY("protocol morvanid")},
                                            {2, ZEL_TEXT_KEY("protocol saman")},
                                            {3, ZEL_TEXT_KEY("protocol parsian")}};
constexpr SettingsOption kAccountMode[] = {
    {0, ZEL_TEXT_KEY("chand pardakhti ba shaba va moshakhase hesab")},
    {1, ZEL_TEXT_KEY("chand pardakhti ba shaba")}};
constexpr SettingsOption kNumberKeys[] = {{0, ZEL_TEXT_KEY("gheire faal")},
                                          {1, ZEL_TEXT_KEY("gheyre faal dar menu card")},
                                          {2, ZEL_TEXT_KEY("faal")}};
// Item 112 sets its absent value to 1, so the list starts on the second line if the read of
// "menult" supplies nothing.
constexpr SettingsOption kMenuLayout[] = {{0, ZEL_TEXT_KEY("grid menu")},
                                          {1, ZEL_TEXT_KEY("row menu")}};
// Shared by items 97 and 98, which store the position under "aokt" and "aerrort".
constexpr SettingsOption kTones[] = {
    {0, ZEL_TEXT_KEY("normal")}, {1, ZEL_TEXT_KEY("aram")}, {2, ZEL_TEXT_KEY("ghavi")}};
// The versions' lines are the text of "version" followed by the number.
constexpr SettingsOption kCreditVersions[] = {
    {0, ZEL_TEXT_KEY("gheire faal")}, {1, ZEL_TEXT_KEY("version")}, {2, ZEL_TEXT_KEY("version")}};
// The values are not in line order, so this list only works with a kValueChoice row: the second
// line stores 4 and the third 3. The value also goes to zel_debug_set_output once stored.
constexpr SettingsOption kLogOutput[] = {{0, ZEL_TEXT_KEY("gheire faal")},
                                         {4, ZEL_TEXT_KEY("pish farz")},
                                         {3, ZEL_TEXT_KEY("az tarigh usb")},
                                         {5, ZEL_TEXT_KEY("az tarigh file")}};
// Also for a kValueChoice row. The choice engine casts the value to int16_t when it applies the
// level, so a new level must not exceed 32767.
constexpr SettingsOption kLogLevel[] = {{0, ZEL_TEXT_KEY("log e namoshakhas")},
                                        {200, ZEL_TEXT_KEY("log e bohrani")},
                                        {400, ZEL_TEXT_KEY("log e hoshdar")},
                                        {600, ZEL_TEXT_KEY("log e ettelaat")}};
// Stored by value, 6 or 5. Any other stored number starts on the first line, and confirming that
// line would store 6.
constexpr SettingsOption kReceiptFont[] = {{6, ZEL_TEXT_KEY("normal")},
                                           {5, ZEL_TEXT_KEY("bozorg")}};
constexpr SettingsOption kInvoiceFormula[] = {{0, ZEL_TEXT_KEY("gheire faal")},
                                              {1, ZEL_TEXT_KEY("shenaseye bedune barresi")},
                                              {2, ZEL_TEXT_KEY("formul 99")},
                                              {3, ZEL_TEXT_KEY("formul code melli")},
                                              {4, ZEL_TEXT_KEY("formul nezam mohandesi")}};

// Used as a format string with the line and the list's result as its two integers, in that order;
// a changed or added conversion would no longer fit the arguments.
constexpr const char* kFullLog = "output : %d, ret = %d ";
constexpr const char* kShortLog = "output: %d, ret: %d ";

// Value editor rows share their shape per kind.
constexpr SettingsRow terminal_code(SettingsItem item, const char* key, const char* label) {
  // No section is named, so the row keeps the default of SettingsRow, as the other builders
  // without a section parameter do.
  return {.item = item, .editor = E::kTerminalCode, .key = key, .label_key = label,
          .max_digits = 10, .seven_to_five = 1};
}
constexpr SettingsRow merchant_code(SettingsItem item, const char* key, const char* label) {
  // Its 15 digits, like the 10 of a terminal code, stay below the 19 characters
  // ZEL_CODE_MAX_LENGTH allows for a stored code.
  return {.item = item, .editor = E::kMerchantCode, .key = key, .label_key = label,
          .max_digits = 15, .seven_to_five = 1};
}
constexpr SettingsRow address(SettingsItem item, const char* key, const char* label,
                              uint8_t tms = 0) {
  // tms goes into raises_reset and is set on the management-server rows: items 11 and 26 here, and
  // 12 and 27 to 30 through the port, phone and prefix builders.
  return {.item = item, .editor = E::kAddress, .key = key, .label_key = label,
          .default_text = "0.0.0.0", .seven_to_five = 1, .raises_reset = tms};
}
constexpr SettingsRow port(SettingsItem item, const char* key, const char* label, uint8_t tms = 0,
                           uint8_t navigation = 1) {
  // Six digits leave room for numbers that are no port, so the range has to bound the value: 65536
  // fits the digits but lies above the maximum. Navigation is off for "dtport" and "pcposep",
  // which the peripheral link editor opens as follow-up questions.
  return {.item = item, .editor = E::kPort, .key = key, .label_key = label, .max_digits = 6,
          .minimum = 1, .maximum = 65535, .navigation = navigation, .seven_to_five = 1,
          .raises_reset = tms};
}
constexpr SettingsRow nii(SettingsItem item, const char* key, const char* label,
                          const char* fallback = nullptr) {
  // Items 31, 32 and 36 name "fsn", the key of item 15, as their fallback; the other rows pass
  // none and keep a null pointer there, so a reader has to test it.
  return {.item = item, .editor = E::kNii, .key = key, .label_key = label, .default_text = "",
          .fallback_key = fallback, .max_digits = 6, .seven_to_five = 1};
}
constexpr SettingsRow phone(SettingsItem item, const char* key, const char* label,
                            const char* suffix, uint8_t tms = 0) {
  // The suffix tells apart two numbers that share a label: items 21 and 22 have the same text
  // followed by "1:" and "2:".
  return {.item = item, .editor = E::kPhoneNumber, .key = key, .label_key = label,
          .label_suffix = suffix, .max_digits = 11, .seven_to_five = 1, .raises_reset = tms};
}
constexpr SettingsRow prefix(SettingsItem item, const char* key, const char* label,
                             uint8_t tms = 0) {
  // A minimum of 0 digits lets the prefix be left out, and the default text is a single blank.
  return {.item = item, .editor = E::kPrefix, .key = key, .label_key = label,
          .default_text = " ", .min_digits = 0, .max_digits = 5, .raises_reset = tms};
}
constexpr SettingsRow on_off(SettingsItem item, const char* section, const char* key,
                             const char* label, uint8_t navigation,
                             SettingsFollowUp follow_up = F::kNone) {
  // Stores the line's position, which equals the 0 or 1 in kOnOff. The follow-up names what must
  // happen after a change, for instance kBarcodeReload for item 103.
  return {.item = item, .editor = E::kOnOff, .section = section, .key = key, .label_key = label,
          .options = kOnOff, .navigation = navigation, .follow_up = follow_up,
          .log_format = kFullLog};
}
constexpr SettingsRow choice(SettingsItem item, const char* key, const char* label,
                             std::span<const SettingsOption> options, uint8_t navigation) {
  // Takes neither a section nor a follow-up. A row that needs more is written out in the table, as
  // item 85 is for kShiftInit.
  return {.item = item, .editor = E::kChoice, .key = key, .label_key = label, .options = options,
          .navigation = navigation, .log_format = kFullLog};
}
constexpr SettingsRow short_choice(SettingsItem item, const char* section, const char* key,
                                   const char* label, std::span<const SettingsOption> options,
                                   const char* log_format, int32_t absent = 0) {
  // Navigation is fixed at 0 because the choice engine passes 0 for this kind anyway. An empty log
  // format, as in items 97 and 98, suppresses the log line; absent is the value assumed before the
  // stored one is read.
  return {.item = item, .editor = E::kShortChoice, .section = section, .key = key,
          .label_key = label, .label_suffix = "", .options = options, .absent_value = absent,
          .navigation = 0, .log_format = log_format, .pause = 0};
}
constexpr SettingsRow value_choice(SettingsItem item, const char* key, const char* label,
                                   std::span<const SettingsOption> options, uint8_t old_list,
                                   uint8_t log, uint8_t pause, const char* failure,
                                   SettingsApply apply = SettingsApply::kNone) {
  // A log flag of 0 leaves the format empty, which the choice engine reads as no log line. An
  // empty failure text likewise keeps a refused store out of the log, as in item 94, though the
  // editor still answers 2.
  return {.item = item, .editor = E::kValueChoice, .key = key, .label_key = label,
          .options = options, .navigation = 0, .log_format = log ? kFullLog : "", .pause = pause,
          .old_list = old_list, .failure_text = failure, .apply = apply};
}
constexpr SettingsRow linked(SettingsItem item, ResultCode (*call)(SettingsItem),
                             SettingsFollowUp follow_up = F::kNone) {
  // The call does the whole edit, so the row has no key, label or limits. It is a plain function
  // pointer, so a lambda given here must not capture anything. The item is passed along so that
  // one function can serve several rows.
  return {.item = item, .editor = E::kCall, .key = "", .follow_up = follow_up, .call = call};
}

// Serves items 64, 65, 73 and 102; the number selects the key and the links on offer.
ResultCode peripheral_link(SettingsItem item) { return zel_config_task_get_no_ettesal(item); }
ResultCode dongle_settings(SettingsItem item) {
  return zel_config_task_get_all_dongle_config(item);
}

// Item numbers have gaps: 13, 41, 42, 48 to 62 and 104 have no row. Order matters where a key
// repeats, since a key lookup returns the first match: items 90 and 91 are both kIdleTime rows for
// "it", so the lookup finds item 90, the one with navigation. Items 115 and 116 share "cnsmroll"
// but differ in editor, which keeps them apart. The designated initialisers have to follow the
// member order of SettingsRow.
constexpr SettingsRow kRows[] = {
    terminal_code(0, "tc", ZEL_TEXT_KEY("shenaseye terminal")),
    merchant_code(1, "mc", ZEL_TEXT_KEY("shenaseye foroshgah")),
    terminal_code(2, "tculmir", ZEL_TEXT_KEY("shenaseye terminal ulmir")),
    merchant_code(3, "mculmir", ZEL_TEXT_KEY("shenaseye foroshgah ulmir")),
    linked(4, [](SettingsItem) { return zel_config_task_get_comm_type(1); }),
    address(5, "fsip", ZEL_TEXT_KEY("address shabake server")),
    port(6, "fsp", ZEL_TEXT_KEY("shomare dargah server")),
    address(7, "fsg", ZEL_TEXT_KEY("address darvaze shabake")),
    address(8, "lip", ZEL_TEXT_KEY("address shabake payaneh")),
    address(9, "lsb", ZEL_TEXT_KEY("address olgoo zirshabake")),
    linked(10, [](SettingsItem) { return zel_config_task_get_ethernet_connection_type(1); }),
    address(11, "tsip", ZEL_TEXT_KEY("address shabake server tms"), 1),
    port(12, "tsp", ZEL_TEXT_KEY("shomare dargah server tms"), 1),
    on_off(14, "configuration", "soni", ZEL_TEXT_KEY("shenase nii"), 1),
    nii(15, "fsn", ZEL_TEXT_KEY("shenase nii socket")),
    port(16, "fsp2", ZEL_TEXT_KEY("port dovom")),
    address(17, "chmanip", ZEL_TEXT_KEY("address shabake samane")),
    port(18, "chmanport", ZEL_TEXT_KEY("shomare dargah samane")),
    address(19, "ulmir2ip", ZEL_TEXT_KEY("address shabake chm")),
    port(20, "ulmir2port", ZEL_TEXT_KEY("shomare dargah chm")),
    phone(21, "fmp1", ZEL_TEXT_KEY("shomare etesal be server"), "1:"),
    phone(22, "fmp2", ZEL_TEXT_KEY("shomare etesal be server"), "2:"),
    prefix(23, "fmpn", ZEL_TEXT_KEY("pish shomare")),
    nii(24, "fmn", ZEL_TEXT_KEY("shenase nii")),
    nii(25, "nii2", ZEL_TEXT_KEY("shenase nii dovom")),
    address(26, "tsmip", ZEL_TEXT_KEY("address shabake server tms"), 1),
    port(27, "tsmp", ZEL_TEXT_KEY("shomare dargah server tms"), 1),
    phone(28, "tmp1", ZEL_TEXT_KEY("shomare etesal be server tms"), "1:", 1),
    phone(29, "tmp2", ZEL_TEXT_KEY("shomare etesal be server tms"), "2:", 1),
    prefix(30, "tmpn", ZEL_TEXT_KEY("pish shomare"), 1),
    nii(31, "chfsn", ZEL_TEXT_KEY("shenase nii socket samane"), "fsn"),
    nii(32, "chfmn", ZEL_TEXT_KEY("shenase nii samane"), "fsn"),
    phone(33, "chfmp1", ZEL_TEXT_KEY("shomare etesal be samane"), "1:"),
    phone(34, "chfmp2", ZEL_TEXT_KEY("shomare etesal be samane"), "2:"),
    prefix(35, "chfmpn", ZEL_TEXT_KEY("pish shomare samane")),
    nii(36, "ulmir2nii", ZEL_TEXT_KEY("shenase nii chm"), "fsn"),
    terminal_code(37, "afctc", ZEL_TEXT_KEY("shenaseye terminal")),
    merchant_code(38, "afcmc", ZEL_TEXT_KEY("shenaseye foroshgah")),
    address(39, "afcsip", ZEL_TEXT_KEY("address shabake server")),
    port(40, "afcsp", ZEL_TEXT_KEY("shomare dargah server")),
    address(43, "afcspip", ZEL_TEXT_KEY("address shabake server")),
    port(44, "afcspp", ZEL_TEXT_KEY("shomare dargah server")),
    phone(45, "afcpn1", ZEL_TEXT_KEY("shomare etesal be server"), "1:"),
    phone(46, "afcpn2", ZEL_TEXT_KEY("shomare etesal be server"), "2:"),
    prefix(47, "afcppn", ZEL_TEXT_KEY("pish shomare")),
    choice(63, "pcpose", ZEL_TEXT_KEY("vaziat sandogh forooshgahi"), kCashProtocol, 0),
    linked(64, peripheral_link),
    linked(65, peripheral_link),
    on_off(66, "configuration", "dtst", ZEL_TEXT_KEY("vaziat ersal signal"), 1),
    choice(67, "subsidytkt$en", ZEL_TEXT_KEY("vaziat kalabarg"), kOnOff, 1),
    choice(68, "shp2", ZEL_TEXT_KEY("vaziat shaparak2"), kOnOff, 1),
    on_off(69, "local", "pcpospt", ZEL_TEXT_KEY("tarakonesh rooye pos"), 0),
    {.item = 70, .editor = E::kChoice, .key = "pcposm", .label_key = ZEL_TEXT_KEY("noe hesab"),
     .options = kAccountMode, .navigation = 1, .pause = 0},
    on_off(71, "configuration", "pinpade", ZEL_TEXT_KEY("vaziate pinpad"), 0,
           F::kPinpadActivation),
    {.item = 72, .editor = E::kNone, .section = "financial", .key = "pinactivate",
     .follow_up = F::kPinActivate},
    linked(73, peripheral_link, F::kPinpadReload),
    on_off(74, "configuration", "cre", ZEL_TEXT_KEY("vaziat ozk"), 0),
    on_off(75, "configuration", "drqe", ZEL_TEXT_KEY("emkane sabte nam"), 0),
    {.item = 76, .editor = E::kMediumSwitch, .section = "local", .key = "pcomt",
     .follow_up = F::kNetworkReload},
    linked(77, [](SettingsItem) { return zel_config_task_get_apn(); }, F::kNetworkReload),
    {.item = 78, .editor = E::kNumber, .key = "frct", .label_key = ZEL_TEXT_KEY("zaman resid"),
     .max_digits = 11, .minimum = 3, .maximum = 30, .seven_to_five = 1},
    on_off(79, "configuration", "frap", ZEL_TEXT_KEY("chap khodkar resid"), 0),
    on_off(80, "configuration", "frcd", ZEL_TEXT_KEY("namayesh resid"), 0),
    {.item = 81, .editor = E::kNumber, .key = "rct",
     .label_key = ZEL_TEXT_KEY("zaman resid dovom"), .max_digits = 11, .seven_to_five = 1},
    on_off(82, "configuration", "rcdp", ZEL_TEXT_KEY("chap resid dovom"), 0),
    {.item = 83, .editor = E::kNumber, .section = "vending", .key = "vrate",
     .label_key = ZEL_TEXT_KEY("zarib gheymat"), .max_digits = 11, .navigation = 0,
     .seven_to_five = 1},
    linked(84, [](SettingsItem) { return zel_config_task_change_preferred_comm_type(); }),
    {.item = 85, .editor = E::kChoice, .key = "shst", .label_key = ZEL_TEXT_KEY("shift status"),
     .options = kShiftMode, .navigation = 0, .follow_up = F::kShiftInit},
    {.item = 86, .editor = E::kCreditVersion, .key = "ulmir",
     .label_key = ZEL_TEXT_KEY("vaziat samane ulmir"), .label_suffix = "",
     .options = kCreditVersions, .navigation = 0, .log_format = "selected: %d, ret = %d ",
     .pause = 0},
    {.item = 87, .editor = E::kProductId, .key = "ulmirpid",
     .label_key = ZEL_TEXT_KEY("shenase mahsul ulmir"), .max_digits = 20},
    linked(88, [](SettingsItem) { return zel_config_select_ppp_speed(); }),
    linked(89, [](SettingsItem) { return zel_config_select_hdlc_speed(); }),
    {.item = 90, .editor = E::kIdleTime, .key = "it",
     .label_key = ZEL_TEXT_KEY("zaman bikari daghighe colon"), .label_suffix = "",
     .max_digits = 2, .navigation = 1},
    {.item = 91, .editor = E::kIdleTime, .key = "it",
     .label_key = ZEL_TEXT_KEY("zaman bikari daghighe colon"), .label_suffix = "",
     .max_digits = 2, .navigation = 0},
    value_choice(92, "log", ZEL_TEXT_KEY("show log"), kLogOutput, 1, 1, 1,
                 "cannot set config: F_CONFIG_SHOW_LOG", SettingsApply::kLogOutput),
    value_choice(93, "tp", ZEL_TEXT_KEY("mojavez tarakonesh"), kOnOff, 1, 1, 1,
                 "cannot set config: F_CONFIG_TRANSACTION_PERMISSION"),
    value_choice(94, "logl", ZEL_TEXT_KEY("sathe namayesh e log"), kLogLevel, 0, 0, 1, "",
                 SettingsApply::kLogLevel),
    {.item = 95, .editor = E::kTerminalPassword, .section = "local", .key = "tpass",
     .label_key = ZEL_TEXT_KEY("tagheir ramz"), .label_suffix = "", .min_digits = 4,
     .max_digits = 4, .navigation = 0},
    linked(96, [](SettingsItem) { return zel_widget_get_brightness(); }),
    short_choice(97, "local", "aokt", ZEL_TEXT_KEY("transaction beep"), kTones, ""),
    short_choice(98, "local", "aerrort", ZEL_TEXT_KEY("transaction beep"), kTones, ""),
    linked(99, [](SettingsItem) { return zel_config_show_ssids_to_connect(); }),
    linked(100, [](SettingsItem) { return zel_usb_downloader_update_from_usb(); }),
    short_choice(101, "configuration", "numkeye", ZEL_TEXT_KEY("kelidhaye mianbor"), kNumberKeys,
                 kShortLog),
    linked(102, peripheral_link, F::kBarcodeReload),
    on_off(103, "local", "brstatus", ZEL_TEXT_KEY("vaziate barcodkhan"), 0, F::kBarcodeReload),
    {.item = 105, .editor = E::kReceiptTemplate, .key = "receipt",
     .label_key = ZEL_TEXT_KEY("noe resid"), .navigation = 0, .log_format = kShortLog,
     .pause = 0},
    value_choice(106, "recfont", ZEL_TEXT_KEY("noe resid"), kReceiptFont, 0, 0, 0,
                 "cannot set config"),
    {.item = 107, .editor = E::kInvoiceFormula, .key = "uine",
     .label_key = ZEL_TEXT_KEY("entekhab formul"), .options = kInvoiceFormula, .navigation = 0},
    value_choice(108, "f99enableci", ZEL_TEXT_KEY("faal sazi code sazeman"), kOnOff, 0, 0, 0,
                 "cannot set config"),
    {.item = 109, .editor = E::kCompanyId, .key = "f99companyid",
     .label_key = ZEL_TEXT_KEY("code sazman ra vared konid"), .default_text = "",
     .max_digits = 14, .navigation = 0},
    linked(110, [](SettingsItem) { return zel_config_select_sim(); }),
    short_choice(111, "configuration", "touchen", ZEL_TEXT_KEY("vaziat touch"), kOnOff, kShortLog,
                 1),
    short_choice(112, "configuration", "menult", ZEL_TEXT_KEY("menu type"), kMenuLayout,
                 kShortLog, 1),
    linked(113, dongle_settings),
    linked(114, dongle_settings),
    {.item = 115, .editor = E::kRollMeter, .key = "cnsmroll",
     .label_key = ZEL_TEXT_KEY("mizan roll masrafi"), .navigation = 0},
    {.item = 116, .editor = E::kRollReset, .key = "cnsmroll", .navigation = 0},
    choice(117, "kbcl", ZEL_TEXT_KEY("entekhab senf"), kMerchantClass, 1),
    choice(118, "emvcl", ZEL_TEXT_KEY("vaziat quenlor"), kOnOff, 1),
    linked(119, [](SettingsItem) { return zel_config_task_get_all_config(); }),
    // Keys that only other editors (the link editors) or no caller edit.
    terminal_code(ZEL_SETTINGS_NO_ITEM, "tjmtc", ZEL_TEXT_KEY("shenaseye terminal")),
    merchant_code(ZEL_SETTINGS_NO_ITEM, "tjmmc", ZEL_TEXT_KEY("shenaseye foroshgah")),
    address(ZEL_SETTINGS_NO_ITEM, "dtip", ZEL_TEXT_KEY("address shabake server")),
    address(ZEL_SETTINGS_NO_ITEM, "tjmsip", ZEL_TEXT_KEY("address shabake server")),
    address(ZEL_SETTINGS_NO_ITEM, "tjmspip", ZEL_TEXT_KEY("address shabake server")),
    port(ZEL_SETTINGS_NO_ITEM, "dtport", ZEL_TEXT_KEY("shomare dargah server"), 0, 0),
    port(ZEL_SETTINGS_NO_ITEM, "tjmsp", ZEL_TEXT_KEY("shomare dargah server")),
    port(ZEL_SETTINGS_NO_ITEM, "tjmspp", ZEL_TEXT_KEY("shomare dargah server")),
    port(ZEL_SETTINGS_NO_ITEM, "pcposep", ZEL_TEXT_KEY("shomare dargah"), 0, 0),
    phone(ZEL_SETTINGS_NO_ITEM, "tjmpn1", ZEL_TEXT_KEY("shomare etesal be server"), "1:"),
    phone(ZEL_SETTINGS_NO_ITEM, "tjmpn2", ZEL_TEXT_KEY("shomare etesal be server"), "2:"),
    prefix(ZEL_SETTINGS_NO_ITEM, "tjmppn", ZEL_TEXT_KEY("pish shomare")),
};

// Item numbers to rows, built once from the table.
struct ItemIndex {
  // Starts out all null, so a number without a row stays null.
  std::array<const SettingsRow*, ZEL_SETTINGS_ITEMS> rows{};
  ItemIndex() {
    for (const SettingsRow& row : kRows) {
      // The bound keeps out rows whose number has no place in the array; they can be found only by
      // key. If a number occurs twice, the earlier row keeps the slot.
      if (row.item < ZEL_SETTINGS_ITEMS && rows[row.item] == nullptr) rows[row.item] = &row;
    }
  }
};

const ItemIndex& item_index() {
  // Built by the first caller, and the language guarantees a single construction even if two
  // threads arrive together.
  static const ItemIndex index;
  return index;
}

}  // namespace

std::span<const SettingsRow> zel_settings_rows() { return kRows; }

// Null for a number out of range and also for a gap such as 13, so the caller has to test the
// result before using the row.
const SettingsRow* zel_settings_row_for_item(SettingsItem item) {
  if (item >= ZEL_SETTINGS_ITEMS) return nullptr;
  return item_index().rows[item];
}

// Finds the row behind a key when no item number is at hand, for example the port row for
// "dtport", which belongs to no item. Letter case is ignored in key and section, while the editor
// has to match exactly. The scan is linear and stops at the first match.
const SettingsRow* zel_settings_row_for_key(SettingsEditor editor, const char* section,
                                            const char* key) {
  // strcasecmp must not be given a null pointer, so a missing key or section counts as not found.
  if (key == nullptr || section == nullptr) return nullptr;
  for (const SettingsRow& row : kRows) {
    if (row.editor == editor && strcasecmp(row.key, key) == 0 &&
        strcasecmp(row.section, section) == 0) {
      return &row;
    }
  }
  return nullptr;
}

// Joins the translated label and the suffix, so item 21 gives its label's text followed by "1:".
// Without a row the prompt is a bare colon. The copy is bounded by size, which must be the real
// capacity of out.
void zel_settings_prompt(const SettingsRow* row, char* out, size_t size) {
  std::string prompt;
  if (row != nullptr) {
    // With an empty label the text lookup is skipped and the prompt is the suffix alone.
    if (row->label_key[0] != '\0') prompt = zel_i18n_text(row->label_key);
    prompt += row->label_suffix;
  } else {
    prompt = ":";
  }
  zel_str_copy(out, size, prompt.c_str());
}
