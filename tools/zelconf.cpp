// Reads and sets entries of a terminal's configuration store while the
// terminal is stopped, as the settings menus would: scripts/run uses it to
// wire a terminal to its pin pad. The home is ZEL_HOME, as for the terminal
// itself.
//
//   zelconf SECTION KEY                    prints the stored value
//   zelconf [--new] SECTION KEY VALUE...   sets each triple; a value that is
//                                          a decimal number of 32 bits (no
//                                          leading zero) as a number, any
//                                          other as text
//   zelconf --remove SECTION KEY...        removes each pair (a key the
//                                          defaults know is added again, with
//                                          its default, at the next start)
//
// A key is known when the defaults write it, a settings item edits it or the
// store already holds it; any other is refused as a likely typing error
// (exit 2, with the known sections), unless --new says it is meant.
// Exit status: 0 done; 1 the store could not be opened, read or written, or
// the key is not stored; 2 wrong arguments or an unknown key.
#include <sys/stat.h>

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/paths.h"
#include "settings/link_editors.h"
#include "settings/settings_table.h"
#include "storage/config.h"
#include "storage/config_defaults.h"

namespace {

constexpr ResultCode kSqliteBusy = 5;
constexpr ResultCode kSqliteLocked = 6;
constexpr size_t kValueSize = 4096;

enum class Mode { kRead, kSet, kRemove };

int usage() {
  std::fprintf(stderr,
               "usage: zelconf SECTION KEY                  print the stored value\n"
               "       zelconf [--new] SECTION KEY VALUE...  set each triple\n"
               "       zelconf --remove SECTION KEY...       remove each pair\n"
               "(the home is ZEL_HOME, e.g. ZEL_HOME=$PWD/var; the terminal stopped)\n");
  return 2;
}

// A number only in its own decimal form within 32 bits: "0912..." (a
// telephone number, a code with its zeros) or a longer row of digits stays
// a text, as it was typed.
bool is_number(const char* text, int32_t* number) {
  const char* digits = text[0] == '-' ? text + 1 : text;
  if (digits[0] == '\0' || (digits[0] == '0' && digits[1] != '\0')) return false;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  if (std::strlen(digits) > 10) return false;
  const long long value = std::strtoll(text, nullptr, 10);
  if (value < INT32_MIN || value > INT32_MAX || (value == 0 && text[0] == '-')) return false;
  *number = static_cast<int32_t>(value);
  return true;
}

bool is_directory(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_file(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string home_text() {
  const char* home = std::getenv("ZEL_HOME");
  return home != nullptr && home[0] != '\0' ? std::string("ZEL_HOME is ") + home
                                            : std::string("ZEL_HOME is not set");
}

// The rows' keys, and those of the peripheral-link editors, whose rows call
// them with the item alone: the cash register (64), the signal port (65),
// the pin pad (73) and the barcode scanner (102).
bool in_settings_table(const char* section, const char* key) {
  for (const SettingsRow& row : zel_settings_rows()) {
    if (row.key[0] != '\0' && strcasecmp(row.section, section) == 0 &&
        strcasecmp(row.key, key) == 0) {
      return true;
    }
  }
  for (const SettingsItem item : {64u, 65u, 73u, 102u}) {
    if ((strcasecmp(section, "configuration") == 0 &&
         strcasecmp(zel_config_peripheral_key(item), key) == 0) ||
        (strcasecmp(section, "local") == 0 &&
         strcasecmp(zel_config_peripheral_baud_key(item), key) == 0)) {
      return true;
    }
  }
  return false;
}

bool is_stored(const char* section, const char* key) {
  char value[kValueSize];
  return zel_config_get_text(section, key, value, sizeof value) == ZEL_OK;
}

bool is_known(const char* section, const char* key) {
  return zel_config_is_default_key(section, key) == 1 || in_settings_table(section, key) ||
         is_stored(section, key);
}

void add_section(std::vector<std::string>* sections, const char* section) {
  for (const std::string& known : *sections) {
    if (strcasecmp(known.c_str(), section) == 0) return;
  }
  sections->emplace_back(section);
}

std::string known_sections() {
  std::vector<std::string> sections;
  zel_config_default_sections(
      [](const char* section, void* context) {
        add_section(static_cast<std::vector<std::string>*>(context), section);
      },
      &sections);
  for (const SettingsRow& row : zel_settings_rows()) add_section(&sections, row.section);
  std::string text;
  for (const std::string& section : sections) text += (text.empty() ? "" : ", ") + section;
  return text;
}

// Opens the store, or says why it cannot: no such home, no store yet (for a
// read), the terminal holding it, or the store's own failure.
bool open_store(Mode mode) {
  const std::string data_dir = zel_path_data_dir();
  const std::string store = data_dir + "config.db";
  if (!is_directory(data_dir)) {
    std::fprintf(stderr,
                 "zelconf: no terminal home here: the data directory %s does not exist (%s;"
                 " set it to the terminal's home, e.g. ZEL_HOME=$PWD/var, which scripts/run"
                 " creates)\n",
                 data_dir.c_str(), home_text().c_str());
    return false;
  }
  if (mode != Mode::kSet && !is_file(store)) {
    std::fprintf(stderr,
                 "zelconf: there is no configuration store %s yet (%s): the terminal makes it"
                 " at its first start\n",
                 store.c_str(), home_text().c_str());
    return false;
  }
  const ResultCode opened = zel_config_open();
  if (opened == ZEL_OK) return true;
  zel_config_close();
  if (opened == kSqliteBusy || opened == kSqliteLocked) {
    std::fprintf(stderr,
                 "zelconf: the configuration store %s is in use: a terminal runs on this home;"
                 " stop it first (zelctl quit)\n",
                 store.c_str());
  } else {
    std::fprintf(stderr, "zelconf: cannot open the configuration store %s (%s; code %d)\n",
                 store.c_str(), home_text().c_str(), opened);
  }
  return false;
}

int refuse_unknown(const char* section, const char* key) {
  std::fprintf(stderr,
               "zelconf: %s/%s is no setting the terminal knows (known sections: %s);"
               " give --new to add it all the same\n",
               section, key, known_sections().c_str());
  return 2;
}

int read_value(const char* section, const char* key) {
  if (!is_known(section, key)) return refuse_unknown(section, key);
  char value[kValueSize] = {};
  if (zel_config_get_text(section, key, value, sizeof value) != ZEL_OK) {
    std::fprintf(stderr,
                 "zelconf: %s/%s is not stored (the terminal adds its default, if it has one,"
                 " at its next start)\n",
                 section, key);
    return 1;
  }
  std::printf("%s\n", value);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::kSet;
  bool allow_new = false;
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; ++first) {
    if (std::strcmp(argv[first], "--new") == 0) {
      allow_new = true;
    } else if (std::strcmp(argv[first], "--remove") == 0) {
      mode = Mode::kRemove;
    } else if (std::strcmp(argv[first], "--help") == 0) {
      usage();
      return 0;
    } else {
      std::fprintf(stderr, "zelconf: unknown option %s\n", argv[first]);
      return usage();
    }
  }
  const int count = argc - first;
  if (mode == Mode::kSet && count == 2 && !allow_new) mode = Mode::kRead;
  const int group = mode == Mode::kSet ? 3 : 2;
  if (count < group || count % group != 0 || (mode == Mode::kRead && count != 2) ||
      (mode == Mode::kRemove && allow_new)) {
    return usage();
  }
  if (!open_store(mode)) return 1;

  int status = 0;
  if (mode == Mode::kRead) {
    status = read_value(argv[first], argv[first + 1]);
    zel_config_close();
    return status;
  }
  // Every key is checked before any is written: a refused line changes nothing.
  if (!allow_new && mode == Mode::kSet) {
    for (int i = first; i < argc; i += group) {
      if (!is_known(argv[i], argv[i + 1])) {
        status = refuse_unknown(argv[i], argv[i + 1]);
        zel_config_close();
        return status;
      }
    }
  }
  for (int i = first; i < argc; i += group) {
    const char* section = argv[i];
    const char* key = argv[i + 1];
    ResultCode result = ZEL_OK;
    if (mode == Mode::kRemove) {
      if (!is_stored(section, key)) continue;
      result = zel_config_remove_config(section, key);
    } else {
      const char* value = argv[i + 2];
      int32_t number = 0;
      result = is_number(value, &number) ? zel_config_set_number(section, key, number)
                                         : zel_config_set_text(section, key, value);
    }
    if (result != ZEL_OK) {
      std::fprintf(stderr, "zelconf: cannot %s %s/%s (code %d)\n",
                   mode == Mode::kRemove ? "remove" : "set", section, key, result);
      status = 1;
    }
  }
  zel_config_close();
  return status;
}
