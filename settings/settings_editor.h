// What the settings editors share: their log lines, the store's feedback,
// the message box and the choice engine over a row of the settings table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/result.h"
#include "settings/settings_table.h"
#include "ui/dialogs.h"

inline constexpr uint32_t ZEL_SETTINGS_TIMEOUT_MS = 20000;

// The settings editors' lines carry the configuration module's file name.
#define ZEL_SETTINGS_LOG(level, ...) \
  zel_debug_printf((level), "fconfiguration.c ", __func__, __LINE__, ZEL_LOG_ALL, __VA_ARGS__)

// The message box (or the test's stand-in) with an empty title and the
// key's text.
ResultCode zel_settings_message(const char* key, MessageKind kind);
// The same with a text already looked up.
ResultCode zel_settings_message_text(const char* text, MessageKind kind);
// A choice's store reported on screen: the success box and 0, or the log
// line, the failure box and 2 when the store was refused.
ResultCode zel_settings_report_store(ResultCode stored);
// The feedback before a store: LED on, the key beep, 300 ms.
void zel_settings_store_feedback();

// The list of the texts with navigation off (font slot 5, 20 s); *index is
// the line shown first and receives the chosen one. The list's result.
ResultCode zel_settings_select(const char* prompt, const std::vector<std::string>& texts,
                               int32_t* index);

// A choice over the row's options with the row's label (label_key when
// given): positions are stored for kOnOff, kChoice and kShortChoice rows,
// the option's value for kValueChoice rows. A stored value that names no
// line starts on the first. The editor result.
ResultCode zel_settings_choose(const SettingsRow& row, const char* label_key,
                               uint8_t navigation);
