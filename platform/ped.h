// Device SDK: the PIN entry device (PED) and its key store.
//
// The store has PED_KEY_SLOTS slots by index. A slot is empty or holds one
// 16-byte two-key triple-DES key (K1 K2, used as K1 K2 K1) with its kind.
// There is no call that gives a key back: the simulator shows a key only as
// its check value, the first 3 bytes of 8 zero bytes enciphered under it.
//
// Key hierarchy: a master key is written in clear. MAC, PIN and data keys are
// written enciphered under a master key, as a host's logon answer carries
// them: the device deciphers the 16 bytes given (two-key triple DES, ECB,
// under the key at the master index) and keeps the result. Every such write
// is deciphered, the application's default keys too, so the check values of
// those slots are the ones of the deciphered keys.
//
// Answers: 0 for success, a negative PED_ERR_ code otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int PED_KEY_SLOTS = 64;
inline constexpr int PED_KEY_SIZE = 16;
inline constexpr int PED_CHECK_VALUE_SIZE = 3;

// Key kinds the store tells apart. The data key is a PIN-kind key.
inline constexpr int PED_KIND_MASTER = 1;
inline constexpr int PED_KIND_PIN = 3;
inline constexpr int PED_KIND_MAC = 4;

// Key format of a master key: 16 bytes of two-key triple DES; protection: 0,
// the key arrives in clear. Nothing else is offered.
inline constexpr int PED_FORMAT_TDES_16 = 2;
inline constexpr int PED_PROTECTION_CLEAR = 0;

// ped_tdea modes: two-key triple DES, ECB over whole 8-byte blocks.
inline constexpr int PED_TDEA_DECIPHER = 0;
inline constexpr int PED_TDEA_ENCIPHER = 1;

inline constexpr int PED_ERR_ARGUMENT = -1001;   // a value outside what the call takes
inline constexpr int PED_ERR_NO_KEY = -1002;     // no key of the kind asked at the index
inline constexpr int PED_ERR_STORE = -1003;      // the key file could not be written
inline constexpr int PED_ERR_REFUSED = -1004;    // the device refuses the operation
inline constexpr int PED_ERR_CANCELLED = -1005;  // the cardholder pressed cancel
inline constexpr int PED_ERR_TIMEOUT = -1006;    // no PIN within the entry's time-out
inline constexpr int PED_ERR_BUSY = -1007;       // the sensitive-operation timer runs
inline constexpr int PED_ERR_USAGE = -1008;      // the key's value serves another use

// The timer ped_get_sensitive_timer reads.
inline constexpr int PED_TIMER_PIN = 1;
// MAC keys from this index on are the second key set's: ped_get_mac gives
// their triple-DES CBC-MAC.
inline constexpr int PED_CBC_MAC_FIRST_INDEX = 10;
inline constexpr int PED_PIN_MAX_DIGITS = 12;

// Where the device's own PIN prompt draws: column, line, width and height in
// character cells of the screen. A width or height below 1 is refused.
int ped_set_pin_input_region(int column, int line, int width, int height);

// A master key in clear into the slot at index; length must be 16.
int ped_write_master_key(int format, int protection, int index, int length, const uint8_t* key);
// A MAC key, or a PIN-kind key, enciphered under the master key at
// master_index, into the slot at index; length must be 16. The slot of a
// master key cannot be overwritten this way. A value that a slot of the
// other of the two kinds holds or has held (every value is kept with the
// keys) is refused with PED_ERR_USAGE: one value, one purpose, so
// that no MAC enciphers a PIN block as the PIN key did. PIN and data keys
// are one kind and may share a value.
int ped_write_mac_key(int master_index, int index, int length, const uint8_t* key);
int ped_write_pin_key(int master_index, int index, int length, const uint8_t* key);

// 0 when the slot at index holds a key of the kind (mode 0, the only one:
// presence); PED_ERR_NO_KEY when it does not.
int ped_check_key(int index, int kind, int mode);

// Empties the slots whose bit is set: bit i of low for index i (0 to 31), bit
// i of high for index 32 + i. The other slots keep their keys.
int ped_clear_user_keys(uint32_t low, uint32_t high);

// Enciphers or deciphers length bytes (a non-zero multiple of 8) under the
// key of the kind at index, with two-key triple DES block by block. A PIN
// block the device's PIN entry gave out (the last 256 are kept with the
// keys) is never deciphered: PED_ERR_REFUSED, whatever the key, since a data
// key may hold the PIN key's value. The
// 16-byte vector is not read (the device offers no chaining mode); in and out
// may be the same buffer.
int ped_tdea(int mode, int kind, int index, const uint8_t vector[16], int length,
             const uint8_t* in, uint8_t* out);

// The time-out of the PIN entries that follow, 1 to 300 seconds (30 until
// set).
int ped_set_pin_input_timeout(int seconds);
// The seconds left before the device takes a PIN again (a PIN entry may
// start when the answer is below 1); which is PED_TIMER_PIN.
int ped_get_sensitive_timer(int which);
// The device's own PIN entry, blocking the caller: while it runs the keypad's
// keys go to the PED, not to the application; it shows one '*' a digit in its
// input region; 'c' deletes the last digit, 'E' accepts when the count of
// digits is one of `lengths` (decimal lengths of 4 to 12 separated by ','),
// 'C' cancels, and its own time-out ends it. The accepted PIN goes into an
// ISO 9564 format-0 block over `pan` (16 decimal digits, the PAN field: four
// '0' and the twelve PAN digits before the check digit), enciphered with the
// PIN key at index (two-key triple DES) into block; the digits are wiped and
// the keys handed back. mode must be 0. PED_ERR_NO_KEY before the entry when
// no PIN key is at the index, PED_ERR_BUSY while the sensitive timer runs,
// PED_ERR_CANCELLED, PED_ERR_TIMEOUT; the block is written only on success
// (PED_ERR_STORE when the key file cannot remember it).
int ped_get_pin(int index, int mode, const char* lengths, const char* pan, uint8_t block[8]);
// Called by a polled PIN entry on the caller's thread, between keys, about
// every PED_PIN_POLL_MS while no key comes, with the context given. A
// non-zero answer ends the entry as the cancel key does.
using PedPinPoll = int (*)(void* context);
inline constexpr int PED_PIN_POLL_MS = 50;
// ped_get_pin that lets the caller watch its own links while the PIN is
// typed; a null poll is never called.
int ped_get_pin_polled(int index, int mode, const char* lengths, const char* pan,
                       uint8_t block[8], PedPinPoll poll, void* context);
// The MAC of length bytes (a non-zero multiple of 8, at most 2048) under the
// MAC key at index into mac (8 bytes): the ANSI X9.19 retail MAC under the
// key's halves K1 K2 (single DES CBC-MAC under K1 from a zero value, then
// deciphered under K2 and enciphered under K1; a key of two equal halves
// gives the X9.9 MAC under it), or, from PED_CBC_MAC_FIRST_INDEX on, the
// CBC-MAC with two-key triple DES (K1 K2 K1) from a zero chaining value.
// mode must be 2.
int ped_get_mac(int index, int mode, int length, const uint8_t* data, uint8_t mac[8]);

// The simulator's PED. The key store is the file "ped.keys" in the
// terminal's home ($ZEL_HOME), mode 0600, one line a key ("index kind hex"),
// one a PIN block given out ("pin-block hex") and one a value's use
// ("used kind hex", the value's zero block enciphered),
// rewritten whole through a temporary file and a rename on every change; it
// is read at the first call and again by sim_ped_reset, as a restart does.
struct SimPedKey {
  int index;
  int kind;
  uint8_t check_value[PED_CHECK_VALUE_SIZE];
};
std::vector<SimPedKey> sim_ped_keys();   // by index
std::optional<SimPedKey> sim_ped_key(int index);
std::string sim_ped_kind_name(int kind);  // "master", "mac", "pin"
// Makes every later call of the named SDK function ("ped_write_pin_key"...)
// answer `answer` without acting; 0 lets it act again.
void sim_ped_set_answer(const std::string& call, int answer);
// The input region last set, or none.
std::optional<std::vector<int>> sim_ped_input_region();
// Whether a PIN entry waits for keys now, and the digits it holds.
bool sim_ped_pin_waiting(int* digits = nullptr);
// Starts the sensitive-operation timer for the seconds given (0 stops it).
void sim_ped_set_sensitive(int seconds);
// Makes PIN entries end after this many milliseconds, whatever the
// application set; 0 gives the application's time-out back.
void sim_ped_set_pin_timeout_ms(int milliseconds);
// Forced answers, the region, the PIN time-outs and the sensitive timer
// cleared, the key file read again.
void sim_ped_reset();
