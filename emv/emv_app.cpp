// The five card steps of the contactless dialogue over the simulated or
// real reader. Every command is built into the exchange buffer's 256-byte
// command area and every answer is read from its 256-byte response area;
// the lists made here are freed on every path. Values never reach the log:
// a PDOL or CDOL1 may ask for the card number itself.
#include "emv/emv_app.h"

#include <cstring>

#include "core/debug.h"
#include "devices/contactless.h"
#include "emv/emv_high.h"

namespace {

// There is no terminating zero, so sizeof gives exactly the 14 bytes that go to the card as the
// name.
constexpr uint8_t kPpseName[] = {'2', 'P', 'A', 'Y', '.', 'S', 'Y', 'S',
                                 '.', 'D', 'D', 'F', '0', '1'};
constexpr uint32_t kSelectByName = 0x04;
constexpr uint32_t kFirstOccurrence = 0x00;
// Matches BER_TLV_VALUE_SIZE, so a value that fills one of the buffers of this size still fits in
// a single list node.
constexpr int16_t kValueSize = 256;
constexpr int16_t kC5Size = 3;
constexpr uint8_t kC5Signature = 0x82;
constexpr uint8_t kCvmSignature[] = {0x02, 0x00, 0x00};
constexpr uint8_t kCvmOnlinePin[] = {0x24, 0x00, 0x02};
// The characters given are followed by zero bytes up to 20, and all 20 are sent because cdol1_data
// takes the length with sizeof.
constexpr uint8_t kMerchantName[20] = {'F', 'I', 'M', 'E'};

// Takes untyped pointers because only null is tested. The public send and receive halves can be
// called on their own, so each repeats this check even when run_step has already made it.
bool contexts(const void* io, const void* terminal, const void* card, const void* issuer) {
  return io != nullptr && terminal != nullptr && card != nullptr && issuer != nullptr;
}

// The command in the command area goes to the card; its answer fills the
// response area, never more than the area holds.
ResultCode exchange(EmvIoBuffer* io) {
  // Starts at zero so that response_length gets a defined value even if the send fails before
  // setting it.
  uint16_t length = 0;
  const ResultCode result =
      zel_contactless_send_apdu(io->command, uint16_t(io->command_length), io->response,
                                sizeof io->response, &length);
  // Stored on failure as well. The limit passed above is the response area's 256 bytes, so a
  // length within it fits the signed 16-bit field.
  io->response_length = int16_t(length);
  return result;
}

// Shared by both SELECT steps. The request is zeroed first, so name bytes beyond the given length
// stay zero. When packing fails, nothing is sent and the response area keeps its earlier content.
ResultCode send_select(EmvIoBuffer* io, const uint8_t* name, int16_t length) {
  EmvSelectRequest request{};
  request.p1 = kSelectByName;
  request.p2 = kFirstOccurrence;
  // The negative test must come before the cast: as size_t, a length of -1 would become a huge
  // number. Both tests have to precede the memcpy into the fixed name field.
  if (length < 0 || size_t(length) > sizeof request.name) return ZEL_FAILURE;
  std::memcpy(request.name, name, size_t(length));
  request.name_length = length;
  const ResultCode result =
      emv_command_req_select_pack(&request, io->command, &io->command_length, sizeof io->command);
  if (result != ZEL_OK) return result;
  return exchange(io);
}

using Unpack = ResultCode (*)(EmvTemplateResponse*, const uint8_t*, int16_t);

// The answer's objects, flat, into the card list; the answer's own list
// is freed whatever happened.
ResultCode take_answer(const EmvIoBuffer* io, EmvCardContext* card, Unpack unpack) {
  // Zeroed so that the list pointer is null if the unpacker fails before making a list; the
  // release below depends on that.
  EmvTemplateResponse response{};
  ResultCode result = unpack(&response, io->response, io->response_length);
  // Objects are added to those of earlier steps, which is how a later step finds a tag from an
  // earlier answer. A failure midway leaves the objects already added in the card list.
  if (result == ZEL_OK) result = ber_tlv_util_list_add_flat(card->card_list, response.list);
  if (response.list != nullptr) ber_tlv_list_free(&response.list);
  if (result != ZEL_OK) return result;
  // Walks the whole card list, so objects from earlier answers are listed again. Only tag and
  // length are printed, to keep values out of the log.
  for (const BerTlvNode* node = card->card_list->first; node != nullptr; node = node->next)
    ZEL_LOG(ZEL_LOG_INFO, "tag: %04X, len: %d", unsigned(node->tag.tag_number), int(node->length));
  return ZEL_OK;
}

// Send half, then receive half when the send succeeded.
using Half = ResultCode (*)(EmvIoBuffer*, EmvTerminalContext*, EmvCardContext*,
                            EmvIssuerContext*);

// The two halves communicate through io: the send half leaves the answer and its length there and
// the receive half unpacks them. Receiving after a failed send would read a stale or partial
// answer, hence the early return.
ResultCode run_step(Half send, Half receive, EmvIoBuffer* io, EmvTerminalContext* terminal,
                    EmvCardContext* card, EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  const ResultCode result = send(io, terminal, card, issuer);
  if (result != ZEL_OK) return result;
  return receive(io, terminal, card, issuer);
}

// Fetches the value as it is stored: the two zeros stand where fitted_or_zeros passes a wanted
// length and 1 to request fitting. The value is written to the caller's buffer, whose size is
// given by capacity.
ResultCode lookup(uint32_t tag, const EmvTerminalContext* terminal, const EmvCardContext* card,
                  const EmvIssuerContext* issuer, uint8_t* out, int16_t* length,
                  int16_t capacity) {
  return emv_get_value_by_tag(tag, 0, 0, terminal, card, issuer, out, length, capacity);
}

// Exactly `wanted` bytes of the tag's value, fitted by its format; a tag the
// terminal cannot supply gives zeros. 95 comes back at its own 5 bytes
// whatever was asked, so the fitted value is copied through a scratch area.
void fitted_or_zeros(uint32_t tag, int16_t wanted, const EmvTerminalContext* terminal,
                     const EmvCardContext* card, const EmvIssuerContext* issuer, uint8_t* out) {
  // The caller must keep wanted between 0 and 256 and give out that much room; a negative number
  // would turn huge in the size_t casts. Both callers check the entry length before calling.
  uint8_t value[kValueSize] = {};
  int16_t length = 0;
  std::memset(out, 0, size_t(wanted));
  if (wanted == 0) return;
  if (emv_get_value_by_tag(tag, wanted, 1, terminal, card, issuer, value, &length, kValueSize) !=
      ZEL_OK)
    return;
  // Copies the shorter of the two lengths, and the earlier memset covers the rest. For tag 95 with
  // its 5 bytes, wanted 3 copies 3 bytes, while wanted 8 copies 5 and leaves 3 zeros.
  std::memcpy(out, value, size_t(length < wanted ? length : wanted));
}

// An object list (PDOL, CDOL1) as a list of tags with the lengths the card
// asks for. *list is set only on success.
ResultCode object_list(const uint8_t* bytes, int16_t length, BerTlvList** list) {
  // The caller owns the returned list and must free it. An empty input skips the decoder and gives
  // an empty list with success. No length table is passed because each entry of this kind carries
  // its own length.
  BerTlvList* made = nullptr;
  ResultCode result = ber_tlv_list_init_by_type(&made, BER_TLV_KIND_TAG_LEN);
  if (result == ZEL_OK && length > 0)
    result = ber_tlv_list_decode(made, BER_TLV_KIND_TAG_LEN, bytes, length, nullptr, 0);
  if (result != ZEL_OK) {
    if (made != nullptr) ber_tlv_list_free(&made);
    return result;
  }
  *list = made;
  return ZEL_OK;
}

// Template 83 holding the PDOL's values, or empty without a PDOL.
ResultCode pdol_data(const EmvTerminalContext* terminal, const EmvCardContext* card,
                     const EmvIssuerContext* issuer, BerTlvList* data) {
  // Values are laid end to end in the order of the PDOL, since the card splits them by that same
  // list. Tag 83 has bit 20 clear, so it is primitive and its bytes are stored without being
  // decoded as child objects.
  uint8_t values[kValueSize] = {};
  uint8_t bytes[kValueSize];
  int16_t length = 0;
  // Any failed lookup counts as having no PDOL. The buffer is still passed with length 0, so the
  // argument is never null.
  if (lookup(0x9F38, terminal, card, issuer, bytes, &length, kValueSize) != ZEL_OK)
    return ber_tlv_list_add_by_tag_num(data, 0x83, 0, values);
  BerTlvList* pdol = nullptr;
  ResultCode result = object_list(bytes, length, &pdol);
  if (result != ZEL_OK) return result;
  int16_t total = 0;
  for (const BerTlvNode* entry = pdol->first; entry != nullptr; entry = entry->next) {
    // Compared as unsigned before the length is narrowed to 16 bits, so a huge length cannot wrap.
    // The total never exceeds 256, so the subtraction cannot go negative. With lengths 4, 250 and
    // 3, the total reaches 254, and the third is refused because only 2 bytes remain.
    if (entry->length > uint32_t(kValueSize - total)) {
      result = ZEL_FAILURE;
      break;
    }
    fitted_or_zeros(entry->tag.tag_number, int16_t(entry->length), terminal, card, issuer,
                    values + total);
    total = int16_t(total + int16_t(entry->length));
  }
  // Reached after the break too, so an oversized PDOL still has its list released.
  ber_tlv_list_free(&pdol);
  if (result != ZEL_OK) return result;
  return ber_tlv_list_add_by_tag_num(data, 0x83, uint32_t(total), values);
}

// The CDOL1's values, concatenated, in a list of bare values.
ResultCode cdol1_data(const EmvTerminalContext* terminal, const EmvCardContext* card,
                      const EmvIssuerContext* issuer, const BerTlvList* cdol,
                      const uint8_t (&cvm)[3], BerTlvList* data) {
  for (const BerTlvNode* entry = cdol->first; entry != nullptr; entry = entry->next) {
    // Protects the 256-byte scratch buffer and the cast to int16_t below. It bounds one entry
    // only, because here each value gets its own node, whereas pdol_data shares one buffer among
    // all.
    if (entry->length > uint32_t(kValueSize)) return ZEL_FAILURE;
    uint8_t value[kValueSize];
    const uint8_t* bytes = value;
    uint32_t length = entry->length;
    // These three tags skip the lookup and take both bytes and length from fixed data or from the
    // cvm argument. The other tags are filled to the length in the CDOL1 entry, with zeros where
    // no value is available.
    switch (entry->tag.tag_number) {
      case 0x95:
        bytes = EMV_FIXED_TVR;
        length = sizeof EMV_FIXED_TVR;
        break;
      case 0x9F34:
        bytes = cvm;
        length = sizeof cvm;
        break;
      case 0x9F4E:
        bytes = kMerchantName;
        length = sizeof kMerchantName;
        break;
      default:
        fitted_or_zeros(entry->tag.tag_number, int16_t(entry->length), terminal, card, issuer,
                        value);
    }
    // The node copies the bytes, so the scratch buffer can be reused for the next entry. Nodes
    // follow CDOL1 order. On failure the caller still owns both lists and frees them.
    const ResultCode result = ber_tlv_list_add_by_tag_num(data, entry->tag.tag_number, length, bytes);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

// BCD byte to its value; false for a nibble above 9.
bool bcd_value(uint8_t byte, int* value) {
  // 25 hex gives 2 * 10 + 5 = 25, while 1A is refused for its low nibble. On refusal *value is
  // left as it was.
  if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return false;
  *value = (byte >> 4) * 10 + (byte & 0x0F);
  return true;
}

// YYMMDD in BCD as one comparable number; false when malformed.
bool date_number(const uint8_t* date, int16_t length, long* number) {
  // The parts are weighted so that later dates give larger numbers: bytes 25 12 31 become
  // 20251231. The day is checked against 31 for every month, so 31 February passes; the result
  // serves only for comparison.
  int year = 0, month = 0, day = 0;
  if (length != 3 || !bcd_value(date[0], &year) || !bcd_value(date[1], &month) ||
      !bcd_value(date[2], &day) || month < 1 || month > 12 || day < 1 || day > 31)
    return false;
  // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
  year += year < 50 ? 2000 : 1900;
  *number = (long(year) * 100 + month) * 100 + day;
  return true;
}

// These are indexes into tvr_flags, where each flag has its own entry set to 1; they are not bit
// masks.
constexpr size_t kTvrDifferentVersions = 6;  // byte 2, bit 8
constexpr size_t kTvrExpired = 7;            // byte 2, bit 7

}  // namespace

// Decides by the first byte of C5 alone: 82 selects kCvmSignature, while an empty value or any
// other first byte selects kCvmOnlinePin. If C5 cannot be read, the lookup's result is returned
// and out stays untouched, which makes emv_crypto_send stop before sending.
ResultCode emv_app_cvm_results_of_card(const EmvTerminalContext* terminal,
                                       const EmvCardContext* card, const EmvIssuerContext* issuer,
                                       uint8_t (&out)[3]) {
  uint8_t c5[kC5Size] = {};
  int16_t length = 0;
  const ResultCode result = lookup(0xC5, terminal, card, issuer, c5, &length, kC5Size);
  if (result != ZEL_OK) return result;
  std::memcpy(out, length > 0 && c5[0] == kC5Signature ? kCvmSignature : kCvmOnlinePin, 3);
  return ZEL_OK;
}

// Comes first in the dialogue: the directory answer it puts into the card list normally carries
// the 4F that the AID selection looks up.
ResultCode emv_app_select_pse(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                              EmvIssuerContext* issuer) {
  return run_step(emv_app_select_pse_send, emv_app_select_pse_recv, io, terminal, card, issuer);
}

ResultCode emv_app_select_pse_send(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                   EmvCardContext* card, EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  const ResultCode result = send_select(io, kPpseName, int16_t(sizeof kPpseName));
  if (result == ZEL_OK) ZEL_LOG(ZEL_LOG_INFO, "recived data len %d", int(io->response_length));
  return result;
}

ResultCode emv_app_select_pse_recv(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                   EmvCardContext* card, EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  return take_answer(io, card, emv_command_res_select_unpack);
}

ResultCode emv_app_select_aid(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                              EmvIssuerContext* issuer) {
  return run_step(emv_app_select_aid_send, emv_app_select_aid_recv, io, terminal, card, issuer);
}

ResultCode emv_app_select_aid_send(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                   EmvCardContext* card, EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  uint8_t aid[kValueSize];
  int16_t length = 0;
  // Without an AID the step fails here and no command goes to the card.
  const ResultCode result = lookup(0x4F, terminal, card, issuer, aid, &length, kValueSize);
  if (result != ZEL_OK) return result;
  // send_select refuses an AID longer than the name field.
  return send_select(io, aid, length);
}

// The answer has the same form as the one to the directory selection, so the same unpacker serves
// both.
ResultCode emv_app_select_aid_recv(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                   EmvCardContext* card, EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  return take_answer(io, card, emv_command_res_select_unpack);
}

ResultCode emv_app_select_aid_list(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                   EmvCardContext* card, EmvIssuerContext* issuer) {
  return contexts(io, terminal, card, issuer) ? ZEL_OK : ZEL_FAILURE;
}

ResultCode emv_app_select_aid_list_send(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                        EmvCardContext* card, EmvIssuerContext* issuer) {
  return contexts(io, terminal, card, issuer) ? ZEL_OK : ZEL_FAILURE;
}

ResultCode emv_app_select_aid_list_recv(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                        EmvCardContext* card, EmvIssuerContext* issuer) {
  return contexts(io, terminal, card, issuer) ? ZEL_OK : ZEL_FAILURE;
}

ResultCode emv_get_app_data_gpo(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                EmvCardContext* card, EmvIssuerContext* issuer) {
  return run_step(emv_get_app_data_gpo_send, emv_get_app_data_gpo_recv, io, terminal, card,
                  issuer);
}

ResultCode emv_get_app_data_gpo_send(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                     EmvCardContext* card, EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  EmvDataListRequest request{};
  // An ordinary BER-TLV list, because the card expects the 83 tag and its length ahead of the
  // values, even when the PDOL is absent.
  ResultCode result = ber_tlv_list_init_by_type(&request.list, BER_TLV_KIND_TAG_LEN_VALUE);
  if (result == ZEL_OK) result = pdol_data(terminal, card, issuer, request.list);
  if (result == ZEL_OK)
    result = emv_command_req_get_processing_option_pack(&request, io->command,
                                                        &io->command_length, sizeof io->command);
  // Released before the exchange because the packed command in io no longer needs it. The null
  // test covers a failed initialisation.
  if (request.list != nullptr) ber_tlv_list_free(&request.list);
  if (result != ZEL_OK) return result;
  return exchange(io);
}

// This answer normally brings the AFL, tag 94, which the record reading step needs.
ResultCode emv_get_app_data_gpo_recv(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                     EmvCardContext* card, EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  return take_answer(io, card, emv_command_res_get_processing_option_unpack);
}

ResultCode emv_get_app_data_read_record(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                        EmvCardContext* card, EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  // The AFL is copied out and unpacked before the loop starts, so the objects that each record
  // adds to the card list cannot disturb the table being walked.
  uint8_t afl[kValueSize];
  int16_t length = 0;
  ResultCode result = lookup(0x94, terminal, card, issuer, afl, &length, kValueSize);
  if (result != ZEL_OK) return result;
  ZEL_LOG(ZEL_LOG_INFO, "afl was fetched");
  EmvAflTable table{};
  result = emv_unpack_afl_data(&table, afl, length);
  if (result != ZEL_OK) return result;
  for (int16_t i = 0; i < table.count; ++i) {
    const EmvAflEntry& entry = table.entry[i];
    card->current_sfi = entry.sfi;
    // The counter is 32 bits wide, so a last record of 255 still ends the loop instead of
    // wrapping. Its value is handed to the send half through current_record, together with
    // current_sfi, and both keep their last values afterwards.
    for (uint32_t record = entry.first_record; record <= entry.last_record; ++record) {
      card->current_record = uint16_t(record);
      // A failure ends only the current entry. If record 2 of 1 to 3 fails, record 3 is skipped,
      // the next AFL entry is tried, and the step still answers ZEL_OK.
      if (emv_get_app_data_read_record_send(io, terminal, card, issuer) != ZEL_OK ||
          emv_get_app_data_read_record_recv(io, terminal, card, issuer) != ZEL_OK)
        break;
    }
  }
  ZEL_LOG(ZEL_LOG_INFO, "emv get app data read record exited successfully");
  return ZEL_OK;
}

// Takes its target from the card context, so current_sfi and current_record must be set before a
// direct call.
ResultCode emv_get_app_data_read_record_send(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                             EmvCardContext* card, EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  EmvReadRecordRequest request{};
  request.record_number = card->current_record;
  request.sfi = card->current_sfi;
  const ResultCode result = emv_command_req_read_record_pack(&request, io->command,
                                                             &io->command_length,
                                                             sizeof io->command);
  if (result != ZEL_OK) return result;
  return exchange(io);
}

ResultCode emv_get_app_data_read_record_recv(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                             EmvCardContext* card, EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  return take_answer(io, card, emv_command_res_read_record_unpack);
}

ResultCode emv_crypto(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                      EmvIssuerContext* issuer) {
  return run_step(emv_crypto_send, emv_crypto_recv, io, terminal, card, issuer);
}

// Needs the CDOL1 and C5 from earlier answers, so it belongs after the records have been read.
// Once the CDOL1 list exists there is no early return until both lists are released; each stage
// runs only if the one before it succeeded.
ResultCode emv_crypto_send(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                           EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  uint8_t bytes[kValueSize];
  int16_t length = 0;
  ResultCode result = lookup(0x8C, terminal, card, issuer, bytes, &length, kValueSize);
  if (result != ZEL_OK) return result;
  ZEL_LOG(ZEL_LOG_INFO, "cdol was found!");
  BerTlvList* cdol = nullptr;
  result = object_list(bytes, length, &cdol);
  if (result != ZEL_OK) return result;
  // A card that gave no C5 is not asked for a cryptogram.
  uint8_t cvm[3] = {};
  result = emv_app_cvm_results_of_card(terminal, card, issuer, cvm);
  EmvGenerateAcRequest request{};
  request.reference_control = EMV_CRYPTOGRAM_ARQC;
  request.cda_request = 0;
  // Bare values suffice because the card already knows the tags and lengths from its own CDOL1.
  if (result == ZEL_OK) result = ber_tlv_list_init_by_type(&request.data_list, BER_TLV_KIND_VALUE);
  if (result == ZEL_OK) result = cdol1_data(terminal, card, issuer, cdol, cvm, request.data_list);
  if (result == ZEL_OK)
    result = emv_command_req_crypto_pack(&request, io->command, &io->command_length,
                                         sizeof io->command);
  // Both lists go before the exchange, since the command bytes are already in io. cdol cannot be
  // null here, while data_list is null if the C5 lookup or the initialisation failed.
  ber_tlv_list_free(&cdol);
  if (request.data_list != nullptr) ber_tlv_list_free(&request.data_list);
  if (result != ZEL_OK) return result;
  ZEL_LOG(ZEL_LOG_INFO, "after successful pack");
  return exchange(io);
}

ResultCode emv_crypto_recv(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                           EmvIssuerContext* issuer) {
  if (!contexts(io, terminal, card, issuer)) return ZEL_FAILURE;
  return take_answer(io, card, emv_command_res_crypto_unpack);
}

// Works only on data already gathered and sends nothing to the card. Flags are set but never
// cleared here, so earlier ones persist. Missing or malformed data leaves a flag as it was and the
// function still answers ZEL_OK.
ResultCode emv_processing_restriction(EmvTerminalContext* terminal, EmvCardContext* card,
                                      EmvIssuerContext* issuer) {
  if (terminal == nullptr || card == nullptr || issuer == nullptr) return ZEL_FAILURE;
  uint8_t card_version[kValueSize], terminal_version[kValueSize];
  int16_t card_length = 0, terminal_length = 0;
  // Compares the card's application version with the terminal's. The length tests come before
  // memcmp because the buffers are uninitialised and a shorter value would leave part of the two
  // compared bytes undefined.
  if (lookup(0x9F08, terminal, card, issuer, card_version, &card_length, kValueSize) == ZEL_OK &&
      lookup(0x9F09, terminal, card, issuer, terminal_version, &terminal_length, kValueSize) ==
          ZEL_OK &&
      card_length >= 2 && terminal_length >= 2 &&
      std::memcmp(card_version, terminal_version, 2) != 0)
    terminal->tvr_flags[kTvrDifferentVersions] = 1;

  uint8_t expiry[kValueSize], today[kValueSize];
  int16_t expiry_length = 0, today_length = 0;
  long expires = 0, now = 0;
  // The comparison is strict, so a card is still valid on its expiry day: with expiry 20251231 the
  // flag stays unset on that date and is set on 20260101.
  if (lookup(0x5F24, terminal, card, issuer, expiry, &expiry_length, kValueSize) == ZEL_OK &&
      lookup(0x9A, terminal, card, issuer, today, &today_length, kValueSize) == ZEL_OK &&
      date_number(expiry, expiry_length, &expires) && date_number(today, today_length, &now) &&
      expires < now)
    terminal->tvr_flags[kTvrExpired] = 1;
  return ZEL_OK;
}
