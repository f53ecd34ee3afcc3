// Device SDK: the contactless reader. One card at a time is in the field;
// it is activated, exchanges APDUs and is deactivated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Card states of emv_contactless_obtain_status.
inline constexpr int PICC_STATUS_NONE = 0;      // no card in the field
inline constexpr int PICC_STATUS_PRESENT = 2;   // a card in the field, not active
inline constexpr int PICC_STATUS_ACTIVE = 4;    // activated: ready to exchange

// A handle of the reader, or -1 with errno set (ENOENT for another device
// name or a missing reader).
int mif_open(const char* device);
int mif_close(int fd);
// 0 when a card in the field was activated; -1 with errno set (ENODEV: no
// card, EBADF: the handle is not open).
int emv_contactless_active_picc(int fd);
// 0, the card leaves the field; -1 with errno set.
int emv_contactless_deactive_picc(int fd);
int emv_contactless_obtain_status(int fd, int* status);
// Sends one command APDU to the active card and writes its answer and the
// answer's length; the answer may be empty. 0, or -1 with errno set. The
// reader takes no capacity: the room at response must hold any answer the
// card can give (up to 65535 bytes).
int emv_contactless_exchange_apdu(int fd, uint32_t command_length, const uint8_t* command,
                                  uint16_t* response_length, uint8_t* response);
// The last failure of the reader (an errno value) and the status word of the
// last answer; 0, or -1 for a handle that is not open.
int emv_contactless_get_lasterror(int fd, int* error, int* sw1, int* sw2);

// The simulator's card: a Tap event names a card file (format in
// tools/card-files.md) that enters the field when the reader next looks.
// Answers "" or why the file is not a card file.
std::string sim_check_card_file(const std::string& path);
void sim_push_tap(const std::string& card_file);
// Exchanges the reader has made since the last reset.
int sim_contactless_exchange_count();
// The commands the cards in the field were sent since the last reset, in
// their order (exchanges refused before reaching a card are left out).
std::vector<std::vector<uint8_t>> sim_contactless_commands();
void sim_contactless_set_missing(bool missing);
void sim_contactless_reset();
