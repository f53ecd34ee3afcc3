// The contactless card programme's step of a transaction: prompt, wait for
// the card or phone, run the card dialogue, fill the request's block, and
// ask for the phone to be taken away.
#pragma once

#include "core/result.h"
#include "emv/emv_context.h"

inline constexpr uint32_t ZEL_QUENLOR_WAIT_MS = 10000;

// Waits for a contactless card of the programme, runs the card flow for the
// type (8857 purchase, 8858 balance) over the amount text (rial, read for
// 8857 only) and fills the block. 0 with the block's card result 11; any
// other code ends the transaction. The reader is opened and closed, and the
// closing message shown, on every path.
ResultCode zel_quenlor_init_finantial(uint32_t type, const char* amount, QuenlorCardData* card);
// Opens the reader, prompts, waits up to 10 s for a card and 10 s more for
// it to become ready, and fills the parameters. 0 when a card is ready, 2
// when none came in time (or for an amount that is not a number of at most
// 4294967295), or the reader's failure.
ResultCode zel_quenlor_init(uint32_t type, const char* amount, EmvTransactionParams* params);
// Deactivates the card, shows the closing message and closes the reader;
// each call's failure is ignored.
ResultCode zel_quenlor_finalize();
