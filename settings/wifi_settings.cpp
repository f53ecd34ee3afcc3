// Wi-Fi and network dongle settings.
#include "settings/wifi_settings.h"

#include <cstring>
#include <string>
#include <vector>

#include "comm/dongle.h"
#include "comm/wifi.h"
#include "core/convert.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "settings/settings_editor.h"
#include "ui/select.h"
#include "ui/entry.h"
#include "ui/widget.h"

namespace {

// The longest network name is 32 bytes, and one more holds the terminator. It must equal the 33 in
// the header's array types, because whole rows are copied with this size.
constexpr size_t kNameSlot = 33;
constexpr uint8_t kMaxEntry = 20;
constexpr size_t kPasswordSize = 41;
constexpr size_t kAddressSize = 32;
constexpr uint32_t kOpenTimeoutMs = 30000;
constexpr uint32_t kEntryTimeoutMs = 10000;
constexpr uint16_t kConnectPicture = 13;
// The sort walks from this level down to 0, so a wider quality scale needs this number raised with
// it.
constexpr int16_t kBestQuality = 5;
constexpr int32_t kOpenNetwork = 0;

WifiSettingsCalls g_calls{};

// Gives a copy in which null members are replaced by the real calls. The conversation takes it
// once at its start, so a later zel_config_set_wifi_calls does not change a conversation under
// way.
WifiSettingsCalls calls() {
  WifiSettingsCalls c = g_calls;
  if (c.open == nullptr) c.open = zel_wifi_open;
  if (c.scan == nullptr) c.scan = zel_wifi_scan;
  if (c.get_ssids == nullptr) c.get_ssids = zel_wifi_get_ssids;
  if (c.get_scanned_quality == nullptr) c.get_scanned_quality = zel_wifi_get_scanned_quality;
  if (c.get_encrypt_key == nullptr) c.get_encrypt_key = zel_wifi_get_encrypt_key;
  if (c.connect_to_ssid == nullptr) c.connect_to_ssid = zel_wifi_connect_to_ssid;
  if (c.forget == nullptr) c.forget = zel_wifi_forget;
  return c;
}

void say(const char* key) { zel_settings_message(key, ZEL_MESSAGE_PLAIN); }

// The typed text; a cancel or time-out ends the conversation with its result.
ResultCode typed(const char* prompt_key, char* out, size_t size) {
  // Emptied first, so that the entry starts blank and an old text in the caller's buffer is not
  // offered.
  out[0] = '\0';
  return zel_widget_get_text_multi_language(zel_i18n_text(prompt_key).c_str(), out, size,
                                            kMaxEntry, kEntryTimeoutMs);
}

// Joins one network with the configured address settings. The password is stored under the
// network's own name after a successful connection, so a mistyped one is not remembered and will
// be asked again.
ResultCode connect(const WifiSettingsCalls& wifi, const char* name, const char* password) {
  char dhcp[kAddressSize] = {};
  char etm[kAddressSize] = {};
  char fsip[kAddressSize] = {};
  char lsb[kAddressSize] = {};
  char fsg[kAddressSize] = {};
  zel_config_get_wifi_settings(dhcp, etm, fsip, lsb, fsg, kAddressSize);
  say(ZEL_TEXT_KEY("dar hale etesal be wifi"));
  const ResultCode result = wifi.connect_to_ssid(
      name, password, static_cast<int32_t>(zel_str_Atoi(dhcp, 10)),
      static_cast<int32_t>(zel_str_Atoi(etm, 10)), fsip, lsb, fsg, "");
  if (result != ZEL_OK) {
    say(ZEL_TEXT_KEY("khata dar etesal be wifi"));
    return result;
  }
  say(ZEL_TEXT_KEY("etesal be wifi movafagh"));
  zel_config_set_text("wifi", name, password);
  // Remembers the network joined last; forget() compares against this key.
  zel_config_set_text("wifi", "wlcs", name);
  return result;
}

ResultCode forget(const WifiSettingsCalls& wifi, const char* name) {
  char last[kNameSlot + 8] = {};
  // The last-joined mark goes only if it names this very network. Forgetting another one leaves it
  // alone.
  if (zel_config_get_text("wifi", "wlcs", last, sizeof last) == ZEL_OK &&
      std::strcmp(last, name) == 0) {
    zel_config_remove_config("wifi", "wlcs");
  }
  // The result of this call is dropped; the answer is that of removing the stored password, which
  // is what makes the network count as known.
  wifi.forget(name);
  return zel_config_remove_config("wifi", name);
}

}  // namespace

void zel_config_set_wifi_calls(const WifiSettingsCalls* calls) {
  // A null argument empties the table, and calls() then falls back to the real functions.
  g_calls = calls != nullptr ? *calls : WifiSettingsCalls{};
}

ResultCode zel_config_wifi_sort_by_quality(uint16_t count, char (*names)[33]) {
  const int32_t listed = count < ZEL_WIFI_LIST_MAX ? count : ZEL_WIFI_LIST_MAX;
  const WifiSettingsCalls wifi = calls();
  // Starts at -1, outside the sorted levels, so a position whose quality was not written is not
  // mistaken for quality 0.
  std::vector<int16_t> qualities(static_cast<size_t>(listed), -1);
  for (int32_t i = 0; i < listed; ++i) wifi.get_scanned_quality(i, &qualities[static_cast<size_t>(i)]);
  char sorted[ZEL_WIFI_LIST_MAX][kNameSlot] = {};
  int32_t filled = 0;
  // One pass over the scan for each level keeps equal networks in scan order: qualities 2, 5, 2
  // for A, B, C give B, A, C. A quality outside 0 to 5 matches no pass; its name is not copied,
  // and the rows left over at the end are empty.
  for (int16_t level = kBestQuality; level >= 0; --level) {
    for (int32_t i = 0; i < listed; ++i) {
      if (qualities[static_cast<size_t>(i)] == level) {
        std::memcpy(sorted[filled++], names[i], kNameSlot);
      }
    }
  }
  for (int32_t i = 0; i < listed; ++i) std::memcpy(names[i], sorted[i], kNameSlot);
  return ZEL_OK;
}

ResultCode zel_config_get_wifi_settings(char* dhcp, char* etm, char* fsip, char* lsb, char* fsg,
                                        size_t size) {
  zel_config_get_text("configuration", "fsip", fsip, size);
  zel_config_get_text("configuration", "fsg", fsg, size);
  zel_config_get_text("configuration", "lsb", lsb, size);
  zel_config_get_text("configuration", "dhcp", dhcp, size);
  // Read last because its result is the one answered; failures of the four reads above do not show
  // in it.
  return zel_config_get_text("configuration", "etm", etm, size);
}

ResultCode zel_config_show_ssids_to_connect() {
  const WifiSettingsCalls wifi = calls();
  say(ZEL_TEXT_KEY("dar hale jost va jo wifi"));
  ResultCode result = wifi.open(kOpenTimeoutMs);
  if (result == ZEL_OK) result = wifi.scan();
  if (result != ZEL_OK) return result;
  char names[ZEL_WIFI_LIST_MAX][kNameSlot] = {};
  int32_t count = 0;
  wifi.get_ssids(names, &count);
  if (count <= 0) {
    say(ZEL_TEXT_KEY("adam moshahede dastgah wifi"));
    return ZEL_FAILURE;
  }
  // From here on count is used as an index bound for both name arrays, so it must not exceed their
  // 20 rows.
  if (count > ZEL_WIFI_LIST_MAX) count = ZEL_WIFI_LIST_MAX;
  // The security is asked by scan position: keep each name's position.
  char scanned[ZEL_WIFI_LIST_MAX][kNameSlot] = {};
  // Copied before the sort, which rearranges names in place; afterwards a row of names no longer
  // tells the scan position.
  std::memcpy(scanned, names, sizeof names);
  zel_config_wifi_sort_by_quality(static_cast<uint16_t>(count), names);

  std::vector<std::string> texts;
  // Stops at the first empty name, which is where the sort leaves its unused rows.
  for (int32_t i = 0; i < count && names[i][0] != '\0'; ++i) texts.emplace_back(names[i]);
  // Taken before the extra line is added, so a position equal to listed means "other networks" and
  // asks for a typed name. With 3 networks, 0 to 2 are names and 3 is that line.
  const auto listed = static_cast<int32_t>(texts.size());
  texts.push_back(zel_i18n_text(ZEL_TEXT_KEY("sayere shabake ha")));
  const std::string title = zel_i18n_text(ZEL_TEXT_KEY("list wifi mojod"));
  while (true) {
    int32_t position = 0;
    result = zel_settings_select(title.c_str(), texts, &position);
    if (result != ZEL_OK) return result;
    char name[kNameSlot] = {};
    if (position >= 0 && position < listed) {
      zel_str_copy(name, sizeof name, texts[static_cast<size_t>(position)].c_str());
      ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "select_ssid = %s", name);
    } else {
      result = typed(ZEL_TEXT_KEY("name wifi ra vared konid"), name, sizeof name);
      if (result != ZEL_OK) return result;
    }
    char password[kPasswordSize] = {};
    // A stored password marks a known network, which leads to the connect-or-forget question
    // below. Otherwise the password is asked first, unless the scan says the network is open.
    if (zel_config_get_text("wifi", name, password, sizeof password) != ZEL_OK) {
      // A typed name that the scan did not find keeps -1, which differs from the open value, so
      // its password is asked for.
      int32_t security = -1;
      for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(scanned[i], name) == 0) wifi.get_encrypt_key(i, &security);
      }
      if (security != kOpenNetwork) {
        result = typed(ZEL_TEXT_KEY("ramz wifi ra vared konid"), password, sizeof password);
        if (result != ZEL_OK) return result;
      }
      return connect(wifi, name, password);
    }
    uint8_t answer = 0;
    result = zel_widget_confirm_with_background_image(
        kConnectPicture, zel_i18n_text(ZEL_TEXT_KEY("is connect")).c_str(), &answer,
        kEntryTimeoutMs);
    // A cancel or time-out of this question does not end the conversation, whereas one in the list
    // or in a text entry does.
    if (result != ZEL_OK) continue;   // back to the list
    return answer == 1 ? connect(wifi, name, password) : forget(wifi, name);
  }
}

ResultCode zel_config_task_get_all_dongle_config(uint32_t item) {
  ResultCode result = ZEL_OK;
  if (item == 113) {
    result = zel_dongle_get_net_config();
  } else if (item == 114) {
    result = zel_dongle_reset_net_config();
  } else {
    // Leaves at once, so an item that does nothing does not show the success message.
    return ZEL_OK;
  }
  if (result == ZEL_OK) {
    zel_widget_wait_message("", zel_i18n_text(ZEL_TEXT_KEY("peykarbandi movafaghiat amiz")).c_str());
  }
  return result;
}
