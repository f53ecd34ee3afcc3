// The banking entry and the task mapper over recording stand-ins for the
// engine, the network handles, the card read and the menu loop: the order of
// the checks, which handle each step uses, that every handle taken is given
// back (and a caller's never), the key check, the credit-purchase menu
// refresh, the dynamic menu item, the logon and the administrative tables.
#include "shell/banking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "comm/network.h"
#include "devices/magstripe.h"
#include "devices/printer.h"
#include "financial/transaction.h"
#include "platform/sim.h"
#include "security/keys.h"
#include "shell/menu.h"
#include "shell/taskmapper.h"
#include "storage/config.h"
#include "support/zel_test.h"

namespace {

constexpr const char* kNoPermission =
    "mojavez tarakonesh na motabar ast baraye daryaft mojavez dastgah ra be rooz resani namaeid";
constexpr const char* kLogonFirst = "lotfan rahandazi avalie ra anjam dahid";

// The handle is kept as a pointer to compare identity, while the track is copied, because the card
// may be a local of the code under test that is gone when the test looks.
struct EngineCall {
  uint32_t type;
  uintptr_t option;
  NetworkHandle* handle;
  bool with_card;
  std::string track2;
  uint32_t page;  // the prepared request's menu page, 0 without one
};

// Copies of the request's fields, taken during the call, so the checks don't depend on the request
// outliving it.
struct SpecialCall {
  NetworkHandle* handle;
  std::string amount, general_text, company_id, invoice, ulmir_menu_id, ulmir_text, cm_text;
  uint32_t cm_item, cm_number;
  uint32_t ulmir_number;  // the credit purchase's count
  uint32_t destination;
};

struct MenuCall {
  uint32_t id;
  MagCardData* card;
  NetworkHandle* handle;
};

// What the stand-ins saw, and how they answer.
struct Recorder {
  std::vector<EngineCall> engine;
  std::vector<SpecialCall> special;
  std::vector<std::string> events;  // engine types, settles, menus, handles in call order
  // A deque, because take hands out pointers to its elements: emplace_back on a deque leaves
  // existing elements in place, while a growing vector would move them and break every handle
  // already given out.
  std::deque<NetworkHandle> handles;
  std::vector<NetworkHandle*> closed;
  // Runs parallel to closed: entry i is the cancel flag given with closed[i].
  std::vector<uint8_t> close_cancel;
  std::vector<MenuCall> menus;
  std::vector<std::string> shown;
  int extracts = 0;
  // The default approves and leaves the record untouched, so a test that needs a response code, a
  // page count or a message has to set its own function.
  std::function<ResultCode(uint32_t type, TransactionRecord* record)> answer =
      [](uint32_t, TransactionRecord*) { return ZEL_OK; };
  std::function<ResultCode(TransactionRecord* record)> special_answer =
      [](TransactionRecord*) { return ZEL_OK; };
  // Answers by call number; calls past the end get ZEL_OK.
  std::vector<ResultCode> extract_answers;
  ResultCode settle_answer = ZEL_OK;
  ResultCode menu_answer = ZEL_OK;
  ResultCode card_answer = ZEL_OK;

  size_t taken() const { return handles.size(); }
  // Compares addresses, since two handles to the same destination would otherwise look alike.
  bool was_closed(NetworkHandle* h) const {
    for (NetworkHandle* c : closed) {
      if (c == h) return true;
    }
    return false;
  }
};
Recorder* g_recorder = nullptr;

// The call is recorded before the answer is made, so failed exchanges are listed too. A null card
// and a card that was never read both give an empty track2; with_card tells them apart.
ResultCode engine(uint32_t type, uint32_t, uintptr_t option, MagCardData* card,
                  NetworkHandle* handle, TransactionRequest* request, TransactionRecord* record) {
  g_recorder->engine.push_back({type, option, handle, card != nullptr,
                                card != nullptr ? std::string(card->track2) : std::string(),
                                request != nullptr ? request->cm_page : 0});
  g_recorder->events.push_back("engine " + std::to_string(type));
  return g_recorder->answer(type, record);
}

ResultCode special(NetworkHandle* handle, TransactionRequest* q, TransactionRecord* record,
                   MagCardData*, uint8_t, FinancialAskFunction, const char*,
                   uint32_t destination) {
  g_recorder->special.push_back({handle, q->amount, q->general_text, q->company_id,
                                 q->invoice_number, q->ulmir_menu_id, q->ulmir_text, q->cm_text,
                                 q->cm_item, q->cm_number[0], q->ulmir_number, destination});
  return g_recorder->special_answer(record);
}

ResultCode extract(TransactionRecord*, TransactionRequest*) {
  // The counter is raised after its old value is taken as the index: the first call reads answer
  // 0, the second answer 1.
  const size_t n = static_cast<size_t>(g_recorder->extracts++);
  return n < g_recorder->extract_answers.size() ? g_recorder->extract_answers[n] : ZEL_OK;
}

ResultCode settle(uint8_t, uint8_t) {
  g_recorder->events.push_back("settle");
  return g_recorder->settle_answer;
}

// The event carries the destination, so a test can check from the log alone both when a handle was
// taken and for whom.
NetworkHandle* take(uint32_t destination) {
  NetworkHandle& h = g_recorder->handles.emplace_back();
  h.destination = destination;
  g_recorder->events.push_back("take " + std::to_string(destination));
  return &h;
}

// Adds nothing to events: the exact event lists in the tests end with the menu although a handle
// is closed after it.
ResultCode give_back(NetworkHandle* handle, uint8_t cancel) {
  g_recorder->closed.push_back(handle);
  g_recorder->close_cancel.push_back(cancel);
  return ZEL_OK;
}

ResultCode read_card(MagCardData* card) {
  g_recorder->events.push_back("card");
  // The track is filled only on success, so a cancelled or timed-out read leaves the card as it
  // came.
  if (g_recorder->card_answer == ZEL_OK) strcpy(card->track2, ";6037991234567890=2512?");
  return g_recorder->card_answer;
}

ResultCode swipe(MagCardData* card, const char* prompt, uint32_t) {
  // The prompt goes into the log because the dynamic item puts its amount there, and the amount
  // test reads it back.
  g_recorder->events.push_back(std::string("swipe ") + prompt);
  if (g_recorder->card_answer == ZEL_OK) strcpy(card->track2, ";6037991234567890=2512?");
  return g_recorder->card_answer;
}

ResultCode indicate(uint8_t state) {
  g_recorder->events.push_back("indicate " + std::to_string(state));
  return ZEL_OK;
}

ResultCode menu_loop(uint32_t id, MagCardData* card, NetworkHandle* handle, uint32_t) {
  g_recorder->menus.push_back({id, card, handle});
  g_recorder->events.push_back("menu " + std::to_string(id));
  return g_recorder->menu_answer;
}

// A null key stands for an error known only by its code; code 173 would be logged as "error 173".
void shown(const char* key, ResultCode code) {
  g_recorder->shown.push_back(key != nullptr ? key : "error " + std::to_string(code));
}

// Working keys of a set in the configuration store.
void store_working_keys(bool middleware) {
  zel_config_set_number("configuration", "kmse", 0);
  KeyRecord keys{};
  memset(keys.mac.key, 0x11, sizeof keys.mac.key);
  keys.mac.length = 16;
  ASSERT_EQ(zel_enc_inject_key(&keys, middleware ? ZEL_KEY_TYPE_CM_WORKING : ZEL_KEY_TYPE_WORKING),
            0);
}

class Tasks : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    // Points at the member itself, so a row's "rec_ = Recorder{}" replaces the contents while the
    // pointer stays good. Pointers to the old row's handles do not survive that assignment.
    g_recorder = &rec_;
    TaskmapperCalls calls{};
    calls.financial = engine;
    calls.special = special;
    calls.extract_chm_info = extract;
    calls.settle_owed = settle;
    calls.get_handle = take;
    calls.close_handle = give_back;
    calls.read_card = read_card;
    calls.swipe_card = swipe;
    calls.indicate = indicate;
    calls.menu_loop = menu_loop;
    // The leading :: passes over the class scope and picks the free function above.
    calls.shown = ::shown;
    zel_taskmapper_set_calls(&calls);
  }
  void TearDown() override {
    // Every handle taken was given back, once.
    EXPECT_EQ(rec_.closed.size(), rec_.taken());
    for (NetworkHandle& h : rec_.handles) EXPECT_TRUE(rec_.was_closed(&h));
    zel_taskmapper_set_calls(nullptr);
    g_recorder = nullptr;
    ZelShippedTextsTest::TearDown();
  }
  std::vector<uint32_t> engine_types() const {
    std::vector<uint32_t> types;
    for (const EngineCall& c : rec_.engine) types.push_back(c.type);
    return types;
  }
  Recorder rec_;
};

MagCardData card_of(const char* pan) {
  MagCardData card{};
  snprintf(card.track2, sizeof card.track2, ";%s=2512?", pan);
  return card;
}

// Banking entry.

class Banking : public Tasks {
 protected:
  // Starts from a state in which nothing refuses the card: permission given, printer open and
  // working keys of both sets stored. Each test then takes away the one condition it is about.
  void SetUp() override {
    Tasks::SetUp();
    zel_config_set_number("configuration", "tp", 1);
    ASSERT_EQ(zel_print_open(), 0);
    store_working_keys(false);
    store_working_keys(true);
  }
  void TearDown() override {
    zel_print_close();
    Tasks::TearDown();
  }
  MagCardData card_ = card_of("6037991234567890");
};

// With "tp" at 0 the entry answers 250 after showing one message, and no handle has been taken
// that would need closing.
TEST_F(Banking, WithoutPermissionRefusesBeforeAnyHandle) {
  zel_config_set_number("configuration", "tp", 0);
  EXPECT_EQ(zel_action_swipe(&card_), 250);
  EXPECT_EQ(rec_.taken(), 0u);
  EXPECT_TRUE(rec_.menus.empty());
  EXPECT_EQ(rec_.shown, std::vector<std::string>{kNoPermission});
}

// Both reasons to refuse are present, and only the battery's message appears, which proves the
// order of the two checks.
TEST_F(Banking, CriticalBatteryRefusesBeforeThePermission) {
  zel_config_set_number("configuration", "tp", 0);
  sim_set_battery({SIM_POWER_BATTERY, 2, false});
  EXPECT_EQ(zel_action_swipe(&card_), 250);
  EXPECT_EQ(rec_.shown, std::vector<std::string>{"battery zaeef ast charger ra vasl konid"});
  EXPECT_EQ(rec_.taken(), 0u);
}

// The menu's result is passed on unchanged. Only 4 closes the handle with the cancel flag; a
// time-out, 10, closes it normally here, whereas zel_taskmapper_transaction raises the flag for
// both.
TEST_F(Banking, OpensTheServicesMenuAndCancelsTheHandleOnlyOnACancel) {
  const struct {
    ResultCode menu;
    uint8_t cancel;
  } cases[] = {{0, 0}, {4, 1}, {10, 0}, {172, 0}};
  for (const auto& c : cases) {
    rec_ = Recorder{};
    rec_.menu_answer = c.menu;
    EXPECT_EQ(zel_action_swipe(&card_), c.menu);
    ASSERT_EQ(rec_.taken(), 1u);
    EXPECT_EQ(rec_.handles[0].destination, 0u);
    ASSERT_EQ(rec_.menus.size(), 1u);
    EXPECT_EQ(rec_.menus[0].id, 1u);
    EXPECT_EQ(rec_.menus[0].card, &card_);
    EXPECT_EQ(rec_.menus[0].handle, &rec_.handles[0]);
    ASSERT_EQ(rec_.close_cancel.size(), 1u);
    EXPECT_EQ(rec_.close_cancel[0], c.cancel) << c.menu;
    EXPECT_TRUE(rec_.engine.empty()) << "keys present: no logon";
  }
}

TEST_F(Banking, MissingKeysRunTheLogonOnTheEntrysHandle) {
  zel_config_set_number("configuration", "kmse", 0);
  zel_config_set_number("financial", "logon needed", 1);
  EXPECT_EQ(zel_action_swipe(&card_), 0);
  ASSERT_EQ(engine_types(), std::vector<uint32_t>{131});
  EXPECT_EQ(rec_.engine[0].handle, &rec_.handles[0]);
  EXPECT_EQ(rec_.menus.size(), 1u);

  rec_ = Recorder{};
  rec_.answer = [](uint32_t, TransactionRecord*) { return ResultCode{173}; };
  EXPECT_EQ(zel_action_swipe(&card_), 250) << "a failed logon refuses the card";
  EXPECT_TRUE(rec_.menus.empty());
  EXPECT_EQ(rec_.shown, std::vector<std::string>{kLogonFirst});
}

// The card number decides the route: 6037991234567890 goes to destination 0 and menu 1,
// 5022291412345678 to destination 3 and menu 80. The whole event list is compared, so the settle
// must fall between taking the handle and opening the menu, and no inquiry may slip in.
TEST_F(Banking, CreditPurchaseCardsGoToTheChannelManagerAfterASettle) {
  zel_config_set_number("configuration", "ulmir", 1);
  const struct {
    const char* pan;
    uint32_t destination, menu;
  } cases[] = {{"6037991234567890", 0, 1}, {"5022291412345678", 3, 80}};
  for (const auto& c : cases) {
    rec_ = Recorder{};
    MagCardData card = card_of(c.pan);
    EXPECT_EQ(zel_action_swipe(&card), 0);
    const std::vector<std::string> want = {"indicate 5", "take " + std::to_string(c.destination),
                                           "settle", "menu " + std::to_string(c.menu)};
    EXPECT_EQ(rec_.events, want) << c.pan;
  }
  rec_ = Recorder{};
  rec_.settle_answer = 173;
  // The handle was taken before the settle, so this early exit has to give it back too; TearDown
  // checks that it did.
  EXPECT_EQ(zel_action_swipe(&card_), 173) << "a failed settle ends the entry";
  EXPECT_TRUE(rec_.menus.empty());
}

// With "ulmir" at 2 an inquiry, type 195, comes before the menu. Answers 171, 172, 175 and 4 make
// the entry close its handle and take another for destination 0, with the cancel flag set for 4
// only. After 173 or 0 the first handle goes on to the menu.
TEST_F(Banking, InquiryFailureReplacesTheEntrysHandle) {
  zel_config_set_number("configuration", "ulmir", 2);
  const struct {
    ResultCode inquiry;
    bool replaced;
    uint8_t cancel;
  } cases[] = {{171, true, 0}, {172, true, 0}, {175, true, 0}, {4, true, 1}, {173, false, 0},
               {0, false, 0}};
  for (const auto& c : cases) {
    rec_ = Recorder{};
    // Copied into a local that the lambda captures by value, because the stored function is called
    // later through the Recorder.
    const ResultCode inquiry = c.inquiry;
    rec_.answer = [inquiry](uint32_t, TransactionRecord*) { return inquiry; };
    EXPECT_EQ(zel_action_swipe(&card_), 0) << "the menu opens whatever the inquiry answered";
    ASSERT_EQ(engine_types(), std::vector<uint32_t>{195});
    EXPECT_EQ(rec_.engine[0].handle, &rec_.handles[0]) << "the inquiry uses the entry's handle";
    ASSERT_EQ(rec_.taken(), c.replaced ? 2u : 1u) << c.inquiry;
    EXPECT_EQ(rec_.handles.back().destination, 0u);
    // The last handle taken is the replacement if there was one and the entry's first handle if
    // not, so one check fits both kinds of row.
    EXPECT_EQ(rec_.menus[0].handle, &rec_.handles.back());
    if (c.replaced) {
      EXPECT_EQ(rec_.close_cancel[0], c.cancel) << c.inquiry;
    }
  }
}

// Ownership follows who took the handle. When the inquiry on the caller's handle fails, the entry
// leaves that handle open, takes its own and passes it to the menu.
TEST_F(Banking, ACallersHandleStaysOpen) {
  zel_config_set_number("configuration", "ulmir", 2);
  rec_.answer = [](uint32_t, TransactionRecord*) { return ZEL_SEND_FAILED; };
  NetworkHandle callers{};
  auto request = std::make_unique<TransactionRequest>();
  auto record = std::make_unique<TransactionRecord>();
  EXPECT_EQ(zel_action_do_banking_services(&callers, 0, &card_, 0, 0, request.get(), record.get()),
            0);
  EXPECT_FALSE(rec_.was_closed(&callers));
  ASSERT_EQ(rec_.taken(), 1u) << "the failed inquiry's replacement is the entry's";
  EXPECT_EQ(rec_.menus[0].handle, &rec_.handles[0]);

  rec_ = Recorder{};
  // Now the inquiry succeeds and the operator cancels in the menu. Even then the caller's handle
  // is neither closed nor replaced.
  rec_.menu_answer = 4;
  EXPECT_EQ(zel_action_do_banking_services(&callers, 0, &card_, 0, 0, request.get(), record.get()),
            4);
  EXPECT_EQ(rec_.taken(), 0u);
  EXPECT_TRUE(rec_.closed.empty());
  EXPECT_EQ(rec_.menus[0].handle, &callers);
}

// The first reading answers 2, so the menus are fetched with type 193 on the same handle, and the
// second reading answers 0. With no handle passed in, the function takes one for destination 8.
TEST_F(Banking, InquiryFetchesTheMenusWhenItNamesAnUnknownOne) {
  rec_.answer = [](uint32_t type, TransactionRecord* record) {
    record->type = type;
    record->chm_answer_length = 10;
    return ZEL_OK;
  };
  rec_.extract_answers = {2, 0};
  EXPECT_EQ(zel_action_ulmir(&card_, nullptr), 0);
  EXPECT_EQ(engine_types(), (std::vector<uint32_t>{195, 193}));
  EXPECT_EQ(rec_.extracts, 2) << "read again once the menus are there";
  ASSERT_EQ(rec_.taken(), 1u);
  EXPECT_EQ(rec_.handles[0].destination, 8u);
  EXPECT_EQ(rec_.engine[1].handle, &rec_.handles[0]);

  rec_ = Recorder{};
  rec_.answer = [](uint32_t type, TransactionRecord* record) {
    record->type = type;
    // The answer again carries 10 bytes, so the response code alone must be what stops the
    // reading; no menus are fetched either.
    record->response_code = 55;
    record->chm_answer_length = 10;
    return ZEL_OK;
  };
  EXPECT_EQ(zel_action_ulmir(&card_, nullptr), 0);
  EXPECT_EQ(rec_.extracts, 0) << "a refused inquiry is not read";
}

// While "ulmir" is unset, the text of "qrurl" is shown as stored, placeholders included. With
// "ulmir" at 1 the other template is used: its first %s becomes the value of "tc", its second that
// of "ulmirpid", and the rest, %d, %% and the third %s, stays as written.
TEST_F(Banking, PaymentQrText) {
  zel_config_set_text("configuration", "qrurl", "https://pay.example/%s?a=%d");
  zel_config_set_text("configuration", "tc", "12345678");
  zel_config_set_text("configuration", "ulmirpid", "P77");
  zel_config_set_text("configuration", "ulmirqrstr", "q://%s/%s/%d%%/%s");
  zel_action_show_payment_qr();
  zel_config_set_number("configuration", "ulmir", 1);
  zel_action_show_payment_qr();
  EXPECT_EQ(rec_.shown, (std::vector<std::string>{"https://pay.example/%s?a=%d",
                                                  "q://12345678/P77/%d%%/%s"}));
}

// Only %s counts as a placeholder, and inserted text is not searched again: "%s%s%s" with the
// values "%s" and "%n" gives "%s%n%s". The output is cut to fit its size with the terminator, so
// size 6 leaves "abc12". An inserted value is also limited to 255 characters, even where the
// buffer has room for more.
TEST(QrTemplate, FillsTheFirstTwoPlaceholdersOnly) {
  const std::string long_value(300, 'x');
  const struct {
    const char* pattern;
    const char* first;
    const char* second;
    size_t size;
    std::string want;
  } cases[] = {
      {"a%sb%sc", "T", "P", 256, "aTbPc"},
      {"%s", "T", "P", 256, "T"},
      {"%n%x%s%", "T", "P", 256, "%n%xT%"},
      {"%s%s%s", "%s", "%n", 256, "%s%n%s"},
      {"abc%sdef", "1234", "", 6, "abc12"},
      {"%s", long_value.c_str(), "", 1024, std::string(255, 'x')},
      {"", "T", "P", 256, ""},
  };
  for (const auto& c : cases) {
    char out[1024];
    // Filled with '#' so that a missing terminator shows as extra characters in the comparison.
    memset(out, '#', sizeof out);
    zel_action_fill_qr_template(c.pattern, c.first, c.second, out, c.size);
    EXPECT_EQ(std::string(out), c.want) << c.pattern;
  }
}

// Task-mapper transaction.

TEST_F(Tasks, MissingKeysAnswerTwoBeforeAnyHandleOrCard) {
  zel_config_set_number("configuration", "kmse", 0);
  for (uint32_t destination : {0u, 3u}) {
    EXPECT_EQ(zel_taskmapper_transaction(33, 0, destination, nullptr), 2);
  }
  EXPECT_EQ(rec_.taken(), 0u);
  EXPECT_TRUE(rec_.events.empty());
  EXPECT_EQ(rec_.shown, (std::vector<std::string>{kLogonFirst, kLogonFirst}));

  for (uint32_t type : {131u, 4158u, 114u}) {
    EXPECT_EQ(zel_taskmapper_transaction(type, 0, 0, nullptr), 0) << "logons need no keys";
  }
  EXPECT_EQ(engine_types(), (std::vector<uint32_t>{131, 4158, 114}));
}

// With only the channel manager's keys stored, destination 3 passes while 0 and 8 are refused, so
// having some key set is not enough. The engine list holds a single call, which shows that the
// refused two got no further.
TEST_F(Tasks, KeySetFollowsTheDestination) {
  store_working_keys(true);
  EXPECT_EQ(zel_taskmapper_transaction(129, 0, 3, nullptr), 0) << "12288 for the channel manager";
  EXPECT_EQ(zel_taskmapper_transaction(129, 0, 0, nullptr), 2) << "8192 for the switch";
  EXPECT_EQ(zel_taskmapper_transaction(129, 0, 8, nullptr), 2);
  EXPECT_EQ(engine_types(), std::vector<uint32_t>{129});
}

// A card read that fails ends the transaction with the read's own result, and the engine is not
// called. The cancel flag is raised for 4 and 10 from the card read and for 4 from the engine; an
// engine failure such as 172 closes the handle normally.
TEST_F(Tasks, CardReadAndCancelFlag) {
  store_working_keys(false);
  const struct {
    uint32_t type;
    ResultCode card, engine;
    bool read;
    ResultCode result;
    uint8_t cancel;
  } cases[] = {
      {33, 0, 0, true, 0, 0},     // purchase: card read, then the engine
      {41, 0, 0, false, 0, 0},    // goods coupon: the engine reads it later
      {129, 0, 0, false, 0, 0},   // no card needed
      {33, 10, 0, true, 10, 1},   // swipe time-out: no transaction, cancelled
      {33, 4, 0, true, 4, 1},     // cancelled swipe: no transaction, cancelled
      {33, 0, 4, true, 4, 1},     // cancelled in the engine
      {33, 0, 172, true, 172, 0},
  };
  for (const auto& c : cases) {
    rec_ = Recorder{};
    rec_.card_answer = c.card;
    const ResultCode answer = c.engine;
    rec_.answer = [answer](uint32_t, TransactionRecord*) { return answer; };
    EXPECT_EQ(zel_taskmapper_transaction(c.type, 7, 0, nullptr), c.result) << c.type;
    // Event 0 is the handle being taken, so a card read has to be event 1, ahead of the engine.
    const bool read = !rec_.events.empty() && rec_.events[1] == "card";
    EXPECT_EQ(read, c.read) << c.type;
    EXPECT_EQ(rec_.engine.size(), c.card == 0 ? 1u : 0u) << c.type;
    if (!rec_.engine.empty()) {
      EXPECT_EQ(rec_.engine[0].option, 7u);
      EXPECT_EQ(rec_.engine[0].handle, &rec_.handles[0]);
      EXPECT_EQ(rec_.engine[0].track2.empty(), !c.read) << "a card that was not read is empty";
    }
    ASSERT_EQ(rec_.close_cancel.size(), 1u);
    EXPECT_EQ(rec_.close_cancel[0], c.cancel) << c.type << " " << c.card << " " << c.engine;
  }
  rec_ = Recorder{};
  // A handle passed in is used by the engine and left open, and none is taken beside it.
  NetworkHandle callers{};
  EXPECT_EQ(zel_taskmapper_transaction(33, 0, 0, &callers), 0);
  EXPECT_EQ(rec_.engine[0].handle, &callers);
  EXPECT_TRUE(rec_.closed.empty());
}

// The option is wide enough for an address, and the pointer must reach the engine whole: cut to 32
// bits it would no longer compare equal on a 64-bit build. The array is static, so the address
// stays valid throughout.
TEST_F(Tasks, SimTopUpNumberTravelsAsAWholePointer) {
  store_working_keys(false);
  static const char number[] = "09121234567";
  EXPECT_EQ(zel_taskmapper_transaction(129, reinterpret_cast<uintptr_t>(number), 0, nullptr), 0);
  EXPECT_EQ(reinterpret_cast<const char*>(rec_.engine[0].option), number);
}

// An approved answer from destination 3 that names two pages leads to two further exchanges of
// type 4159, for pages 1 and 2. Pages count from 1, and each has a handle of its own, which makes
// three with the transaction's.
TEST_F(Tasks, ApprovedChannelManagerAnswerRefreshesItsMenuPages) {
  store_working_keys(true);
  rec_.answer = [](uint32_t type, TransactionRecord* record) {
    // Only the transaction's answer names pages; the answers to the page requests leave the count
    // as it was.
    if (type == 129) record->menu_page_count = 2;
    return ZEL_OK;
  };
  EXPECT_EQ(zel_taskmapper_transaction(129, 0, 3, nullptr), 0);
  ASSERT_EQ(engine_types(), (std::vector<uint32_t>{129, 4159, 4159}));
  EXPECT_EQ(rec_.engine[1].page, 1u);
  EXPECT_EQ(rec_.engine[2].page, 2u);
  ASSERT_EQ(rec_.taken(), 3u);
  EXPECT_EQ(rec_.handles[1].destination, 3u);
  EXPECT_NE(rec_.engine[1].handle, rec_.engine[2].handle) << "a handle per page";

  const struct {
    uint32_t destination;
    HostResponseCode code;
    // Each row lacks one of the three conditions while still naming two pages: the wrong
    // destination, a refusal with code 12, and an exchange that failed with 172.
    ResultCode engine;
  } no_refresh[] = {{0, 0, 0}, {3, 12, 0}, {3, 0, 172}};
  // The row for destination 0 needs the switch's keys, or the key check would stop it before the
  // engine.
  store_working_keys(false);
  for (const auto& c : no_refresh) {
    rec_ = Recorder{};
    rec_.answer = [c](uint32_t, TransactionRecord* record) {
      record->response_code = c.code;
      record->menu_page_count = 2;
      return c.engine;
    };
    EXPECT_EQ(zel_taskmapper_transaction(129, 0, c.destination, nullptr), c.engine);
    EXPECT_EQ(engine_types(), std::vector<uint32_t>{129}) << c.destination << " " << c.code;
  }
}

// A count of zero or less is a success with nothing to do. With four pages asked for, page 1 is
// approved and page 2 gets code 14, so the function answers 2 and pages 3 and 4 are not requested.
TEST_F(Tasks, MenuRefresh) {
  EXPECT_EQ(zel_taskmapper_refresh_ulmir_menus(0), 0);
  EXPECT_EQ(zel_taskmapper_refresh_ulmir_menus(-3), 0);
  EXPECT_TRUE(rec_.events.empty());
  rec_.answer = [](uint32_t, TransactionRecord* record) {
    // Static, so the number of the exchange carries over from one call of the answer function to
    // the next.
    static int page = 0;
    record->response_code = ++page == 2 ? 14 : 0;
    return ZEL_OK;
  };
  EXPECT_EQ(zel_taskmapper_refresh_ulmir_menus(4), 2) << "a refused page ends the refresh";
  EXPECT_EQ(rec_.engine.size(), 2u);
}

// Dynamic menu item.

class DynamicItem : public Tasks {
 protected:
  void SetUp() override {
    Tasks::SetUp();
    strcpy(menu_.title, "Item title");
    // Eighteen digits, longer than the request's field. The fill test expects the first 14, which
    // shows that the copy is cut and not run over.
    strcpy(row_.company_id, "123456789012345678");
    strcpy(row_.invoice, "INV-1");
  }
  // Splits the amount into a low and a high 32-bit half, as the function takes it: 4294967301
  // becomes 5 and 1. Without a card the item has to ask for a swipe.
  ResultCode run(uint32_t type, uint64_t amount, MagCardData* card = nullptr) {
    return zel_taskmapper_dynamic_menu(type, static_cast<uint32_t>(amount),
                                       static_cast<uint32_t>(amount >> 32), &row_, &menu_, card,
                                       nullptr);
  }
  MenuRecord menu_{};
  DynamicMenuRow row_{};
};

// The type and the id's prefix choose together what is filled. Type 33 takes the company and the
// invoice; 199 and 4144 with "ulmir-12" take the number 12 and the title; 201 with "ulmir2-ab"
// takes "ab" and the title in other fields. A prefix that doesn't match, or another type such as
// 77, fills none of these and the item still runs.
TEST_F(DynamicItem, FillsTheRequestByType) {
  const struct {
    uint32_t type;
    const char* id;
    std::string company, ulmir_id, ulmir_title, cm_title;
    uint32_t product;
  } cases[] = {
      {33, "", "12345678901234", "", "", "", 0},
      {199, "ulmir-12", "", "", "", "Item title", 12},
      {201, "ulmir2-ab", "", "ab", "Item title", "", 0},
      {4144, "ulmir-4294967295", "", "", "", "Item title", 4294967295u},
      {199, "other-12", "", "", "", "", 0},
      {199, "", "", "", "", "", 0},
      {77, "ulmir-12", "", "", "", "", 0},
  };
  for (const auto& c : cases) {
    rec_ = Recorder{};
    strcpy(row_.id, c.id);
    MagCardData card = card_of("6037991234567890");
    EXPECT_EQ(run(c.type, 0, &card), 0);
    ASSERT_EQ(rec_.special.size(), 1u) << c.id;
    const SpecialCall& s = rec_.special[0];
    EXPECT_EQ(s.general_text, "Item title");
    EXPECT_EQ(s.company_id, c.company) << "copied within the request's size";
    // The invoice travels only with the company, so the row's "INV-1" must not appear for other
    // types.
    EXPECT_EQ(s.invoice, c.company.empty() ? "" : "INV-1");
    EXPECT_EQ(s.ulmir_menu_id, c.ulmir_id) << c.id;
    EXPECT_EQ(s.ulmir_text, c.ulmir_title) << c.id;
    EXPECT_EQ(s.cm_text, c.cm_title) << c.id;
    EXPECT_EQ(s.cm_item, c.product) << c.id;
    EXPECT_EQ(s.cm_number, 0u) << "the count is the ask function's" << c.id;
    EXPECT_EQ(s.amount, "0");
    EXPECT_EQ(s.ulmir_number, 0u);
  }
}

// 4294967296 is one more than the largest id accepted in the test above. The blank and the signs
// are here because the C library's number parsing would take them, so digits have to be checked
// one by one. Each id is refused with 2 and one message, before a handle is taken.
TEST_F(DynamicItem, RefusesAProductIdThatIsNotA32BitDecimal) {
  for (const char* id : {"ulmir-", "ulmir-12x", "ulmir-4294967296", "ulmir- 5", "ulmir--1",
                         "ulmir-+5"}) {
    strcpy(row_.id, id);
    EXPECT_EQ(run(199, 1000), 2) << id;
  }
  EXPECT_TRUE(rec_.special.empty());
  EXPECT_TRUE(rec_.events.empty()) << "no handle, no card";
  EXPECT_EQ(rec_.shown.size(), 6u);
}

TEST_F(DynamicItem, AmountIsTheWholeU64AndTheMarkSetsOneItem) {
  row_.mark = 1;
  // 2 to the power of 32 plus 5 is 4294967301. If the high half were lost the amount would read 5,
  // so both the prompt and the request are checked.
  EXPECT_EQ(run(33, (uint64_t{1} << 32) + 5), 0);
  ASSERT_EQ(rec_.events.size(), 2u);
  EXPECT_EQ(rec_.events[0], "take 0");
  // A result of 0 from rfind with start 0 means the text begins with this prefix; what the prompt
  // adds after the amount is left open.
  EXPECT_EQ(rec_.events[1].rfind("swipe " + text("mablagh colon") + " 4,294,967,301", 0), 0u)
      << rec_.events[1];
  EXPECT_EQ(rec_.special[0].amount, "4294967301");
  EXPECT_EQ(rec_.special[0].ulmir_number, 1u) << "the count the engine would ask";

  rec_ = Recorder{};
  // An amount of zero is still shown in the prompt instead of being left out.
  EXPECT_EQ(run(33, 0), 0);
  EXPECT_EQ(rec_.events[1].rfind("swipe " + text("mablagh colon") + " 0", 0), 0u) << rec_.events[1];

  rec_ = Recorder{};
  // Sixteen digits are refused with 2 before the special call, not shortened to a different
  // amount.
  EXPECT_EQ(run(33, 9999999999999999ull), 2) << "an amount the request cannot hold";
  EXPECT_TRUE(rec_.special.empty());
}

// The swipe's result is the item's result and the special call is not made. Here 4 closes the
// handle with the cancel flag and 10 without it, unlike the card read in
// zel_taskmapper_transaction, where both raise it.
TEST_F(DynamicItem, SwipeFailureClosesTheHandle) {
  for (ResultCode failure : {ResultCode{4}, ResultCode{10}}) {
    rec_ = Recorder{};
    rec_.card_answer = failure;
    EXPECT_EQ(run(33, 100), failure);
    EXPECT_TRUE(rec_.special.empty());
    ASSERT_EQ(rec_.close_cancel.size(), 1u);
    EXPECT_EQ(rec_.close_cancel[0], failure == 4 ? 1 : 0);
  }
}

// The condition is the reverse of the one in zel_taskmapper_transaction: code 61 with one page
// named brings one page request, while an approved item brings none. Both rows name a page, so the
// response code alone makes the difference.
TEST_F(DynamicItem, RefreshFollowsARefusedChannelManagerItem) {
  menu_.destination = 3;
  const struct {
    HostResponseCode code;
    bool refresh;
  } cases[] = {{0, false}, {61, true}};
  for (const auto& c : cases) {
    rec_ = Recorder{};
    rec_.special_answer = [c](TransactionRecord* record) {
      record->response_code = c.code;
      record->menu_page_count = 1;
      return ZEL_OK;
    };
    MagCardData card = card_of("5022291412345678");
    run(4144, 100, &card);
    EXPECT_EQ(engine_types().size(), c.refresh ? 1u : 0u) << c.code;
  }
}

// Logon.

TEST_F(Tasks, LogonWithoutTheMiddlewareFeatureRunsTheSwitchLogon) {
  // Set to 1 beforehand, so the 0 read below proves that the logon wrote it.
  zel_config_set_number("local", "chmld", 1);
  rec_.answer = [](uint32_t, TransactionRecord*) { return ResultCode{173}; };
  EXPECT_EQ(zel_taskmapper_logon(1, 0, nullptr), 173);
  EXPECT_EQ(engine_types(), std::vector<uint32_t>{131});
  EXPECT_EQ(rec_.shown, std::vector<std::string>{"khata dar rah andazi avalie"});
  // Starting at -1 keeps a read that stored nothing from passing for the expected 0.
  int32_t chmld = -1;
  zel_config_get_number("local", "chmld", &chmld);
  EXPECT_EQ(chmld, 0);

  rec_ = Recorder{};
  // Destination 3 selects type 4158 in place of 131, and a first argument of 0 keeps the
  // successful logon from showing a message.
  EXPECT_EQ(zel_taskmapper_logon(0, 3, nullptr), 0);
  EXPECT_EQ(engine_types(), std::vector<uint32_t>{4158}) << "the channel manager's logon";
  EXPECT_TRUE(rec_.shown.empty());
}

// With "ulmir" at 2 the middleware logon, type 114, comes first. If it is approved, no other logon
// runs and "chmld" becomes 1; if it fails with 172, the destination's own logon follows, 131 or
// 4158, and "chmld" is 0. Either way the whole logon answers 0, because one of the two succeeded.
TEST_F(Tasks, ApprovedMiddlewareLogonStandsForTheWholeLogon) {
  zel_config_set_number("configuration", "ulmir", 2);
  const struct {
    uint32_t destination;
    ResultCode middleware;
    std::vector<uint32_t> types;
    int32_t chmld;
  } cases[] = {
      {0, 0, {114, 193}, 1},  // second-version menu fetched after the switch-side logon
      {3, 0, {114}, 1},       // not for the channel manager
      {0, 172, {114, 131}, 0},
      {3, 172, {114, 4158}, 0},
  };
  for (const auto& c : cases) {
    rec_ = Recorder{};
    const ResultCode m = c.middleware;
    rec_.answer = [m](uint32_t type, TransactionRecord*) { return type == 114 ? m : ZEL_OK; };
    EXPECT_EQ(zel_taskmapper_logon(1, c.destination, nullptr), 0);
    EXPECT_EQ(engine_types(), c.types) << c.destination << " " << c.middleware;
    int32_t chmld = -1;
    zel_config_get_number("local", "chmld", &chmld);
    EXPECT_EQ(chmld, c.chmld);
    // Exactly one logon message; the menu fetch adds its own outcome.
    ASSERT_FALSE(rec_.shown.empty());
    EXPECT_EQ(rec_.shown[0], "logon movafaghiat amiz");
    // A failed middleware attempt adds no message of its own, so the fallback rows show one as
    // well.
    EXPECT_EQ(rec_.shown.size(), c.types.back() == 193 ? 2u : 1u);
  }
}

// The function returns the exchange's result, so a refusal by the host, code 12, still answers 0
// and is told apart only by the message shown.
TEST_F(Tasks, SecondVersionMenuShowsSuccessOnlyForAnApprovedAnswer) {
  const struct {
    ResultCode engine;
    HostResponseCode code;
    std::vector<std::string> shown;
  } cases[] = {
      {0, 0, {"movafagh"}},
      {0, 12, {"menu not found"}},
      {173, 0, {}},  // the failed exchange showed its own error
  };
  for (const auto& c : cases) {
    rec_ = Recorder{};
    rec_.answer = [c](uint32_t, TransactionRecord* record) {
      record->response_code = c.code;
      // Set in every row, so the approved row also shows that the host's text is ignored on
      // success.
      strcpy(record->chm_message, "menu not found");
      return c.engine;
    };
    EXPECT_EQ(zel_taskmapper_get_ulmir_v2_menu(nullptr), c.engine);
    EXPECT_EQ(rec_.shown, c.shown);
    EXPECT_EQ(rec_.handles[0].destination, 8u);
  }
}

// Administrative tables.

TEST_F(Tasks, AdministrativeAnswers) {
  // The dongle function answers 257 for 6 and for the largest 32-bit value, so the number is
  // checked before it selects anything. The report and shift functions answer 0 for the numbers
  // given here, and the five calls together show one message.
  EXPECT_EQ(zel_taskmapper_dongle(6), 257);
  EXPECT_EQ(zel_taskmapper_dongle(0xFFFFFFFF), 257);
  EXPECT_EQ(zel_taskmapper_report(4), 0);
  EXPECT_EQ(zel_taskmapper_shift(9), 0);
  EXPECT_EQ(zel_taskmapper_not_implemented(), 0);
  EXPECT_EQ(rec_.shown, std::vector<std::string>{"piadesazi nashode ast"});
}

// The engine's result is returned in each case. 4 and 10 stay silent because the operator ended
// the exchange or let it run out, while 173 shows the reset's own error text.
TEST_F(Tasks, PasswordResetShowsNothingOnTimeOutOrCancel) {
  store_working_keys(false);
  const struct {
    ResultCode engine;
    std::vector<std::string> shown;
  } cases[] = {{0, {"bazneshani ramz terminal movafagh"}},
               {10, {}},
               {4, {}},
               {173, {"khata dar bazneshani ramz terminal"}}};
  for (const auto& c : cases) {
    rec_ = Recorder{};
    const ResultCode e = c.engine;
    rec_.answer = [e](uint32_t, TransactionRecord*) { return e; };
    EXPECT_EQ(zel_taskmapper_reset_password(), c.engine);
    EXPECT_EQ(rec_.shown, c.shown);
  }
}

// Only a unit running on its battery shows a figure, as in "40" between the two texts. While
// charging, the message has no percentage, and without a battery nothing is shown, yet the answer
// is 0 in all three cases.
TEST_F(Tasks, BatteryScreen) {
  const struct {
    SimBattery battery;
    std::vector<std::string> shown;
  } cases[] = {
      {{SIM_POWER_BATTERY, 40, false}, {text("sharzhe batri") + " 40 " + text("darsad")}},
      {{SIM_POWER_CHARGING, 40, false}, {text("dar hale charge battery")}},
      {{SIM_POWER_NO_BATTERY, 0, false}, {}},
  };
  for (const auto& c : cases) {
    rec_ = Recorder{};
    sim_set_battery(c.battery);
    EXPECT_EQ(zel_taskmapper_display_config(), 0);
    EXPECT_EQ(rec_.shown, c.shown);
  }
}

// The message is the same as at the banking entry, but the answer is 2 here and 250 there. With no
// handle taken, TearDown expects none to be closed.
TEST_F(Tasks, ContactlessAccessRefusesOnACriticalBattery) {
  sim_set_battery({SIM_POWER_BATTERY, 2, false});
  EXPECT_EQ(zel_taskmapper_afc_general_access(), 2);
  EXPECT_EQ(rec_.shown, std::vector<std::string>{"battery zaeef ast charger ra vasl konid"});
}

}  // namespace
