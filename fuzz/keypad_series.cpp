// The keypad's key-series reader. Each input byte below 0x80 is a key event
// (bits 0-4 pick the key, bit 6 makes it a press instead of a release);
// each byte from 0x80 is a call, bits 4-6 picking it and bits 0-4 its
// room: the key poll, the series taking with a buffer of that many bytes,
// the series read into one, a one-key read or a clear. The events go in
// first, and an Enter release behind them before each call, so that no
// call waits for a key. Every buffer is a heap block of exactly its room.
// max_len: 4096 (many series and calls)
#include <directfb.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/display.h"
#include "devices/keypad.h"
#include "fuzz_support.h"
#include "platform/keyboard.h"

namespace {

// The keys the keypad knows and some it ignores.
constexpr DFBInputDeviceKeySymbol kSymbols[32] = {
    DIKS_0,         DIKS_1,           DIKS_2,          DIKS_3,          DIKS_4,
    DIKS_5,         DIKS_6,           DIKS_7,          DIKS_8,          DIKS_9,
    DIKS_RETURN,    DIKS_ESCAPE,      DIKS_BACKSPACE,  DIKS_SEMICOLON,  DIKS_SEMICOLON,
    DIKS_SEMICOLON, DIKS_CAPITAL_C,   DIKS_CAPITAL_U,  DIKS_SMALL_H,    DIKS_CURSOR_UP,
    DIKS_CURSOR_DOWN, DIKS_SHIFT,     DIKS_CONTROL,    DIKS_ALT,        DIKS_SMALL_A,
    DIKS_F1,        DIKS_CURSOR_LEFT, DIKS_SPACE,      DIKS_RETURN,     DIKS_SEMICOLON,
    DIKS_PERIOD,    DIKS_CAPITAL_X,
};

bool is_key_code(char c) { return c != 0 && std::strchr("0123456789ECcUD.YZ;", c) != nullptr; }

}  // namespace

// DirectFB keeps part of its state alive to the end of the process, as the
// tests' suppressions file says; nothing of ours is covered.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdirectfb\nleak:libdirect\nleak:libfusion\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  fuzz::data_home();
  if (zel_dis_init() != ZEL_OK || zel_kb_open() != ZEL_OK) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel_kb_ClearBuffer();
  std::vector<uint8_t> calls;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] >= 0x80) {
      calls.push_back(data[i]);
      continue;
    }
    const DFBInputEventType type = (data[i] & 0x40) != 0 ? DIET_KEYPRESS : DIET_KEYRELEASE;
    FUZZ_CHECK(sim_post_key_event(kSymbols[data[i] & 0x1F], type));
  }
  for (uint8_t call : calls) {
    // A call takes at most one Enter: one more behind the queue before each
    // keeps a series from waiting for its end.
    sim_post_key_event(DIKS_RETURN, DIET_KEYRELEASE);
    const uint8_t room = call & 0x1F;
    switch ((call >> 4) & 7) {
      case 0:
      case 1: {
        KeyCode code = 0;
        if (zel_kb_getInstantKey(&code) == ZEL_OK) FUZZ_CHECK(is_key_code(static_cast<char>(code)));
        break;
      }
      case 2:
      case 3: {
        fuzz::Block<char> buffer(room > 0 ? room : 1, 0x5A);
        uint8_t length = room;
        if (zel_kb_getKeySeries(buffer.data(), &length) == ZEL_OK) {
          FUZZ_CHECK(room >= 2 && room <= 26);
          FUZZ_CHECK(length <= room);
          for (uint8_t i = 0; i < length; ++i) FUZZ_CHECK(is_key_code(buffer[i]));
        }
        break;
      }
      case 4:
      case 5: {
        fuzz::Block<char> buffer(room > 0 ? room : 1, 0x5A);
        const ResultCode result = zel_kb_read_series(buffer.data(), room);
        FUZZ_CHECK(result == ZEL_OK || (room == 0 && result == ZEL_FAILURE));
        if (room > 0) {
          const size_t stored = strnlen(buffer.data(), buffer.size());
          FUZZ_CHECK(stored < buffer.size());
          for (size_t i = 0; i < stored; ++i) FUZZ_CHECK(is_key_code(buffer[i]));
        }
        break;
      }
      case 6: {
        KeyCode code = 0;
        zel_kb_read_first(&code);
        break;
      }
      default:
        zel_kb_ClearBuffer();
        break;
    }
  }
  return 0;
}
