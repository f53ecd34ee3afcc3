// Simulated device SDK: the GSM modem, its SIM and the PPP link as a state
// machine with settable answers. Nothing goes over the air: the PPP link is a
// flag, and the terminal's connections over it are the desktop's sockets.
#include "platform/modem.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/control.h"
#include "platform/sim.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kControlChannel = "/var/mux0";
constexpr const char* kDataChannel = "/var/mux1";
constexpr int kFailed = -1;
// Any answer other than 0 and WNET_NO_SIM means "not ready yet" to the caller, so this value must
// stay different from -4010.
constexpr int kSimNotReady = -4011;
constexpr int kUnknownSignal = 99;
constexpr int kHighestSignal = 31;
constexpr size_t kImsiDigits = 15;
constexpr size_t kIccidDigits = 20;
// One byte of WNET_IMEI_SIZE goes to the terminating NUL, which leaves 15 digits; an IMEI accepted
// by the command therefore fits wnet_getimei's buffer.
constexpr size_t kImeiDigits = WNET_IMEI_SIZE - 1;
// Nine digits reach at most 999999999, which fits a 32-bit int, so std::stoi cannot throw on an
// accepted delay.
constexpr size_t kDelayDigits = 9;
constexpr size_t kUssdRecord = 100;

// A fresh modem: an MCI SIM with a fair signal, attaching at once, and the
// balance and phone-number codes of the shipped configuration answered.
constexpr int kDefaultSignal = 20;
constexpr const char* kDefaultImsi = "432111234567890";
constexpr const char* kDefaultIccid = "8998110123456789012";
constexpr const char* kDefaultImei = "356938035643809";
struct UssdDefault {
  const char* code;
  const char* answer;
};
constexpr UssdDefault kDefaultUssd[] = {
    {"*140*11#", "Your balance is 125000 Rials. MCI"},
    {"*141*1#", "Credit: 84000 Rials, valid until 1405/12/29"},
    {"*144*1#", "Credit 56000 Rials. Rightel"},
    {"*720*89514#", "Your number: 989121234567"},
};

// One mutex guards every field. The card, signal, attach and identity settings are filled by
// load_settings on the first locked use, while power, multiplexer and PPP follow the device calls.
struct ModemState {
  std::mutex mutex;
  bool loaded = false;
  bool powered = false;
  bool multiplexer = false;
  // Start of the attach delay, unless attach_set_at is later.
  Clock::time_point powered_at;
  SimSimCard card = SimSimCard::Present;
  int signal = kDefaultSignal;
  int attach_delay_ms = SIM_ATTACH_NOW;
  Clock::time_point attach_set_at;
  std::string imsi;
  std::string iccid;
  std::string imei;
  std::map<std::string, std::string> ussd;
  bool ppp_up = false;
  // Empty until the first ppp_open since the reset; failed opens are kept here too.
  std::optional<SimPppOpen> last_open;
  int signal_reads = 0;
  int imsi_reads = 0;
  std::vector<std::string> ussd_sent;
};

// The function-local static is built on first use, and C++ makes that construction thread-safe.
ModemState& state() {
  static ModemState instance;
  return instance;
}

// Declared ahead because load_settings runs the configured lines through the same parser as the
// control socket.
std::string apply_command(ModemState& s, const std::vector<std::string>& words);

// Runs with the modem's lock held. Defaults go in first and the configured commands after them, so
// a later line wins; a "ussd CODE" line without text even removes a default code.
void load_settings(ModemState& s) {
  s.card = SimSimCard::Present;
  s.signal = kDefaultSignal;
  s.attach_delay_ms = SIM_ATTACH_NOW;
  // The clock's epoch lets the power-on time alone start the delay until an attach command sets a
  // later moment.
  s.attach_set_at = Clock::time_point{};
  s.imsi = kDefaultImsi;
  s.iccid = kDefaultIccid;
  s.imei = kDefaultImei;
  s.ussd.clear();
  for (const UssdDefault& entry : kDefaultUssd) s.ussd[entry.code] = entry.answer;
  s.loaded = true;
  for (const std::string& line : sim_modem_settings()) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    // The answer is dropped: a refused line leaves the setting as it was and loading goes on with
    // the next.
    apply_command(s, words);
  }
}

// Lock order: the modem's lock, then the simulator's (for its settings);
// the simulator never calls the modem under its own lock.
std::unique_lock<std::mutex> locked(ModemState& s) {
  // The lock moves out to the caller and lasts as long as the caller's variable, so the result
  // must be kept in a named local. Loading here means that no caller sees settings that have not
  // been read.
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.loaded) load_settings(s);
  return lock;
}

// A null device name matches no channel, so callers need no null check of their own.
bool same(const char* device, const char* expected) {
  return device != nullptr && std::strcmp(device, expected) == 0;
}

// Worked out from the clock at each call, with no stored flag or timer. The caller holds the lock.
bool attached(const ModemState& s) {
  if (!s.powered || !s.multiplexer || s.card != SimSimCard::Present) return false;
  if (s.attach_delay_ms == SIM_ATTACH_NEVER) return false;
  // The delay counts from the later of the two moments: with power on at 10 s and a delay of 3000
  // ms set at 12 s, the attach succeeds from 15 s; had it been set at 5 s, from 13 s.
  const Clock::time_point from = std::max(s.powered_at, s.attach_set_at);
  return Clock::now() >= from + std::chrono::milliseconds(s.attach_delay_ms);
}

// The text into size bytes, always terminated; false when it did not fit.
bool copy_text(const std::string& text, char* out, int size) {
  // With no buffer or no room for even the NUL, nothing is written. Otherwise a short buffer gets
  // the cut text: "12345" into 4 bytes gives "123" and false.
  if (out == nullptr || size <= 0) return false;
  const size_t room = static_cast<size_t>(size) - 1;
  const size_t count = std::min(text.size(), room);
  std::memcpy(out, text.data(), count);
  out[count] = '\0';
  return count == text.size();
}

// Empty text is refused, and the length limit is what keeps the later std::stoi calls in range.
bool all_digits(const std::string& text, size_t longest) {
  return !text.empty() && text.size() <= longest &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void set_card(ModemState& s, SimSimCard card) {
  s.card = card;
  // PPP cannot outlive a usable SIM. Putting the card back does not raise the link again; that
  // takes a new ppp_open.
  if (card != SimSimCard::Present) s.ppp_up = false;
}

const char* card_name(SimSimCard card) {
  switch (card) {
    case SimSimCard::Present: return "present";
    case SimSimCard::Absent: return "absent";
    case SimSimCard::NotReady: return "not-ready";
  }
  return "?";
}

// The leading "ok" marks this text as a success answer, since other non-empty answers of
// apply_command are refusals. The caller holds the lock.
std::string status_line(const ModemState& s) {
  std::ostringstream line;
  line << "ok power " << (s.powered ? "on" : "off") << " sim " << card_name(s.card) << " signal "
       << s.signal << " attach ";
  if (s.attach_delay_ms == SIM_ATTACH_NEVER) {
    line << "never";
  } else if (s.attach_delay_ms == SIM_ATTACH_NOW) {
    line << "now";
  } else {
    line << s.attach_delay_ms;
  }
  line << (attached(s) ? " (attached)" : "") << " ppp " << (s.ppp_up ? "up" : "down") << " imsi "
       << s.imsi;
  return line.str();
}

constexpr const char* kUsage =
    "usage: modem signal N | sim absent|present|not-ready | attach now|never|MS | imsi DIGITS | "
    "iccid DIGITS | imei DIGITS | ussd CODE [TEXT] | ppp down | status";

// Expects the lock to be held and must not call locked() itself, because the mutex is not
// recursive. A command whose word count or digits do not fit matches no branch and falls through
// to the usage text.
std::string apply_command(ModemState& s, const std::vector<std::string>& words) {
  if (words.empty()) return kUsage;
  const std::string& what = words[0];
  const std::string value = words.size() > 1 ? words[1] : "";
  if (what == "status" && words.size() == 1) return status_line(s);
  if (what == "signal" && words.size() == 2 && all_digits(value, 2)) {
    const int csq = std::stoi(value);
    // Two digits allow 0 to 99, so 32 to 98 are refused here, while "100" already fails the length
    // check and gets the usage text.
    if (csq > kHighestSignal && csq != kUnknownSignal) return "signal: 0 to 31, or 99 for unknown";
    s.signal = csq;
    return "";
  }
  if (what == "sim" && words.size() == 2) {
    if (value == "present") set_card(s, SimSimCard::Present);
    else if (value == "absent") set_card(s, SimSimCard::Absent);
    else if (value == "not-ready") set_card(s, SimSimCard::NotReady);
    else return kUsage;
    return "";
  }
  if (what == "attach" && words.size() == 2) {
    if (value == "now") s.attach_delay_ms = SIM_ATTACH_NOW;
    else if (value == "never") s.attach_delay_ms = SIM_ATTACH_NEVER;
    else if (all_digits(value, kDelayDigits)) s.attach_delay_ms = std::stoi(value);
    else return kUsage;
    // Each attach command restarts the delay, so a modem that was attached can become unattached
    // until the new delay has passed. A PPP link that is already up stays up.
    s.attach_set_at = Clock::now();
    return "";
  }
  if (what == "imsi" && words.size() == 2 && all_digits(value, kImsiDigits)) {
    s.imsi = value;
    return "";
  }
  if (what == "iccid" && words.size() == 2 && all_digits(value, kIccidDigits)) {
    s.iccid = value;
    return "";
  }
  if (what == "imei" && words.size() == 2 && all_digits(value, kImeiDigits)) {
    s.imei = value;
    return "";
  }
  if (what == "ussd" && words.size() >= 2) {
    std::string answer;
    // Words are joined with single spaces: "ussd CODE Balance 500" stores "Balance 500", and wider
    // gaps in a settings line are not kept.
    for (size_t i = 2; i < words.size(); ++i) answer += (i > 2 ? " " : "") + words[i];
    if (answer.empty()) s.ussd.erase(value);
    else s.ussd[value] = answer;
    return "";
  }
  // Only "down" exists as a command; the link comes up through ppp_open alone.
  if (what == "ppp" && words.size() == 2 && value == "down") {
    s.ppp_up = false;
    return "";
  }
  return kUsage;
}

}  // namespace

int wnet_power_on() {
  auto& s = state();
  auto lock = locked(s);
  // Powering on a modem that is already on keeps the first time, so repeated calls do not postpone
  // the attach.
  if (!s.powered) s.powered_at = Clock::now();
  s.powered = true;
  return 0;
}

int wnet_power_down() {
  auto& s = state();
  auto lock = locked(s);
  s.powered = false;
  // The multiplexer goes with the power: after the next power-on, wnet_init must run again before
  // attached() can be true.
  s.multiplexer = false;
  s.ppp_up = false;
  return 0;
}

int wnet_init(const char* device) {
  auto& s = state();
  auto lock = locked(s);
  if (!s.powered || !same(device, kControlChannel)) return kFailed;
  // attached() requires this flag, so the order is power on, wnet_init, wait for the attach, then
  // ppp_open.
  s.multiplexer = true;
  return 0;
}

int wnet_checksim() {
  auto& s = state();
  auto lock = locked(s);
  // Without power the card cannot be seen, so even an absent SIM is reported as not ready.
  if (!s.powered) return kSimNotReady;
  switch (s.card) {
    case SimSimCard::Present: return 0;
    case SimSimCard::Absent: return WNET_NO_SIM;
    case SimSimCard::NotReady: return kSimNotReady;
  }
  return kFailed;
}

int wnet_set_attached(int attach) {
  auto& s = state();
  auto lock = locked(s);
  // Only 1 asks for the attach; other values answer 0 and change nothing.
  if (attach != 1) return 0;
  // The call starts nothing, it only reports whether the delay has passed, so a caller repeats it
  // until it answers 0.
  return attached(s) ? 0 : kFailed;
}

int wnet_signal(uint8_t* value) {
  auto& s = state();
  auto lock = locked(s);
  // Counted before the checks, so failed reads count as well.
  ++s.signal_reads;
  if (!s.powered || value == nullptr) return kFailed;
  *value = static_cast<uint8_t>(s.signal);
  return 0;
}

int wnet_read_simcardIMSI(char* imsi, int size) {
  auto& s = state();
  auto lock = locked(s);
  ++s.imsi_reads;
  if (s.card != SimSimCard::Present) return kFailed;
  // A full 15-digit IMSI needs a size of at least 16. With less, the call fails although the cut
  // text is already in the buffer.
  return copy_text(s.imsi, imsi, size) ? 0 : kFailed;
}

int wnet_read_simcardID(char* iccid, int size) {
  auto& s = state();
  auto lock = locked(s);
  if (s.card != SimSimCard::Present) return kFailed;
  return copy_text(s.iccid, iccid, size) ? 0 : kFailed;
}

int wnet_getimei(char* imei) {
  auto& s = state();
  auto lock = locked(s);
  // The size is not passed in, so the caller's buffer must hold WNET_IMEI_SIZE bytes.
  return copy_text(s.imei, imei, WNET_IMEI_SIZE) ? 0 : kFailed;
}

int wnet_ussd_cmd(int, const char* command, int, int, char* answer, int) {
  auto& s = state();
  auto lock = locked(s);
  if (command == nullptr || answer == nullptr) return kFailed;
  // The latest codes only: a long run must not grow the record for ever.
  if (s.ussd_sent.size() >= kUssdRecord) s.ussd_sent.erase(s.ussd_sent.begin());
  // Recorded before the card and the code are checked, so codes that then fail are listed too.
  s.ussd_sent.push_back(command);
  if (s.card != SimSimCard::Present) return kFailed;
  const auto found = s.ussd.find(command);
  if (found == s.ussd.end()) return kFailed;
  // The network's answer may be longer than the buffer: it is cut.
  copy_text(found->second, answer, WNET_USSD_ANSWER_MAX + 1);
  return 0;
}

int ppp_open(const char* device, const char* chat_script, const char* user, const char* password,
             int authentication, int timeout_ms) {
  auto& s = state();
  auto lock = locked(s);
  SimPppOpen open;
  // Null texts are stored as "", because building a std::string from a null pointer is undefined.
  open.device = device != nullptr ? device : "";
  open.chat_script = chat_script != nullptr ? chat_script : "";
  open.user = user != nullptr ? user : "";
  open.password = password != nullptr ? password : "";
  open.authentication = authentication;
  open.timeout_ms = timeout_ms;
  s.last_open = open;
  // The arguments are already recorded by now, so a refused open can still be inspected. A refusal
  // leaves ppp_up as it was.
  if (!same(device, kDataChannel) || !attached(s)) return kFailed;
  s.ppp_up = true;
  return 0;
}

int ppp_check(const char* device) {
  auto& s = state();
  auto lock = locked(s);
  // Reads only the link flag, not the attach state, so a link once opened stays up until it is
  // closed or dropped, the card goes or the power does.
  return same(device, kDataChannel) && s.ppp_up ? 0 : kFailed;
}

int ppp_close(const char* device) {
  auto& s = state();
  auto lock = locked(s);
  if (!same(device, kDataChannel)) return kFailed;
  // Closing a link that is already down succeeds too.
  s.ppp_up = false;
  return 0;
}

void sim_modem_set_signal(int csq) {
  auto& s = state();
  auto lock = locked(s);
  s.signal = csq;
}

void sim_modem_set_sim(SimSimCard card) {
  auto& s = state();
  auto lock = locked(s);
  set_card(s, card);
}

void sim_modem_set_attach(int delay_ms) {
  auto& s = state();
  auto lock = locked(s);
  s.attach_delay_ms = delay_ms;
  // Restarts the delay just as the attach command does.
  s.attach_set_at = Clock::now();
}

// Stored as given; the digit and length checks belong to apply_command.
void sim_modem_set_imsi(const std::string& digits) {
  auto& s = state();
  auto lock = locked(s);
  s.imsi = digits;
}

void sim_modem_set_iccid(const std::string& digits) {
  auto& s = state();
  auto lock = locked(s);
  s.iccid = digits;
}

void sim_modem_set_imei(const std::string& digits) {
  auto& s = state();
  auto lock = locked(s);
  s.imei = digits;
}

void sim_modem_set_ussd(const std::string& code, const std::string& answer) {
  auto& s = state();
  auto lock = locked(s);
  if (answer.empty()) s.ussd.erase(code);
  else s.ussd[code] = answer;
}

void sim_modem_drop_ppp() {
  auto& s = state();
  auto lock = locked(s);
  s.ppp_up = false;
}

bool sim_modem_powered() {
  auto& s = state();
  auto lock = locked(s);
  return s.powered;
}

bool sim_modem_ppp_up() {
  auto& s = state();
  auto lock = locked(s);
  return s.ppp_up;
}

std::optional<SimPppOpen> sim_modem_last_ppp_open() {
  auto& s = state();
  auto lock = locked(s);
  // Returns a copy made under the lock, so the caller can use it while other threads go on
  // changing the modem.
  return s.last_open;
}

int sim_modem_signal_reads() {
  auto& s = state();
  auto lock = locked(s);
  return s.signal_reads;
}

int sim_modem_imsi_reads() {
  auto& s = state();
  auto lock = locked(s);
  return s.imsi_reads;
}

std::vector<std::string> sim_modem_ussd_sent() {
  auto& s = state();
  auto lock = locked(s);
  return s.ussd_sent;
}

std::string sim_modem_command(const std::vector<std::string>& words) {
  auto& s = state();
  auto lock = locked(s);
  return apply_command(s, words);
}

void sim_modem_reset() {
  auto& s = state();
  // Takes the plain mutex, since locked() might load settings only for them to be discarded.
  std::lock_guard<std::mutex> lock(s.mutex);
  // Settings keep their old values until the next locked() call, which reads them again before
  // anything can use them.
  s.loaded = false;
  s.powered = false;
  s.multiplexer = false;
  s.ppp_up = false;
  s.last_open.reset();
  s.signal_reads = 0;
  s.imsi_reads = 0;
  s.ussd_sent.clear();
}

std::string sim_command_modem(const SimWords& words) { return sim_modem_command(words); }
