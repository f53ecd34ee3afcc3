// The writers of the dynamic-menu database: the credit-purchase service's
// downloaded menus among them.
#pragma once

#include <cstdint>

#include "core/result.h"

// Adds one credit-purchase menu: "ulmir-" ids for type 4144, "ulmir2-" for
// 199, 201 and 0; the parent is the prefixed parent id, or the service's
// root when it is empty. The title may be rewritten in place (64 bytes).
// With reload set the menu tree is loaded again. 0.
ResultCode zel_menu_add_ulmir_menu(uint32_t type, char* title, const char* id,
                                   const char* parent_id, const char* amount, uint8_t reload,
                                   int32_t priority);
