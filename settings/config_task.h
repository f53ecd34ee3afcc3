// The settings dispatcher: one settings item number to its editor and the
// follow-up the item needs (pin pad, barcode reader or network reload, the
// shift start).
#pragma once

#include <cstdint>

#include "core/result.h"
#include "settings/account_choice.h"
#include "ui/dialogs.h"

// Runs the editor of the settings item and, when it answered 0, its
// follow-up; the editor's result (the shift start's for item 85, the
// "pinactivate" write's for items 71 and 72). 257 for an unassigned item,
// nothing shown or written.
ResultCode zel_config_task_get_config(uint32_t item);

// Factory reset: forgets the network, deletes every database, removes the
// working keys, shows the outcome and restarts the device. Deletes all it
// can; 0, or the first failed deletion's code (each failure is logged).
ResultCode zel_config_reset_configuration();

// The follow-ups and the message box of the settings editors. A null member
// is the real call; tests put recording stand-ins in its place.
struct SettingsCalls {
  ResultCode (*pinpad_reload)();
  ResultCode (*barcode_reload)();
  ResultCode (*network_reload)();
  ResultCode (*shift_init)();
  ResultCode (*message)(const char* title, const char* text, MessageKind kind);
  // The medium switch of item 76.
  ResultCode (*manual_switch)(uint32_t communication_type, MediumOption first,
                              MediumOption second);
};
// Replaces the calls (null: the real ones again).
void zel_config_task_set_calls(const SettingsCalls* calls);
// The calls in force, every member set.
SettingsCalls zel_config_task_calls();
