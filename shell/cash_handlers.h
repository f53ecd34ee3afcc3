// The cash register's requests served on the terminal: status inquiries,
// notifications, transaction requests, journal inquiries, picture prints,
// the day's report and the version.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"
#include "devices/cash_request.h"
#include "financial/transaction.h"

struct MagCardData;
struct NetworkHandle;

// Reply statuses of the link's own checks; any other status is the host's
// answer code or the engine result's mapping.
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_INVALID_TRANSACTION_AMOUNT = 120;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_BAD_BILL_ID = 122;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_BAD_PAYMENT_ID = 123;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_BAD_OPERATOR = 125;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_TRANSACTION_NOT_FOUND = 126;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_CARD_FAILED = 127;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_CANCELLED = 128;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_REFUSED = 129;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_PRINT_FAILED = 130;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_NETWORK = 132;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_MULTIPAY = 135;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_ENGINE_FAILURE = 136;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_TRANSACTION_ALREADY_SETTLED = 140;
// A confirm or cancel of a row that still owes its settle but is not the
// last transaction: the terminal settles it itself with the owed rows.
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_TRANSACTION_OWED_NOT_LAST = 141;
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_CONFIGURATION = 501;
// The terminal cannot serve the request now: it waits for a key on another
// screen, takes a PIN, or serves another request. Nothing was done for it;
// the register may ask again.
inline constexpr uint32_t ZEL_CASH_RESPONSE_STATUS_BUSY = 137;

// The reply record of a transaction request (also of print and report
// replies). Texts are NUL-terminated.
struct CashReplyFields {
  char request_code[4];
  uint32_t status;
  char amount[16];
  char card[20];            // first six, "-", last four: never the whole number
  uint32_t sequence;
  DateTimeRecord date_time; // Jalali
  char reference[15];
  char invoice[65];
  char bank_invoice[65];
  char organisation_id[16];
  char real_amount[16];
  char discount[17];
};

// The parsed body of an inquiry.
struct CashInquiryFilter {
  uint16_t sequence;
  DateTimeRecord start;
  DateTimeRecord end;
  char invoice[66];
};

// The parsed header of a print request.
struct CashPrintRequest {
  uint16_t length;     // image bytes
  uint32_t position;   // of the image's first byte in the request data
};

// The calls into the engine, the card reader, the logon check, the
// printer and the connection manager that serving a request makes. The link uses the real ones; tests
// put recording stand-ins in their place.
struct CashServices {
  ResultCode (*financial)(uint32_t type, uint32_t amount, uintptr_t option, MagCardData* card,
                          NetworkHandle* handle, TransactionRequest* request,
                          TransactionRecord* record);
  ResultCode (*parted)(uint32_t type, uint32_t value, TransactionRequest* request,
                       MagCardData* card, NetworkHandle* handle, TransactionRecord* record,
                       uint8_t* failed);
  ResultCode (*finalize)(NetworkHandle* handle, TransactionRequest* request,
                         TransactionRecord* record);
  ResultCode (*force_reverse)(NetworkHandle* handle, const TransactionRequest* request,
                              TransactionRecord* record);
  ResultCode (*read_card)(MagCardData* card, void* second_reader, uint8_t* found,
                          const char* message);
  ResultCode (*check_logon)(uint32_t destination, NetworkHandle* handle);
  ResultCode (*print_bitmap)(const uint8_t* picture, uint16_t x, uint16_t width,
                             uint16_t height);
  NetworkHandle* (*get_handle)(uint32_t destination);
  ResultCode (*close_handle)(NetworkHandle* handle, uint8_t cancel);
};

// Null puts the real calls back.
void zel_cash_set_services(const CashServices* services);

// Answers a status inquiry at once with the status row; the write's result.
ResultCode zel_cash_handle_status(uint32_t timeout_ms);
// Shows (130), prints (131) or shows as a QR code (129) the notice of the
// request; no reply. 2 for another sub_type, the parse's failure.
ResultCode zel_cash_handle_notification(uint32_t timeout_ms);

// Serves the pending action request (transaction, inquiry, print, report,
// version) and replies on its own connection. A body that does not parse
// gets no reply.
ResultCode zel_cash_handle_action(uint32_t timeout_ms);
// Answers the pending action request at once without serving it: a
// transaction, inquiry, print or report gets status 137 (busy) in its own
// reply form; the version, which asks nothing of the terminal, is answered
// as at the idle screen. A body that does not parse, and a report of
// another sub_type, get no reply, as when served. The write's result.
ResultCode zel_cash_handle_busy(uint32_t timeout_ms);

// Checks and prepares a transaction request, reads the card, runs the
// banking step. *engine_ran tells whether the engine was called.
ResultCode zel_cash_do_request_transaction(TransactionRequest* request, TransactionRecord* record,
                                           const CashRequestFields* fields,
                                           CashReplyFields* reply, uint8_t* engine_ran);
// Runs the engine for the prepared request of that sub_type and fills the
// reply from it.
ResultCode zel_cash_do_banking_transaction(TransactionRequest* request, TransactionRecord* record,
                                           MagCardData* card, CashReplyFields* reply,
                                           uint32_t sub_type);
// The journal row of the sequence; 257 when there is none.
ResultCode zel_cash_get_transaction_by_sequence(uint32_t sequence, TransactionRecord* record);
ResultCode zel_cash_run_menu(MagCardData* card, NetworkHandle* handle, const char* amount);
// Writes the reply body into g_cash_response (the short form ends after the
// discount's separator). 2 when it does not fit.
ResultCode zel_cash_fill_response(const CashReplyFields* reply, uint8_t short_form);

ResultCode zel_cash_parse_inquiry_request(CashInquiryFilter* filter);
ResultCode zel_cash_parse_receipt(CashPrintRequest* header);
// Collects the rows the filter asks for and writes the inquiry reply. The
// rows that fit the data field whole are written and counted.
ResultCode zel_cash_do_fill_inquiry(const CashInquiryFilter* filter);
ResultCode zel_cash_do_fill_report(const CashRequestFields* fields);
// Does nothing; kept for callers of the link's interface.
ResultCode zel_cash_report_get_by_invoice();

// For tests: the real services, the module's records cleared.
void zel_cash_handlers_reset_state();
