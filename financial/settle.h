// Confirmation and reversal of unfinished transactions.
#pragma once

#include <cstdint>

// 1 when a settle reminder is due (the settle-show mark is set and old enough).
uint8_t zel_financial_settle_show_needed();
