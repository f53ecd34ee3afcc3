// The credit-purchase service: the purchase information a credit purchase
// sends to the middleware, and the reader of its answers (menus, enquiry
// menus, the purchase answer).
#pragma once

#include <cstdint>

#include "core/result.h"

namespace ulmir {
struct UlmirMenus;
struct InquiryMenus;
}
struct TransactionRequest;
struct TransactionRecord;

// The transaction type of a menu action: 1 buys (199), 2 buys the other
// way (201), anything else is a menu that only opens its children (0).
uint32_t zel_ulmir_action_map(int32_t action);
// Builds the purchase information (the chosen menu, the unit price in
// `amount`, the item count) into the request's middleware buffer: 0, or 2
// when it could not be copied there.
ResultCode zel_ulmir_create_purchase_extra_info(TransactionRequest* request);
// Reads an answer body of `body_type` for a record of `type`: the menu tree
// (193 with body 1), the enquiry menus (195 with body 2), the discount and
// merchant amounts into the record (199 and 201 with body 4; 2 with the
// record untouched when one does not fit). 2 for any other pair or an
// absent body.
ResultCode zel_ulmir_handle_request(uint32_t type, uint8_t body_type, const void* body,
                                    TransactionRecord* record);
// Replaces the stored "ulmir2-" menus by the answer's two-level tree: the
// products under their top-level menu, the top-level menus under
// "services"; reloads the menus after the last. 2 for an absent body.
ResultCode zel_ulmir_parse_menu_response(const ulmir::UlmirMenus* body);
// Makes the named stored products and their parents visible: 0, or 2 at
// the first product that is not loaded (those before it stay shown).
ResultCode zel_ulmir_parse_inquery_response(const ulmir::InquiryMenus* body);
