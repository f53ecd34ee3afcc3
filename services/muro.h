// The membership enquiry that runs beside a card transaction: its answer's
// customer-status text is what the receipt's "muro" row prints, and after
// an approved transaction it offers the customer-club registration.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

struct MagCardData;
struct NetworkHandle;
struct TransactionRecord;
struct TransactionRequest;

// The parsed answer of an enquiry; all zero when there is none.
struct MuroCustomerStatus {
  char text[256];  // zero-terminated, printed on the receipt
  uint8_t member;  // nonzero for a member
};

struct MuroResponseRecord {
  char message[128];  // zero-terminated
  uint8_t farsiMessage[128];
  uint8_t success;  // 1 when the service reports success
  int32_t code;
  MuroCustomerStatus result;
};

// Keeps what the enquiry needs of the transaction and starts it in the
// background. A missing card record starts nothing (2); otherwise the
// result of starting and detaching the thread.
ResultCode zel_muro_start(const TransactionRequest* request, const MagCardData* card);
// After an approved transaction: offers the registration to a non-member.
// Answers the result of the offer's last step (0 when nothing was to do).
ResultCode zel_muro_end(NetworkHandle* handle);
// Copies the answer's text into `out` (`size` bytes, 256 expected): 0 when
// a text was copied, 2 when there is none or the lock was not obtained.
ResultCode zel_muro_get_message(char* out, size_t size);
// 0 with *member 1 or 0; 2 (untouched) when the lock was not obtained.
ResultCode zel_muro_get_membership_status(uint8_t* member);
// The card-holder information step of the enquiry thread. No exchange with
// the membership service is wired: always 0.
ResultCode zel_muro_get_card_holder_info(const TransactionRequest* request);
// The enquiry's JSON text into out (size bytes with its NUL): 0; 2 when it
// does not fit; else the encipher step's code.
ResultCode zel_muro_create_enquiry_request(const TransactionRequest* request, char* out,
                                           size_t size);
// An answer's JSON text into *record: 0; 2 when it does not parse, holds no
// table or a value longer than its field (the record is then untouched).
ResultCode zel_muro_parse_enquiry_response(const char* text, size_t length,
                                           MuroResponseRecord* record);
// The body of the enquiry thread; takes and releases its request copy.
void* zel_muro_enquiry_thread(void* request_copy);

// ---- test hooks ----
// Stores an answer under the lock, as a wired exchange would.
void zel_muro_store_answer(const MuroResponseRecord* answer);
// A copy of the state's card record.
void zel_muro_copy_card(MagCardData* card);
// Counters of the enquiry threads: ended, and info steps called.
struct MuroThreadCounters {
  uint32_t ended;
  uint32_t info_calls;
};
MuroThreadCounters zel_muro_thread_counters();
// Locks / unlocks the state's lock as another thread holding it would.
ResultCode zel_muro_lock_for_test();
void zel_muro_unlock_for_test();
// Stands in for the registration transaction (null restores zel_financial).
using MuroRegistrationFunction = ResultCode (*)(uint32_t type, uint32_t amount, uintptr_t option,
                                                MagCardData* card, NetworkHandle* handle,
                                                TransactionRequest* request,
                                                TransactionRecord* record);
void zel_muro_set_registration(MuroRegistrationFunction function);
