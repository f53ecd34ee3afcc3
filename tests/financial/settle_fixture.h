// The settle tests' fixture: the journal fixture with requests made in a
// line and schedule keys set a chosen number of minutes in the past.
#pragma once

#include <ctime>
#include <memory>

#include "core/system.h"
#include "financial/settle.h"
#include "financial/transaction.h"
#include "storage/config.h"
#include "tests/receipt/report_fixture.h"

inline std::unique_ptr<TransactionRequest> make_request(uint32_t sequence, uint8_t reversible,
                                                        uint8_t needs_confirmation,
                                                        uint32_t type = 33) {
  auto request = std::make_unique<TransactionRequest>();
  request->type = type;
  request->sequence = sequence;
  request->reversible = reversible;
  request->needs_confirmation = needs_confirmation;
  request->save_to_journal = 1;
  std::snprintf(request->amount, sizeof request->amount, "%u000", sequence);
  std::snprintf(request->terminal_code, sizeof request->terminal_code, "T%u", sequence);
  request->date_time = zel_test_datetime(2024, 3, 1, 10, 0, static_cast<uint8_t>(sequence % 60));
  return request;
}

// The clock moved back by whole minutes (negative: ahead of the clock).
inline DateTimeRecord minutes_ago(int32_t minutes) {
  DateTimeRecord now{};
  zel_sys_get_datetime(&now);
  std::tm parts{};
  parts.tm_year = now.year - 1900;
  parts.tm_mon = now.month - 1;
  parts.tm_mday = now.day;
  parts.tm_hour = now.hour;
  parts.tm_min = now.minute;
  parts.tm_sec = now.second;
  const time_t moved = timegm(&parts) - static_cast<time_t>(minutes) * 60;
  gmtime_r(&moved, &parts);
  DateTimeRecord result{};
  result.year = static_cast<uint16_t>(parts.tm_year + 1900);
  result.month = static_cast<uint8_t>(parts.tm_mon + 1);
  result.day = static_cast<uint8_t>(parts.tm_mday);
  result.hour = static_cast<uint8_t>(parts.tm_hour);
  result.minute = static_cast<uint8_t>(parts.tm_min);
  result.second = static_cast<uint8_t>(parts.tm_sec);
  return result;
}

inline bool local_key_present(const char* key) {
  DateTimeRecord time{};
  int32_t number = 0;
  return zel_config_get_datetime("local", key, &time) == 0 ||
         zel_config_get_number("local", key, &number) == 0;
}

// The journal fixture with its raw connection open to helpers.
class SettleTest : public JournalTest {
 public:
  RawJournal raw_for_test() const { return raw(); }
};
