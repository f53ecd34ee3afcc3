// Keeps the static menu records as a test found them and puts them back when
// it ends: the feature switches hide, show and move static menus, and the
// records live for the whole test process.
#pragma once

#include <cstring>
#include <vector>

#include "shell/menu.h"
#include "shell/menu_def.h"

class StaticMenuSnapshot {
 public:
  StaticMenuSnapshot() : records_(ZEL_MENU_STATIC_COUNT) {
    for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
      std::memcpy(static_cast<void*>(&records_[id]), zel_menu_def_get_menu(id), sizeof(MenuRecord));
    }
  }
  ~StaticMenuSnapshot() {
    for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
      std::memcpy(static_cast<void*>(zel_menu_def_get_menu(id)), &records_[id], sizeof(MenuRecord));
    }
  }
  StaticMenuSnapshot(const StaticMenuSnapshot&) = delete;
  StaticMenuSnapshot& operator=(const StaticMenuSnapshot&) = delete;

 private:
  std::vector<MenuRecord> records_;
};
