// Device SDK: the GSM modem with its SIM, USSD and the PPP data link, over
// the modem's multiplexer channels ("/var/mux0" control, "/var/mux1" data).
// Every call answers 0 for success. Simulated: the modem is a state machine
// with settable answers, and a PPP link that is "up" carries nothing itself:
// connections over it are the desktop's own sockets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// wnet_checksim's answer when no SIM card is inserted.
inline constexpr int WNET_NO_SIM = -4010;
// The longest USSD answer wnet_ussd_cmd writes; the caller's buffer holds
// one byte more for the terminating NUL.
inline constexpr int WNET_USSD_ANSWER_MAX = 1023;
// wnet_getimei writes at most this many bytes, NUL included.
inline constexpr int WNET_IMEI_SIZE = 16;

int wnet_power_on();
int wnet_power_down();
// Starts the control multiplexer on the device; the modem must be powered.
int wnet_init(const char* device);
// 0 when the SIM is ready, WNET_NO_SIM without a SIM, other values while it
// is not ready yet.
int wnet_checksim();
// Asks for the packet-network attach; 0 once attached.
int wnet_set_attached(int attach);
// The +CSQ received-signal value: 0 to 31, 99 unknown.
int wnet_signal(uint8_t* value);
// The identity texts of the SIM and the modem, NUL-terminated within size.
int wnet_read_simcardIMSI(char* imsi, int size);
int wnet_read_simcardID(char* iccid, int size);
int wnet_getimei(char* imei);
// Sends a USSD code and writes the network's answer text (at most
// WNET_USSD_ANSWER_MAX characters and a NUL) into answer.
int wnet_ussd_cmd(int mode, const char* command, int coding, int reserved, char* answer,
                  int reserved2);
// PPP over the data channel: open dials with the chat script and logs in
// with the account; check answers 0 while the link is up.
int ppp_open(const char* device, const char* chat_script, const char* user, const char* password,
             int authentication, int timeout_ms);
int ppp_check(const char* device);
int ppp_close(const char* device);

// The simulator's modem. Its settings start from the defaults, then each
// "modem=COMMAND" line of sim.conf in order (the same commands as the
// control socket's "modem COMMAND").
enum class SimSimCard { Present, Absent, NotReady };

inline constexpr int SIM_ATTACH_NOW = 0;
inline constexpr int SIM_ATTACH_NEVER = -1;

void sim_modem_set_signal(int csq);
void sim_modem_set_sim(SimSimCard card);   // taking the SIM out drops PPP
// SIM_ATTACH_NOW, SIM_ATTACH_NEVER, or the milliseconds after the modem is
// powered (or after this call, when later) until the attach succeeds.
void sim_modem_set_attach(int delay_ms);
void sim_modem_set_imsi(const std::string& digits);
void sim_modem_set_iccid(const std::string& digits);
void sim_modem_set_imei(const std::string& digits);
// The answer to one USSD code; an empty text removes it (the code then fails).
void sim_modem_set_ussd(const std::string& code, const std::string& answer);
// The network drops the PPP link.
void sim_modem_drop_ppp();

bool sim_modem_powered();
bool sim_modem_ppp_up();
// What the last ppp_open was given.
struct SimPppOpen {
  std::string device;
  std::string chat_script;
  std::string user;
  std::string password;
  int authentication = 0;
  int timeout_ms = 0;
};
std::optional<SimPppOpen> sim_modem_last_ppp_open();
// How often the signal and the IMSI were read since the reset.
int sim_modem_signal_reads();
int sim_modem_imsi_reads();
// The USSD codes sent since the reset, the latest 100.
std::vector<std::string> sim_modem_ussd_sent();

// One modem command: "signal N", "sim absent|present|not-ready",
// "attach now|never|MS", "imsi DIGITS", "iccid DIGITS", "imei DIGITS",
// "ussd CODE [TEXT...]", "ppp down", "status". "" or "ok ..." on success,
// else why it was refused.
std::string sim_modem_command(const std::vector<std::string>& words);
// Back to a powered-down modem with the settings read again.
void sim_modem_reset();
