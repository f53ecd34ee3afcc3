// zelmetro: the terminal as zelpos runs it, with the city-ticket entry made
// reachable: the metro items of the services menu are hidden by the menu
// switches, so here a card swiped at the idle screen goes through the
// banking entry as usual (checks, logon, pending settle) and then, in place
// of the services menu, buys the tickets named on the command line through
// the task mapper's city-ticket entry, as the hidden menu item would.
//
//   zelmetro [CITY COUNT]...      (default: 70 2, two Tehran tickets)
//
// Each entry's result is printed and logged; zelctl drives the terminal on
// its usual control socket.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/debug.h"
#include "shell/pos_main.h"
#include "shell/taskmapper.h"

namespace {

std::vector<std::pair<uint32_t, uint32_t>> g_entries;

ResultCode buy_tickets(uint32_t, MagCardData* card, NetworkHandle* handle, uint32_t) {
  ResultCode result = ZEL_OK;
  for (const auto& [city, count] : g_entries) {
    result = zel_taskmapper_shahr(city, count, card, handle);
    ZEL_LOG(ZEL_LOG_INFO, "city ticket %" PRIu32 " x %" PRIu32 ": %d", city, count, result);
    std::printf("zelmetro: city %u, %u tickets: %d\n", static_cast<unsigned>(city),
                static_cast<unsigned>(count), static_cast<int>(result));
    std::fflush(stdout);
  }
  return result;
}

void install() {
  TaskmapperCalls calls{};
  calls.menu_loop = buy_tickets;
  zel_taskmapper_set_calls(&calls);
  std::printf("zelmetro: swipe a card to buy the tickets\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    g_entries.emplace_back(static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)),
                           static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10)));
  }
  if (g_entries.empty()) g_entries.emplace_back(70, 2);
  return zel_pos_main(install);
}
