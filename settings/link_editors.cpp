// Network and peripheral link editors of the settings.
#include "settings/link_editors.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/system.h"
#include "storage/config.h"
#include "settings/config_task.h"
#include "storage/i18n.h"
#include "settings/settings_editor.h"
#include "settings/value_editors.h"
#include "ui/dialogs.h"
#include "ui/entry.h"

namespace {

// Lets the user pick the links of the terminal and its peripherals and stores the choice. An
// editor reads the stored value, shows a list that starts on it, checks the returned line and only
// then writes; a list result other than 0 ends it with nothing stored. Link choices go through
// choose_link, which offers what both the editor's mask and the terminal allow. A peripheral's
// link then leads on to its port, address or baud rate. Section "configuration" holds the link
// choices, section "local" the preferred medium, the SIM choice and the baud rates.
constexpr uint32_t kPauseMs = 200;
// Matches the 64 in the old list's text arrays; every copy into such an array is bounded by it.
constexpr size_t kItemSize = 64;

// The numbers are positions in a LinkMask and in the array zel_config_link_kinds fills, so the
// order here has to stay that of the array.
enum Kind : uint8_t { kGprs, kLan, kWifi, kHdlc, kCom1, kCom2, kUsbPort, kListener };

// The list's entries in their fixed order: offered when every kind named is.
struct LinkEntry {
  std::array<int8_t, 2> kinds;  // -1: no second kind
  uint32_t code;
  const char* label_key;
};
// The code is what gets stored, so changing one orphans the values already saved. Codes 1 and 56
// share a label, which stays clear because no mask here sets both kLan and kListener. The twelve
// entries fill the array exactly: a larger ZEL_LINK_LIST_MAX without a new entry would leave a
// zeroed one that names kGprs twice and has a null label.
constexpr LinkEntry kEntries[ZEL_LINK_LIST_MAX] = {
    {{kUsbPort, -1}, 52, ZEL_TEXT_KEY("usb")},
    {{kLan, -1}, 1, ZEL_TEXT_KEY("shabake")},
    {{kListener, -1}, 56, ZEL_TEXT_KEY("shabake")},
    {{kHdlc, -1}, 3, ZEL_TEXT_KEY("modem hdlc")},
    {{kGprs, -1}, 4, ZEL_TEXT_KEY("gprs")},
    {{kWifi, -1}, 7, ZEL_TEXT_KEY("wifi")},
    {{kCom1, -1}, 50, ZEL_TEXT_KEY("com1")},
    {{kCom2, -1}, 51, ZEL_TEXT_KEY("com2")},
    {{kLan, kWifi}, 10, ZEL_TEXT_KEY("lan and wifi")},
    {{kHdlc, kWifi}, 11, ZEL_TEXT_KEY("wifi and hdlc")},
    {{kGprs, kWifi}, 12, ZEL_TEXT_KEY("wifi and gprs")},
    {{kHdlc, kLan}, 6, ZEL_TEXT_KEY("lan and hdlc")},
};


// True for the codes of the two-kind entries in kEntries; a new pair there has to be added here
// too, or zel_config_task_get_comm_type treats it as a single link and reloads the network at
// once.
bool combined(int32_t code) { return code == 6 || code == 10 || code == 11 || code == 12; }

// Returns a temporary: its c_str() is good only within the call expression it is passed in, which
// is how the callers use it.
std::string prompt_of(const char* key) { return zel_i18n_text(key) + ":"; }

ResultCode network_reload() { return zel_config_task_calls().network_reload(); }

// A refused store: logged, and the editor answers 2.
ResultCode store_failed() {
  ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "cannot set config");
  // Turns off the LED that zel_settings_store_feedback lit, because the editor returns 2 right
  // away and never reaches its own switch-off.
  zel_sys_LEDSet(1, 0);
  return ZEL_FAILURE;
}

// A choice editor's store: LED, beep, the value; 2 when refused.
ResultCode store_with_feedback(const char* key, int32_t value) {
  // After a successful write the LED is still on; the caller turns it off once its follow-up work
  // is done.
  zel_settings_store_feedback();
  if (zel_config_set_number("configuration", key, value) != ZEL_OK) return store_failed();
  return ZEL_OK;
}

// *chosen carries the line to start on in and the picked line out. The pause runs for every
// result, a cancelled list included.
ResultCode old_select(const std::string& prompt, const char (*texts)[64], uint32_t count,
                      uint8_t* chosen, uint8_t navigation) {
  const uint8_t initial = *chosen;
  const ResultCode result = zel_widget_select_old_api(prompt.c_str(), chosen, texts, count, initial,
                                                      navigation, ZEL_SETTINGS_TIMEOUT_MS);
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "output : %d, ret = %d ", *chosen, result);
  zel_sys_delay(kPauseMs);
  return result;
}

// The list-and-store pattern over the link list.
ResultCode choose_link(const char* key, LinkMask mask, uint32_t current, uint8_t navigation,
                       uint32_t* code) {
  // texts and codes run in parallel, so the chosen line indexes the code to store. count has to
  // start at 0 because the builder appends from it, and chosen at 0 so that a current code missing
  // from the list starts on the first line.
  char texts[ZEL_LINK_LIST_MAX][kItemSize] = {};
  uint32_t codes[ZEL_LINK_LIST_MAX] = {};
  uint32_t count = 0;
  uint8_t chosen = 0;
  const ResultCode built =
      zel_config_build_comm_type_list(mask, texts, &count, &chosen, current, codes);
  // The builder has already shown its message, so its code is only passed on.
  if (built != ZEL_OK) return built;
  const ResultCode result = old_select(prompt_of(ZEL_TEXT_KEY("noe etesal")), texts, count,
                                       &chosen, navigation);
  if (result != ZEL_OK) return result;
  // Keeps a line past the filled part from storing one of the zeroed codes.
  if (chosen >= count) return ZEL_GENERIC_FAILURE;
  *code = codes[chosen];
  if (store_with_feedback(key, static_cast<int32_t>(*code)) != ZEL_OK) return ZEL_FAILURE;
  return ZEL_OK;
}

// Used for the steps that follow a stored link: an answer of 5 there still counts as success,
// while other codes pass unchanged (10 stays 10).
ResultCode counting_skip_as_done(ResultCode result) { return result == 5 ? ZEL_OK : result; }

}  // namespace

// Any item outside the three cases gets the barcode scanner's key, item 102 among them. The result
// points to a literal, so it can be kept and must not be freed.
const char* zel_config_peripheral_key(uint32_t item) {
  switch (item) {
    case 64: return "pcposc";
    case 65: return "dtcom";
    case 73: return "pinpadc";
    default: return "brcom";
  }
}

// The cases mirror zel_config_peripheral_key. An item added to that function alone would keep its
// link under its own key but its rate under the barcode scanner's.
const char* zel_config_peripheral_baud_key(uint32_t item) {
  switch (item) {
    case 64: return "pcposbaudrate";
    case 65: return "dtbaudrate";
    case 73: return "pinpadbaudrate";
    default: return "barcodebaudrate";
  }
}

ResultCode zel_config_build_comm_type_list(LinkMask mask, char (*texts)[64], uint32_t* count,
                                           uint8_t* chosen, uint32_t current, uint32_t* codes) {
  uint8_t terminal[ZEL_LINK_KINDS] = {};
  zel_config_link_kinds(terminal);
  LinkMask allowed{};
  bool any = false;
  for (size_t i = 0; i < ZEL_LINK_KINDS; ++i) {
    // A kind counts only when the editor asks for it and the terminal has it; any nonzero flag
    // becomes 1.
    allowed[i] = static_cast<uint8_t>(mask[i] != 0 && terminal[i] != 0);
    any = any || allowed[i] != 0;
  }
  // Each kind has an entry of its own in kEntries, so once a single kind is allowed a list begun
  // at 0 cannot come out empty.
  if (!any) {
    zel_settings_message(ZEL_TEXT_KEY("poshtibani nemishavad"), ZEL_MESSAGE_PLAIN);
    return ZEL_FAILURE;
  }
  for (const LinkEntry& entry : kEntries) {
    // Checked against *count rather than the loop's position because the caller may hand in a list
    // that is already partly filled.
    if (*count >= ZEL_LINK_LIST_MAX) break;
    bool offered = true;
    for (const int8_t kind : entry.kinds) {
      // A kind of -1 is skipped, so a single-kind entry depends on its first kind alone.
      if (kind >= 0 && allowed[static_cast<size_t>(kind)] == 0) offered = false;
    }
    if (!offered) continue;
    codes[*count] = entry.code;
    // Has to come before the increment, while *count is still this entry's line.
    if (entry.code == current) *chosen = static_cast<uint8_t>(*count);
    zel_str_copy(texts[*count], kItemSize, zel_i18n_text(entry.label_key).c_str());
    ++*count;
  }
  return ZEL_OK;
}

// Stores the terminal's own link under "ct". Choosing code 12 writes 12 to both "ct" and "pcomt"
// and leaves the network alone; choosing 7 writes only "ct" and reloads the network at once.
ResultCode zel_config_task_get_comm_type(uint8_t navigation) {
  // No entry has code 0, so if the read leaves this untouched the list starts on its first line.
  int32_t current = 0;
  zel_config_get_number("configuration", "ct", &current);
  const LinkMask mask = {1, 1, 1, 1, 0, 1, 0, 0};
  uint32_t code = 0;
  const ResultCode result =
      choose_link("ct", mask, static_cast<uint32_t>(current), navigation, &code);
  if (result != ZEL_OK) return result;
  // A combined type starts on automatic medium choice; the network picks
  // it up when the medium is switched, not now.
  if (combined(static_cast<int32_t>(code))) {
    zel_config_set_number("local", "pcomt", static_cast<int32_t>(code));
  } else {
    network_reload();
  }
  // Ends the LED lit by store_with_feedback, which therefore stays on while the network reloads.
  zel_sys_LEDSet(1, 0);
  return ZEL_OK;
}

ResultCode zel_config_task_change_preferred_comm_type() {
  int32_t current = 0;
  zel_config_get_number("local", "pcomt", &current);
  static const std::vector<SettingsOption> kMedia = {{1, ZEL_TEXT_KEY("shabake")},
                                                     {3, ZEL_TEXT_KEY("telephone")},
                                                     {4, ZEL_TEXT_KEY("gprs")},
                                                     {7, ZEL_TEXT_KEY("wifi")}};
  std::vector<std::string> texts;
  int32_t index = 0;
  for (size_t i = 0; i < kMedia.size(); ++i) {
    texts.push_back(zel_i18n_text(kMedia[i].label_key));
    if (kMedia[i].value == current && index == 0) index = static_cast<int32_t>(i);
  }
  const ResultCode result =
      zel_settings_select(prompt_of(ZEL_TEXT_KEY("noe etesal")).c_str(), texts, &index);
  if (result != ZEL_OK) return result;
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "selected: %d, ret: %d", index, result);
  if (index < 0 || static_cast<size_t>(index) >= kMedia.size()) return ZEL_GENERIC_FAILURE;
  if (zel_config_set_number("local", "pcomt", kMedia[static_cast<size_t>(index)].value) != ZEL_OK) {
    ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "cannot set config");
    return ZEL_FAILURE;
  }
  // The reload's result becomes the editor's, so a nonzero answer here can come after the new
  // medium has been stored.
  return network_reload();
}

ResultCode zel_config_task_get_ethernet_connection_type(uint8_t navigation) {
  int32_t current = 0;
  zel_config_get_number("configuration", "dhcp", &current);
  char texts[2][kItemSize] = {};
  zel_str_copy(texts[0], kItemSize, zel_i18n_text(ZEL_TEXT_KEY("dasti")).c_str());
  zel_str_copy(texts[1], kItemSize, zel_i18n_text(ZEL_TEXT_KEY("khodkar")).c_str());
  uint8_t chosen = current == 1 ? 1 : 0;
  const ResultCode result =
      old_select(prompt_of(ZEL_TEXT_KEY("noe etesal")), texts, 2, &chosen, navigation);
  if (result != ZEL_OK) return result;
  if (chosen > 1) return ZEL_GENERIC_FAILURE;
  if (store_with_feedback("dhcp", chosen) != ZEL_OK) return ZEL_FAILURE;
  zel_sys_LEDSet(1, 0);
  return ZEL_OK;
}

ResultCode zel_config_task_get_apn() {
  static constexpr const char* kPresets[] = {"", "mcinet", "mtnirancell", "rightel"};
  static constexpr size_t kManual = 4;
  constexpr uint8_t kMaxName = 20;
  char name[kItemSize] = {};
  zel_config_get_text("configuration", "apn", name, sizeof name);
  int32_t index = static_cast<int32_t>(kManual);
  for (size_t i = 0; i < kManual; ++i) {
    if (std::strcmp(name, kPresets[i]) == 0) index = static_cast<int32_t>(i);
  }
  const std::vector<std::string> texts = {
      zel_i18n_text(ZEL_TEXT_KEY("khodkar")), zel_i18n_text(ZEL_TEXT_KEY("hamrahe avval")),
      zel_i18n_text(ZEL_TEXT_KEY("irancell")), zel_i18n_text(ZEL_TEXT_KEY("rightel")),
      zel_i18n_text(ZEL_TEXT_KEY("dasti"))};
  const std::string title = zel_i18n_text(ZEL_TEXT_KEY("apn"));
  ResultCode result = zel_settings_select(title.c_str(), texts, &index);
  if (result != ZEL_OK) return result;
  if (index < 0 || static_cast<size_t>(index) > kManual) return ZEL_GENERIC_FAILURE;
  if (static_cast<size_t>(index) < kManual) {
    zel_str_copy(name, sizeof name, kPresets[index]);
  } else {
    // The buffer still holds the name read from the configuration when the entry opens. The limit
    // of 20 characters is well below its 64 bytes.
    result = zel_widget_get_text_multi_language(title.c_str(), name, sizeof name, kMaxName,
                                                ZEL_SETTINGS_TIMEOUT_MS);
    if (result != ZEL_OK) return result;
  }
  // The write comes before the feedback here, so a refused store neither beeps nor lights the LED,
  // and the store's own code is returned.
  result = zel_config_set_text("configuration", "apn", name);
  if (result != ZEL_OK) return result;
  zel_settings_store_feedback();
  zel_sys_LEDSet(1, 0);
  return ZEL_OK;
}

ResultCode zel_config_select_sim() {
  constexpr int32_t kAutomatic = 2;
  int32_t automatic = 0;
  int32_t sim = 0;
  zel_config_get_number("local", "simautosearch", &automatic);
  zel_config_get_number("local", "simindex", &sim);
  // A stored index that names no card starts on the first.
  int32_t index = automatic != 0 ? kAutomatic : (sim >= 0 && sim < kAutomatic ? sim : 0);
  const std::vector<std::string> texts = {zel_i18n_text(ZEL_TEXT_KEY("simcard 1")),
                                          zel_i18n_text(ZEL_TEXT_KEY("simcard 2")),
                                          zel_i18n_text(ZEL_TEXT_KEY("khodkar"))};
  const ResultCode result =
      zel_settings_select(prompt_of(ZEL_TEXT_KEY("entekhab simcard")).c_str(), texts, &index);
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "selected: %d, ret = %d ", index, result);
  if (result != ZEL_OK) return result;
  if (index < 0 || index > kAutomatic) return ZEL_GENERIC_FAILURE;
  ResultCode stored = ZEL_OK;
  if (index == kAutomatic) {
    // "simindex" is left as it was, so the earlier card is preselected again if the automatic
    // search is later switched off by another route.
    stored = zel_config_set_number("local", "simautosearch", 1);
  } else {
    // The automatic search is turned off first; if that write is refused, the card number is not
    // touched. Success is reported only when both writes went through.
    stored = zel_config_set_number("local", "simautosearch", 0);
    if (stored == ZEL_OK) stored = zel_config_set_number("local", "simindex", index);
  }
  if (zel_settings_report_store(stored) != ZEL_OK) return ZEL_FAILURE;
  // Reached only after the store was reported as successful, so a refused choice does not disturb
  // the running network.
  network_reload();
  return ZEL_OK;
}

ResultCode zel_config_select_ppp_speed() {
  // The position in this list is the number stored under "pcs". Reordering or inserting names
  // would change what an already stored number selects; new ones belong at the end.
  static constexpr const char* kSpeeds[] = {
      ZEL_TEXT_KEY("v navad fb"),       ZEL_TEXT_KEY("v navad"),
      ZEL_TEXT_KEY("v si o chahar fb"), ZEL_TEXT_KEY("v si o chahar"),
      ZEL_TEXT_KEY("v si o do bis fb"), ZEL_TEXT_KEY("v si o do bis"),
      ZEL_TEXT_KEY("v bist o do bis"),  ZEL_TEXT_KEY("v bist o do"),
      ZEL_TEXT_KEY("bell dovist o davazdah"), ZEL_TEXT_KEY("bell sad o seh"),
      ZEL_TEXT_KEY("v bist o yek"),     ZEL_TEXT_KEY("v bist o seh")};
  constexpr uint32_t kCount = sizeof kSpeeds / sizeof kSpeeds[0];
  int32_t current = 0;
  const ResultCode read = zel_config_get_number("configuration", "pcs", &current);
  // A failed read ends the editor before the list is shown, where the neighbouring editors go on
  // with a default.
  if (read != ZEL_OK) return read;
  char texts[kCount][kItemSize] = {};
  for (uint32_t i = 0; i < kCount; ++i) {
    zel_str_copy(texts[i], kItemSize, zel_i18n_text(kSpeeds[i]).c_str());
  }
  // A stored modulation outside the list starts on the first.
  uint8_t chosen = current >= 0 && current < static_cast<int32_t>(kCount)
                       ? static_cast<uint8_t>(current) : 0;
  const ResultCode result =
      zel_widget_select_old_api(prompt_of(ZEL_TEXT_KEY("sorate modem")).c_str(), &chosen, texts,
                                kCount, chosen, 0, ZEL_SETTINGS_TIMEOUT_MS);
  if (result != ZEL_OK) return result;
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "output : %d, ret = %d ", chosen, result);
  if (chosen >= kCount) return ZEL_GENERIC_FAILURE;
  return zel_settings_report_store(zel_config_set_number("configuration", "pcs", chosen));
}

// Offers three modulations by value. The numbers 6, 7 and 10 are the positions the same labels
// have in the list of zel_config_select_ppp_speed, so both lists have to change together.
ResultCode zel_config_select_hdlc_speed() {
  int32_t current = 0;
  zel_config_get_number("configuration", "hcs", &current);
  static const std::vector<SettingsOption> kSpeeds = {{6, ZEL_TEXT_KEY("v bist o do bis")},
                                                      {7, ZEL_TEXT_KEY("v bist o do")},
                                                      {10, ZEL_TEXT_KEY("v bist o yek")}};
  std::vector<std::string> texts;
  int32_t index = 0;
  // A stored number other than these three leaves index at 0, the first line.
  for (size_t i = 0; i < kSpeeds.size(); ++i) {
    texts.push_back(zel_i18n_text(kSpeeds[i].label_key));
    if (kSpeeds[i].value == current) index = static_cast<int32_t>(i);
  }
  const ResultCode result =
      zel_settings_select(prompt_of(ZEL_TEXT_KEY("sorate modem")).c_str(), texts, &index);
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "selected: %d, ret = %d ", index, result);
  if (result != ZEL_OK) return result;
  if (index < 0 || static_cast<size_t>(index) >= kSpeeds.size()) return ZEL_GENERIC_FAILURE;
  return zel_settings_report_store(
      zel_config_set_number("configuration", "hcs", kSpeeds[static_cast<size_t>(index)].value));
}

// Builds the mask from the item, stores the chosen link, then asks for what that link needs. The
// pin pad (73) can get only the two serial ports, while item 64 adds USB and the listener, and
// item 65 adds USB and the LAN. The link is written before the follow-up questions, so leaving one
// of those does not bring the old link back.
ResultCode zel_config_task_get_no_ettesal(uint32_t item) {
  const char* key = zel_config_peripheral_key(item);
  LinkMask mask{};
  mask[kCom1] = 1;
  mask[kCom2] = 1;
  mask[kUsbPort] = static_cast<uint8_t>(item == 64 || item == 65 || item == 102);
  mask[kListener] = static_cast<uint8_t>(item == 64);
  mask[kLan] = static_cast<uint8_t>(item == 65);
  // Code 50 is the first serial port, the preselected line when the read leaves the default in
  // place.
  int32_t current = 50;
  zel_config_get_number("configuration", key, &current);
  uint32_t code = 0;
  const ResultCode result = choose_link(key, mask, static_cast<uint32_t>(current), 0, &code);
  if (result != ZEL_OK) return result;
  zel_sys_LEDSet(1, 0);
  switch (code) {
    // Code 56 needs the listener kind, which the mask gives to item 64 alone; hence the fixed key
    // "pcposep".
    case 56:
      return counting_skip_as_done(zel_config_task_get_port("pcposep", 0));
    // Code 1 can only come from item 65, hence the "dt" keys. An address answered with 5 still
    // goes on to the port question.
    case 1: {
      const ResultCode address = zel_config_task_get_ip("dtip");
      if (address != ZEL_OK && address != 5) return ZEL_FAILURE;
      return counting_skip_as_done(zel_config_task_get_port("dtport", 0));
    }
    case 50:
    case 51: {
      const ResultCode baud = counting_skip_as_done(zel_config_select_baud_rate(item));
      // Runs for a rate that was stored or passed over with 5, not after a cancelled or failed
      // choice.
      if (baud == ZEL_OK) zel_config_task_calls().barcode_reload();
      return baud;
    }
    default:
      // Code 52, the USB port, has nothing further to ask.
      return ZEL_OK;
  }
}

// Stores the chosen line's rate and hands back the store's own code, with no message box or LED.
// Labels are shown as written here, without a text lookup.
ResultCode zel_config_select_baud_rate(uint32_t item) {
  const char* key = zel_config_peripheral_baud_key(item);
  int32_t current = 9600;
  zel_config_get_number("local", key, &current);
  static const std::vector<SettingsOption> kRates = {
      {115200, "Dongle"}, {9600, "9600"}, {19200, "19200"}, {115200, "115200"}};
  static const std::vector<SettingsOption> kPinpadRates = {{115200, "115200"}};
  const std::vector<SettingsOption>& rates = item == 73 ? kPinpadRates : kRates;
  std::vector<std::string> texts;
  int32_t index = 0;
  for (size_t i = 0; i < rates.size(); ++i) {
    texts.emplace_back(rates[i].label_key);
    if (rates[i].value == current) index = static_cast<int32_t>(i);
  }
  const ResultCode result =
      zel_settings_select(prompt_of(ZEL_TEXT_KEY("sorate ettesal")).c_str(), texts, &index);
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "selected: %d, ret = %d ", index, result);
  if (result != ZEL_OK) return result;
  if (index < 0 || static_cast<size_t>(index) >= rates.size()) return ZEL_GENERIC_FAILURE;
  return zel_config_set_number("local", key, rates[static_cast<size_t>(index)].value);
}
