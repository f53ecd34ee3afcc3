// The receipt vocabulary: the conditions and elements a receipt template's
// rows name. Until their printers are added the tables are empty, so a
// template naming any element does not open.
#include "receipt/receipt.h"

#include "core/pending.h"

const ReceiptConditionEntry g_receipt_conditions[] = {{nullptr, nullptr}};
const ReceiptElementEntry g_receipt_elements[] = {{nullptr, nullptr, nullptr}};

ResultCode zel_receipt_print_value(const TransactionRecord*, const char*) { ZEL_PENDING(); }
