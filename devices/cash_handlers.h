// The cash register's requests served on the terminal: status inquiries,
// notifications and transaction requests.
#pragma once

#include <cstdint>

#include "core/result.h"

// Answers a status inquiry at once.
ResultCode zel_cash_handle_status(uint32_t timeout_ms);
ResultCode zel_cash_handle_notification(uint32_t timeout_ms);

// Serves the pending action request (transaction, inquiry, print, report,
// version) and replies.
ResultCode zel_cash_handle_action(uint32_t timeout_ms);
