// The banking entry of the shell: a swiped card to the services menu, the
// credit-purchase inquiry before it and the payment QR code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

struct MagCardData;
struct NetworkHandle;
struct TransactionRequest;
struct TransactionRecord;

// A card swiped at the idle screen: the banking services with no handle.
ResultCode zel_action_swipe(MagCardData* card);
// The checks before a transaction (card read when read_card is set,
// battery, permission, printer, keys and logon), then the services menu for
// parted_type 0 or the first part of that transaction. 250 when a check
// refused the transaction. A handle given stays the caller's.
ResultCode zel_action_do_banking_services(NetworkHandle* handle, uint8_t read_card,
                                          MagCardData* card, uint32_t parted_type, uint32_t value,
                                          TransactionRequest* request, TransactionRecord* record);
// The credit-purchase inquiry (type 195) that un-hides the menus this card
// may use; the inquiry's result.
ResultCode zel_action_ulmir(MagCardData* card, NetworkHandle* handle);
// The payment QR code for 60 s: "qrurl", or the credit-purchase template
// filled with the terminal code and product id.
ResultCode zel_action_show_payment_qr();
// The terminal and merchant codes as a JSON QR code for 60 s.
ResultCode zel_action_show_terminal_qr();
// The credit-purchase QR text: the first two "%s" of the template become
// the two values, every other character stays as it is; at most size - 1
// characters (and 255).
void zel_action_fill_qr_template(const char* pattern, const char* first, const char* second,
                                 char* out, size_t size);
