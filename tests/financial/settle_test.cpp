// Settle bookkeeping: the flags each step leaves in the record and its
// journal row, the schedule keys, when a settle and the reminder are due,
// the row stored before the send and taken back when nothing went out, and
// the main thread's trial writes beside a worker's settle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/datetime_codec.h"
#include "devices/magstripe.h"
#include "financial/card_pin.h"
#include "financial/settle.h"
#include "tests/financial/settle_fixture.h"

namespace {

uint32_t row_flags(const SettleTest& test, uint32_t sequence) {
  auto db = test.raw_for_test();
  const std::string value =
      db.value("SELECT Flags FROM transactions WHERE Sequence = " + std::to_string(sequence));
  return value == "<none>" ? 0xFFFFFFFFu : static_cast<uint32_t>(std::stoul(value));
}

struct FlagCase {
  uint32_t state;
  uint8_t reversible;
  uint8_t needs_confirmation;
  HostResponseCode code;
  uint16_t answer_flags;
  SettleFlags before;
  SettleFlags after;
};

TEST_F(SettleTest, EachStateLeavesItsFlagsInRecordAndRow) {
  const FlagCase cases[] = {
      // State 2 ends as state 5: bit 1 never survives it.
      {2, 0, 0, 0, 0, 0, 4},   {2, 1, 0, 0, 0, 0, 5},   {2, 1, 1, 0, 0, 2, 5},
      {5, 0, 1, 0, 0, 6, 4},   {5, 1, 0, 0, 0, 2, 5},
      // State 3: reversal only for 501/506 and a refused answer (30) when
      // reversible.
      {3, 1, 0, 506, 0, 5, 5}, {3, 1, 0, 501, 0, 5, 5}, {3, 0, 0, 506, 0, 4, 4},
      {3, 1, 1, 51, 0, 5, 4},  {3, 1, 1, 30, 0, 5, 5},  {3, 0, 0, 30, 0, 4, 4},
      // State 3, approved: confirmation by the type or the answer's bit 0.
      {3, 1, 1, 0, 0, 5, 6},   {3, 1, 0, 0, 0, 5, 4},   {3, 1, 0, 0, 1, 5, 6},
      {3, 1, 0, 0, 2, 5, 4},
      // State 4 drops only the unprinted bit.
      {4, 1, 1, 0, 0, 6, 2},   {4, 1, 1, 0, 0, 5, 1},   {4, 1, 1, 0, 0, 4, 0},
      // State 6 keeps only the unprinted bit; state 7 changes nothing.
      {6, 1, 1, 0, 0, 7, 4},   {6, 1, 1, 0, 0, 3, 0},   {7, 1, 1, 0, 0, 5, 5},
      {7, 1, 1, 0, 0, 2, 2},   {7, 1, 1, 0, 0, 4, 4},
  };
  uint32_t sequence = 100;
  for (const FlagCase& c : cases) {
    SCOPED_TRACE("state " + std::to_string(c.state) + " code " + std::to_string(c.code) +
                 " before " + std::to_string(c.before));
    ++sequence;
    auto request = make_request(sequence, c.reversible, c.needs_confirmation);
    auto record = std::make_unique<TransactionRecord>();
    record->type = 33;
    record->sequence = sequence;
    record->response_code = c.code;
    record->answer_flags = c.answer_flags;
    record->settle_flags = c.before;
    record->save_to_journal = 1;
    ASSERT_EQ(zel_financial_save_state(c.state, request.get(), record.get()), 0);
    EXPECT_EQ(record->settle_flags, c.after);
    EXPECT_EQ(row_flags(*this, sequence), c.after);
    if (c.state == 2) {
      EXPECT_EQ(record->response_code, ZEL_RESPONSE_NO_ANSWER);
    }
  }
}

TEST_F(SettleTest, StateZeroClearsAndOnlyTriesTheJournal) {
  auto request = make_request(7, 1, 1);
  auto record = std::make_unique<TransactionRecord>();
  record->sequence = 99;
  record->settle_flags = 5;
  std::strcpy(record->track2_data, "6037991234567890=2512");
  EXPECT_EQ(zel_financial_save_state(0, request.get(), record.get()), 0);
  EXPECT_EQ(record->response_code, ZEL_RESPONSE_CLEARED);
  EXPECT_EQ(record->settle_flags, 0u);
  EXPECT_EQ(record->sequence, 0u);
  EXPECT_EQ(record->track2_data[0], '\0');
  EXPECT_EQ(raw().value("SELECT COUNT(*) FROM transactions"), "0");

  // A journal that cannot take the row refuses the send.
  zel_report_close();
  EXPECT_NE(zel_financial_save_state(0, request.get(), record.get()), 0);
  request->save_to_journal = 0;
  EXPECT_EQ(zel_financial_save_state(0, request.get(), record.get()), 0);
}

// A reversible purchase through its exchange and settle, with the keys and
// the track-2 text the settle needs.
TEST_F(SettleTest, ReversiblePurchaseThroughAnswerPrintAndSettle) {
  struct Path {
    HostResponseCode code;
    SettleFlags answered;
    SettleFlags printed;
  };
  const Path paths[] = {{506, 5, 1}, {0, 6, 2}, {51, 4, 0}};
  uint32_t sequence = 10;
  for (const Path& path : paths) {
    SCOPED_TRACE("code " + std::to_string(path.code));
    zel_config_remove_config("local", "settle-time");
    zel_config_remove_config("local", "settle-show");
    auto request = make_request(++sequence, 1, 1);
    auto record = std::make_unique<TransactionRecord>();
    ASSERT_EQ(zel_financial_save_state(0, request.get(), record.get()), 0);
    ASSERT_EQ(zel_financial_save_state(1, request.get(), record.get()), 0);
    EXPECT_FALSE(local_key_present("settle-time"));  // the send has not happened yet
    ASSERT_EQ(zel_financial_save_state(2, request.get(), record.get()), 0);
    EXPECT_TRUE(local_key_present("settle-time"));
    EXPECT_TRUE(local_key_present("settle-show"));
    std::strcpy(record->track2_data, "6037991234567890=2512");
    record->response_code = path.code;
    ASSERT_EQ(zel_financial_save_state(3, request.get(), record.get()), 0);
    EXPECT_EQ(record->settle_flags, path.answered);
    ASSERT_EQ(zel_financial_save_state(4, nullptr, record.get()), 0);
    EXPECT_EQ(record->settle_flags, path.printed);
    EXPECT_EQ(row_flags(*this, sequence), path.printed);
    auto row = get(sequence);
    EXPECT_STREQ(row->amount, request->amount);
    EXPECT_STREQ(row->terminal_code, request->terminal_code);
  }

  // A declined answer leaves its schedule to the next idle check.
  EXPECT_TRUE(local_key_present("settle-time"));

  // The settle of the unanswered one: keys gone, track 2 blank in the row.
  auto record = get(11);
  std::strcpy(record->track2_data, "6037991234567890=2512");
  ASSERT_EQ(zel_financial_save_state(4, nullptr, record.get()), 0);
  zel_config_set_number("local", "settle-counter", 4);
  ASSERT_EQ(zel_financial_save_state(6, nullptr, record.get()), 0);
  EXPECT_EQ(record->settle_flags, 0u);
  for (const char* key : {"settle-time", "settle-show", "settle-counter"}) {
    EXPECT_FALSE(local_key_present(key)) << key;
  }
  EXPECT_EQ(get(11)->track2_data[0], '\0');
  EXPECT_EQ(raw().value("SELECT COUNT(*) FROM transactions WHERE Sequence = 11 AND "
                        "IFNULL(Track2Data, '') = ''"),
            "1");
}

TEST_F(SettleTest, SettleOfUnprintedOrUnjournalledRecord) {
  struct Case {
    uint32_t type;
    uint8_t journalled;
    SettleFlags before;
    SettleFlags after;
    bool keys_removed;
  };
  // 133 is not a financial type: its settle keeps the schedule.
  const Case cases[] = {{33, 1, 5, 4, true}, {33, 0, 1, 0, false}, {133, 1, 2, 0, false}};
  uint32_t sequence = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    zel_config_set_datetime("local", "settle-time", minutes_ago(1));
    zel_config_set_datetime("local", "settle-show", minutes_ago(1));
    auto record = make_record(++sequence, c.type);
    record->settle_flags = c.before;
    record->save_to_journal = c.journalled;
    std::strcpy(record->track2_data, "6037991234567890=2512");
    ASSERT_EQ(zel_financial_save_state(6, nullptr, record.get()), 0);
    EXPECT_EQ(record->settle_flags, c.after);
    EXPECT_EQ(record->track2_data[0], '\0');
    EXPECT_EQ(local_key_present("settle-time"), !c.keys_removed);
    EXPECT_EQ(local_key_present("settle-show"), !c.keys_removed);
    if (c.journalled == 0) {
      get(sequence, 257);
    }
  }
}

TEST_F(SettleTest, FailedAttemptReschedulesOnlyWithADueBit) {
  for (SettleFlags flags : {1u, 2u, 3u, 4u, 0u}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    const DateTimeRecord old_time = minutes_ago(30);
    zel_config_set_datetime("local", "settle-time", old_time);
    zel_config_set_number("local", "settle-counter", 3);
    auto record = make_record(50);
    record->settle_flags = flags;
    record->save_to_journal = 1;
    ASSERT_EQ(zel_financial_save_state(7, nullptr, record.get()), 0);
    DateTimeRecord time{};
    int32_t counter = 0;
    ASSERT_EQ(zel_config_get_datetime("local", "settle-time", &time), 0);
    ASSERT_EQ(zel_config_get_number("local", "settle-counter", &counter), 0);
    const bool due = (flags & 3u) != 0;
    EXPECT_EQ(counter, due ? 4 : 3);
    EXPECT_EQ(zel_datetime_get_minute_distance(minutes_ago(0), time), due ? 0u : 30u);
  }
  // An absent counter counts as 0.
  zel_config_remove_config("local", "settle-counter");
  auto record = make_record(51);
  record->settle_flags = 1;
  zel_financial_save_state(7, nullptr, record.get());
  int32_t counter = 0;
  ASSERT_EQ(zel_config_get_number("local", "settle-counter", &counter), 0);
  EXPECT_EQ(counter, 1);
}

TEST_F(SettleTest, SettleDueAfterTtoMinutesWhileCounterWithinTrc) {
  struct Case {
    int32_t minutes;  // age of "settle-time"; INT32_MIN: absent
    int32_t counter;  // -1: absent
    uint8_t due;
  };
  const Case cases[] = {
      {2, -1, 0},  {3, -1, 1},  {3, 10, 1},  {3, 11, 0},  {60, 11, 0},
      {-30, 0, 0},  // ahead of the clock: 0 minutes
      {INT32_MIN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("minutes " + std::to_string(c.minutes) + " counter " +
                 std::to_string(c.counter));
    zel_config_remove_config("local", "settle-time");
    zel_config_remove_config("local", "settle-counter");
    if (c.minutes != INT32_MIN) zel_config_set_datetime("local", "settle-time", minutes_ago(c.minutes));
    if (c.counter >= 0) zel_config_set_number("local", "settle-counter", c.counter);
    EXPECT_EQ(zel_financial_settle_needed(), c.due);
  }
  // The configuration's own interval and limit count.
  zel_config_set_number("configuration", "tto", 1);
  zel_config_set_number("configuration", "trc", 2);
  zel_config_set_datetime("local", "settle-time", minutes_ago(1));
  zel_config_set_number("local", "settle-counter", 2);
  EXPECT_EQ(zel_financial_settle_needed(), 1);
  zel_config_set_number("local", "settle-counter", 3);
  EXPECT_EQ(zel_financial_settle_needed(), 0);
}

TEST_F(SettleTest, ReminderAfterSttMinutes) {
  EXPECT_EQ(zel_financial_settle_show_needed(), 0);
  const std::pair<int32_t, uint8_t> cases[] = {{9, 0}, {10, 1}, {-20, 0}};
  for (const auto& [minutes, due] : cases) {
    zel_config_set_datetime("local", "settle-show", minutes_ago(minutes));
    EXPECT_EQ(zel_financial_settle_show_needed(), due) << minutes;
  }
  zel_config_set_number("local", "stt", 5);
  zel_config_set_datetime("local", "settle-show", minutes_ago(5));
  EXPECT_EQ(zel_financial_settle_show_needed(), 1);
}

// The row a power cut during the send must leave, and its removal when the
// request never went out.
TEST_F(SettleTest, RowStoredBeforeSendAndTakenBackWhenNothingLeft) {
  struct Case {
    ResultCode send_result;
    bool row_stays;
  };
  const Case cases[] = {{4, false}, {175, false}, {172, false}, {0, true}, {173, true}};
  uint32_t sequence = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE("send " + std::to_string(c.send_result));
    auto earlier = make_record(++sequence);
    earlier->settle_flags = 1;
    ASSERT_EQ(zel_report_add_transaction(earlier.get(), 0, 0), 0);
    auto request = make_request(++sequence, 1, 1);
    auto record = std::make_unique<TransactionRecord>();
    zel_financial_save_state(0, request.get(), record.get());
    ASSERT_EQ(zel_financial_save_state(1, request.get(), record.get()), 0);
    auto row = get(sequence);
    EXPECT_EQ(row->response_code, ZEL_RESPONSE_NO_ANSWER);
    EXPECT_EQ(row->settle_flags, 5u);
    ASSERT_EQ(zel_financial_discard_unsent(record.get(), c.send_result), 0);
    auto last = std::make_unique<TransactionRecord>();
    ASSERT_EQ(zel_report_get_final_transaction(last.get()), 0);
    // Without the row the newest one is the earlier transaction, as before.
    EXPECT_EQ(last->sequence, c.row_stays ? sequence : sequence - 1);
  }
  // A row that cannot be stored is reported, so the send is refused.
  auto request = make_request(90, 1, 1);
  auto record = std::make_unique<TransactionRecord>();
  zel_report_close();
  EXPECT_NE(zel_financial_save_state(1, request.get(), record.get()), 0);
  EXPECT_EQ(record->settle_flags, 5u);
}

// The worker's settle stores rows while the main thread makes trial writes
// on the same connection: no rollback may take a committed row back.
TEST_F(SettleTest, TrialWritesNeverTakeBackTheWorkersRows) {
  constexpr uint32_t kRows = 150;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (uint32_t sequence = 1; sequence <= kRows; ++sequence) {
      auto record = make_record(sequence);
      record->save_to_journal = 1;
      record->settle_flags = 1;
      EXPECT_EQ(zel_financial_save_state(6, nullptr, record.get()), 0);
    }
    done = true;
  });
  auto request = make_request(5000, 1, 1);
  auto record = std::make_unique<TransactionRecord>();
  int trials = 0;
  while (!done || trials < 50) {
    EXPECT_EQ(zel_financial_save_state(0, request.get(), record.get()), 0);
    ++trials;
  }
  worker.join();
  EXPECT_EQ(raw().value("SELECT COUNT(*) FROM transactions"), std::to_string(kRows));
  EXPECT_EQ(raw().value("SELECT COUNT(*) FROM transactions WHERE Flags = 0"),
            std::to_string(kRows));
}

}  // namespace

namespace {

// A swiped purchase's row, stored as the engine stores it, is found by the
// general report's card filter from the card number the merchant types;
// the full number itself is never kept.
TEST_F(SettleTest, TheCardFilterFindsTheRowOfASwipedPurchase) {
  auto request = make_request(41, 0, 0);
  request->skip_pin_entry = 1;
  MagCardData card{};
  const std::string track2 = ";6037991234567890=2512??";
  std::memcpy(card.track2, track2.data(), track2.size());
  card.track2_length = static_cast<uint16_t>(track2.size());
  ASSERT_EQ(zel_financial_set_card_info(request.get(), &card), 0);
  auto record = std::make_unique<TransactionRecord>();
  for (uint32_t state : {0u, 1u, 2u}) {
    ASSERT_EQ(zel_financial_save_state(state, request.get(), record.get()), 0) << state;
  }
  record->response_code = 0;
  ASSERT_EQ(zel_financial_save_state(3, request.get(), record.get()), 0);
  EXPECT_EQ(raw().value("SELECT COUNT(*) FROM transactions WHERE CardNumber LIKE '%1234567890%' "
                        "OR MaskedCardData LIKE '%1234567890%'"),
            "0");

  const struct {
    const char* typed;
    uint32_t rows;
  } cases[] = {{"6037991234567890", 1},
               // The mask keeps six and four digits: a card sharing them matches too.
               {"6037995555557890", 1}, {"6037991234567891", 0},
               {"603799", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ReportFilter filter{};
    std::strcpy(filter.card_number, c.typed);
    uint32_t rows = 9;
    ASSERT_EQ(zel_report_count(&filter, &rows), 0);
    EXPECT_EQ(rows, c.rows);
  }
  ReportFilter filter{};
  std::strcpy(filter.card_number, "6037991234567890");
  DbStatement cursor = nullptr;
  ASSERT_EQ(zel_report_transaction_prepare(&filter, &cursor), 0);
  auto read = std::make_unique<TransactionRecord>();
  ASSERT_EQ(zel_report_transaction_next(cursor, read.get()), 3);
  EXPECT_EQ(read->sequence, 41u);
  zel_report_transaction_finalize(cursor);
}

}  // namespace
