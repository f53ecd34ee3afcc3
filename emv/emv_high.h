// The card programme's codecs: the terminal's tag dictionary (format and
// holding list of each tag it can supply), the lookup that answers a request
// plainly or fitted to the length a data object list asks for, the codecs of
// the bit-coded objects (TVR, capabilities, TSI, CVM results, AIP, AUC, one
// CV rule, AFL), the terminal's own data objects, and the card commands as
// short command APDUs with their answers taken apart.
//
// Every operation answers 0 or 2 (or a failing inner step's code). The
// values of 5A, 57, 56, 5F20 and 9F1F identify the cardholder: nothing here
// logs a value, and callers never do.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "emv/emv_context.h"

// How a value is cut or grown to a requested length.
enum EmvValueFormat : uint32_t {
  EMV_FORMAT_B_ELEMENT = 0,   // right cut, 00 after
  EMV_FORMAT_TEXT = 1,        // right cut, 00 after
  EMV_FORMAT_NUMERIC = 2,     // left cut, 00 before
  EMV_FORMAT_COMPRESSED = 3,  // right cut, FF after
  EMV_FORMAT_TEMPLATE = 4,    // right cut, 00 after
  EMV_FORMAT_B_OTHER = 5,     // right cut, 00 after
};

// Where the dictionary keeps a tag, as emv_get_list_of_value_by_tag answers.
enum EmvValueList : uint32_t {
  EMV_LIST_NONE = 0,
  EMV_LIST_STATIC = 1,
  EMV_LIST_DYNAMIC = 2,
  EMV_LIST_CARD = 3,
  EMV_LIST_ISSUER = 4,
};

// Flags are bytes; only a byte of exactly 1 counts as set.
struct EmvTvrFlags {
  uint8_t flag[26];
};
struct EmvTerminalCapabilityFlags {
  uint8_t flag[12];
};
struct EmvTsiFlags {
  uint8_t flag[6];  // ODA, CVM, card risk, issuer auth, terminal risk, scripts performed
};
struct EmvAipFlags {
  uint8_t flag[6];  // SDA, DDA, CDA, CVM, terminal risk, issuer authentication
};
struct EmvAucFlags {
  uint8_t flag[10];
};

struct EmvCvRule {
  uint8_t apply_next;       // 1: apply the succeeding rule if this one fails
  uint32_t condition_code;  // 00 to 09
  uint32_t method_code;     // 00 to 05, 1E, 1F
};

struct EmvAflEntry {
  uint8_t sfi;  // the SFI shifted left by 3
  uint16_t first_record;
  uint16_t last_record;
  uint16_t oda_records;
};

inline constexpr int16_t EMV_AFL_ENTRIES = 32;

struct EmvAflTable {
  EmvAflEntry entry[EMV_AFL_ENTRIES];
  int16_t count;
};

// Writes the value of the tag into out (capacity bytes). 95 is packed from
// the terminal context's TVR flags (5 bytes whatever the request); C7 is the
// card programme's constant. A plain lookup (fit other than 1) is never cut
// and answers 2 when the value exceeds the capacity; a fitted one writes
// exactly requested_length bytes.
ResultCode emv_get_value_by_tag(uint32_t tag_number, int16_t requested_length, uint8_t fit,
                                const EmvTerminalContext* terminal, const EmvCardContext* card,
                                const EmvIssuerContext* issuer, uint8_t* out, int16_t* out_length,
                                int16_t capacity);
ResultCode emv_get_value_type_by_tag(uint32_t* format, uint32_t tag_number);
// The list the dictionary keeps the tag in, EMV_LIST_NONE for tags no list holds.
EmvValueList emv_value_list_of_tag(uint32_t tag_number);
// Hands back the list that holds the tag (null when that list is not made yet).
ResultCode emv_get_list_of_value_by_tag(uint32_t tag_number, const EmvTerminalContext* terminal,
                                        const EmvCardContext* card, const EmvIssuerContext* issuer,
                                        BerTlvList** list);
// Writes exactly requested_length bytes of the value fitted by its format;
// out must hold them.
ResultCode emv_handle_value_padding(uint32_t format, const uint8_t* value, int16_t value_length,
                                    uint8_t* out, int16_t requested_length);

ResultCode emv_pack_tvr_data(const EmvTvrFlags* flags, uint8_t* out, int16_t* out_length,
                             int16_t capacity);
ResultCode emv_unpack_tvr_data(EmvTvrFlags* flags, const uint8_t* in, int16_t in_length);
ResultCode emv_pack_terminal_capablity_data(const EmvTerminalCapabilityFlags* flags, uint8_t* out,
                                            int16_t* out_length, int16_t capacity);
ResultCode emv_pack_tsi_data(const EmvTsiFlags* flags, uint8_t* out, int16_t* out_length,
                             int16_t capacity);
// Always 24 00 02: the terminal reports online PIN, condition always, success.
ResultCode emv_pack_cvm_result_data(const EmvTerminalContext* terminal, const EmvCardContext* card,
                                    uint8_t* out, int16_t* out_length, int16_t capacity);
ResultCode emv_unpack_aip_data(EmvAipFlags* flags, const uint8_t* in, int16_t in_length);
ResultCode emv_unpack_auc_data(EmvAucFlags* flags, const uint8_t* in, int16_t in_length);
ResultCode emv_unpack_cvm_data(EmvCvRule* rule, const uint8_t* in, int16_t in_length);
// An AFL of more than 32 entries is refused.
ResultCode emv_unpack_afl_data(EmvAflTable* table, const uint8_t* in, int16_t in_length);

// Terminal data objects.

// Manual key entry, magnetic stripe, enciphered online PIN, no CVM, SDA and
// DDA: C0 48 C0 once packed.
ResultCode emv_init_terminal_capablity(EmvTerminalCapabilityFlags* flags);
// Builds the static list (currency, country, terminal type, capabilities,
// serial, versions) unless *list already exists, which answers 0 and changes
// nothing. A failure among the first three objects releases the list and
// clears *list; a later object that cannot be had is only left out.
ResultCode emv_init_terminal_static_data(BerTlvList** list);
// Clears the TVR flags and builds the dynamic list anew: date, time, type,
// amount, other amount, unpredictable number. A failure among the first four
// objects leaves no list (dynamic_list null); a later one is only left out.
ResultCode emv_init_terminal_dynamic_data(EmvTerminalContext* terminal,
                                          const EmvTransactionParams* params);
// After the card dialogue: adds 9F34 24 00 02 to the dynamic list, copies
// the track-2 equivalent data (57, at most 128 bytes) into the block, and
// sets the PIN-entry and merchant-copy flags and the entry code from the
// kind and the card's C5 (at most 3 bytes). A card without 57 or C5, or with
// longer ones, answers 2; what the earlier steps wrote stays.
ResultCode emv_fill_pre_issuer_data(EmvTerminalContext* terminal, const EmvCardContext* card,
                                    const EmvIssuerContext* issuer, QuenlorCardData* block,
                                    const EmvTransactionParams* params);
// Adds an answer of format 2 (template 77, decoded whole) or format 1
// (template 80, split into 82 of its first 2 bytes and 94 of the rest) to the
// kind-5 list. Any other first tag, or a format 1 under 2 bytes, answers 2;
// what the list was given before a failure is the caller's to release.
ResultCode emv_util_unpack_multi_template_res(BerTlvList* list, const uint8_t* data,
                                              int16_t length);

// Card commands and answers.

inline constexpr int16_t EMV_APDU_DATA_SIZE = 256;

// A command being built; only the low bytes of CLA and INS are sent.
struct EmvApduRequest {
  uint32_t cla;
  uint32_t ins;
  uint8_t p1;
  uint8_t p2;
  int16_t lc;  // data bytes, 0 to 255
  uint8_t data[EMV_APDU_DATA_SIZE];
  uint8_t le_present;
  int16_t le;  // 0 to 256; 0 and 256 both go as 00
};

// An answer taken apart.
struct EmvApduResponse {
  uint8_t data_length;  // the answer less its status word, at most 254
  uint8_t data[EMV_APDU_DATA_SIZE];
  uint32_t status;          // EmvCardStatus
  int16_t remaining_tries;  // x of 63 Cx, else untouched
};

// What a status word pair means; only EMV_STATUS_SUCCESS is success to the
// unpacks.
enum EmvCardStatus : uint32_t {
  EMV_STATUS_SUCCESS = 0,                   // 9x 00
  EMV_STATUS_SUCCESS_QUALIFIED = 1,         // 9x with SW2 not 00
  EMV_STATUS_OTHER_ERROR = 2,               // 60, 61, 64-68, 6B-6F
  EMV_STATUS_FUNCTION_NOT_SUPPORTED = 3,    // 6A 81
  EMV_STATUS_FILE_NOT_FOUND = 4,            // 6A 82
  EMV_STATUS_RECORD_NOT_FOUND = 5,          // 6A 83
  EMV_STATUS_DATA_NOT_FOUND = 6,            // 6A 88
  EMV_STATUS_WRONG_PARAMETER = 7,           // other 6A
  EMV_STATUS_AUTH_METHOD_BLOCKED = 8,       // 69 83
  EMV_STATUS_DATA_INVALIDATED = 9,          // 69 84
  EMV_STATUS_CONDITIONS_NOT_SATISFIED = 10, // 69 85
  EMV_STATUS_NOT_ALLOWED = 11,              // other 69
  EMV_STATUS_FILE_INVALIDATED = 12,         // 62 83
  EMV_STATUS_WARNING = 13,                  // other 62
  EMV_STATUS_VERIFY_FAILED = 14,            // 63 00
  EMV_STATUS_VERIFY_FAILED_TRIES = 15,      // 63 Cx, x tries left
  EMV_STATUS_STATE_CHANGED = 16,            // other 63
  EMV_STATUS_UNKNOWN = 17,                  // any other SW1
};

// Request records, one per command family; where a 32-bit field feeds P1 or
// P2, only its low byte is sent. Lengths above a field's size are refused.
struct EmvSelectRequest {
  uint32_t p1;
  uint32_t p2;
  uint8_t name[34];
  int16_t name_length;
};
// GET PROCESSING OPTIONS and INTERNAL AUTHENTICATE: the list's encoding is
// the command data.
struct EmvDataListRequest {
  BerTlvList* list;
};
struct EmvReadRecordRequest {
  uint16_t record_number;  // low byte sent
  uint8_t sfi;             // the SFI shifted left by 3
};
inline constexpr uint32_t EMV_CRYPTOGRAM_AAC = 0x00;
inline constexpr uint32_t EMV_CRYPTOGRAM_TC = 0x40;
inline constexpr uint32_t EMV_CRYPTOGRAM_ARQC = 0x80;
struct EmvGenerateAcRequest {
  uint32_t reference_control;  // ARQC, TC or AAC
  uint32_t cda_request;        // 1 asks for combined data authentication
  BerTlvList* data_list;
};
struct EmvExternalAuthRequest {
  uint8_t cryptogram[8];
  uint8_t extra_data[8];
  int16_t extra_length;
};
// APPLICATION BLOCK, APPLICATION UNBLOCK and CARD BLOCK.
struct EmvMacCommandRequest {
  uint8_t mac[32];
  int16_t mac_length;
};
// The first selector that is 1 names the object.
struct EmvGetDataRequest {
  uint8_t atc;              // 9F36
  uint8_t last_online_atc;  // 9F13
  uint8_t pin_try_counter;  // 9F17
  uint8_t log_format;       // 9F4F
};
struct EmvPinChangeRequest {
  uint32_t p2;
  uint8_t data[64];
  int16_t data_length;
};
struct EmvVerifyRequest {
  uint32_t p2;  // the PIN qualifier
  uint8_t data[32];
  int16_t data_length;
};
struct EmvGetChallengeRequest {};

// Response records. The unpacks of SELECT, GET PROCESSING OPTIONS, READ
// RECORD and GENERATE AC create `list` (overwriting the pointer); INTERNAL
// AUTHENTICATE and GET DATA decode into the caller's. Either way the caller
// releases it, after a failure too.
struct EmvTemplateResponse {
  uint32_t status;
  BerTlvList* list;
};
struct EmvStatusResponse {
  uint32_t status;
};
struct EmvChallengeResponse {
  uint32_t status;
  uint8_t challenge[4];
};

// Writes CLA, INS, P1, P2, then Lc and the data when Lc > 0, then Le when
// present. The capacity must exceed Lc + 6. *out_length is set only on
// success.
ResultCode emv_apdu_req_serialize(const EmvApduRequest* request, uint8_t* out, int16_t capacity,
                                  int16_t* out_length);
// Splits an answer of 2 to 256 bytes into data and status; 0 whatever the
// status says.
ResultCode emv_apdu_res_deserialize(EmvApduResponse* response, const uint8_t* answer,
                                    int16_t length);
// The class byte of an instruction; 2 for one the terminal does not send.
ResultCode emv_adpu_get_ins_cls(uint32_t* cla, uint32_t ins);
// Whether the instruction carries Le (always 00 when it does); 2 for one the
// terminal does not send.
ResultCode emv_apdu_get_expected_res_len(uint32_t ins, uint8_t* le_present, int16_t* le);
// The EmvCardStatus of SW1 SW2; for 63 Cx also the tries left (tries may be
// null). 2 only without a status output.
ResultCode emv_adpu_get_res_status(uint32_t* status, int16_t* remaining_tries, uint8_t sw1,
                                   uint8_t sw2);

// The packs write the command into out (capacity bytes) and its length into
// *out_length; the unpacks take the card's whole answer, status word
// included, and answer 2 for every status but success (EXTERNAL
// AUTHENTICATE answers 0 and leaves the status to its caller).
ResultCode emv_command_req_select_pack(const EmvSelectRequest* request, uint8_t* out,
                                       int16_t* out_length, int16_t capacity);
ResultCode emv_command_res_select_unpack(EmvTemplateResponse* response, const uint8_t* answer,
                                         int16_t length);
ResultCode emv_command_req_get_processing_option_pack(const EmvDataListRequest* request,
                                                      uint8_t* out, int16_t* out_length,
                                                      int16_t capacity);
ResultCode emv_command_res_get_processing_option_unpack(EmvTemplateResponse* response,
                                                        const uint8_t* answer, int16_t length);
ResultCode emv_command_req_read_record_pack(const EmvReadRecordRequest* request, uint8_t* out,
                                            int16_t* out_length, int16_t capacity);
ResultCode emv_command_res_read_record_unpack(EmvTemplateResponse* response,
                                              const uint8_t* answer, int16_t length);
ResultCode emv_command_req_crypto_pack(const EmvGenerateAcRequest* request, uint8_t* out,
                                       int16_t* out_length, int16_t capacity);
ResultCode emv_command_res_crypto_unpack(EmvTemplateResponse* response, const uint8_t* answer,
                                         int16_t length);
ResultCode emv_command_req_ext_auth_pack(const EmvExternalAuthRequest* request, uint8_t* out,
                                         int16_t* out_length, int16_t capacity);
ResultCode emv_command_res_ext_auth_unpack(EmvStatusResponse* response, const uint8_t* answer,
                                           int16_t length);
ResultCode emv_command_req_app_block_req_pack(const EmvMacCommandRequest* request, uint8_t* out,
                                              int16_t* out_length, int16_t capacity);
ResultCode emv_command_res_app_block_unpack(EmvStatusResponse* response, const uint8_t* answer,
                                            int16_t length);
ResultCode emv_command_req_app_unblock_req_pack(const EmvMacCommandRequest* request, uint8_t* out,
                                                int16_t* out_length, int16_t capacity);
ResultCode emv_command_res_app_unblock_unpack(EmvStatusResponse* response, const uint8_t* answer,
                                              int16_t length);
ResultCode emv_command_req_card_block_req_pack(const EmvMacCommandRequest* request, uint8_t* out,
                                               int16_t* out_length, int16_t capacity);
ResultCode emv_command_res_card_block_unpack(EmvStatusResponse* response, const uint8_t* answer,
                                             int16_t length);
ResultCode emv_command_req_get_challenge_pack(const EmvGetChallengeRequest* request, uint8_t* out,
                                              int16_t* out_length, int16_t capacity);
// Accepts only a success with exactly 4 data bytes.
ResultCode emv_command_res_get_challenge_req_unpack(EmvChallengeResponse* response,
                                                    const uint8_t* answer, int16_t length);
ResultCode emv_command_req_get_data_pack(const EmvGetDataRequest* request, uint8_t* out,
                                         int16_t* out_length, int16_t capacity);
ResultCode emv_command_res_get_data_unpack(EmvTemplateResponse* response, const uint8_t* answer,
                                           int16_t length);
ResultCode emv_command_req_int_auth_pack(const EmvDataListRequest* request, uint8_t* out,
                                         int16_t* out_length, int16_t capacity);
ResultCode emv_command_res_int_auth_unpack(EmvTemplateResponse* response, const uint8_t* answer,
                                           int16_t length);
ResultCode emv_command_req_pin_change_lock_pack(const EmvPinChangeRequest* request, uint8_t* out,
                                                int16_t* out_length, int16_t capacity);
ResultCode emv_command_res_pin_change_lock_unpack(EmvStatusResponse* response,
                                                  const uint8_t* answer, int16_t length);
ResultCode emv_command_req_verify_pack(const EmvVerifyRequest* request, uint8_t* out,
                                       int16_t* out_length, int16_t capacity);
ResultCode emv_command_res_verify_unpack(EmvStatusResponse* response, const uint8_t* answer,
                                         int16_t length);
