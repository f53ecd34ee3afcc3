// The membership enquiry beside a card transaction and the customer-club
// registration offered after an approved one.
#pragma once

#include "core/result.h"

struct MagCardData;
struct NetworkHandle;
struct TransactionRequest;

// Keeps what the enquiry needs of the transaction and starts it in the
// background.
ResultCode zel_muro_start(const TransactionRequest* request, const MagCardData* card);
// After an approved transaction: offers the registration to a non-member.
ResultCode zel_muro_end(NetworkHandle* handle);
