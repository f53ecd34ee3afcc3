// Credit-purchase items from the menus to the request's bytes: the item a
// menu node carries and the count the merchant types go through the real
// dispatcher, task mapper, ask function, the engine's set-up and data entry
// and the packet fill of the type's function set. Only the card step and
// the exchange are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/cash_handlers.h"
#include "devices/magstripe.h"
#include "financial/chm_dispatch.h"
#include "financial/data_entry.h"
#include "financial/financial.h"
#include "financial/transaction_type.h"
#include "security/keys.h"
#include "shell/fmenu.h"
#include "shell/menu.h"
#include "shell/menu_def.h"
#include "shell/taskmapper.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/input.h"
#include "support/menu_snapshot.h"
#include "support/switch_sim.h"
#include "support/voriso_fields.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
  int calls = 0;
  ResultCode prepared = -1;
  Bytes packet;
  uint32_t count = 0;  // the second credit service's count
  std::vector<uint32_t> static_items;
};
Sent g_sent;

// zel_financial_special up to the card: set-up, the item's ask function,
// the data entry and the middleware body; then the fill of the packet
// function set the set-up chose, as the send would run it.
ResultCode engine_until_the_card(NetworkHandle* handle, TransactionRequest* q, TransactionRecord*,
                                 MagCardData* card, uint8_t, FinancialAskFunction ask,
                                 const char* account, uint32_t) {
  ++g_sent.calls;
  ResultCode r = zel_financial_init_transaction(q->type, 0, q);
  if (r == ZEL_OK && ask != nullptr) r = ask(q);
  if (r == ZEL_OK) {
    r = zel_financial_ask_info(std::strtoull(q->amount, nullptr, 10), zel_ask_param_text(account),
                               q, card, handle);
  }
  if (r == ZEL_OK && zel_transaction_use_ulmir2(q->type) != 0) r = zel_financial_prepare_chm_info(q);
  g_sent.prepared = r;
  g_sent.count = q->ulmir_number;
  if (r != ZEL_OK) return r;
  uint8_t buffer[8192];
  uint32_t length = 0;
  r = q->packet_fill(q, buffer, sizeof buffer, &length, nullptr);
  if (r == ZEL_OK) g_sent.packet.assign(buffer, buffer + length);
  return r;
}

ResultCode static_item(uint32_t type, uint32_t, uintptr_t, MagCardData*, NetworkHandle*,
                       TransactionRequest*, TransactionRecord*) {
  g_sent.static_items.push_back(type);
  return ZEL_OK;
}

NetworkHandle* no_handle(uint32_t) { return nullptr; }
ResultCode give_back(NetworkHandle*, uint8_t) { return ZEL_OK; }

// The 12 bytes of the channel-manager request's field 63, found by its tag
// and subfield bitmap (00 63 40 00) and its length "06".
Bytes field63(const Bytes& packet) {
  const Bytes head = {0x00, 0x63, 0x40, 0x00, '0', '6'};
  const auto at = std::search(packet.begin(), packet.end(), head.begin(), head.end());
  if (packet.end() - at < 12) return {};
  return Bytes(at, at + 12);
}

MagCardData card() {
  MagCardData c{};
  std::strcpy(c.track2, ";6037991234567890=25121012345678?");
  return c;
}

class CreditItems : public UiScreenTest {
 protected:
  static constexpr const char* kSerial = "SRLXQ98";

  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(zel_test_software_keys(data_dir_, kSerial), 0);
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    write_identity_file("[Desktop Entry]\nName=zelpos\nVersion=7\n");
    // The channel manager's MAC key, in force for its requests.
    const uint8_t cm_mac[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
    ASSERT_EQ(zel_config_set_binary("keymanagement", "mac key cm", cm_mac, 16), 0);
    for (const char* key : {"tc", "tculmir"}) {
      ASSERT_EQ(zel_config_set_text("configuration", key, "11223344"), 0);
    }
    for (const char* key : {"mc", "mculmir"}) {
      ASSERT_EQ(zel_config_set_text("configuration", key, "55667788"), 0);
    }
    ASSERT_EQ(zel_config_set_text("configuration", "tui", "0"), 0);
    zel_menu_db_reset();
    ASSERT_EQ(zel_menu_init(), 0);
    g_sent = Sent{};
    TaskmapperCalls calls{};
    calls.special = engine_until_the_card;
    calls.get_handle = no_handle;
    calls.close_handle = give_back;
    zel_taskmapper_set_calls(&calls);
    zel_menu_def_set_financial_entry(static_item);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      zel_menu_def_set_financial_entry(nullptr);
      zel_taskmapper_set_calls(nullptr);
      zel_menu_db_reset();
      zel_menu_reset();
      zel_enc_reset_state();
    }
    UiScreenTest::TearDown();
  }

  // A credit-service menu as the host's menu answers add it.
  static MenuRecord* add_item(uint32_t type, const char* title, const char* id, const char* price,
                              const char* prefixed) {
    char text[64] = {};
    std::strcpy(text, title);
    EXPECT_EQ(zel_menu_add_ulmir_menu(type, text, id, "", price, 1, 60), 0);
    const uint32_t node = zel_menu_find_id_by_name(prefixed);
    EXPECT_GE(node, 228u) << prefixed;
    return node >= 228 ? zel_menu_get_menu(node) : nullptr;
  }
  // The feature switches of the menu loop move static menus.
  StaticMenuSnapshot static_menus_;
};

// A first-version item ("ulmir-123") with the count 2 typed at its
// "ulmir-count" prompt: field 63 carries item 123 and count 2.
TEST_F(CreditItems, FirstVersionItemAndItsCountReachField63) {
  MenuRecord* item = add_item(4144, "TV", "123", "50000", "ulmir-123");
  ASSERT_NE(item, nullptr);
  MagCardData swiped = card();
  {
    KeyTyper keys("c2E");
    EXPECT_EQ(zel_menu_def_handle(item, &swiped, nullptr), 0);
  }
  ASSERT_EQ(g_sent.calls, 1);
  ASSERT_EQ(g_sent.prepared, 0);
  EXPECT_EQ(zel_test_to_hex(field63(g_sent.packet).data(), field63(g_sent.packet).size()),
            "0063400030360000012300" "02");
}

// The register's credit-purchase menu offers only the credit-service items
// and marks the one chosen: "2" picks nothing (no plain purchase is listed),
// "1" the product, whose count (one item) is not asked again.
TEST_F(CreditItems, RegisterMenuOffersOnlyCreditItemsAndDoesNotAskTheCount) {
  ASSERT_EQ(zel_config_set_number("configuration", "ulmir", 2), 0);
  ASSERT_NE(add_item(199, "Fridge", "p11", "250000", "ulmir2-p11"), nullptr);
  // Offered now, as the inquiry before the menu answers.
  ASSERT_EQ(zel_menu_show_ulmir_menu_by_id("ulmir2-", "p11"), 0);
  MagCardData swiped = card();
  {
    InputScript keys({type_keys("2"), pause_ms(200), type_keys("1")});
    EXPECT_EQ(zel_cash_run_menu(&swiped, nullptr, "150000"), 0);
  }
  EXPECT_TRUE(g_sent.static_items.empty()) << "a static item ran: " << g_sent.static_items[0];
  ASSERT_EQ(g_sent.calls, 1);
  ASSERT_EQ(g_sent.prepared, 0);
  EXPECT_EQ(g_sent.count, 1u);
  const auto fields = zel_test_voriso_fields(g_sent.packet.data(),
                                             static_cast<uint32_t>(g_sent.packet.size()));
  ASSERT_EQ(fields.count(9), 1u);
  const std::string& amount = fields.at(9);
  EXPECT_EQ(amount.substr(std::min(amount.find_first_not_of('0'), amount.size())), "250000");

  // The run changed nothing for the menus that follow: the services offer
  // their own items again and the product is no longer marked.
  MenuRecord* children[ZEL_MENU_MAX_CHILDREN];
  uint32_t count = 0;
  ASSERT_EQ(zel_menu_get_children(zel_menu_get_menu(1), children, ZEL_MENU_MAX_CHILDREN, &count), 0);
  EXPECT_TRUE(std::any_of(children, children + count,
                          [](const MenuRecord* m) { return m->id < 228 && m->parameter == 33; }))
      << "the plain purchase is offered again";
  MenuRecord* product = zel_menu_get_menu(zel_menu_find_id_by_name("ulmir2-p11"));
  ASSERT_NE(product, nullptr);
  ASSERT_NE(zel_menu_dynamic_row(product), nullptr);
  EXPECT_EQ(zel_menu_dynamic_row(product)->mark, 0);
}

}  // namespace
