// The keypad reader over DirectFB input events, with the key-series state
// machine of keyboard-like readers.
#include "devices/keypad.h"

#include <directfb.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "core/debug.h"
#include "core/system.h"
#include "devices/display.h"
#include "platform/keyboard.h"

namespace {

// One row of the key table: code_of looks for the symbol and answers the code beside it.
struct SymbolCode {
  DFBInputDeviceKeySymbol symbol;
  KeyCode code;
};

// The build stops if the DirectFB headers give these symbols other values, so the rows that use
// them below cannot quietly match different keys.
static_assert(DIKS_CURSOR_UP == 0xF002 && DIKS_CURSOR_DOWN == 0xF003);
static_assert(DIKS_SHIFT == 0xF201 && DIKS_CONTROL == 0xF202 && DIKS_ALT == 0xF204);

// Several symbols may share one code: Escape and a capital C both give 'C', cursor down and a
// small h both give 'D'. Case matters, since Backspace gives 'c', which is a different key from
// cancel. A symbol without a row reads as ZEL_KEY_NONE.
constexpr SymbolCode kSymbols[] = {
    {DIKS_BACKSPACE, 'c'},   {DIKS_RETURN, 'E'},      {DIKS_ESCAPE, 'C'},
    {DIKS_0, '0'},           {DIKS_1, '1'},           {DIKS_2, '2'},
    {DIKS_3, '3'},           {DIKS_4, '4'},           {DIKS_5, '5'},
    {DIKS_6, '6'},           {DIKS_7, '7'},           {DIKS_8, '8'},
    {DIKS_9, '9'},           {DIKS_SEMICOLON, ';'},   {DIKS_CAPITAL_C, 'C'},
    {DIKS_CAPITAL_U, 'U'},   {DIKS_SMALL_H, 'D'},     {DIKS_CURSOR_UP, 'U'},
    {DIKS_CURSOR_DOWN, 'D'}, {DIKS_SHIFT, '.'},       {DIKS_CONTROL, 'Y'},
    {DIKS_ALT, 'Z'},
};

// 27 codes, so the last byte of kb_input stays NUL and strlen on it ends inside the array.
constexpr size_t kSeriesCodes = ZEL_KB_SERIES_SIZE - 1;
constexpr uint32_t kPollMs = 10;

// kb_input_type.
constexpr uint8_t kIdle = 0;
// These two values must equal the answers 1 and 2 of zel_kb_read_first, because
// zel_kb_getInstantKey stores that answer straight into kb_input_type.
constexpr uint8_t kHeldKey = 1;
constexpr uint8_t kSeriesStored = 2;

// A key passes from the event buffer, sometimes by way of held, to the reader. kb_input serves two
// purposes, told apart by kb_input_type: a single key put aside in its first byte, or a whole
// series. held_mutex guards held alone; kb_input and its type have no lock and belong to the main
// thread.
struct KeypadState {
  IDirectFBInputDevice* keyboard = nullptr;
  // Also the open flag: null means the keypad is closed, while keyboard may be null on an open
  // keypad.
  IDirectFBEventBuffer* keybuffer = nullptr;
  // Keys read out of the event buffer by a check for one key, handed out
  // first, in their order. A check may run on another thread (a socket wait).
  std::mutex held_mutex;
  std::deque<KeyCode> held;
  char kb_input[ZEL_KB_SERIES_SIZE] = {};
  uint8_t kb_input_type = kIdle;
};

KeypadState& state() {
  static KeypadState instance;
  return instance;
}

KeyCode code_of(DFBInputDeviceKeySymbol symbol) {
  for (const SymbolCode& entry : kSymbols) {
    if (entry.symbol == symbol) return entry.code;
  }
  // Not ZEL_KEY_EMPTY: a release was taken from the buffer, and more events may follow it.
  return ZEL_KEY_NONE;
}

// True once at least `milliseconds` have passed since the tick `since`.
// Ticks are 10 ms: a tick count above the wait covers a start late in its
// own tick.
bool elapsed_at_least(uint32_t since, uint32_t milliseconds) {
  // The comparison is strict because the first tick may have been partly over. For a wait of 1000
  // ms, 100 ticks give 1000 and are not enough; 101 ticks give 1010 and are. The difference is
  // widened first so that the multiplication cannot overflow 32 bits.
  return static_cast<uint64_t>(zel_sys_get_tick() - since) * 10 > milliseconds;
}

bool no_key(KeyCode code) { return code == ZEL_KEY_NONE || code == ZEL_KEY_EMPTY; }

// Leaves kb_input_type alone; a caller that ends a state must set the type as well.
void clear_series() {
  KeypadState& s = state();
  std::memset(s.kb_input, 0, sizeof s.kb_input);
}

// Reads a series after its ';' into kb_input; a series that stalls is
// dropped.
ResultCode take_series() {
  KeypadState& s = state();
  const ResultCode result = zel_kb_read_series(s.kb_input, sizeof s.kb_input);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "key series without Enter dropped");
    // Without this the codes that did arrive would stay behind in kb_input.
    clear_series();
  }
  return result;
}

// Hands the stored series without its last code (the closing 'E').
ResultCode hand_out_series(char* buffer, uint8_t* length) {
  KeypadState& s = state();
  const size_t stored = std::strlen(s.kb_input);
  // After the keys ;12E the buffer holds "12E": stored is 3 and the caller gets "12" with length
  // 2. ZEL_KEY_NONE is never stored, so strlen sees every code.
  size_t count = stored > 0 ? stored - 1 : 0;
  if (count > *length) count = *length;
  std::memcpy(buffer, s.kb_input, count);
  // A series that fills the whole room gets no NUL, so callers must go by *length.
  if (count < *length) buffer[count] = '\0';
  *length = static_cast<uint8_t>(count);
  clear_series();
  s.kb_input_type = kIdle;
  return ZEL_OK;
}

// The code of the next key release in the event buffer, ZEL_KEY_EMPTY when
// there is none.
KeyCode next_released(IDirectFBEventBuffer* buffer) {
  DFBEvent event;
  while (buffer->GetEvent(buffer, &event) == DFB_OK) {
    if (event.clazz == DFEC_INPUT && event.input.type == DIET_KEYRELEASE) {
      // A key without a row in the table ends this read with ZEL_KEY_NONE, so ZEL_KEY_EMPTY means
      // that the buffer really ran out.
      return code_of(event.input.key_symbol);
    }
  }
  return ZEL_KEY_EMPTY;
}

void drop_held() {
  KeypadState& s = state();
  std::lock_guard<std::mutex> lock(s.held_mutex);
  s.held.clear();
}

}  // namespace

ResultCode zel_kb_open() {
  KeypadState& s = state();
  if (s.keybuffer != nullptr) return ZEL_OK;
  // The display has to be open first, as the keypad shares its DirectFB object.
  IDirectFB* dfb = zel_dis_dfb();
  if (dfb == nullptr) return ZEL_FAILURE;
  if (dfb->GetInputDevice(dfb, 0, &s.keyboard) == DFB_OK) {
    if (s.keyboard->CreateEventBuffer(s.keyboard, &s.keybuffer) != DFB_OK) s.keybuffer = nullptr;
  } else {
    s.keyboard = nullptr;
    ZEL_LOG(ZEL_LOG_INFO, "no input device 0: the keypad reads the device's own key events");
  }
  // Covers both a missing input device and a device that gave no event buffer.
  if (s.keybuffer == nullptr && dfb->CreateEventBuffer(dfb, &s.keybuffer) != DFB_OK) {
    s.keybuffer = nullptr;
    ZEL_LOG(ZEL_LOG_CRITICAL, "no event buffer for the keypad");
    // Releases the input device if that much had been obtained.
    zel_kb_close();
    return ZEL_FAILURE;
  }
  kbd_attach_event_buffer(s.keybuffer);
  return ZEL_OK;
}

ResultCode zel_kb_close() {
  KeypadState& s = state();
  if (s.keybuffer != nullptr) {
    // Detached before the release, so that the platform keyboard is not left with a buffer that is
    // gone.
    kbd_attach_event_buffer(nullptr);
    s.keybuffer->Release(s.keybuffer);
    s.keybuffer = nullptr;
  }
  if (s.keyboard != nullptr) s.keyboard->Release(s.keyboard);
  s.keyboard = nullptr;
  drop_held();
  return ZEL_OK;
}

KeyCode zel_kb_read_event() {
  KeypadState& s = state();
  {
    std::lock_guard<std::mutex> lock(s.held_mutex);
    // Held codes were taken out of the event buffer earlier, so they must be handed out before
    // anything still in it.
    if (!s.held.empty()) {
      const KeyCode code = s.held.front();
      s.held.pop_front();
      return code;
    }
  }
  IDirectFBEventBuffer* buffer = s.keybuffer;
  if (buffer == nullptr) return ZEL_KEY_EMPTY;
  return next_released(buffer);
}

ResultCode zel_kb_getKey(KeyCode* code) {
  const KeyCode read = zel_kb_read_event();
  if (code != nullptr) *code = read;
  return ZEL_OK;
}

bool zel_kb_hit() { return !no_key(zel_kb_read_event()); }

ResultCode zel_kb_read_first(KeyCode* code) {
  const KeyCode read = zel_kb_read_event();
  if (code != nullptr) *code = read;
  // The answer sorts the key and is not a status: 2 here means a series has started, although the
  // same number is a failure elsewhere.
  if (no_key(read)) return 0;
  return read == ';' ? 2 : 1;
}

ResultCode zel_kb_read_series(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return ZEL_FAILURE;
  const size_t room = size < ZEL_KB_SERIES_SIZE ? size : ZEL_KB_SERIES_SIZE;
  std::memset(buffer, 0, room);
  // One byte is kept for the NUL: a size of 28 takes 27 codes, a size of 5 takes 4, and a size of
  // 1 takes none and succeeds at once.
  const size_t limit = room - 1 < kSeriesCodes ? room - 1 : kSeriesCodes;
  size_t stored = 0;
  uint32_t last_key = zel_sys_get_tick();
  // The test for stored == 0 comes first because there is no previous code to look at yet.
  while (stored < limit && (stored == 0 || buffer[stored - 1] != 'E')) {
    const KeyCode code = zel_kb_read_event();
    if (!no_key(code)) {
      buffer[stored++] = static_cast<char>(code);
      // The time-out is per key, so a long series may take more than a second in all. Ignored keys
      // do not restart it.
      last_key = zel_sys_get_tick();
      continue;
    }
    if (elapsed_at_least(last_key, ZEL_KB_SERIES_TIMEOUT_MS)) return ZEL_TIMEOUT;
    // Only an empty buffer is waited on: after a key the keypad ignores the
    // next event may already be there, and a reader typing such keys would
    // otherwise be too slow to finish its series in time.
    if (code == ZEL_KEY_EMPTY) zel_sys_delay(kPollMs);
  }
  return ZEL_OK;
}

ResultCode zel_kb_getInstantKey(KeyCode* code) {
  KeypadState& s = state();
  // A key that zel_kb_getKeySeries read and put aside is older than anything unread, so it goes
  // first.
  if (s.kb_input_type == kHeldKey) {
    if (code != nullptr) *code = static_cast<KeyCode>(s.kb_input[0]);
    clear_series();
    s.kb_input_type = kIdle;
    return ZEL_OK;
  }
  KeyCode read = ZEL_KEY_NONE;
  const ResultCode first = zel_kb_read_first(&read);
  // For a ';' this already marks the series as stored; the mark is taken back below if the series
  // stalls.
  s.kb_input_type = static_cast<uint8_t>(first);
  if (first == 1) {
    s.kb_input_type = kIdle;
    if (code != nullptr) *code = read;
    return ZEL_OK;
  }
  // Even a complete series ends in ZEL_FAILURE, since the caller asked for a single key and has
  // none.
  if (first == 2 && take_series() != ZEL_OK) s.kb_input_type = kIdle;
  if (first == 0) kbd_note_empty_poll();
  return ZEL_FAILURE;
}

uint64_t zel_kb_empty_polls() { return kbd_empty_polls(); }

ResultCode zel_kb_getKeySeries(char* buffer, uint8_t* length) {
  KeypadState& s = state();
  // 26 is the longest series that can be handed out: 27 stored codes less the last one.
  if (buffer == nullptr || length == nullptr || *length < 2 || *length > 26) return ZEL_FAILURE;
  if (s.kb_input_type == kSeriesStored) return hand_out_series(buffer, length);
  // Reading on would overwrite the key in kb_input; zel_kb_getInstantKey has to take it first.
  if (s.kb_input_type == kHeldKey) return ZEL_FAILURE;
  KeyCode read = ZEL_KEY_NONE;
  const ResultCode first = zel_kb_read_first(&read);
  if (first == 2) {
    if (take_series() != ZEL_OK) return ZEL_FAILURE;
    return hand_out_series(buffer, length);
  }
  if (first == 1) {
    // The key is no series but has been consumed, so it is kept for the next zel_kb_getInstantKey.
    clear_series();
    s.kb_input[0] = static_cast<char>(read);
    s.kb_input_type = kHeldKey;
  }
  return ZEL_FAILURE;
}

uint8_t zel_kb_series_waiting() { return state().kb_input_type == kSeriesStored ? 1 : 0; }

ResultCode zel_kb_getInstantKeyByTimeOut(KeyCode* code, uint32_t timeout_ms) {
  const uint32_t start = zel_sys_get_tick();
  for (;;) {
    if (zel_kb_getInstantKey(code) == ZEL_OK) {
      zel_sys_turnOnBacklightByTimeout(timeout_ms);
      return ZEL_OK;
    }
    // Checked after the poll, so a key that is already there wins even with a time-out of 0.
    if (elapsed_at_least(start, timeout_ms)) return ZEL_FAILURE;
    zel_sys_delay(kPollMs);
  }
}

ResultCode zel_kb_ClearBuffer() {
  KeypadState& s = state();
  // A key can wait in three places, the event buffer, the held queue and kb_input, and all three
  // are emptied here.
  if (s.keybuffer != nullptr) s.keybuffer->Reset(s.keybuffer);
  drop_held();
  clear_series();
  s.kb_input_type = kIdle;
  return ZEL_OK;
}

ResultCode zel_kb_checkKey(KeyCode key) {
  KeypadState& s = state();
  std::lock_guard<std::mutex> lock(s.held_mutex);
  if (s.keybuffer != nullptr) {
    // Moves every pending release to the queue, including ignored keys, which come as ZEL_KEY_NONE
    // and do not end the loop. With 1, 2 and C pending, a check for 'C' takes the C and later
    // reads still give 1, then 2.
    for (KeyCode code = next_released(s.keybuffer); code != ZEL_KEY_EMPTY;
         code = next_released(s.keybuffer)) {
      s.held.push_back(code);
    }
  }
  for (auto code = s.held.begin(); code != s.held.end(); ++code) {
    if (*code != key) continue;
    // Only the first match goes. The erase invalidates the iterator, so the loop must not go on.
    s.held.erase(code);
    return 1;
  }
  return ZEL_OK;
}

ResultCode zel_kb_is_key_pressed() { return ZEL_OK; }

void zel_kb_hold_code(KeyCode code) {
  KeypadState& s = state();
  std::lock_guard<std::mutex> lock(s.held_mutex);
  s.held.push_back(code);
}

void zel_kb_get_timeout(uint32_t, uint32_t) {}
