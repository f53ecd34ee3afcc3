// The goods-coupon services.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

namespace subsidy {
struct SubsidyOrderItemsResponse;
}
struct TransactionRequest;
struct TransactionRecord;

// The goods-coupon catalogue of one merchant (built from configuration
// "kbbl"), also the goods list a transaction carries.
inline constexpr size_t ZEL_KALABARG_MAX_GOODS = 50;
inline constexpr uint32_t ZEL_KALABARG_BY_WEIGHT = 1;   // grams
inline constexpr uint32_t ZEL_KALABARG_BY_COUNT = 5;
struct KalabargGoods {
  char reserved[128];
  char code[128];       // the barcode
  char name[128];
  uint32_t quantity;
  uint32_t unit_kind;   // 0 not chosen, ZEL_KALABARG_BY_WEIGHT or ZEL_KALABARG_BY_COUNT
};
struct KalabargList {
  uint16_t count;
  KalabargGoods goods[ZEL_KALABARG_MAX_GOODS];
};

// The unit codes of the item inquiry: goods sold by weight, and by the piece.
inline constexpr const char* bulk_id = "1";
inline constexpr const char* pack_id = "5";

// The goods-coupon catalogue menu (30 s): 0 with the chosen entry's index
// in *chosen, 4 when cancelled, 10 on time-out. `code` is not used.
ResultCode zel_kalabarg_handle_menu(void* table, int32_t* chosen, char* code);
// Builds the goods-coupon item inquiry of the request's goods list into its
// middleware buffer: 0, or 2 when it could not be copied there.
ResultCode zel_kalabarg_inquiry_create_request(TransactionRequest* request);
// Writes the answer's items (the first ZEL_KALABARG_MAX_GOODS), discount and
// payable amount into the record: 0, or 2 with nothing written when an
// amount does not fit its field.
ResultCode zel_kalabarg_inquiry_parse_response(const subsidy::SubsidyOrderItemsResponse* body,
                                               TransactionRecord* record,
                                               TransactionRequest* request);
// Builds the catalogue from "kbbl", the goods of the merchant's class "kbcl"
// (3 stands for the protein bit 4), at most ZEL_KALABARG_MAX_GOODS. 0 with
// *status 1; 2 with *status 2 (no goods text), 3 (no class), 4 (no goods of
// the class) or 5 (no list).
ResultCode zel_kalabarg_init_list(KalabargList* list, uint32_t* status);
// Shows the message of a failed build's status (2, 3, 4); 0.
ResultCode zel_kalabarg_handle_error(uint32_t status);
