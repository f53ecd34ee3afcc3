// The balance, recent-transactions and last-transaction screens of the
// answers that show their data instead of printing it.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"
#include "receipt/receipt.h"
#include "ui/scroll_view.h"

// Shows the balance of the record; *print becomes 1 when the user asks for
// the receipt. The view's result (0 after accept or cancel).
ResultCode zel_financial_show_balance(const TransactionRecord* record, uint8_t* print);
// Shows the recent transactions of a type-19 answer; the view's result.
ResultCode zel_financial_show_recent_transactions_response(const TransactionRecord* record);
// The invoice list a middleware answer is read into: whole records, as the
// receipt prints them.
inline constexpr uint32_t ZEL_INVOICE_LIST_SIZE = 5;

// The transactions of an invoice list: one is shown and printed on '1',
// several are printed one after another. The latest date among them moves
// local "slrt" forward. 2 for an empty list, else the result of writing
// "slrt".
ResultCode zel_financial_show_last_transaction(const TransactionRecord* list, uint32_t count);

// The pages of the screens above.
ResultCode zel_financial_build_balance_page(const TransactionRecord* record, MultilineText* page);
ResultCode zel_financial_build_recent_page(const TransactionRecord* record, MultilineText* page);
ResultCode zel_financial_build_invoice_page(const TransactionRecord* record, MultilineText* page);

// The view the screens page through and the receipt print of an invoice;
// tests stand in for them.
struct FinancialScreenCalls {
  MultilinePageFunction page;
  decltype(&zel_receipt_print_receipt) print;
};
// Replaces them (null restores the widget and the receipt printer).
void zel_financial_set_screen_calls(const FinancialScreenCalls* calls);
