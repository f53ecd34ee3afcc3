// The contactless card programme's entry from a transaction's data entry.
#pragma once

#include "core/result.h"
#include "financial/transaction.h"

// Waits for a contactless card of the programme, runs the card flow for the
// type (8857 purchase, 8858 balance) over the amount text and fills the
// block. 0 on success, another code on failure.
ResultCode zel_quenlor_init_finantial(uint32_t type, const char* amount, QuenlorCardData* card);
