// Power cut during a purchase: a child process runs the purchase's settle
// steps on the real configuration and journal and is killed (SIGKILL) at a
// chosen step or a random moment; reopened, the newest journal row must ask
// for exactly the follow-up the host may be owed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "financial/transaction_type.h"
#include "tests/financial/settle_fixture.h"

namespace {

// The numeric order matters: states_from() compares steps with >=. Numbering from 1 leaves 0 free
// as a `stop_at` that matches no step.
enum Step : uint8_t {
  kCleared = 1,   // state 0
  kBeforeSend,    // state 1: the row is stored
  kSent,          // the request went out, state 2
  kAnswerRead,    // the answer is in the record, state 3 not yet saved
  kAnswered,      // state 3
  kPrinted,       // state 4
  kSettled,       // state 6 (only when something was due)
};

// Eight bytes are below PIPE_BUF, so a report arrives whole or not at all, even when the kill
// lands around it. Once written it stays in the pipe after the child's death.
void report(int fd, uint32_t sequence, uint8_t step) {
  const uint32_t message[2] = {sequence, step};
  if (write(fd, message, sizeof message) != sizeof message) _exit(5);
}

// One purchase through its steps; with `stop_at` the child reports that step
// and waits to be killed.
void purchase(uint32_t sequence, HostResponseCode answer, int fd, uint8_t stop_at) {
  auto request = std::make_unique<TransactionRequest>();
  zel_financial_set_type_policy(request.get(), 33, 0);
  request->sequence = sequence;
  // The amount is derived from the sequence (sequence 7 gives "1007"), so the parent can tell that
  // a surviving row belongs to this purchase.
  std::snprintf(request->amount, sizeof request->amount, "%u", 1000 + sequence);
  request->date_time = zel_test_datetime(2024, 3, 1, 10, 0, static_cast<uint8_t>(sequence % 60));
  auto record = std::make_unique<TransactionRecord>();
  // Runs after the save it names, so a reported step means that save had already returned. The
  // reverse does not hold: a save may be stored and the child killed before its report.
  auto step = [&](uint8_t done) {
    report(fd, sequence, done);
    if (done == stop_at) {
      for (;;) pause();
    }
  };
  if (zel_financial_save_state(0, request.get(), record.get()) != 0) _exit(6);
  step(kCleared);
  if (zel_financial_save_state(1, request.get(), record.get()) != 0) _exit(7);
  step(kBeforeSend);
  if (zel_financial_save_state(2, request.get(), record.get()) != 0) _exit(8);
  step(kSent);
  // The answer changes only the record in memory here. A kill before the next save leaves the row
  // as state 2 stored it, with the reversal still due.
  record->response_code = answer;
  std::strcpy(record->track2_data, "6037991234567890=2512");
  step(kAnswerRead);
  if (zel_financial_save_state(3, request.get(), record.get()) != 0) _exit(9);
  step(kAnswered);
  if (zel_financial_save_state(4, request.get(), record.get()) != 0) _exit(10);
  step(kPrinted);
  // Bit 0 is a due reversal, bit 1 a due confirmation. After answer 51 neither is set, so that
  // purchase ends at kPrinted and never reports kSettled.
  if ((record->settle_flags & 3u) != 0) {
    if (zel_financial_save_state(6, nullptr, record.get()) != 0) _exit(11);
    step(kSettled);
  }
}

// Opens connections of its own, since the parent closed its own before the fork. It leaves through
// _exit so that the test runner's exit handlers and copied output buffers do not run twice. The
// codes 3 and 5 to 11 tell which call failed.
[[noreturn]] void child(int fd, uint32_t first_sequence, uint8_t stop_at, HostResponseCode answer,
                        bool many) {
  if (zel_config_open() != 0 || zel_report_open() != 0) _exit(3);
  if (!many) {
    purchase(first_sequence, answer, fd, stop_at);
    _exit(0);
  }
  // Must stay equal to the table in RandomKillsLeaveOnlyStatesOfThePath, which works out each
  // row's answer from sequence % 3 alone.
  constexpr HostResponseCode kAnswers[] = {0, 51, 506};
  for (uint32_t sequence = first_sequence; sequence < first_sequence + 2000; ++sequence) {
    purchase(sequence, kAnswers[sequence % 3], fd, 0);
  }
  _exit(0);
}

class SettleKill : public SettleTest {
 protected:
  // Runs the child and kills it once it has reported `stop_at` (or after
  // `delay` when it runs many purchases). Every report read is kept.
  void run_child(uint32_t sequence, uint8_t stop_at, HostResponseCode answer, bool many,
                 std::chrono::microseconds delay, std::map<uint32_t, uint8_t>* reports) {
    // No connection may cross the fork.
    zel_report_close();
    zel_config_close();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ends[0]);
      child(ends[1], sequence, stop_at, answer, many);
    }
    // While the parent holds a write end, the draining read below would never see end of file and
    // would block after the child is dead.
    close(ends[1]);
    uint32_t message[2];
    if (many) {
      std::this_thread::sleep_for(delay);
    } else {
      // Also ends when the child exits early, because read then returns 0; the signal check below
      // reports that case.
      while (read(ends[0], message, sizeof message) == sizeof message) {
        (*reports)[message[0]] = static_cast<uint8_t>(message[1]);
        if (message[1] == stop_at) break;
      }
    }
    // An exited child that has not been waited for still accepts the signal, so an early exit
    // shows up in the wait status and not here.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << WEXITSTATUS(status);
    // Collects reports still in the pipe after the kill. Each one overwrites the earlier step of
    // its sequence, so the map ends with the last step reported.
    while (read(ends[0], message, sizeof message) == sizeof message) {
      (*reports)[message[0]] = static_cast<uint8_t>(message[1]);
    }
    close(ends[0]);
    ASSERT_EQ(zel_config_open(), 0);
    ASSERT_EQ(zel_report_open(), 0);
    auto db = raw();
    EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
  }
};

enum class Due { kNoRow, kReversal, kConfirmation, kNothing };

// The reversal bit is tested first, so a row with both bits counts as a due reversal.
Due due_of_newest() {
  auto last = std::make_unique<TransactionRecord>();
  if (zel_report_get_final_transaction(last.get()) != 0) return Due::kNoRow;
  if ((last->settle_flags & 1u) != 0) return Due::kReversal;
  if ((last->settle_flags & 2u) != 0) return Due::kConfirmation;
  return Due::kNothing;
}

TEST_F(SettleKill, KillAtEachStepLeavesTheDueFollowUp) {
  struct Case {
    uint8_t stop_at;
    HostResponseCode answer;
    Due due;
  };
  // Answer 51 at kAnswerRead still expects a reversal, because the decline never reached the row;
  // one save later nothing is due. There is no kSettled case for 51, since the child would exit
  // without reaching it.
  const Case cases[] = {
      {kCleared, 0, Due::kNoRow},          {kBeforeSend, 0, Due::kReversal},
      {kSent, 0, Due::kReversal},          {kAnswerRead, 0, Due::kReversal},
      {kAnswerRead, 51, Due::kReversal},   {kAnswered, 0, Due::kConfirmation},
      {kPrinted, 0, Due::kConfirmation},   {kAnswered, 51, Due::kNothing},
      {kPrinted, 51, Due::kNothing},       {kAnswered, 506, Due::kReversal},
      {kSettled, 0, Due::kNothing},        {kSettled, 506, Due::kNothing},
  };
  uint32_t sequence = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.stop_at) + " answer " + std::to_string(c.answer));
    // Starts from an empty journal, so the newest row can only come from this case and kNoRow can
    // be observed.
    ASSERT_EQ(zel_report_delete(), 0);
    std::map<uint32_t, uint8_t> reports;
    run_child(sequence, c.stop_at, c.answer, false, {}, &reports);
    ASSERT_EQ(reports[sequence], c.stop_at);
    EXPECT_EQ(due_of_newest(), c.due);
    if (c.due != Due::kNoRow) {
      auto row = get(sequence);
      EXPECT_EQ(row->sequence, sequence);
      EXPECT_STREQ(row->amount, std::to_string(1000 + sequence).c_str());
    }
    ++sequence;
  }
}

// The (code, flags) a row of each answer holds from a step on.
struct RowState {
  HostResponseCode code;
  SettleFlags flags;
};

// Gives every state the row may hold once `step` was reported, later ones included, because the
// child may have saved further before it could report. For answer 0 and kPrinted that is {0, 2}
// and {0, 0}. In the flags, 4 is the unprinted bit: 5 is unprinted with a reversal due, 6
// unprinted with a confirmation due.
std::vector<RowState> states_from(HostResponseCode answer, uint8_t step) {
  std::vector<std::pair<uint8_t, RowState>> path;
  path.push_back({kBeforeSend, {506, 5}});
  path.push_back({kSent, {506, 5}});
  path.push_back({kAnswerRead, {506, 5}});
  if (answer == 0) {
    path.push_back({kAnswered, {0, 6}});
    path.push_back({kPrinted, {0, 2}});
    path.push_back({kSettled, {0, 0}});
  } else if (answer == 506) {
    path.push_back({kAnswered, {506, 5}});
    path.push_back({kPrinted, {506, 1}});
    path.push_back({kSettled, {506, 0}});
  } else {
    path.push_back({kAnswered, {answer, 4}});
    path.push_back({kPrinted, {answer, 0}});
  }
  std::vector<RowState> result;
  for (const auto& [at, state] : path) {
    if (at >= step) result.push_back(state);
  }
  return result;
}

TEST_F(SettleKill, RandomKillsLeaveOnlyStatesOfThePath) {
  constexpr int kRuns = 25;
  constexpr HostResponseCode kAnswers[] = {0, 51, 506};
  std::mt19937 random(std::random_device{}());
  // Kept across runs, as is the journal, so each run also checks again that rows from earlier runs
  // survived the new kill.
  std::map<uint32_t, uint8_t> reports;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // A child uses at most 2000 sequences, so steps of 10000 keep the runs apart: run 2 covers
    // 20001 to 22000.
    const uint32_t first = static_cast<uint32_t>(run) * 10000 + 1;
    run_child(first, 0, 0, true, std::chrono::microseconds(random() % 200000), &reports);
    uint32_t newest_reported = 0;
    for (const auto& [sequence, step] : reports) {
      const HostResponseCode answer = kAnswers[sequence % 3];
      // The row may exist all the same if the kill fell between the state 1 save and its report,
      // so nothing is asserted about it.
      if (step == kCleared) continue;  // nothing stored yet
      newest_reported = std::max(newest_reported, sequence);
      auto row = get(sequence);
      bool on_path = false;
      for (const RowState& state : states_from(answer, step)) {
        on_path |= row->response_code == state.code && row->settle_flags == state.flags;
      }
      EXPECT_TRUE(on_path) << sequence << " step " << int(step) << " code "
                           << row->response_code << " flags " << row->settle_flags;
    }
    auto last = std::make_unique<TransactionRecord>();
    if (newest_reported != 0) {
      ASSERT_EQ(zel_report_get_final_transaction(last.get()), 0);
      // The newest row may be one purchase ahead of the reports, stored just before the kill. For
      // the same reason its state is checked against the whole path from kBeforeSend.
      EXPECT_GE(last->sequence, newest_reported);
      bool on_path = false;
      for (const RowState& state : states_from(kAnswers[last->sequence % 3], kBeforeSend)) {
        on_path |= last->response_code == state.code && last->settle_flags == state.flags;
      }
      EXPECT_TRUE(on_path) << last->sequence;
    }
  }
  // The child made progress (slowly under emulation), so the kills hit real work.
  EXPECT_GE(reports.size(), 3u);
}

}  // namespace
