// Stand-ins for the view and the receipt print of the balance and invoice
// screens: each page shown and each record printed is recorded, and the
// page answers what the test sets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "financial/balance.h"

struct ScreenRecorder {
  struct Shown {
    std::string title;
    uint8_t yes_key = 0;
    uint8_t beep = 0;
    uint32_t timeout_ms = 0;
  };
  std::vector<Shown> shown;
  uint8_t choice = 1;  // what the page answers: 1 accepted, 0 cancelled
  ResultCode answer = 0;
  std::vector<ResultCode> print_answers;  // by print, then 0
  std::vector<uint32_t> printed_days;     // the day of each record printed
};

inline ScreenRecorder& screen_recorder() {
  static ScreenRecorder recorder;
  return recorder;
}

inline const FinancialScreenCalls kRecordingScreens{
    [](MultilineText* page, uint8_t* choice, uint8_t beep, uint8_t yes_key, char*, size_t,
       uint8_t, uint32_t timeout_ms, const HintBox*, uint8_t) -> ResultCode {
      ScreenRecorder& r = screen_recorder();
      r.shown.push_back({page->title, yes_key, beep, timeout_ms});
      *choice = r.choice;
      return r.answer;
    },
    [](const TransactionRecord* record, uint8_t header, uint8_t body, uint8_t footer,
       uint8_t cardholder, uint8_t reprint, uint8_t*) -> ResultCode {
      // The cardholder copy in one piece.
      EXPECT_EQ(header + body + footer + cardholder, 4);
      EXPECT_EQ(reprint, 0);
      ScreenRecorder& r = screen_recorder();
      const size_t n = r.printed_days.size();
      r.printed_days.push_back(record->date_time.day);
      return n < r.print_answers.size() ? r.print_answers[n] : ZEL_OK;
    }};

// Records from now on, with a fresh recording.
inline void record_screens() {
  screen_recorder() = ScreenRecorder{};
  zel_financial_set_screen_calls(&kRecordingScreens);
}

inline std::vector<std::string> page_values(const MultilineText& page) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < page.line_count; ++i) out.emplace_back(page.lines[i].quantity);
  return out;
}
