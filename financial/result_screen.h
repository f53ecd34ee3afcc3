// The result page of an approved transaction, its short copy on an external
// pin pad, and the decision whether the cardholder copy prints.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"
#include "ui/multiline.h"

// Builds the page of the record (status title, merchant, card-reader and
// terminal codes, reference, amount, date, card and bank, and the lines of
// some types) into `page`. 0, or the status text's failure.
ResultCode zel_financial_build_result_page(const TransactionRecord* record, MultilineText* page);

// Shows the result page and writes into *choice whether the cardholder copy
// prints (1) or not (0). The types that offer printing (with "frap" 0) wait
// up to timeout_ms for '1'; a purchase below the print limit waits 10 s,
// cancel giving 0; the others return at once with 1. Answers the page
// widget's result (0 after a key, 10 after the time-out), or the status
// text's failure with nothing shown and *choice unchanged.
ResultCode zel_financial_show_result(const TransactionRecord* record, uint32_t timeout_ms,
                                     uint8_t below_limit, uint8_t* choice);

// The pin pad's message of a page: the values of its first, second and
// fourth lines joined by line breaks, at most size - 1 bytes and cut at a
// whole character.
void zel_financial_result_pinpad_message(const MultilineText* page, char* out, size_t size);
