// The contactless transaction manager and the packing of the issuer data.
#include "emv/emv_manager.h"

#include <cstring>

#include "core/debug.h"
#include "emv/emv_app.h"
#include "emv/emv_high.h"

// Runs one contactless card dialogue as a series of calls and turns its outcome into the block a
// request carries. State lives in the contexts the caller passes in: static and dynamic terminal
// lists, a card list and an issuer list. The calls build on one another: init makes the static
// list, start resets the rest and adds the transaction's data, then select, application data and
// crypto talk to the card. Packing comes last, since it looks its values up by tag in what those
// steps left behind. The caller ends by freeing the lists, also after a step that failed.
const uint32_t g_emv_issuer_tags[14] = {0x5F2A, 0x82,   0x95,   0x9A,   0x9C,   0x9F02, 0x9F10,
                                        0x9F1A, 0x84,   0x9F26, 0x9F27, 0x9F36, 0x9F37, 0x9F6E};
// Kept apart from the first list because a failed lookup here is skipped, while there it ends the
// packing.
const uint32_t g_emv_issuer_extra_tags[3] = {0x9F03, 0xDF70, 0x9F34};

namespace {

constexpr int16_t kValueSize = 256;

// Takes void pointers so that one test serves four unrelated context types; it looks at the
// pointers and not at what they hold.
bool contexts(const void* io, const void* terminal, const void* card, const void* issuer) {
  return io != nullptr && terminal != nullptr && card != nullptr && issuer != nullptr;
}

ResultCode lookup(uint32_t tag, const EmvTerminalContext* terminal, const EmvCardContext* card,
                  const EmvIssuerContext* issuer, uint8_t* out, int16_t* length,
                  int16_t capacity) {
  return emv_get_value_by_tag(tag, 0, 0, terminal, card, issuer, out, length, capacity);
}

// Works for a first use and for a reuse: a null list is not freed, an old one is. The pointer is
// nulled before the init call, so that call never starts from a freed list.
ResultCode fresh_list(BerTlvList** list) {
  if (*list != nullptr) ber_tlv_list_free(list);
  *list = nullptr;
  return ber_tlv_list_init_by_type(list, BER_TLV_KIND_TAG_LEN_VALUE);
}

// The objects of the packed issuer data, in their order.
ResultCode issuer_objects(const EmvTerminalContext* terminal, const EmvCardContext* card,
                          const EmvIssuerContext* issuer, BerTlvList* list) {
  uint8_t value[kValueSize];
  int16_t length = 0;
  for (uint32_t tag : g_emv_issuer_tags) {
    ResultCode result = ZEL_OK;
    // Tag 95 is packed from a constant and not looked up, so the terminal's tvr_flags have no
    // effect on the packed value.
    if (tag == 0x95) {
      std::memcpy(value, EMV_FIXED_TVR, sizeof EMV_FIXED_TVR);
      length = int16_t(sizeof EMV_FIXED_TVR);
    } else {
      // 84 carries the application's AID as the card listed it.
      result = lookup(tag == 0x84 ? 0x4F : tag, terminal, card, issuer, value, &length,
                      kValueSize);
    }
    // The object is stored under the loop's tag, not the one looked up: the value found as 4F goes
    // into the list as 84.
    if (result == ZEL_OK) result = ber_tlv_list_add_by_tag_num(list, tag, uint32_t(length), value);
    // A failure at 84 keeps its own code for the caller; at another tag it becomes ZEL_FAILURE. A
    // failed lookup of 9F36 is thus answered with 2, whatever code the lookup gave.
    if (result != ZEL_OK) return tag == 0x84 ? result : ZEL_FAILURE;
  }
  for (uint32_t tag : g_emv_issuer_extra_tags) {
    if (tag == 0x9F34) {
      uint8_t cvm[3] = {};
      // The three bytes are worked out from the contexts and not looked up by tag, and a failure
      // here ends the packing, unlike an absent 9F03 or DF70.
      ResultCode result = emv_app_cvm_results_of_card(terminal, card, issuer, cvm);
      if (result == ZEL_OK) result = ber_tlv_list_add_by_tag_num(list, tag, sizeof cvm, cvm);
      if (result != ZEL_OK) return result;
    } else if (lookup(tag, terminal, card, issuer, value, &length, kValueSize) == ZEL_OK) {
      const ResultCode result = ber_tlv_list_add_by_tag_num(list, tag, uint32_t(length), value);
      if (result != ZEL_OK) return result;
    }
  }
  return ZEL_OK;
}

// The application fields of the block, each no longer than its field.
ResultCode application_fields(const EmvTerminalContext* terminal, const EmvCardContext* card,
                              const EmvIssuerContext* issuer, QuenlorCardData* block) {
  // Pairs a tag with its target, length and capacity. The capacities come from sizeof, so a
  // resized field of the block needs no change here.
  const struct {
    uint32_t tag;
    uint8_t* field;
    int16_t* length;
    int16_t size;
  } fields[] = {
      {0x4F, block->application_id, &block->application_id_length,
       int16_t(sizeof block->application_id)},
      {0x9F12, block->preferred_name, &block->preferred_name_length,
       int16_t(sizeof block->preferred_name)},
      {0x9F26, block->cryptogram, &block->cryptogram_length, int16_t(sizeof block->cryptogram)},
      {0x9F25, block->tag_9f25, &block->tag_9f25_length, int16_t(sizeof block->tag_9f25)},
      {0x9F6E, block->tag_9f6e, &block->tag_9f6e_length, int16_t(sizeof block->tag_9f6e)},
  };
  for (const auto& f : fields) {
    // Values are written straight into the block, in table order. If 9F25 fails, the AID, the
    // preferred name and the cryptogram are already in place and 9F6E is not tried.
    const ResultCode result = lookup(f.tag, terminal, card, issuer, f.field, f.length, f.size);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

}  // namespace

ResultCode emv_app_init(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                        EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  return emv_init_terminal_static_data(&terminal->static_list);
}

// The reset has to come first: it frees the dynamic list and makes an empty one, so the
// transaction's data would be lost if they were added before it.
ResultCode emv_app_start(const EmvTransactionParams* params, EmvIoBuffer* io,
                         EmvTerminalContext* terminal, EmvCardContext* card,
                         EmvIssuerContext* issuer) {
  if (params == nullptr || !contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  const ResultCode result = emv_app_reset(io, terminal, card, issuer);
  if (result != ZEL_OK) return result;
  return emv_init_terminal_dynamic_data(terminal, params);
}

// Runs the PSE step before the AID step and stops at the first failure, so no AID is selected
// after a failed PSE step.
ResultCode emv_app_select(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                          EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  const ResultCode result = emv_app_select_pse(io, terminal, card, issuer);
  if (result != ZEL_OK) return result;
  return emv_app_select_aid(io, terminal, card, issuer);
}

// GPO goes before the record reading because in EMV its answer tells which files and records the
// card wants read.
ResultCode emv_get_app_data(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                            EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  const ResultCode result = emv_get_app_data_gpo(io, terminal, card, issuer);
  if (result != ZEL_OK) return result;
  return emv_get_app_data_read_record(io, terminal, card, issuer);
}

ResultCode emv_app_crypto(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                          EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  return emv_crypto(io, terminal, card, issuer);
}

ResultCode emv_app_reset(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                         EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  std::memset(io, 0, sizeof *io);
  std::memset(terminal->tvr_flags, 0, sizeof terminal->tvr_flags);
  // The list steps are chained through result: if one fails, the later lists stay as they were.
  // The card's file and record position is cleared in either case.
  ResultCode result = fresh_list(&terminal->dynamic_list);
  card->current_sfi = 0;
  card->current_record = 0;
  if (result == ZEL_OK) result = fresh_list(&card->card_list);
  if (result == ZEL_OK) result = fresh_list(&issuer->issuer_list);
  return result;
}

ResultCode emv_app_pack_quenlor_data(const EmvTerminalContext* terminal, const EmvCardContext* card,
                                     const EmvIssuerContext* issuer, QuenlorCardData* block) {
  if (terminal == nullptr || card == nullptr || issuer == nullptr || block == nullptr)
    return ZEL_FAILURE;
  BerTlvList* list = nullptr;
  ResultCode result = ber_tlv_list_init_by_type(&list, BER_TLV_KIND_TAG_LEN_VALUE);
  if (result != ZEL_OK) return result;
  result = issuer_objects(terminal, card, issuer, list);
  // Encoding goes to a local buffer of the same size as the block's field, so the later copy fits
  // and a failed encoding leaves the block untouched.
  uint8_t packed[sizeof block->issuer_data];
  int16_t written = 0;
  if (result == ZEL_OK && ber_tlv_list_encode(list, packed, sizeof packed, &written) != ZEL_OK)
    result = ZEL_FAILURE;
  // Freed before the result is looked at, so success and failure share one release of the
  // temporary list.
  ber_tlv_list_free(&list);
  if (result != ZEL_OK) return result;
  std::memcpy(block->issuer_data, packed, size_t(written));
  block->issuer_data_length = written;
  zel_debug_printHEX("packed issuer data", block->issuer_data, uint32_t(written));
  // The packed data are already in the block here and stay there if a field below fails; the
  // caller has to go by the result.
  return application_fields(terminal, card, issuer, block);
}

// Decodes into a temporary list first, so data that do not decode leave the caller's list as it
// was. A zero or negative length is refused before a list is made.
ResultCode emv_app_unpack_issuer_data(BerTlvList* list, const uint8_t* data, int16_t length) {
  if (list == nullptr || data == nullptr || length <= 0) return ZEL_FAILURE;
  BerTlvList* decoded = nullptr;
  ResultCode result = ber_tlv_list_init_by_type(&decoded, BER_TLV_KIND_TAG_LEN_VALUE);
  if (result != ZEL_OK) return result;
  result = ber_tlv_list_decode(decoded, BER_TLV_KIND_TAG_LEN_VALUE, data, length, nullptr, 0);
  if (result == ZEL_OK) result = ber_tlv_util_list_add_flat(list, decoded);
  ber_tlv_list_free(&decoded);
  return result;
}

// Accepts null contexts and null lists, so it can follow a dialogue that stopped at any step,
// provided the contexts started out zeroed.
void emv_app_free_lists(EmvTerminalContext* terminal, EmvCardContext* card,
                        EmvIssuerContext* issuer) {
  if (terminal != nullptr) {
    if (terminal->static_list != nullptr) ber_tlv_list_free(&terminal->static_list);
    if (terminal->dynamic_list != nullptr) ber_tlv_list_free(&terminal->dynamic_list);
  }
  if (card != nullptr && card->card_list != nullptr) ber_tlv_list_free(&card->card_list);
  if (issuer != nullptr && issuer->issuer_list != nullptr) ber_tlv_list_free(&issuer->issuer_list);
}
