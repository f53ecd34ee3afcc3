// The all-settings walk.
//
// The walk lasts as long as the operator takes, so it holds no transaction
// of the shared store: other threads (settlement flags, sequence numbers)
// keep writing meanwhile. Instead the walk notes, before it starts, every
// value its editors may write, and a cancel or failure writes those notes
// back in one batch; other keys are left as the other threads made them.
#include "settings/settings_walk.h"

#include <string>
#include <vector>

#include "receipt/receipt.h"
#include "storage/config.h"
#include "settings/config_task.h"
#include "storage/i18n.h"
#include "settings/identity.h"
#include "storage/presets.h"
#include "settings/settings_editor.h"
#include "settings/settings_table.h"
#include "ui/widget.h"

// Runs the settings items of this table in order. After each one the condition flags are
// recomputed from the stored configuration, so an answer such as a new "ct" decides which later
// steps appear. The editor's result code moves the step index forward or back, ends the walk, or
// leaves it through take_back. A step reached by moving is shown only when the flag its second
// number indexes is nonzero; every recompute sets flag 0. The notes must be taken before the first
// item runs, because take_back can restore only what they hold.
const WalkStep kWalkSteps[ZEL_WALK_STEPS] = {
    {0, 0},   {1, 0},   {2, 6},   {3, 6},   {4, 0},   {5, 1},   {6, 1},   {10, 3},  {7, 4},
    {8, 4},   {9, 4},   {17, 7},  {18, 7},  {19, 11}, {20, 11}, {11, 1},  {12, 1},  {14, 1},
    {15, 2},  {21, 5},  {22, 5},  {23, 5},  {24, 5},  {31, 8},  {33, 9},  {34, 9},  {35, 9},
    {32, 9},  {36, 12}, {26, 5},  {27, 5},  {28, 5},  {29, 5},  {30, 5},  {90, 0},
};

namespace {

constexpr uint32_t kLastStep = ZEL_WALK_STEPS - 1;
constexpr size_t kValueSize = 256;

// Communication types by the media they use.
constexpr int32_t kIpTypes[] = {1, 4, 6, 7, 10, 11, 12, 51};
// A type may stand in several lists: 6 is in all three, so it sets flags 1, 3 and 5 together,
// while 2 sets flag 5 alone.
constexpr int32_t kEthernetTypes[] = {1, 6, 10};
constexpr int32_t kDialUpTypes[] = {2, 3, 6, 11};

// Keys written by the walk's editors beside their items' own.
struct Key {
  const char* section;
  const char* key;
};
constexpr Key kSideKeys[] = {{"configuration", "ct"}, {"local", "pcomt"}, {"configuration", "dhcp"}};

WalkCalls g_calls{};

ResultCode run_item(uint32_t item) {
  return g_calls.run_item != nullptr ? g_calls.run_item(item) : zel_config_task_get_config(item);
}
ResultCode show_report() {
  return g_calls.show_report != nullptr ? g_calls.show_report() : zel_receipt_show_config();
}

template <size_t N>
bool among(const int32_t (&values)[N], int32_t value) {
  for (const int32_t v : values) {
    if (v == value) return true;
  }
  return false;
}

// A key that cannot be read counts as off, just like a stored 0.
bool read_on(const char* key) {
  int32_t value = 0;
  return zel_config_get_number("configuration", key, &value) == ZEL_OK && value != 0;
}

// A value as it was before the walk, or its absence.
struct Note {
  std::string section;
  std::string key;
  bool present;
  std::string value;
};

std::vector<Note> note_values() {
  std::vector<Key> keys(std::begin(kSideKeys), std::end(kSideKeys));
  for (const WalkStep& step : kWalkSteps) {
    const SettingsRow* row = zel_settings_row_for_item(step.item);
    if (row != nullptr && row->key[0] != '\0') keys.push_back({row->section, row->key});
  }
  std::vector<Note> notes;
  for (const Key& key : keys) {
    char value[kValueSize] = {};
    // Absence is noted apart from an empty text, because write_back removes a key that was absent
    // and stores one that was empty.
    const bool present = zel_config_get_text(key.section, key.key, value, sizeof value) == ZEL_OK;
    notes.push_back({key.section, key.key, present, value});
  }
  return notes;
}

// Stops at the first note that fails and then ends the batch with 0 instead of 1. That first error
// is returned in preference to the result of ending the batch.
ResultCode write_back(const std::vector<Note>& notes) {
  ResultCode result = zel_config_start();
  if (result != ZEL_OK) return result;
  for (const Note& note : notes) {
    result = note.present ? zel_config_set_text(note.section.c_str(), note.key.c_str(),
                                                note.value.c_str())
                          : zel_config_remove_config(note.section.c_str(), note.key.c_str());
    if (result == 2 && !note.present) result = ZEL_OK;   // already absent
    if (result != ZEL_OK) break;
  }
  const ResultCode ended = zel_config_end(result == ZEL_OK ? 1 : 0);
  return result == ZEL_OK ? ended : result;
}

// Takes back what the walk entered.
ResultCode take_back(const std::vector<Note>& notes, uint32_t flags) {
  const ResultCode result = write_back(notes);
  if (result != ZEL_OK) {
    ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "settings walk not taken back (%d)", result);
  }
  // The flags go back even when the values could not be written, so resets raised by the walk's
  // editors do not outlive it.
  g_configuration_reset_flags = flags;
  return result;
}

}  // namespace

// The struct is copied, so the caller's need not outlive the call; null brings the real calls
// back.
void zel_config_set_walk_calls(const WalkCalls* calls) {
  g_calls = calls != nullptr ? *calls : WalkCalls{};
}

void zel_config_compute_walk_conditions(WalkConditions& flags) {
  int32_t type = 0;
  const bool have_type = zel_config_get_number("configuration", "ct", &type) == ZEL_OK;
  const bool known = have_type && (among(kIpTypes, type) || among(kEthernetTypes, type) ||
                                   among(kDialUpTypes, type));
  flags[0] = 1;
  if (known) {
    flags[1] = among(kIpTypes, type) ? 1 : 0;
    flags[3] = among(kEthernetTypes, type) ? 1 : 0;
    flags[5] = among(kDialUpTypes, type) ? 1 : 0;
  }
  int32_t dhcp = 1;
  const bool manual = zel_config_get_number("configuration", "dhcp", &dhcp) == ZEL_OK && dhcp == 0;
  int32_t ulmir = 0;
  zel_config_get_number("configuration", "ulmir", &ulmir);
  // The combined flags are built from the ones above, so flags 1, 3, 5 and 6 must be settled
  // first. With "ct" 6 and "ulmir" 1, flags 7 and 9 become 1, and flag 8 also needs "soni" on. The
  // bitwise "and" works because each flag is 0 or 1.
  flags[2] = flags[1] != 0 && read_on("soni") ? 1 : 0;
  flags[4] = flags[3] != 0 && manual ? 1 : 0;
  flags[6] = ulmir == 1 ? 1 : 0;
  flags[7] = flags[1] & flags[6];
  flags[8] = flags[2] & flags[6];
  flags[9] = flags[5] & flags[6];
  flags[10] = zel_config_have_channel_manager_2_feature() != 0 ? 1 : 0;
  flags[11] = flags[1] & flags[10];
  flags[12] = flags[5] & flags[10];
}

ResultCode zel_config_task_get_all_config() {
  WalkConditions flags{};
  const std::vector<Note> notes = note_values();
  const uint32_t flags_before = g_configuration_reset_flags;
  uint32_t step = 0;
  bool finished = false;
  // Captures the flags by reference, so each test sees the latest recompute.
  const auto enabled = [&flags](uint32_t at) { return flags[kWalkSteps[at].condition] != 0; };
  while (!finished && step < ZEL_WALK_STEPS) {
    const ResultCode result = run_item(kWalkSteps[step].item);
    zel_config_compute_walk_conditions(flags);
    // Without this case a 5 on the last step would move past the table and end the walk; here the
    // same item runs again.
    if (result == 5 && step == kLastStep) {
      // The idle time again.
    } else if (result == 0 || result == 5 || result == 7) {
      // Skips steps whose flag is 0. With "ct" 2, flags 1 and 3 and those built on them are 0, so
      // step 4 (item 4) is followed by step 19 (item 21).
      ++step;
      while (step < ZEL_WALK_STEPS && !enabled(step)) ++step;
      finished = step >= ZEL_WALK_STEPS;
    } else if (result == 6) {
      // Going back skips the same hidden steps. On step 0 the index stays, so the first item is
      // shown again.
      if (step > 0) --step;
      while (step > 0 && !enabled(step)) --step;
    } else if (result == 8) {
      // Ends the walk early and keeps what was entered, without visiting the remaining steps.
      finished = true;
    } else if (result == 4 || result == 10) {
      take_back(notes, flags_before);
      return result;
    } else {
      zel_settings_message(ZEL_TEXT_KEY("taghyir e peykarbandi namovaffagh bud"),
                           ZEL_MESSAGE_ERROR);
      take_back(notes, flags_before);
      return ZEL_GENERIC_FAILURE;
    }
    ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "next state: %d", static_cast<int>(step));
  }
  zel_widget_wait_message("", zel_i18n_text(ZEL_TEXT_KEY("peykarbandi movafaghiat amiz")).c_str());
  // Reached only when the walk is kept; the take-back paths return before the update is finished
  // and the network reloaded. The report's result does not change the 0 returned.
  zel_config_update_finish();
  zel_config_task_calls().network_reload();
  show_report();
  return ZEL_OK;
}
