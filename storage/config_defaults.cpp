// The configuration defaults: the tables of every key's section and default,
// written in order by one generic loop, with the computed steps (links,
// identity, passwords, transaction state...) as rows of the same table.
#include "storage/config_defaults.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "build_identity.h"
#include "core/battery.h"
#include "core/debug.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/deployment.h"
#include "storage/permission.h"
#include "storage/pos_config.h"
#include "storage/presets.h"

namespace {

constexpr const char* kC = "configuration";
constexpr const char* kL = "local";
constexpr const char* kF = "financial";
constexpr const char* kV = "virtualversions";

// What a row writes, and the computed step that follows it.
enum class Kind : uint8_t {
  Number,
  Text,
  Deployed,  // the deployment value of the same section and key
  Password,  // the deployment's one password default shared by the roles
  Now,       // the current date-time
  Step,      // a computed step alone
};

enum class Step : uint8_t {
  None,
  LogOutput,
  LogLevel,
  BackLight,
  Links,
  ModelName,
  Identity,
  Sound,
  DeveloperPassword,
  SupervisorPassword,
  TerminalPassword,
  BrokeragePassword,
  HelpDeskCorrection,
  IdleTime,
  BatteryThreshold,
  Issuers,
  TransactionState,
};

struct DefaultRow {
  const char* section;
  const char* key;
  Kind kind;
  int32_t number;
  const char* text;
  Step step;
};

constexpr DefaultRow num(const char* section, const char* key, int32_t value,
                         Step then = Step::None) {
  return {section, key, Kind::Number, value, nullptr, then};
}
constexpr DefaultRow text(const char* section, const char* key, const char* value) {
  return {section, key, Kind::Text, 0, value, Step::None};
}
constexpr DefaultRow deployed(const char* section, const char* key) {
  return {section, key, Kind::Deployed, 0, nullptr, Step::None};
}
constexpr DefaultRow password(const char* section, const char* key, Step then = Step::None) {
  return {section, key, Kind::Password, 0, nullptr, then};
}
constexpr DefaultRow now(const char* section, const char* key) {
  return {section, key, Kind::Now, 0, nullptr, Step::None};
}
constexpr DefaultRow step(Step which) { return {nullptr, nullptr, Kind::Step, 0, nullptr, which}; }

// Written first, so that the rest of the run is logged as configured.
constexpr DefaultRow kLogDefaults[] = {
    num(kC, "log", 0, Step::LogOutput),
    num(kC, "logl", 600, Step::LogLevel),
};

constexpr const char* kGoods =
    "1;6612569878453;rice;1;1;6619988178317;beans;1;4;6654689898768;whitemeat;1;"
    "4;6612588878311;redmeat;1;3;6637631316367;milk;1;2;6612569878415;yogurt;1;"
    "7;6612349898213;egg;1;2;6655463344853;cheese;1";

constexpr const char* kCreditPurchaseQr =
    "NUX:RAW\r\n1:issueInvoiceWithTerminal;terminal:%s;track:0;productId[]:%s,price[]:0;\r\n"
    "2:pay;invoiceId:0;";

// Every default in writing order, after the key migration.
constexpr DefaultRow kDefaults[] = {
    // Settle.
    num(kC, "trc", 10), num(kL, "stt", 10),
    // Signal port and cash register.
    num(kC, "dtst", 0), num(kC, "dtport", 7800), deployed(kC, "dtip"),
    text(kC, "dthd", "14*13*12*AA*"), num(kC, "pcpose", 0), num(kC, "pcposep", 7000),
    // Goods coupons.
    text(kC, "kbbl", kGoods), num(kC, "kbcl", 0),
    // Receipt and pin pad.
    text(kC, "prnrl", "0"), num(kC, "pinpade", 0), num(kC, "pinpadabp", 0),
    num(kF, "pinactivate", 0),
    // Service switches.
    num(kC, "cre", 0), num(kC, "mce", 0), num(kC, "age", 0), num(kC, "subsidy$en", 0),
    num(kC, "subsidytkt$en", 0), num(kC, "shp2", 1), num(kC, "emvcl", 1),
    // Membership service.
    deployed(kC, "dkurl"), num(kC, "drqe", 0), deployed(kC, "dek"),
    // Terminal management and keys.
    num(kC, "tmsonboot", 0), num(kC, "kmse", 1), num(kC, "kmsdukpte", 0), num(kC, "voriso2e", 0),
    num(kC, "kmst", 30),
    // Display.
    num(kC, "back_light", 100, Step::BackLight),
    // Links: "brcom", "ct" and local "pcomt", "pcomta" from the capabilities.
    step(Step::Links), step(Step::ModelName), text(kC, "lng", "FA"),
    // Identity: "tc", "tui", "mc" and local "mn", "mp" first.
    step(Step::Identity), text(kC, "tculmir", "0"), text(kC, "mculmir", "0"),
    text(kL, "mnulmir", ""), text(kL, "mpulmir", ""),
    // Ethernet and sound.
    num(kC, "etm", 2), num(kC, "sound", 1, Step::Sound), num(kC, "dhcp", 1), deployed(kC, "lip"),
    text(kC, "lsb", "255.255.255.0"), deployed(kC, "fsg"),
    // Dial-up and terminal management.
    text(kC, "fmac", ""), deployed(kC, "tmp1"), deployed(kC, "tmp2"), text(kC, "tmpn", ""),
    num(kC, "fsp2", 16001),
    // The payment switch and the management server of the installation: the
    // first start's preset overwrites them, but a start that chose none (the
    // question timed out, or a tool made the store) still reaches the hosts.
    deployed(kC, "fsip"), deployed(kC, "fsp"), deployed(kC, "tsip"),
    // Middleware.
    text(kC, "md", "stand-by"), deployed(kC, "chmanip"), num(kC, "chmanport", 12004),
    text(kC, "chfmac", ""), num(kC, "chfmn", 85), num(kC, "chfsn", 85), deployed(kC, "chfmp1"),
    deployed(kC, "chfmp2"), text(kC, "chfmpn", ""), num(kC, "chmcbmp", 1),
    // Brokerage.
    text(kC, "maxbrokerage", "15000"),
    // Reports and services.
    num(kC, "pe", 1), num(kC, "eve", 1), num(kC, "evmcie", 1), num(kC, "evmtne", 1),
    num(kC, "evrtle", 1), num(kC, "bee", 1), num(kC, "bpe", 1), num(kC, "bcide", 1),
    num(kC, "tue", 1), num(kC, "sren", 1), num(kC, "cnsmroll", 0),
    // Modem speeds and the TMS rule.
    num(kC, "pcs", 4), num(kC, "tcen", 0), num(kC, "tcmd", 7), num(kC, "shpcs", 4),
    // Key server and TMS ports.
    deployed(kC, "ksip"), deployed(kC, "ksp"), num(kC, "tsp", 15010), num(kC, "tsmp", 15010),
    // Time-outs in milliseconds.
    num(kC, "est", 60000), num(kC, "ert", 60000), num(kC, "pct", 30000), num(kC, "pst", 30000),
    num(kC, "prt", 60000), num(kC, "hst", 30000), num(kC, "hrt", 40000), num(kC, "grt", 40000),
    num(kC, "gnt", 5000), num(kC, "gst", 30000), num(kC, "git", 60000), num(kC, "gbt", 115200),
    num(kC, "wst", 20000), num(kC, "wrt", 20000), num(kC, "donglest", 30000),
    num(kC, "donglert", 30000),
    // Retries.
    num(kC, "nrc", 2), num(kC, "nprc", 3), num(kC, "nec", 3), num(kL, "cct", 20),
    num(kL, "cut", 6),
    // Permission.
    num(kC, "tp", 0),
    // Passwords, loaded into the terminal record as they are added.
    password(kL, "bpass"), password(kL, "dpass", Step::DeveloperPassword),
    password(kL, "spass", Step::SupervisorPassword), password(kL, "tpass", Step::TerminalPassword),
    password(kC, "brpass", Step::BrokeragePassword), num(kL, "tpassc", 0),
    num(kL, "tpasssmtc", 3),
    // Accounts and SIM.
    text(kL, "mash", ""), num(kL, "iccidchange", 0), num(kL, "simindex", 0), num(kL, "lsp", 0),
    // NII.
    num(kC, "niie", 0), num(kC, "soni", 0), num(kC, "nii2", 27),
    // Help desk: an older stored form is corrected here, the default comes last.
    step(Step::HelpDeskCorrection),
    // Idle and adverts.
    num(kC, "it", 1, Step::IdleTime), num(kC, "advdi", 60), num(kC, "advdt", 10),
    num(kC, "advde", 0),
    // Miscellaneous.
    text(kC, "afcchcid", ""), num(kC, "pinpad", 1), num(kC, "batthresh", 5, Step::BatteryThreshold),
    // Terminal-management buffer and save sizes.
    num(kC, "sbuffer", 1024), num(kC, "nbuffer", 10240), num(kC, "fbuffer", 65536),
    num(kC, "ssave", 1024), num(kC, "nsave", 51200), num(kC, "fsave", 204800),
    // Look.
    text(kC, "theme", "defaultTheme"), num(kC, "touchen", 1), num(kC, "roamingst", 1),
    // USSD codes of the operators; the f-values are answer texts in hex UTF-16.
    text(kC, "mtnrodis", "*1111*2#"), text(kC, "mcirodis", "*1*6*2#"),
    text(kC, "rightelrodis", "*210*1*2#"), text(kC, "irancellb", "*141*1#"),
    text(kC, "irancellbe", "Credit"), text(kC, "irancellbf", "004500740065006200610072"),
    text(kC, "irancellbfe", "Etebar"), text(kC, "mcib", "*140*11#"), text(kC, "mcibe", "balance"),
    text(kC, "mcibf", "06270639062A062806270631"), text(kC, "mcibfe", "Etebar"),
    text(kC, "rightelb", "*144*1#"), text(kC, "rightelbe", "Credit"),
    text(kC, "rightelbf", "06270639062A062806270631"), text(kC, "rightelbfe", "Etebar"),
    text(kC, "ussdn", "*720*89514#"), text(kC, "ussdne", "98"), text(kC, "ussdnf", "00390038"),
    text(kC, "ussdnfe", "*"),
    // Lock.
    num(kC, "lockge", 0),
    // Help desks of the mobile operators.
    deployed(kC, "mhdpn"), deployed(kC, "chdpn"), deployed(kC, "rhdpn"),
    // Shifts.
    num(kC, "shiftmaxno", 16), num(kC, "shst", 0), num(kC, "shud", 7),
    // Journal trimming.
    num(kC, "mrc", 10000), num(kC, "mrk", 5000), num(kC, "afcmrc", 10000),
    num(kC, "afcmrk", 5000),
    // Receipts.
    num(kC, "rct", 6), num(kC, "rcdp", 0), num(kC, "frcd", 1), num(kC, "frct", 30),
    num(kC, "frap", 1),
    // Accounts and invoice.
    num(kC, "mae", 0), num(kC, "pie", 0), num(kC, "pdmnen", 1),
    // Loader and Wi-Fi time-outs.
    num(kC, "ldrt", 3000), num(kC, "ldtt", 7000), num(kC, "lwrt", 1000), num(kC, "lwtt", 4000),
    num(kC, "wdrt", 4000), num(kC, "wdtt", 7000), num(kC, "wgrt", 3000), num(kC, "wgtt", 30000),
    num(kC, "ldcst", 100),
    // TLS and receipt.
    num(kC, "ssl", 0), text(kC, "receipt", "tiny"), num(kC, "recfont", 6), num(kC, "menult", 1),
    // E-vouchers and top-up.
    num(kC, "ecmci", 9912), num(kC, "ecmtn", 9935), num(kC, "ecrightel", 9920),
    num(kC, "tecmci", 9914), num(kC, "tecmtn", 9937), num(kC, "tecrightel", 9921),
    text(kC, "mciec", "50000;100000;200000;500000"),
    text(kC, "mtnec", "50000;100000;200000;500000;1000000"),
    text(kC, "rightelec", "20000;50000;100000;200000;500000"),
    text(kC, "topupec", "10000;20000;50000;100000;200000;500000;1000000"),
    // Profiling.
    num(kC, "pfe", 0),
    // IP information.
    num(kC, "iie", 0), deployed(kC, "iu"), text(kC, "ijd", ""), num(kC, "ict", 3000),
    text(kC, "irm", "GET"), text(kC, "iud", ""),
    // QR.
    deployed(kC, "qrurl"), num(kC, "qcpe", 1), num(kC, "numkeye", 2),
    // Cash register.
    num(kC, "pcposm", 1), num(kC, "pcposshrqcd", 0),
    // Credit-purchase service.
    num(kC, "ulmir", 0), text(kC, "ulmirpid", "0"), text(kC, "ulmirqrstr", kCreditPurchaseQr),
    // Tax and invoice.
    num(kC, "tax", 0), num(kC, "uine", 0), num(kC, "f99enableci", 0),
    text(kC, "f99companyid", "5023268"),
    // City tickets.
    deployed(kC, "shtkurl"), deployed(kC, "shqrurl"), num(kC, "tehqramt", 32674),
    num(kC, "krjqramt", 37400), num(kC, "hshtgrdqramt", 90000), num(kC, "emamqramt", 150000),
    // Sequence.
    num(kC, "max seq num", 65535),
    // I/O check delays in milliseconds.
    num(kC, "giocd", 2000), num(kC, "eiocd", 1000), num(kC, "miocd", 1000),
    num(kC, "emiocd", 1000), num(kC, "wgiocd", 2000), num(kC, "wiocd", 0), num(kC, "diocd", 2000),
    num(kC, "wmiocd", 1000),
    // Payment switch dial-up.
    deployed(kC, "fmp1"), deployed(kC, "fmp2"), text(kC, "fmpn", ""),
    // Loader server.
    deployed(kC, "ldip"), num(kC, "ldp", 15000),
    // Settle and speeds.
    num(kC, "tto", 3), num(kC, "hcs", 10),
    // Receipt look.
    num(kC, "geve", 1), num(kC, "logo", 3), text(kC, "website", ""),
    // Middleware services.
    num(kC, "ebpe", 0), deployed(kC, "ulmir2ip"), num(kC, "srmmd", 20), num(kC, "dalvete", 0),
    // Notices.
    text(kC, "notifmsg", ""), text(kC, "notiftime", "3600"),
    // Local settings of the beeps, peripheral links, SIM and middleware logon.
    num(kL, "aokt", 0), num(kL, "aerrort", 0), num(kL, "brstatus", 0),
    num(kL, "pinpadbaudrate", 115200), num(kL, "barcodebaudrate", 9600),
    num(kL, "pcposbaudrate", 9600), num(kL, "dtbaudrate", 9600), num(kL, "pcpospt", 0),
    num(kL, "simautosearch", 0), num(kL, "curop", 0), num(kL, "chmld", 0),
    deployed(kL, "dngturl"), deployed(kL, "shtkautht"),
    // Financial.
    num(kF, "hpflag", 0),
    // Versions of the delivered files consumed at once.
    text(kV, "tmsmenu.zkg", "00000"), text(kV, "blacklist.sql", "00000"),
    text(kV, "ipgd.sql", "00000"), text(kV, "QrCodeLib.zkg", "00000"),
    text(kV, "lottery.zkg", "00000"), text(kV, "issuer.sql", "00000"),
    // Bill.
    num("bill", "bma", 1000),
    // Card number prefixes to issuing banks.
    step(Step::Issuers),
    // Sequence numbers and pending flags, then the time of this run.
    step(Step::TransactionState), now(kL, "slrt"),
    // Help desk, at the end.
    deployed(kC, "hdpn"),
};

struct Issuer {
  const char* prefix;
  const char* bank;
};

// Card number prefix to issuing bank.
constexpr Issuer kIssuers[] = {
    {"10060", "markazi"},          {"141272", "bashgah takhfif"}, {"239500", "bashgah takhfif"},
    {"502229", "morvanid"},        {"502806", "shahr"},           {"502908", "tosee taavon"},
    {"502938", "dey"},             {"504172", "resalat"},         {"504706", "shahr"},
    {"505416", "gardeshgari"},     {"505785", "iran zamin"},      {"505801", "sepah"},
    {"505809", "khavarmianeh"},    {"507677", "noor"},            {"581672", "melal"},
    {"581874", "iran venezuela"},  {"585947", "khavarmianeh"},    {"585983", "tejarat"},
    {"589210", "sepah"},           {"589463", "refah"},           {"599999", "markazi"},
    {"601382", "bashgah takhfif"}, {"603769", "saderat"},         {"603770", "keshavarzi"},
    {"603799", "melli"},           {"604932", "sepah"},           {"606256", "melal"},
    {"606373", "mehr iran"},       {"610433", "mellat"},          {"621986", "saman"},
    {"622106", "parsian"},         {"627353", "tejarat"},         {"627381", "sepah"},
    {"627412", "eghtesad novin"},  {"627488", "karafarin"},       {"627648", "tosee saderat"},
    {"627760", "post bank"},       {"627961", "sanat va madan"},  {"628023", "maskan"},
    {"628157", "tosee"},           {"636214", "ayandeh"},         {"636723", "bashgah takhfif"},
    {"636795", "markazi"},         {"636949", "sepah"},           {"639217", "keshavarzi"},
    {"639346", "sina"},            {"639347", "morvanid"},        {"639599", "sepah"},
    {"639607", "sarmayeh"},        {"727901", "bashgah takhfif"}, {"936450", "mehr iran"},
};
static_assert(sizeof kIssuers / sizeof kIssuers[0] == 51);

constexpr int kGprs = 0;
constexpr int kLan = 1;
constexpr int kWifi = 2;
constexpr int kHdlc = 3;
constexpr int kFirstSerial = 4;
constexpr int kSecondSerial = 5;
constexpr int kUsb = 6;
constexpr ResultCode kCradleStateForGprs = 2;

constexpr size_t kTextSize = 256;

int32_t read_number(const DefaultRow& row, int32_t fallback) {
  int32_t value = fallback;
  zel_config_get_number(row.section, row.key, &value);
  return value;
}

// Reads the row's text and hands it to a setter of the terminal record.
void load_text(const DefaultRow& row, ResultCode (*setter)(const char*)) {
  char value[kTextSize] = {};
  if (zel_config_get_text(row.section, row.key, value, sizeof value) == ZEL_OK) setter(value);
}

// A stored terminal password that is no number (empty, or a text) would
// lock the merchant out at the first check: the record takes the
// deployment's default instead, or "0000" (the check off) when there is none.
void load_terminal_password(const DefaultRow& row) {
  char value[kTextSize] = {};
  if (zel_config_get_text(row.section, row.key, value, sizeof value) == ZEL_OK &&
      zel_permission_setTerminalPassword(value) == ZEL_OK) {
    return;
  }
  ZEL_LOG(ZEL_LOG_WARNING, "No valid stored terminal password, the default is in force");
  if (zel_deployment_get("permission", "password", value, sizeof value) == ZEL_OK &&
      zel_permission_setTerminalPassword(value) == ZEL_OK) {
    return;
  }
  zel_permission_setTerminalPassword("0000");
}

void add_link_defaults() {
  uint8_t kinds[ZEL_LINK_KINDS] = {};
  const ResultCode query = zel_sys_communication_supported(kinds);
  const LinkDefaults links = zel_config_link_defaults(query, kinds, zel_sys_cradleAttached());
  if (links.barcode_port != 0) zel_config_add_number(kC, "brcom", links.barcode_port);
  zel_config_add_number(kL, "pcomt", links.preferred_medium);
  zel_config_add_number(kL, "pcomta", 3);
  zel_config_add_number(kC, "ct", links.communication_type);
  const ConfigurationCalls& calls = zel_configuration_calls();
  if (calls.network_reload != nullptr) calls.network_reload();
}

void add_identity() {
  if (restore_old_config) {
    zel_config_add_text(kC, "tc", old_terminal_code);
    zel_config_add_text(kC, "mc", old_merchant_code);
    zel_config_add_text(kL, "mn", old_merchant_name);
    zel_config_add_text(kL, "mp", old_merchant_phone);
    return;
  }
  zel_config_add_text(kC, "tc", "0");
  zel_config_add_text(kC, "tui", "0");
  zel_config_add_text(kC, "mc", "0");
  zel_config_add_text(kL, "mn", "");
  zel_config_add_text(kL, "mp", "");
}

// An older form of the acquirer's help-desk number had its two groups
// swapped around the dash.
void correct_help_desk_number() {
  char current[64] = {};
  if (zel_deployment_get(kC, "hdpn", current, sizeof current) != ZEL_OK) return;
  const char* dash = std::strchr(current, '-');
  if (dash == nullptr) return;
  char older[64];
  snprintf(older, sizeof older, "%s-%.*s", dash + 1, static_cast<int>(dash - current), current);
  char stored[64] = {};
  if (zel_config_get_text(kC, "hdpn", stored, sizeof stored) != ZEL_OK) return;
  if (std::strcmp(stored, older) == 0) zel_config_set_text(kC, "hdpn", current);
}

void add_transaction_state() {
  if (restore_old_config) {
    zel_config_add_text(kF, "seq num", old_seq_num);
    zel_config_add_text(kF, "lst succ seq num", old_lst_succ_seq_num);
    zel_config_add_text("reversal", "flag", old_reverse_flag);
    zel_config_add_text("confirmation", "flag", old_confirm_flag);
  } else {
    zel_config_add_number(kF, "seq num", 1);
    zel_config_add_number(kF, "lst succ seq num", 0);
    zel_config_add_number("reversal", "flag", 0);
    zel_config_add_number("confirmation", "flag", 0);
  }
  restore_old_config = 0;
}

void run_step(const DefaultRow& row) {
  switch (row.step) {
    case Step::None:
      return;
    case Step::LogOutput:
      zel_debug_set_output(static_cast<uint32_t>(read_number(row, 0)));
      return;
    case Step::LogLevel:
      zel_debug_set_level(static_cast<int16_t>(read_number(row, ZEL_LOG_INFO)));
      return;
    case Step::BackLight:
      if (zel_configuration_calls().set_backlight != nullptr) {
        zel_configuration_calls().set_backlight(static_cast<uint8_t>(read_number(row, 100) & 0xFF));
      }
      return;
    case Step::Links:
      add_link_defaults();
      return;
    case Step::ModelName: {
      char model[20] = {};
      zel_sys_device_model_name(model, sizeof model);
      zel_config_add_text(kC, "tt", model);
      return;
    }
    case Step::Identity:
      add_identity();
      return;
    case Step::Sound:
      zel_config_setSoundStatus(read_number(row, 0) == 1 ? 1 : 0);
      return;
    case Step::DeveloperPassword:
      load_text(row, zel_permission_setDeveloperPassword);
      return;
    case Step::SupervisorPassword:
      load_text(row, zel_permission_setDefaultSupervisorPassword);
      return;
    case Step::TerminalPassword:
      load_terminal_password(row);
      return;
    case Step::BrokeragePassword:
      load_text(row, zel_permission_setBrokeragePassword);
      return;
    case Step::HelpDeskCorrection:
      correct_help_desk_number();
      return;
    case Step::IdleTime:
      pos_config.idle_time_ms = static_cast<uint32_t>(read_number(row, 1)) * 60000u;
      return;
    case Step::BatteryThreshold:
      zel_bat_set_threshold(read_number(row, 5));
      return;
    case Step::Issuers:
      for (const Issuer& issuer : kIssuers) zel_config_add_text("issuer", issuer.prefix, issuer.bank);
      return;
    case Step::TransactionState:
      add_transaction_state();
      return;
  }
}

void add_deployed(const DefaultRow& row, const char* section, const char* key) {
  char value[kTextSize];
  if (zel_deployment_get(section, key, value, sizeof value) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "No deployment value for %s/%s", row.section, row.key);
    return;
  }
  zel_config_add_text(row.section, row.key, value);
}

template <size_t N>
void add_rows(const DefaultRow (&rows)[N]) {
  for (const DefaultRow& row : rows) {
    switch (row.kind) {
      case Kind::Number:
        zel_config_add_number(row.section, row.key, row.number);
        break;
      case Kind::Text:
        zel_config_add_text(row.section, row.key, row.text);
        break;
      case Kind::Deployed:
        add_deployed(row, row.section, row.key);
        break;
      case Kind::Password:
        add_deployed(row, "permission", "password");
        break;
      case Kind::Now: {
        DateTimeRecord moment{};
        zel_sys_get_datetime(&moment);
        zel_config_add_datetime(row.section, row.key, moment);
        break;
      }
      case Kind::Step:
        break;
    }
    run_step(row);
  }
}

// The keys the computed steps add, beside the rows.
struct StepKey {
  const char* section;
  const char* key;
};
constexpr StepKey kStepKeys[] = {
    {kC, "brcom"}, {kL, "pcomt"}, {kL, "pcomta"}, {kC, "ct"}, {kC, "tt"},
    {kC, "tc"}, {kC, "tui"}, {kC, "mc"}, {kL, "mn"}, {kL, "mp"},
    {kF, "seq num"}, {kF, "lst succ seq num"}, {"reversal", "flag"}, {"confirmation", "flag"},
};
constexpr const char* kIssuerSection = "issuer";

bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

template <size_t N>
bool in_rows(const DefaultRow (&rows)[N], const char* section, const char* key) {
  for (const DefaultRow& row : rows) {
    if (row.section != nullptr && same(row.section, section) && same(row.key, key)) return true;
  }
  return false;
}

}  // namespace

uint8_t zel_config_is_default_key(const char* section, const char* key) {
  if (section == nullptr || key == nullptr) return 0;
  if (in_rows(kLogDefaults, section, key) || in_rows(kDefaults, section, key)) return 1;
  for (const StepKey& step_key : kStepKeys) {
    if (same(step_key.section, section) && same(step_key.key, key)) return 1;
  }
  if (same(section, kIssuerSection)) {
    for (const Issuer& issuer : kIssuers) {
      if (same(issuer.prefix, key)) return 1;
    }
  }
  return 0;
}

void zel_config_default_sections(void (*visit)(const char* section, void* context),
                                 void* context) {
  if (visit == nullptr) return;
  // Few sections: each is told when no earlier row or step key had it.
  const char* seen[16] = {};
  size_t count = 0;
  auto tell = [&](const char* section) {
    if (section == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
      if (same(seen[i], section)) return;
    }
    if (count < sizeof seen / sizeof seen[0]) seen[count++] = section;
    visit(section, context);
  };
  for (const DefaultRow& row : kLogDefaults) tell(row.section);
  for (const DefaultRow& row : kDefaults) tell(row.section);
  for (const StepKey& step_key : kStepKeys) tell(step_key.section);
  tell(kIssuerSection);
}

LinkDefaults zel_config_link_defaults(ResultCode query, const uint8_t kinds[ZEL_LINK_KINDS],
                                      ResultCode cradle) {
  LinkDefaults links{6, 6, 0};
  if (query != ZEL_OK) return links;
  const bool gprs = kinds[kGprs] != 0;
  const bool lan = kinds[kLan] != 0;
  const bool wifi = kinds[kWifi] != 0;
  const bool hdlc = kinds[kHdlc] != 0;
  if (gprs && cradle == kCradleStateForGprs) {
    links.communication_type = 4;
  } else if (wifi) {
    if (lan) {
      links.communication_type = links.preferred_medium = 10;
    } else if (hdlc) {
      links.communication_type = links.preferred_medium = 11;
    } else {
      links.communication_type = 7;
    }
  } else if (lan) {
    if (hdlc) {
      links.communication_type = links.preferred_medium = 6;
    } else {
      links.communication_type = 1;
    }
  } else if (hdlc) {
    links.communication_type = 3;
  }
  if (kinds[kFirstSerial] != 0 || kinds[kSecondSerial] != 0) {
    links.barcode_port = 51;
  } else if (kinds[kUsb] != 0) {
    links.barcode_port = 52;
  }
  return links;
}

ResultCode zel_config_init_pos_configuration() {
  // Without a store every read fails: nothing to add and nothing to load.
  if (zel_config_connection() == nullptr) return ZEL_OK;
  // Without a batch every add still lands, each in a transaction of its own.
  const ResultCode begun = zel_config_start();
  if (begun != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "Defaults written without a batch (%d)", begun);
  add_rows(kLogDefaults);
  zel_config_migrate_keys();
  add_rows(kDefaults);
  zel_config_migrate_shift_status();
  zel_config_check_chm_logon();
  const ResultCode result = begun == ZEL_OK ? zel_config_end(1) : ZEL_OK;

  char serial[100] = {};
  if (zel_config_get_text(kL, "serial-number", serial, sizeof serial) == ZEL_OK &&
      serial[0] != '\0') {
    zel_sys_set_fake_serial_number(serial);
  }

  // The message alone (format flags 0): the build's identity as it was
  // fixed when the build was configured.
  zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0,
                   "Starting application ...");
  zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0,
                   "[Git] Branch name: %s", ZEL_GIT_BRANCH);
  zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0,
                   "[Git] Commit hash: %s", ZEL_GIT_COMMIT_HASH);
  zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0,
                   "[Git] Commit date: %s", ZEL_GIT_COMMIT_DATE);
  zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0,
                   "[Git] Commit subject: %s", ZEL_GIT_COMMIT_SUBJECT);
  return result;
}
