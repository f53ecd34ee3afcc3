// The menu engine: node look-up over the static table and the database
// menus, visible children in priority order, the key handlers of the menu
// screens and the menu loop that runs the chosen item.
#include "shell/menu.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/datetime.h"
#include "core/debug.h"
#include "shell/menu_def.h"
#include "storage/config.h"
#include "storage/profiling.h"
#include "ui/dialogs.h"
#include "ui/select.h"

namespace {

// Runs the menu screens over two kinds of node: the static table and the database menus held in
// one process-wide store. zel_menu_show_and_do_tasks draws a menu, gets a node id back, looks it
// up and then descends, goes back, leaves or runs the item. The key handlers keep highlight and
// scroll position in the node itself and, where a key can change the menu, answer the id to go to.
// That state outlives a screen until zel_menu_reset clears it; zel_menu_handle_to_tasks does this
// after its loop, a direct caller of the loop has to do it itself.
struct MenuState {
  DynamicMenuStore store{};
  std::vector<std::pair<MenuRecord*, uint8_t>> hidden_by_loop;  // node, its flag before
};

// Built on the first call and kept until the process ends, so node addresses inside the store stay
// the same across reloads while their contents change.
MenuState& state() {
  static MenuState menu_state;
  return menu_state;
}

constexpr char kUlmir2Prefix[] = "ulmir2-";

// The read's result is ignored: the fallback stands whenever the read writes nothing.
int32_t config_number(const char* key, int32_t fallback) {
  int32_t value = fallback;
  zel_config_get_number("configuration", key, &value);
  return value;
}

// An empty prefix matches every text.
bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The loaded database menus, never more than the store holds.
uint32_t loaded_count() {
  const int32_t count = state().store.count;
  if (count <= 0) return 0;
  return count < static_cast<int32_t>(ZEL_MENU_DYNAMIC_MAX) ? static_cast<uint32_t>(count)
                                                           : ZEL_MENU_DYNAMIC_MAX;
}

// A node without a parent answers ZEL_MENU_NONE.
uint32_t parent_id(const MenuRecord* menu) {
  return menu->parent != nullptr ? menu->parent->id : ZEL_MENU_NONE;
}

// The children a loaded database menu hangs under `menu`, after `count`
// collected ones, up to `limit`.
uint32_t collect_dynamic_children(const MenuRecord* menu, MenuRecord** children, uint32_t count,
                                  uint32_t limit) {
  DynamicMenuStore& store = state().store;
  const uint32_t loaded = loaded_count();
  for (uint32_t i = 0; i < loaded && count < limit; ++i) {
    MenuRecord& node = store.menus[i];
    // Database menus are not in the parent's children array, so the whole store is scanned. The
    // link is compared by address, not by id.
    if (node.parent == menu && !node.hidden) children[count++] = &node;
  }
  return count;
}

// Insertion sort: stable, in place, no heap; the lists are short.
void sort_by_priority(MenuRecord** children, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i) {
    MenuRecord* moving = children[i];
    uint32_t j = i;
    // Highest priority first: 1, 3, 3 becomes 3, 3, 1. The strict comparison keeps equal items in
    // the order collected, so a static child stands before a database child of the same priority.
    while (j > 0 && children[j - 1]->priority < moving->priority) {
      children[j] = children[j - 1];
      --j;
    }
    children[j] = moving;
  }
}

// A loop that shows only database items hides the static children of the
// menus it shows; their earlier flags are kept here until zel_menu_reset puts
// them back, so that the next menu (the merchant's services after a cash
// register's run) offers its own items again.
void hide_static_children(MenuRecord* menu) {
  auto& kept = state().hidden_by_loop;
  for (int32_t i = 0; i < menu->child_count; ++i) {
    MenuRecord* child = menu->children[i];
    if (child->id >= ZEL_MENU_STATIC_COUNT) continue;
    // The loop may show the same menu again. Recording a child twice would store the flag this
    // function set itself, and the reset would then leave the child hidden.
    const bool known = std::any_of(kept.begin(), kept.end(),
                                   [&](const auto& entry) { return entry.first == child; });
    if (!known) kept.emplace_back(child, child->hidden);
    child->hidden = 1;
  }
}

// Answers null both for no visible child and for several.
MenuRecord* only_visible_child(MenuRecord* menu) {
  MenuRecord* children[ZEL_MENU_MAX_CHILDREN];
  uint32_t count = 0;
  zel_menu_get_children(menu, children, ZEL_MENU_MAX_CHILDREN, &count);
  return count == 1 ? children[0] : nullptr;
}

// Runs one item with the loop's amount standing in for a missing one.
ResultCode run_item(MenuRecord* item, MagCardData* card, NetworkHandle* handle, int64_t amount) {
  zel_datetime_set_static_timer_flag(0);
  char name[128];
  zel_def_menu_get_menu_text(name, sizeof name, item->id);
  zel_profiling_menus_counter(name);
  // The node outlives this call, so its own amount is put back afterwards; otherwise the loop's
  // amount would stick. With a loop amount of 50000, an item of 0 runs with 50000 and returns to
  // 0, while an item of 20000 keeps its 20000.
  const int64_t own_amount = item->amount;
  if (own_amount == 0) item->amount = amount;
  const ResultCode result = zel_menu_def_handle(item, card, handle);
  item->amount = own_amount;
  return result;
}

}  // namespace

DynamicMenuStore* zel_menu_dynamic_store() { return &state().store; }

// Clears the count along with nodes and rows, so loaded_count answers 0 at once. A node pointer
// held across this call still points into the store, but at a blank node.
void zel_menu_dynamic_clear_store() {
  // The store is a megabyte: cleared in place, not through a temporary.
  std::memset(static_cast<void*>(&state().store), 0, sizeof(DynamicMenuStore));
}

uint32_t zel_menu_dynamic_count() { return loaded_count(); }

// Only a database node keeps the address of its row in extra; static nodes are turned away before
// the cast.
DynamicMenuRow* zel_menu_dynamic_row(const MenuRecord* menu) {
  if (menu == nullptr || menu->id < ZEL_MENU_STATIC_COUNT) return nullptr;
  return reinterpret_cast<DynamicMenuRow*>(menu->extra);
}

// Ids below ZEL_MENU_STATIC_COUNT are static, the rest count up through the store. With 228 static
// ids, 230 means position 2, and it is null when only two menus are loaded.
MenuRecord* zel_menu_get_menu(uint32_t id) {
  if (id < ZEL_MENU_STATIC_COUNT) return zel_menu_def_get_menu(id);
  const uint32_t position = id - ZEL_MENU_STATIC_COUNT;
  if (position >= loaded_count()) return nullptr;
  return &state().store.menus[position];
}

MenuRecord* zel_menu_get_by_id(uint32_t id, uint8_t* number_keys) {
  // 0 turns the number keys off everywhere, 1 only in the services menu; other values, and the
  // default 2, leave them on.
  const int32_t setting = config_number("numkeye", 2);
  const bool off = setting == 0 || (setting == 1 && id == ZEL_MENU_SERVICES);
  if (number_keys != nullptr) *number_keys = off ? 0 : 1;
  return zel_menu_get_menu(id);
}

ResultCode zel_menu_get_children(MenuRecord* menu, MenuRecord** children, size_t capacity,
                                 uint32_t* count) {
  if (count != nullptr) *count = 0;
  if (menu == nullptr || children == nullptr || count == nullptr) return ZEL_GENERIC_FAILURE;
  // The limit applies while collecting, before the sort, and static children are taken first. An
  // empty result is answered as ZEL_GENERIC_FAILURE with a count of 0.
  const uint32_t limit = static_cast<uint32_t>(
      capacity < ZEL_MENU_MAX_CHILDREN ? capacity : ZEL_MENU_MAX_CHILDREN);
  uint32_t collected = 0;
  for (int32_t i = 0; i < menu->child_count && collected < limit; ++i) {
    MenuRecord* child = menu->children[i];
    if (child != nullptr && !child->hidden) children[collected++] = child;
  }
  collected = collect_dynamic_children(menu, children, collected, limit);
  sort_by_priority(children, collected);
  *count = collected;
  return collected > 0 ? ZEL_OK : ZEL_GENERIC_FAILURE;
}

ResultCode zel_menu_reset() {
  zel_menu_def_reset();
  // Puts back the flags hide_static_children saved, then forgets them, so a second reset does not
  // apply them again.
  for (const auto& [node, hidden] : state().hidden_by_loop) node->hidden = hidden;
  state().hidden_by_loop.clear();
  for (MenuRecord& node : state().store.menus) {
    node.selected = 0;
    node.first_visible = 0;
    node.grid_page = 1;
  }
  // A mark belongs to the cash register's run that set it: the next run of
  // the item asks its count again.
  for (DynamicMenuRow& row : state().store.rows) row.mark = 0;
  // Menus of this prefix that were shown for one run are hidden again.
  return zel_menu_set_hidden_by_prefix(kUlmir2Prefix, 1);
}

// Rows and menus share their index, so the id in row i decides the flag of menu i. Parents are not
// touched, and a null prefix changes nothing.
ResultCode zel_menu_set_hidden_by_prefix(const char* prefix, uint8_t hidden) {
  if (prefix == nullptr) return ZEL_OK;
  DynamicMenuStore& store = state().store;
  const uint32_t loaded = loaded_count();
  for (uint32_t i = 0; i < loaded; ++i) {
    if (starts_with(store.rows[i].id, prefix)) store.menus[i].hidden = hidden;
  }
  return ZEL_OK;
}

// Answers the highlighted child's id, or the menu's own id to stay where it is: without children,
// with the highlight out of range, or with permission refused.
uint32_t zel_menu_handle_enter(MenuRecord* menu, MenuRecord** children, uint32_t count) {
  if (menu == nullptr) return ZEL_MENU_NONE;
  // The cast keeps the comparison signed; against an unsigned count, a highlight of -1 would look
  // huge and never reach the check below.
  if (children == nullptr || menu->selected >= static_cast<int64_t>(count)) return menu->id;
  if (menu->selected < 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "menu->selected NOT in range!:%d\n", menu->selected);
    return menu->id;
  }
  const MenuRecord* child = children[menu->selected];
  // The free levels (0, 4) answer 0 without a dialog; level 4 leaves the
  // flag as it was, and an unanswered dialog fails the check itself.
  uint8_t granted = 1;
  const ResultCode checked =
      zel_widget_check_permission(static_cast<uint8_t>(child->permission), &granted);
  if (checked != ZEL_OK || !granted) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "get permission ret: %d", checked);
    return menu->id;
  }
  return child->id;
}

// A ZEL_MENU_KIND_LONG menu stays put and keeps its highlight; the others forget theirs, so they
// open at the top next time.
uint32_t zel_menu_handle_back(MenuRecord* menu) {
  if (menu == nullptr) return ZEL_MENU_NONE;
  if (menu->display_kind == ZEL_MENU_KIND_LONG) return menu->id;
  menu->selected = 0;
  menu->first_visible = 0;
  return parent_id(menu);
}

// Background menus are left in one go. From C under B under A, with B and C background and A
// plain, it resets C and B and answers A.
uint32_t zel_menu_handle_exit(MenuRecord* menu) {
  if (menu == nullptr) return ZEL_MENU_NONE;
  switch (menu->display_kind) {
    case ZEL_MENU_KIND_BACKGROUND: {
      MenuRecord* current = menu;
      for (;;) {
        zel_menu_handle_back(current);
        MenuRecord* ancestor = current->parent;
        // A node that is its own parent would keep this loop running for ever.
        if (ancestor == nullptr || ancestor == current || ancestor->id == ZEL_MENU_NONE ||
            ancestor->display_kind != ZEL_MENU_KIND_BACKGROUND) {
          return ancestor != nullptr ? ancestor->id : ZEL_MENU_NONE;
        }
        current = ancestor;
      }
    }
    case ZEL_MENU_KIND_LONG:
      return menu->id;
    case ZEL_MENU_KIND_PLAIN:
      return zel_menu_handle_back(menu);
    default:
      return ZEL_MENU_NONE;
  }
}

// Wraps from the first item to the last. With 7 items and 4 rows, up from item 0 selects 6 and
// scrolls to 3, so rows 3 to 6 show.
ResultCode zel_menu_handle_up(MenuRecord* menu, uint32_t count, uint32_t per_page) {
  if (menu == nullptr) return ZEL_GENERIC_FAILURE;
  if (menu->selected <= 0) {
    if (count == 0) return ZEL_OK;
    menu->selected = static_cast<int32_t>(count - 1);
    if (count > per_page) menu->first_visible = static_cast<int32_t>(count - per_page);
    return ZEL_OK;
  }
  // The window moves only when the highlight already stands on its top row.
  if (menu->selected == menu->first_visible) --menu->first_visible;
  --menu->selected;
  return ZEL_OK;
}

ResultCode zel_menu_handle_down(MenuRecord* menu, uint32_t count, uint32_t per_page) {
  if (menu == nullptr) return ZEL_GENERIC_FAILURE;
  // Signed arithmetic makes the last index -1 for an empty list, so the highlight goes to 0 and
  // does not run on.
  if (menu->selected >= static_cast<int64_t>(count) - 1) {
    menu->selected = 0;
    menu->first_visible = 0;
    return ZEL_OK;
  }
  // On the bottom row the window moves along: with 4 rows from 0 and item 3 selected, the window
  // starts at 1 and item 4 is selected.
  if (menu->selected == static_cast<int64_t>(menu->first_visible) + per_page - 1) {
    ++menu->first_visible;
  }
  ++menu->selected;
  return ZEL_OK;
}

ResultCode zel_menu_grid_handle_up(MenuRecord* menu) {
  if (menu == nullptr) return ZEL_GENERIC_FAILURE;
  // Pages count from 1, and the first page does not wrap.
  if (menu->grid_page > 1) {
    --menu->grid_page;
    menu->first_visible -= 4;
  }
  return ZEL_OK;
}

ResultCode zel_menu_grid_handle_down(MenuRecord* menu, uint32_t count, uint32_t per_page) {
  if (menu == nullptr) return ZEL_GENERIC_FAILURE;
  if (per_page == 0) return ZEL_OK;
  // Rounds up: 9 items at 4 a page make 3 pages. The zero check above keeps this from dividing by
  // 0.
  const uint32_t pages = count / per_page + (count % per_page != 0 ? 1 : 0);
  if (menu->grid_page < static_cast<int64_t>(pages)) {
    ++menu->grid_page;
    menu->first_visible += static_cast<int32_t>(per_page);
  }
  return ZEL_OK;
}

uint32_t zel_menu_handle_number(MenuRecord* menu, MenuRecord** children, uint32_t count,
                                uint32_t per_page, uint32_t number) {
  if (menu == nullptr) return ZEL_MENU_NONE;
  ZEL_LOG(ZEL_LOG_INFO, "menu id: %d, line number: %d, children: %d, number pad: %d",
          static_cast<int>(menu->id), static_cast<int>(per_page), static_cast<int>(count),
          static_cast<int>(number));
  // Keys count from 1, so key 1 is index 0; a number beyond the list keeps the current menu.
  if (number < 1 || number > count) return menu->id;
  menu->selected = static_cast<int32_t>(number - 1);
  if (per_page < count) {
    if (menu->selected < menu->first_visible) {
      menu->first_visible = menu->selected;
    } else if (menu->selected > static_cast<int64_t>(menu->first_visible) + per_page - 1) {
      // Scrolls just far enough to make the choice the bottom row: number 6 with 4 rows from 0
      // selects index 5 and starts the window at 2.
      menu->first_visible = menu->selected - static_cast<int32_t>(per_page) + 1;
    }
  } else {
    menu->first_visible = 0;
  }
  // The key then acts as enter, permission check included.
  return zel_menu_handle_enter(menu, children, count);
}

ResultCode zel_menu_show_and_do_tasks(uint32_t start_id, MagCardData* card, NetworkHandle* handle,
                                      uint32_t timeout_ms, int64_t amount, uint8_t dynamic_only,
                                      uint8_t mark) {
  uint32_t current_id = start_id;
  uint8_t number_keys = 0;
  MenuRecord* menu = zel_menu_get_by_id(start_id, &number_keys);
  const bool touch = config_number("touchen", 1) != 0;
  // Without touch it is a list whatever "menult" says; the grid needs touch and "menult" 0.
  const bool list = !touch || config_number("menult", 1) != 0;

  for (;;) {
    if (menu == nullptr) {
      zel_datetime_set_static_timer_flag(0);
      return ZEL_GENERIC_FAILURE;
    }
    zel_menu_apply_feature_switches();
    if (dynamic_only) hide_static_children(menu);
    current_id = menu->id;
    ZEL_LOG(ZEL_LOG_INFO, "menu %u shown", static_cast<unsigned>(menu->id));
    const ResultCode shown =
        list ? zel_widget_show_menu(menu, &current_id, start_id, 0, number_keys, timeout_ms)
             : zel_widget_show_grid_menu(menu, &current_id, start_id, number_keys, timeout_ms);
    // Cancel and timeout are not errors here: the id the screen left in current_id still decides
    // what comes next.
    if (shown != ZEL_OK && shown != ZEL_CANCELLED && shown != ZEL_TIMEOUT) {
      zel_datetime_set_static_timer_flag(0);
      return shown;
    }

    menu = zel_menu_get_menu(current_id);
    // An id without a node goes back to the top, where the null check ends the loop with
    // ZEL_GENERIC_FAILURE.
    if (menu == nullptr) continue;
    if (mark && zel_menu_dynamic_row(menu) != nullptr) {
      // A database menu with a single visible child is skipped in favour of that child, which then
      // gets the mark; a static child has no row and gets none.
      if (MenuRecord* only = only_visible_child(menu); only != nullptr) menu = only;
      if (DynamicMenuRow* row = zel_menu_dynamic_row(menu); row != nullptr) row->mark = 1;
    }

    switch (menu->function_type) {
      case ZEL_MENU_EXIT:
        zel_datetime_set_static_timer_flag(0);
        // A card's services left with the cancel key: its transaction ends
        // here, and says so.
        if (card != nullptr && shown == ZEL_CANCELLED) zel_widget_cancelled_message();
        return ZEL_CANCELLED;
      case ZEL_MENU_BACK:
        // The back item is itself a child, so its parent is the menu just shown and the
        // grandparent the one above. At the top of the tree that is null, which ends the loop.
        if (menu->parent != nullptr) menu = menu->parent->parent;
        continue;
      case ZEL_MENU_SUBMENU:
        continue;
      default:
        break;
    }

    const ResultCode result = run_item(menu, card, handle, amount);
    // With a card one item ends the loop with its result. Without one the result is dropped and
    // the menu holding the item is shown again.
    if (card != nullptr) return result;
    menu = menu->parent;
    // Called only to read the number-key setting again, as the item may have changed it; the node
    // it answers is ignored.
    zel_menu_get_by_id(start_id, &number_keys);
  }
}

// Runs the loop with no amount, with static items and without marks, and resets whatever the loop
// answered.
ResultCode zel_menu_handle_to_tasks(uint32_t menu_id, MagCardData* card, NetworkHandle* handle,
                                    uint32_t timeout_ms) {
  const ResultCode result = zel_menu_show_and_do_tasks(menu_id, card, handle, timeout_ms, 0, 0, 0);
  zel_menu_reset();
  return result;
}

