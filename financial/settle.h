// Confirmation and reversal of unfinished transactions.
#pragma once

#include <cstdint>

#include "core/result.h"

// 1 when a settle reminder is due (the settle-show mark is set and old enough).
uint8_t zel_financial_settle_show_needed();

// 1 when a settle is due.
uint8_t zel_financial_settle_needed();
// Settles what the last journal row asks for.
ResultCode zel_financial_settle_last_transaction(uint8_t show_when_none, uint8_t asynchronous);
