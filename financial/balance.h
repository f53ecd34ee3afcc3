// The balance, recent-transactions and last-transaction screens of the
// answers that show their data instead of printing it.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"

// Shows the balance of the record; *print becomes 1 when the user asks for
// the receipt.
ResultCode zel_financial_show_balance(const TransactionRecord* record, uint8_t* print);
// Shows the recent transactions of a type-19 answer.
ResultCode zel_financial_show_recent_transactions_response(const TransactionRecord* record);
