// The membership enquiry that runs beside a card transaction: its answer's
// customer-status text is what the receipt's "muro" row prints, and after
// an approved transaction it offers the customer-club registration.
#pragma once

#include <cstddef>

#include "core/result.h"

struct MagCardData;
struct NetworkHandle;
struct TransactionRequest;

// Keeps what the enquiry needs of the transaction and starts it in the
// background.
ResultCode zel_muro_start(const TransactionRequest* request, const MagCardData* card);
// After an approved transaction: offers the registration to a non-member.
ResultCode zel_muro_end(NetworkHandle* handle);
// Copies the answer's text into `out` (`size` bytes, 256 expected): 0 when
// a text was copied, 2 when there is none or the lock was not obtained.
ResultCode zel_muro_get_message(char* out, size_t size);
