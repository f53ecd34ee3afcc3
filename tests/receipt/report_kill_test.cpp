// Power cut: a child process stores rows (new ones, replacements with other
// serial rows, trial stores) and reports each sequence once its store has
// answered 0; it is killed after a random number of acknowledgements, at a
// random point of the stores that follow, and the journal must open sound
// with every acknowledged row whole. Then the same replacing store is killed
// at each of SQLite's sync points in turn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "receipt/report.h"
#include "storage/config.h"
#include "support/kill_points.h"
#include "tests/receipt/report_fixture.h"

namespace {

constexpr uint32_t kTrialVersion = 999;

// Everything of a stored row follows from its sequence and version, so a row
// read back is whole exactly when it matches the record they make.
std::unique_ptr<TransactionRecord> versioned_record(uint32_t sequence, uint32_t version) {
  const uint32_t type = sequence % 3 == 0 ? 37 : sequence % 3 == 1 ? 33 : 8857;
  auto record = make_record(sequence, type, std::to_string(sequence * 1000 + version).c_str());
  std::snprintf(record->terminal_code, sizeof record->terminal_code, "0%u", sequence);
  std::snprintf(record->real_amount, sizeof record->real_amount, "%u", version);
  std::snprintf(record->general_text, sizeof record->general_text, "request %u/%u", sequence,
                version);
  record->quenlor_card.pin_entry_flag = type == 8857 ? 1 : 0;
  record->settle_flags = version % 2 == 1 ? 4 : 0;
  const uint32_t vouchers = type == 37 ? (sequence + version) % 5 : 0;
  for (uint32_t i = 0; i < vouchers; ++i) {
    std::vector<uint8_t> serial(10 + i, static_cast<uint8_t>(sequence));
    serial[0] = static_cast<uint8_t>(version);
    serial[1] = static_cast<uint8_t>(i);
    add_voucher(record.get(), serial, std::vector<uint8_t>(8, static_cast<uint8_t>(version + i)));
  }
  return record;
}

// The version a read row was stored with, or 0 when it is not whole.
uint32_t whole_version(const TransactionRecord& read) {
  const uint32_t version = static_cast<uint32_t>(std::strtoul(read.real_amount, nullptr, 10));
  auto expected = versioned_record(read.sequence, version);
  for (uint8_t i = 0; i < expected->serial_count; ++i) {
    std::memcpy(expected->evoucher_row_ids[i], read.evoucher_row_ids[i], 33);
    if ((expected->settle_flags & 4) == 0) {
      std::memset(expected->evoucher_pins[i], 0, 33);
      expected->evoucher_pin_lengths[i] = 0;
    }
  }
  // A contactless purchase keeps no request text.
  if (expected->type == 8857) std::memset(expected->general_text, 0, sizeof expected->general_text);
  expected->save_to_journal = 1;
  expected->date_time.day_of_week = read.date_time.day_of_week;
  return std::memcmp(expected.get(), &read, sizeof read) == 0 ? version : 0;
}

// The child: stores until killed, writing (sequence, version) to the pipe
// after each store that answered 0.
[[noreturn]] void writer(int pipe_out, uint32_t first_sequence, uint32_t seed) {
  if (zel_config_open() != 0 || zel_report_open() != 0) _exit(3);
  std::mt19937 random(seed);
  std::map<uint32_t, uint32_t> versions;
  uint32_t next = first_sequence;
  for (;;) {
    const uint32_t pick = random() % 10;
    uint32_t sequence = next;
    if (pick < 4 && !versions.empty()) {
      auto it = versions.begin();
      std::advance(it, random() % versions.size());
      sequence = it->first;
    }
    if (pick == 9) {
      zel_report_add_transaction(versioned_record(sequence, kTrialVersion).get(), 0, 1);
      continue;
    }
    if (sequence == next) ++next;
    const uint32_t version = ++versions[sequence];
    if (zel_report_add_transaction(versioned_record(sequence, version).get(), 0, 0) != 0) {
      _exit(4);
    }
    const uint32_t ack[2] = {sequence, version};
    if (write(pipe_out, ack, sizeof ack) != sizeof ack) _exit(5);
  }
}

// Reads whole acknowledgements into the map: up to `wanted` of them (0: all
// until the pipe ends). The count read.
int read_acks(int pipe_in, int wanted, std::map<uint32_t, uint32_t>* acknowledged) {
  int count = 0;
  uint32_t ack[2];
  while (wanted == 0 || count < wanted) {
    size_t got = 0;
    while (got < sizeof ack) {
      const ssize_t n = read(pipe_in, reinterpret_cast<char*>(ack) + got, sizeof ack - got);
      if (n <= 0) return count;
      got += static_cast<size_t>(n);
    }
    (*acknowledged)[ack[0]] = ack[1];
    ++count;
  }
  return count;
}

using JournalKill = JournalTest;

TEST_F(JournalKill, NothingAcknowledgedIsLostAtAnyKill) {
  constexpr int kRuns = 30;
  constexpr int kMostAcksBeforeKill = 20;
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::map<uint32_t, uint32_t> acknowledged;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // No connection may cross the fork: both sides open their own.
    zel_report_close();
    zel_config_close();
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_ends[0]);
      writer(pipe_ends[1], static_cast<uint32_t>(run) * 10000 + 1, random());
    }
    close(pipe_ends[1]);
    // The kill waits for progress, not for time: the child has answered a
    // random number of stores, and is somewhere in the next ones. A child
    // that ends on its own failed (it stores until killed).
    const int wanted = 1 + static_cast<int>(random() % kMostAcksBeforeKill);
    const int seen = read_acks(pipe_ends[0], wanted, &acknowledged);
    if (seen == wanted) {
      // Spread the kill over the store in progress.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      ASSERT_EQ(kill(child, SIGKILL), 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended by itself with " << WEXITSTATUS(status) << " after " << seen
        << " stores";
    read_acks(pipe_ends[0], 0, &acknowledged);
    close(pipe_ends[0]);
    ASSERT_EQ(seen, wanted);

    ASSERT_EQ(zel_config_open(), 0);
    ASSERT_EQ(zel_report_open(), 0);
    {
      auto db = raw();
      EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
      EXPECT_TRUE(db.rows("PRAGMA foreign_key_check").empty());
    }
    for (const auto& [sequence, version] : acknowledged) {
      auto read = get(sequence);
      // A later store may have committed before its answer reached the pipe.
      EXPECT_GE(whole_version(*read), version) << sequence;
    }
    DbStatement cursor = nullptr;
    ASSERT_EQ(zel_report_transaction_prepare(nullptr, &cursor), 0);
    auto read = std::make_unique<TransactionRecord>();
    while (zel_report_transaction_next(cursor, read.get()) == 3) {
      const uint32_t version = whole_version(*read);
      EXPECT_NE(version, 0u) << read->sequence;
      EXPECT_NE(version, kTrialVersion) << read->sequence;
    }
    zel_report_transaction_finalize(cursor);
  }
  // Every run acknowledged at least one new sequence of its own.
  EXPECT_GE(acknowledged.size(), static_cast<size_t>(kRuns));
}

// The same at every point where SQLite makes a write durable: a replacing
// store, its serial rows changing count, leaves the old row whole or the new.
TEST_F(JournalKill, ReplacingStoreIsWholeAtEverySyncPoint) {
  constexpr uint32_t kSequence = 9;  // e-vouchers: none at version 1, one at 2
  bool finished = false;
  for (int point = 1; point <= 100 && !finished; ++point) {
    SCOPED_TRACE("point " + std::to_string(point));
    ASSERT_EQ(zel_report_delete(), 0);
    ASSERT_EQ(zel_report_add_transaction(versioned_record(kSequence, 1).get(), 0, 0), 0);
    zel_report_close();
    zel_config_close();
    finished = !zel_test_run_killed_at(point, [] {
      zel_config_open();
      zel_report_open();
      zel_report_add_transaction(versioned_record(kSequence, 2).get(), 0, 0);
      zel_report_add_transaction(versioned_record(kSequence, kTrialVersion).get(), 0, 1);
      zel_report_close();
      zel_config_close();
    });
    ASSERT_EQ(zel_config_open(), 0);
    ASSERT_EQ(zel_report_open(), 0);
    EXPECT_EQ(raw().value("PRAGMA integrity_check"), "ok");
    const uint32_t version = whole_version(*get(kSequence));
    EXPECT_TRUE(version == 1 || version == 2) << version;
    if (finished) {
      EXPECT_EQ(version, 2u);
    }
    uint32_t rows = 0;
    EXPECT_EQ(zel_report_count(nullptr, &rows), 0);
    EXPECT_EQ(rows, 1u);
  }
  EXPECT_TRUE(finished);
}

}  // namespace
