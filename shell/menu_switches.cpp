// Which menus show follows the configuration: the connection type, the
// services switched on, shifts, touch, the contactless reader, the
// credit-purchase service and the top-up amounts on offer. The rules run in
// table order before every menu screen; a later rule wins over an earlier
// one for a node both touch.
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <cstring>

#include "comm/network.h"
#include "receipt/report.h"
#include "shell/menu.h"
#include "storage/config.h"
#include "storage/pos_config.h"
#include "storage/presets.h"
#include "storage/virtual_files.h"

namespace {

constexpr char kUlmirPrefix[] = "ulmir-";
constexpr uint32_t kDongleType = 51;
constexpr uint32_t kFreeAmountTopup = 33;
constexpr size_t kAmountListMax = 255;

enum class Verdict { kLeave, kShow, kHide, kStop };

struct Reading {
  bool readable;
  int32_t value;   // 0 when not readable
};

Reading read_number(const char* key, const char* section = "configuration") {
  int32_t value = 0;
  if (zel_config_get_number(section, key, &value) != ZEL_OK) return {false, 0};
  return {true, value};
}

bool any_of(int32_t value, std::initializer_list<int32_t> values) {
  for (int32_t v : values) {
    if (v == value) return true;
  }
  return false;
}

Verdict show_if(bool condition) { return condition ? Verdict::kShow : Verdict::kHide; }

// "ct" when readable: one of the values shows, any other hides.
template <int32_t... kValues>
Verdict ct_in() {
  const Reading ct = read_number("ct");
  if (!ct.readable) return Verdict::kLeave;
  return show_if(any_of(ct.value, {kValues...}));
}

// A key when readable: 0 hides, anything else shows.
template <const char* kKey>
Verdict readable_nonzero() {
  const Reading reading = read_number(kKey);
  if (!reading.readable) return Verdict::kLeave;
  return show_if(reading.value != 0);
}

// A key, 0 when it cannot be read: 0 hides, anything else shows.
template <const char* kKey>
Verdict nonzero() {
  return show_if(read_number(kKey).value != 0);
}

uint8_t bill_switch() { return static_cast<uint8_t>(read_number("bpe").value & 0xFF); }

void set_ulmir_menus(uint8_t hidden) { zel_menu_set_hidden_by_prefix(kUlmirPrefix, hidden); }

constexpr char kShst[] = "shst";
constexpr char kTouchen[] = "touchen";
constexpr char kMae[] = "mae";
constexpr char kAge[] = "age";
constexpr char kSubsidy[] = "subsidy$en";
constexpr char kEmvcl[] = "emvcl";
constexpr char kShp2[] = "shp2";
constexpr char kPe[] = "pe";
constexpr char kEve[] = "eve";
constexpr char kEvmcie[] = "evmcie";
constexpr char kEvmtne[] = "evmtne";
constexpr char kEvrtle[] = "evrtle";
constexpr char kBee[] = "bee";
constexpr char kDrqe[] = "drqe";
constexpr char kBcide[] = "bcide";

// One rule: its verdict on its nodes (kLeave: the rule does its own work or
// none), and what else it does once the verdict is applied.
struct SwitchRule {
  Verdict (*decide)();
  uint32_t nodes[3];
  void (*then)(Verdict verdict);
};

void topup_9(Verdict v) {
  if (v == Verdict::kShow) zel_menu_apply_topup_amounts(9);
}
void topup_17(Verdict v) {
  if (v == Verdict::kShow) zel_menu_apply_topup_amounts(17);
}
void topup_25(Verdict v) {
  if (v == Verdict::kShow) zel_menu_apply_topup_amounts(25);
}

void move_operators_under(uint32_t parent) {
  for (uint32_t id : {9u, 17u, 25u}) zel_menu_move_to_parent(id, parent);
}

constexpr SwitchRule kRules[] = {
    // 1-5: the connection and the device.
    {ct_in<4, 12>, {129}, nullptr},
    {[] { return show_if(pos_config.portable_device != 0); }, {220}, nullptr},
    // The dongle menus follow the network in use alone: the support list's
    // first entry is the terminal's own medium, never 0 here.
    {[] { return show_if(zel_network_get_type() == kDongleType); }, {163, 116}, nullptr},
    {ct_in<7, 10, 11, 12>, {198}, nullptr},
    {ct_in<6, 10, 11, 12>, {136}, nullptr},
    // 6-9: services that stand before the banking switch.
    {[] {
       const int32_t ulmir = read_number("ulmir").value;
       set_ulmir_menus(ulmir == 1 ? 1 : 0);
       zel_menu_set_hidden(210, ulmir == 0 ? 1 : 0);
       return Verdict::kLeave;
     },
     {},
     nullptr},
    {[] { return show_if(zel_config_is_dalvet_enable() != 0); }, {151}, nullptr},
    {[] { return Verdict::kHide; }, {59}, nullptr},
    {[] { return zel_config_is_banking_enable() ? Verdict::kLeave : Verdict::kStop; }, {}, nullptr},
    // 10-20.
    {[] { return Verdict::kHide; }, {211, 139}, nullptr},
    {readable_nonzero<kShst>, {122, 123, 124}, nullptr},
    {readable_nonzero<kTouchen>, {180}, nullptr},
    {readable_nonzero<kMae>, {135}, nullptr},
    {readable_nonzero<kAge>, {51}, nullptr},
    {readable_nonzero<kSubsidy>, {3}, nullptr},
    {readable_nonzero<kEmvcl>, {225}, nullptr},
    {readable_nonzero<kShp2>, {46, 47, 48}, nullptr},
    // The preferred-medium choice needs a connection type to prefer within:
    // shown while "ct" can be read. Every start writes "ct", so
    // hiding it whenever "ct" reads would leave the item unreachable.
    {[] { return show_if(read_number("ct").readable); }, {137}, nullptr},
    {[] { return show_if(zel_report_have_remained_pins()); }, {105}, nullptr},
    {[] { return show_if(any_of(static_cast<int32_t>(zel_network_get_type()), {6, 3, 2, 11})); },
     {202, 203},
     nullptr},
    // 21-30: the transactions on offer.
    {nonzero<kPe>, {96, 2}, nullptr},
    {nonzero<kEve>, {7, 97}, nullptr},
    {nonzero<kEvmcie>, {9, 99}, topup_9},
    {nonzero<kEvmtne>, {17, 100}, topup_17},
    {nonzero<kEvrtle>, {25, 101}, topup_25},
    {[] {
       const bool on = read_number("ulmir").value == 1;
       zel_menu_set_hidden(189, on ? 1 : 0);
       zel_menu_set_hidden(190, on ? 0 : 1);
       zel_menu_set_hidden(192, on ? 0 : 1);
       set_ulmir_menus(on ? 0 : 1);
       return Verdict::kLeave;
     },
     {},
     nullptr},
    {nonzero<kBee>, {6}, nullptr},
    {[] { return show_if(bill_switch() != 0); }, {45, 104}, nullptr},
    {nonzero<kDrqe>, {49}, nullptr},
    {nonzero<kBcide>, {194}, nullptr},
    // 31-36: company ids, top-up grouping, bill payment in one or two steps.
    {[] { return show_if(read_number("uine").value == 2); }, {149}, nullptr},
    {[] {
       return show_if(read_number("uine").value == 2 && read_number("f99enableci").value != 0);
     },
     {150},
     nullptr},
    {[] {
       if (read_number("tue").value != 0) return Verdict::kLeave;
       move_operators_under(7);
       return Verdict::kHide;
     },
     {33, 8},
     nullptr},
    {[] {
       if (read_number("tue").value == 0) return Verdict::kLeave;
       move_operators_under(8);
       return Verdict::kShow;
     },
     {33, 8},
     [](Verdict v) {
       if (v == Verdict::kShow) zel_menu_apply_topup_amounts(kFreeAmountTopup);
     }},
    {[] {
       if (bill_switch() != 1) return Verdict::kLeave;
       const bool two_steps = zel_config_is_electricity_bill_enable() != 0 &&
                              read_number("chmld", "local").value != 0;
       zel_menu_set_hidden(45, two_steps ? 1 : 0);
       zel_menu_set_hidden(42, two_steps ? 0 : 1);
       return Verdict::kLeave;
     },
     {},
     nullptr},
    {[] { return bill_switch() != 1 ? Verdict::kHide : Verdict::kLeave; }, {42}, nullptr},
};
static_assert(std::size(kRules) == 36);

const char* amount_list_key(uint32_t menu_id) {
  switch (menu_id) {
    case 9: return "mciec";
    case 17: return "mtnec";
    case 25: return "rightelec";
    case 33: return "topupec";
    default: return nullptr;
  }
}

}  // namespace

void zel_menu_apply_feature_switches() {
  for (const SwitchRule& rule : kRules) {
    const Verdict verdict = rule.decide();
    if (verdict == Verdict::kStop) return;
    if (verdict == Verdict::kShow || verdict == Verdict::kHide) {
      for (uint32_t id : rule.nodes) {
        if (id != 0) zel_menu_set_hidden(id, verdict == Verdict::kHide ? 1 : 0);
      }
    }
    if (rule.then != nullptr) rule.then(verdict);
  }
}

void zel_menu_set_hidden(uint32_t id, uint8_t hidden) {
  if (MenuRecord* menu = zel_menu_get_menu(id); menu != nullptr) menu->hidden = hidden;
}

void zel_menu_move_to_parent(uint32_t id, uint32_t parent_id) {
  MenuRecord* node = zel_menu_get_menu(id);
  MenuRecord* parent = zel_menu_get_menu(parent_id);
  if (node == nullptr || parent == nullptr || node->parent == parent) return;
  if (MenuRecord* old = node->parent; old != nullptr) {
    int32_t kept = 0;
    for (int32_t i = 0; i < old->child_count; ++i) {
      if (old->children[i] != node) old->children[kept++] = old->children[i];
    }
    for (int32_t i = kept; i < old->child_count; ++i) old->children[i] = nullptr;
    old->child_count = kept;
  }
  if (parent->child_count < static_cast<int32_t>(ZEL_MENU_MAX_CHILDREN)) {
    parent->children[parent->child_count++] = node;
  }
  node->parent = parent;
}

void zel_menu_set_children_hidden(uint32_t menu_id, uint8_t hidden) {
  MenuRecord* menu = zel_menu_get_menu(menu_id);
  if (menu == nullptr) return;
  for (int32_t i = 0; i < menu->child_count; ++i) menu->children[i]->hidden = hidden;
}

void zel_menu_show_child_by_amount(uint32_t menu_id, int32_t amount, uint8_t hidden) {
  MenuRecord* menu = zel_menu_get_menu(menu_id);
  if (menu == nullptr) return;
  for (int32_t i = 0; i < menu->child_count; ++i) {
    if (menu->children[i]->amount == amount) {
      menu->children[i]->hidden = hidden;
      return;
    }
  }
}

void zel_menu_apply_topup_amounts(uint32_t menu_id) {
  const char* key = amount_list_key(menu_id);
  MenuRecord* menu = zel_menu_get_menu(menu_id);
  if (key == nullptr || menu == nullptr) return;
  zel_menu_set_children_hidden(menu_id, 1);
  if (menu_id == kFreeAmountTopup && menu->child_count > 0) {
    menu->children[menu->child_count - 1]->hidden = 0;
  }
  char list[kAmountListMax + 1] = {};
  if (zel_config_get_text("configuration", key, list, sizeof list) != ZEL_OK) return;
  char* next = list;
  while (*next != '\0') {
    char* end = std::strchr(next, ';');
    if (end != nullptr) *end = '\0';
    char* stop = nullptr;
    const long amount = std::strtol(next, &stop, 10);
    if (stop != next) zel_menu_show_child_by_amount(menu_id, static_cast<int32_t>(amount), 0);
    if (end == nullptr) break;
    next = end + 1;
  }
}
