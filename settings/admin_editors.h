// Settings editors of the developer tools (log output and level,
// transaction permission), the receipt (template, font), the purchase with a
// payment identifier (invoice formula, company-id check, company id), the
// terminal password and the paper-roll meter. Each answers an editor result
// (0 done, 2 a write failed, 4 cancelled, 10 time-out). Main thread only.
#pragma once

#include <cstdint>

#include "core/result.h"

struct MultilineText;

// The log output "log" (0, 4, 3, 5), put in force at once.
ResultCode zel_config_task_changeDeveloperLogStatus();
// The log threshold "logl" (0, 200, 400, 600), put in force at once.
ResultCode zel_config_task_changeDeveloperLogLevelStatus();
ResultCode zel_config_task_changeTransactionPermissionStatus();
ResultCode zel_config_activation_company_id();
// "recfont": 6 normal, 5 big.
ResultCode zel_config_task_get_receipt_font_type();
// "uine"; a formula other than 99 also switches "f99enableci" off.
ResultCode zel_config_task_change_invoice_number_status();
// "f99companyid", 1 to 14 digits; Enter on the shown id keeps it (7).
ResultCode zel_config_get_company_id();
// "receipt": one of the first 19 stored templates; the receipt is reopened.
ResultCode zel_config_task_get_receipt_type();
// Local "tpass", typed twice; a mismatch is shown and answers 0 with nothing
// written. "0000" switches the terminal-password check off. The password
// never reaches the log and is wiped on every way out.
ResultCode zel_config_task_change_terminal_password();
// Shows the consumed paper "cnsmroll" in centimetres and in rolls.
ResultCode zel_config_task_get_roll_masrafi();
// The roll meter's page for `consumed` millimetres: the centimetres, then
// how many rolls of 16, 12 and 9 metres that is.
void zel_config_roll_meter_view(int32_t consumed, MultilineText* view);
// "cnsmroll" and the printer's counter back to 0.
ResultCode zel_config_task_reset_roll_masrafi();
