// The static menu table and the menu item dispatcher. The table is one row
// per record; the records, with parent and child links in stored order, are
// computed from it at compile time, so the tree is initialised data.
#include "shell/menu_def.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "core/debug.h"
#include "financial/financial.h"
#include "financial/settle.h"
#include "receipt/receipt.h"
#include "receipt/report.h"
#include "shell/taskmapper.h"
#include "settings/config_task.h"
#include "storage/configuration.h"
#include "storage/i18n.h"

// The records, indexed by id. Outside the unnamed namespace so that the
// compile-time builder below can take the addresses of its elements.
struct MenuDefTree {
  // The array index is the record's id, so a look-up is plain indexing with no search. Code
  // elsewhere keeps pointers to these elements as parent and child links, so records are changed
  // in place and must not be reordered.
  MenuRecord records[ZEL_MENU_STATIC_COUNT];
};
// Declared ahead of its definition because make_record takes addresses inside it, while the
// definition in turn needs make_record. Only addresses are used before the definition, which a
// constant expression allows for an object with static storage.
extern MenuDefTree g_menu_def_tree;

namespace {

// One line of the source table. make_record copies the values the tree needs at run time; the
// name, the title key and the parent-name mark stay here and are read by id, which works because
// row i describes record i. The rows are constant, so changes at run time affect the records
// alone.
struct MenuDefRow {
  uint32_t id;
  // A stable text id, not what the user sees. It is absent from the record: zel_menu_def_get_id
  // searches it and zel_def_menu_get_menu_text copies it out. Every row needs one, since strcmp
  // must not get a null pointer.
  const char* name;
  // Id of the parent row. This is the sole statement of the tree's shape: the child lists are
  // derived from it, so adding a row under a menu needs no second edit. Row 0 names itself, which
  // ends any climb towards the root.
  uint32_t parent;
  // The look-up key of the title, not the text. The record's title stays empty until
  // zel_menu_def_load_titles translates the key.
  const char* title_key;
  // Index into kOperations, 0 to 27. The compile-time check does not cover it; zel_menu_def_handle
  // tests the range when the item runs.
  uint32_t function_type;
  // Its meaning depends on the function type: type 1 hands it to the settings editor, type 6 to
  // the financial entry as the transaction, type 12 to the report. The same number under two types
  // is therefore unrelated, as 35 is in row 45 (type 6) and row 66 (type 18).
  uint32_t parameter;
  // Rials for type 6, a ticket count for type 18: row 10 holds 10000 rials, row 62 holds 2
  // tickets. The top-up menus also find their children by this value, so siblings there need
  // different amounts.
  int64_t amount;
  // A second argument for types 6 and 26, such as 9912 in rows 10 to 16 or the 1 that separates
  // row 153 from row 152. It widens to the record's uintptr_t, which database menus use for a
  // pointer instead.
  uint32_t extra;
  // Copied as it stands, never inherited from the parent. Row 85 has 0 although its parent, row
  // 84, needs role 3: the restriction sits on entering the submenu. An item moved or repeated
  // under an open menu needs its own role here.
  uint32_t permission;
  // The state at start only. The record's copy is switched at run time by the configuration, and
  // zel_menu_def_reset_state brings this value back.
  uint8_t hidden;
  // The dispatcher passes it as an argument for types 8 and 26, and run_financial does not use it.
  // Rows 191 and 192 are both logons and differ in it: 0 and 3.
  uint32_t destination;
  uint8_t parent_name;   // a downloaded menu may name this record as its parent
};

// id, id name, parent, title key, function type, parameter, amount, extra,
// permission, hidden, destination, parent-name mark. Record 0 is never shown:
// its key's texts are empty on purpose.
constexpr MenuDefRow kRows[ZEL_MENU_STATIC_COUNT] = {
    {0, "id-none", 0, "null", 5, 0, 0, 0, 0, 0, 0, 1},
    {1, "services", 0, ZEL_TEXT_KEY("entekhab service"), 9, 0, 0, 0, 0, 0, 0, 1},
    {2, "kharid-switch-banki", 1, ZEL_TEXT_KEY("kharid"), 6, 33, 0, 0, 0, 0, 0, 1},
    {3, "subsidy", 1, ZEL_TEXT_KEY("estefade az etebar sayeh"), 6, 39321, 0, 0, 0, 1, 0, 1},
    {4, "kalabarg", 1, ZEL_TEXT_KEY("kharid ba kalabarg"), 6, 41, 0, 0, 0, 1, 0, 1},
    {5, "subsidy-ticket", 1, ZEL_TEXT_KEY("estefade az kalabarg"), 6, 10649, 0, 0, 0, 1, 0, 1},
    {6, "mojudi", 1, ZEL_TEXT_KEY("moshahede mojoodi"), 6, 39, 0, 0, 0, 0, 0, 1},
    {7, "kharid-charge", 1, ZEL_TEXT_KEY("kharid sharj"), 9, 0, 0, 0, 0, 0, 0, 1},
    {8, "kharid-charge-addi", 7, ZEL_TEXT_KEY("kharid sharj aadi"), 9, 0, 0, 0, 0, 0, 0, 1},
    {9, "charge-hamrah-avval-addi", 8, ZEL_TEXT_KEY("kharid sharj hamrah aval"), 9, 0, 0, 0, 0, 0, 0, 1},
    {10, "charge-hamrah-avval-addi-10000-riali", 9, ZEL_TEXT_KEY("10000 riali"), 6, 37, 10000, 9912, 0, 0, 0, 0},
    {11, "charge-hamrah-avval-addi-20000-riali", 9, ZEL_TEXT_KEY("20000 riali"), 6, 37, 20000, 9912, 0, 0, 0, 0},
    {12, "charge-hamrah-avval-addi-50000-riali", 9, ZEL_TEXT_KEY("50000 riali"), 6, 37, 50000, 9912, 0, 0, 0, 0},
    {13, "charge-hamrah-avval-addi-100000-riali", 9, ZEL_TEXT_KEY("100000 riali"), 6, 37, 100000, 9912, 0, 0, 0, 0},
    {14, "charge-hamrah-avval-addi-200000-riali", 9, ZEL_TEXT_KEY("200000 riali"), 6, 37, 200000, 9912, 0, 0, 0, 0},
    {15, "charge-hamrah-avval-addi-500000-riali", 9, ZEL_TEXT_KEY("500000 riali"), 6, 37, 500000, 9912, 0, 0, 0, 0},
    {16, "charge-hamrah-avval-addi-1000000-riali", 9, ZEL_TEXT_KEY("1000000 riali"), 6, 37, 1000000, 9912, 0, 0, 0, 0},
    {17, "charge-irancell-addi", 8, ZEL_TEXT_KEY("kharid sharj irancell"), 9, 0, 0, 0, 0, 0, 0, 1},
    {18, "charge-irancell-addi-10000-riali", 17, ZEL_TEXT_KEY("10000 riali"), 6, 37, 10000, 9935, 0, 0, 0, 0},
    {19, "charge-irancell-addi-20000-riali", 17, ZEL_TEXT_KEY("20000 riali"), 6, 37, 20000, 9935, 0, 0, 0, 0},
    {20, "charge-irancell-addi-50000-riali", 17, ZEL_TEXT_KEY("50000 riali"), 6, 37, 50000, 9935, 0, 0, 0, 0},
    {21, "charge-irancell-addi-100000-riali", 17, ZEL_TEXT_KEY("100000 riali"), 6, 37, 100000, 9935, 0, 0, 0, 0},
    {22, "charge-irancell-addi-200000-riali", 17, ZEL_TEXT_KEY("200000 riali"), 6, 37, 200000, 9935, 0, 0, 0, 0},
    {23, "charge-irancell-addi-500000-riali", 17, ZEL_TEXT_KEY("500000 riali"), 6, 37, 500000, 9935, 0, 0, 0, 0},
    {24, "charge-irancell-addi-1000000-riali", 17, ZEL_TEXT_KEY("1000000 riali"), 6, 37, 1000000, 9935, 0, 0, 0, 0},
    {25, "charge-rightell-addi", 8, ZEL_TEXT_KEY("kharid sharj rightel"), 9, 0, 0, 0, 0, 0, 0, 1},
    {26, "charge-rightell-addi-10000-riali", 25, ZEL_TEXT_KEY("10000 riali"), 6, 37, 10000, 9920, 0, 0, 0, 0},
    {27, "charge-rightell-addi-20000-riali", 25, ZEL_TEXT_KEY("20000 riali"), 6, 37, 20000, 9920, 0, 0, 0, 0},
    {28, "charge-rightell-addi-50000-riali", 25, ZEL_TEXT_KEY("50000 riali"), 6, 37, 50000, 9920, 0, 0, 0, 0},
    {29, "charge-rightell-addi-100000-riali", 25, ZEL_TEXT_KEY("100000 riali"), 6, 37, 100000, 9920, 0, 0, 0, 0},
    {30, "charge-rightell-addi-200000-riali", 25, ZEL_TEXT_KEY("200000 riali"), 6, 37, 200000, 9920, 0, 0, 0, 0},
    {31, "charge-rightell-addi-500000-riali", 25, ZEL_TEXT_KEY("500000 riali"), 6, 37, 500000, 9920, 0, 0, 0, 0},
    {32, "charge-rightell-addi-1000000-riali", 25, ZEL_TEXT_KEY("1000000 riali"), 6, 37, 1000000, 9920, 0, 0, 0, 0},
    {33, "kharid-charge-topup", 7, ZEL_TEXT_KEY("kharid sharj mostaghim"), 9, 0, 0, 0, 0, 0, 0, 1},
    {34, "kharid-charge-topup-10000-riali", 33, ZEL_TEXT_KEY("10000 riali"), 6, 61, 10000, 0, 0, 0, 0, 0},
    {35, "kharid-charge-topup-20000-riali", 33, ZEL_TEXT_KEY("20000 riali"), 6, 61, 20000, 0, 0, 0, 0, 0},
    {36, "kharid-charge-topup-50000-riali", 33, ZEL_TEXT_KEY("50000 riali"), 6, 61, 50000, 0, 0, 0, 0, 0},
    {37, "kharid-charge-topup-100000-riali", 33, ZEL_TEXT_KEY("100000 riali"), 6, 61, 100000, 0, 0, 0, 0, 0},
    {38, "kharid-charge-topup-200000-riali", 33, ZEL_TEXT_KEY("200000 riali"), 6, 61, 200000, 0, 0, 0, 0, 0},
    {39, "kharid-charge-topup-500000-riali", 33, ZEL_TEXT_KEY("500000 riali"), 6, 61, 500000, 0, 0, 0, 0, 0},
    {40, "kharid-charge-topup-1000000-riali", 33, ZEL_TEXT_KEY("1000000 riali"), 6, 61, 1000000, 0, 0, 0, 0, 0},
    {41, "kharid-charge-topup-mablagh-delkhah", 33, ZEL_TEXT_KEY("mablagh delkhah"), 6, 61, 0, 0, 0, 0, 0, 0},
    {42, "pardakht-ghabz-two-steps", 1, ZEL_TEXT_KEY("pardakht ghabz"), 9, 0, 0, 0, 0, 0, 0, 1},
    {43, "pardakht-ghabz-two-steps-ghabze-bargh", 42, ZEL_TEXT_KEY("ghabze bargh"), 6, 209, 0, 0, 0, 0, 0, 0},
    {44, "pardakht-ghabz-two-steps-sayere-ghobooz", 42, ZEL_TEXT_KEY("sayere ghobooz"), 6, 35, 0, 0, 0, 0, 0, 0},
    {45, "pardakht-ghabz", 1, ZEL_TEXT_KEY("pardakht ghabz"), 6, 35, 0, 0, 0, 0, 0, 1},
    {46, "pin-confirm", 1, ZEL_TEXT_KEY("taeed ramz ba karmozd"), 6, 17, 0, 0, 0, 0, 0, 1},
    {47, "recent-transactions-report", 1, ZEL_TEXT_KEY("gozaresh gardesh haye akhir"), 6, 19, 0, 0, 0, 0, 0, 1},
    {48, "shaparak2-refund", 1, ZEL_TEXT_KEY("esterdad kharid"), 6, 91, 0, 0, 0, 0, 0, 1},
    {49, "sabte-nam-bashgah-moshtarian", 1, ZEL_TEXT_KEY("sabte nam dar bashgah"), 6, 25, 0, 0, 0, 0, 0, 1},
    {50, "services-group", 1, ZEL_TEXT_KEY("tarakoneshaye vije"), 9, 0, 0, 0, 0, 1, 0, 1},
    {51, "amniat-ghazai", 1, ZEL_TEXT_KEY("baste amniat ghazai"), 9, 0, 0, 0, 0, 1, 0, 1},
    {52, "baste1", 51, ZEL_TEXT_KEY("kala noe 1"), 6, 47, 0, 1, 0, 0, 0, 1},
    {53, "baste2", 51, ZEL_TEXT_KEY("kala noe 2"), 6, 47, 0, 2, 0, 0, 0, 1},
    {54, "baste3", 51, ZEL_TEXT_KEY("kala noe 3"), 6, 47, 0, 3, 0, 0, 0, 1},
    {55, "baste4", 51, ZEL_TEXT_KEY("kala noe 4"), 6, 47, 0, 4, 0, 0, 0, 1},
    {56, "baste5", 51, ZEL_TEXT_KEY("kala noe 5"), 6, 47, 0, 5, 0, 0, 0, 1},
    {57, "baste6", 51, ZEL_TEXT_KEY("sabade vije gusht"), 6, 47, 0, 6, 0, 0, 0, 1},
    {58, "baste-entekhabi", 51, ZEL_TEXT_KEY("baste entekhabi"), 6, 47, 0, 0, 0, 0, 0, 1},
    {59, "metro-ticket", 1, ZEL_TEXT_KEY("metro ticket"), 9, 0, 0, 0, 0, 0, 0, 1},
    {60, "tehran", 59, ZEL_TEXT_KEY("tehran"), 9, 0, 0, 0, 0, 0, 0, 1},
    {61, "tehran-1-adad", 60, ZEL_TEXT_KEY("1 adad"), 18, 70, 1, 0, 0, 0, 0, 0},
    {62, "tehran-2-adad", 60, ZEL_TEXT_KEY("2 adad"), 18, 70, 2, 0, 0, 0, 0, 0},
    {63, "tehran-3-adad", 60, ZEL_TEXT_KEY("3 adad"), 18, 70, 3, 0, 0, 0, 0, 0},
    {64, "tehran-4-adad", 60, ZEL_TEXT_KEY("4 adad"), 18, 70, 4, 0, 0, 0, 0, 0},
    {65, "karaj", 59, ZEL_TEXT_KEY("karaj"), 9, 0, 0, 0, 0, 0, 0, 1},
    {66, "karaj-1-adad", 65, ZEL_TEXT_KEY("1 adad"), 18, 35, 1, 0, 0, 0, 0, 0},
    {67, "karaj-2-adad", 65, ZEL_TEXT_KEY("2 adad"), 18, 35, 2, 0, 0, 0, 0, 0},
    {68, "karaj-3-adad", 65, ZEL_TEXT_KEY("3 adad"), 18, 35, 3, 0, 0, 0, 0, 0},
    {69, "karaj-4-adad", 65, ZEL_TEXT_KEY("4 adad"), 18, 35, 4, 0, 0, 0, 0, 0},
    {70, "hashtgerd", 59, ZEL_TEXT_KEY("hashtgerd"), 9, 0, 0, 0, 0, 0, 0, 1},
    {71, "hashtgerd-1-adad", 70, ZEL_TEXT_KEY("1 adad"), 18, 36, 1, 0, 0, 0, 0, 0},
    {72, "hashtgerd-2-adad", 70, ZEL_TEXT_KEY("2 adad"), 18, 36, 2, 0, 0, 0, 0, 0},
    {73, "hashtgerd-3-adad", 70, ZEL_TEXT_KEY("3 adad"), 18, 36, 3, 0, 0, 0, 0, 0},
    {74, "hashtgerd-4-adad", 70, ZEL_TEXT_KEY("4 adad"), 18, 36, 4, 0, 0, 0, 0, 0},
    {75, "emam-airport", 59, ZEL_TEXT_KEY("emam airport"), 9, 0, 0, 0, 0, 0, 0, 1},
    {76, "emam-airport-1-adad", 75, ZEL_TEXT_KEY("1 adad"), 18, 33, 1, 0, 0, 0, 0, 0},
    {77, "emam-airport-2-adad", 75, ZEL_TEXT_KEY("2 adad"), 18, 33, 2, 0, 0, 0, 0, 0},
    {78, "emam-airport-3-adad", 75, ZEL_TEXT_KEY("3 adad"), 18, 33, 3, 0, 0, 0, 0, 0},
    {79, "emam-airport-4-adad", 75, ZEL_TEXT_KEY("4 adad"), 18, 33, 4, 0, 0, 0, 0, 0},
    {80, "ulmir1", 0, ZEL_TEXT_KEY("entekhab service"), 9, 0, 0, 0, 0, 0, 0, 1},
    {81, "etebar-ulmiri", 80, ZEL_TEXT_KEY("etebar ulmiri"), 6, 4156, 0, 0, 0, 0, 0, 1},
    {82, "menuroot", 0, ZEL_TEXT_KEY("menu"), 9, 0, 0, 0, 0, 0, 0, 1},
    {83, "merchant", 82, ZEL_TEXT_KEY("foroshande"), 9, 0, 0, 0, 0, 0, 0, 1},
    {84, "gozareshat", 83, ZEL_TEXT_KEY("gozareshat"), 9, 0, 0, 0, 3, 0, 0, 1},
    {85, "gozareshat-majmo-sandogh", 84, ZEL_TEXT_KEY("majmo sandogh"), 12, 0, 0, 0, 0, 0, 0, 0},
    {86, "gozareshat-majmo-sandogh-saati", 84, ZEL_TEXT_KEY("majmo sandogh saati"), 12, 1, 0, 0, 0, 0, 0, 0},
    {87, "gozareshat-gozaresh-roozane", 84, ZEL_TEXT_KEY("gozaresh roozane"), 12, 2, 0, 0, 0, 0, 0, 0},
    {88, "gozareshat-tarakonesh-movafagh", 84, ZEL_TEXT_KEY("tarakonesh movafagh"), 12, 3, 0, 0, 0, 0, 0, 0},
    {89, "gozareshat-gozaresh-bar-asase-tarikh", 84, ZEL_TEXT_KEY("gozaresh bar asase tarikh"), 12, 10, 0, 0, 0, 0, 0, 0},
    {90, "gozareshat-gozaresh-tarakonesh", 84, ZEL_TEXT_KEY("gozaresh tarakonesh"), 9, 0, 0, 0, 0, 0, 0, 0},
    {91, "gozareshat-gozaresh-tarakonesh-entekhab-tarakonesh", 90, ZEL_TEXT_KEY("entekhab tarakonesh"), 12, 11, 0, 0, 0, 0, 0, 0},
    {92, "gozareshat-gozaresh-tarakonesh-akharin-tarakonesh", 90, ZEL_TEXT_KEY("akharin tarakonesh"), 12, 12, 0, 0, 0, 0, 0, 0},
    {93, "gozareshat-gozaresh-bar-asase-saat", 84, ZEL_TEXT_KEY("gozaresh bar asase saat"), 12, 15, 0, 0, 0, 0, 0, 0},
    {94, "gozaresh-jame", 84, ZEL_TEXT_KEY("gozaresh jame"), 9, 0, 0, 0, 0, 1, 0, 1},
    {95, "report-vaziat", 94, ZEL_TEXT_KEY("hameye mavared"), 7, 0, 0, 0, 0, 0, 0, 1},
    {96, "report-kharid-and-bargasht", 94, ZEL_TEXT_KEY("kharid and bargasht"), 7, 1, 0, 0, 0, 0, 0, 1},
    {97, "report-kharid-sharj", 94, ZEL_TEXT_KEY("kharid sharj"), 9, 0, 0, 0, 0, 0, 0, 1},
    {98, "report-kharid-sharj-hameye-mavared", 97, ZEL_TEXT_KEY("hameye mavared"), 7, 5, 0, 0, 0, 0, 0, 0},
    {99, "report-sharj-hamrah-avval", 97, ZEL_TEXT_KEY("sharj hamrah aval"), 7, 6, 0, 0, 0, 0, 0, 1},
    {100, "report-sharj-irancell", 97, ZEL_TEXT_KEY("sharj irancell"), 7, 7, 0, 0, 0, 0, 0, 1},
    {101, "report-sharj-rightel", 97, ZEL_TEXT_KEY("sharj rightel"), 7, 8, 0, 0, 0, 0, 0, 1},
    {102, "gozaresh-jame-darkhast-roll", 94, ZEL_TEXT_KEY("darkhast roll"), 7, 2, 0, 0, 0, 0, 0, 0},
    {103, "gozaresh-jame-darkhast-poshtibani", 94, ZEL_TEXT_KEY("darkhast poshtibani"), 7, 3, 0, 0, 0, 0, 0, 0},
    {104, "report-pardakht-ghabz", 94, ZEL_TEXT_KEY("pardakht ghabz"), 7, 4, 0, 0, 0, 0, 0, 1},
    {105, "gozaresh-sharj-baghimandeh", 84, ZEL_TEXT_KEY("chap sharjhaye baghimande"), 12, 16, 0, 0, 0, 0, 0, 1},
    {106, "gozareshat-group", 84, ZEL_TEXT_KEY("tarakoneshaye vije"), 9, 0, 0, 0, 0, 1, 0, 1},
    {107, "gozareshat-gozaresh-bar-asase-mablagh", 84, ZEL_TEXT_KEY("gozaresh bar asase mablagh"), 9, 0, 0, 0, 0, 0, 0, 0},
    {108, "gozareshat-gozaresh-bar-asase-mablagh-kharid-movafagh", 107, ZEL_TEXT_KEY("kharid movafagh"), 12, 19, 0, 0, 0, 0, 0, 0},
    {109, "gozareshat-gozaresh-bar-asase-mablagh-sharj-movafagh", 107, ZEL_TEXT_KEY("sharj movafagh"), 12, 20, 0, 0, 0, 0, 0, 0},
    {110, "gozareshat-gozaresh-bar-asase-mablagh-sharj-mostaghim-movafagh", 107, ZEL_TEXT_KEY("sharj mostaghim movafagh"), 12, 21, 0, 0, 0, 0, 0, 0},
    {111, "gozareshat-gozaresh-bar-asase-mablagh-baste-interneti-movafagh", 107, ZEL_TEXT_KEY("baste interneti movafagh"), 12, 22, 0, 0, 0, 0, 0, 0},
    {112, "terminal", 83, ZEL_TEXT_KEY("terminal"), 9, 0, 0, 0, 0, 0, 0, 1},
    {113, "terminal-tagheir-ramz", 112, ZEL_TEXT_KEY("tagheir ramz"), 1, 95, 0, 0, 3, 0, 0, 0},
    {114, "terminal-bazneshani-ramz", 112, ZEL_TEXT_KEY("bazneshani ramz"), 14, 0, 0, 0, 0, 0, 0, 0},
    {115, "terminal-be-rooz-resani-system", 112, ZEL_TEXT_KEY("be rooz resani system"), 25, 0, 0, 0, 0, 0, 0, 0},
    {116, "dongle-tms", 112, ZEL_TEXT_KEY("be rooz resani dongle"), 3, 0, 0, 0, 0, 0, 0, 1},
    {117, "terminal-namayesh-zaman-be-rooz-resani", 112, ZEL_TEXT_KEY("namayesh zaman be rooz resani"), 11, 0, 0, 0, 0, 1, 0, 0},
    {118, "terminal-bazneshani-tms", 112, ZEL_TEXT_KEY("bazneshani tms"), 15, 0, 0, 0, 3, 0, 0, 0},
    {119, "terminal-group", 112, ZEL_TEXT_KEY("tarakoneshaye vije"), 9, 0, 0, 0, 0, 1, 0, 1},
    {120, "tasvie-ba-markaz", 83, ZEL_TEXT_KEY("tasvie ba markaz"), 16, 0, 0, 0, 0, 0, 0, 1},
    {121, "modiriat-nobat-kari", 83, ZEL_TEXT_KEY("modiriat nobat kari"), 9, 0, 0, 0, 3, 0, 0, 1},
    {122, "taghire-shift", 121, ZEL_TEXT_KEY("tagheir nobat kari"), 19, 0, 0, 0, 0, 0, 0, 1},
    {123, "ettelaat-shift", 121, ZEL_TEXT_KEY("namayesh etelaat nobat kari"), 19, 1, 0, 0, 0, 0, 0, 1},
    {124, "gozareshat-shift", 121, ZEL_TEXT_KEY("gozareshat"), 9, 0, 0, 0, 0, 0, 0, 1},
    {125, "gozareshat-shift-entekhab-nobat-kari", 124, ZEL_TEXT_KEY("entekhab nobat kari"), 19, 3, 0, 0, 0, 0, 0, 0},
    {126, "gozareshat-shift-nobat-kari-jari", 124, ZEL_TEXT_KEY("nobat kari jari"), 19, 2, 0, 0, 0, 0, 0, 0},
    {127, "gozareshat-shift-gozaresh-jame", 124, ZEL_TEXT_KEY("gozaresh jame"), 11, 0, 0, 0, 0, 0, 0, 0},
    {128, "modiriat-nobat-kari-faal-sazi-nobat-kari", 121, ZEL_TEXT_KEY("faal sazi nobat kari"), 1, 85, 0, 0, 0, 0, 0, 0},
    {129, "simcard-setting", 83, ZEL_TEXT_KEY("tanzimate simcard"), 9, 0, 0, 0, 0, 0, 0, 1},
    {130, "simcard-setting-etebar-simcard", 129, ZEL_TEXT_KEY("etebar simcard"), 21, 0, 0, 0, 0, 0, 0, 0},
    {131, "charge-simcard", 129, ZEL_TEXT_KEY("charge simcard"), 22, 0, 0, 0, 0, 0, 0, 1},
    {132, "simcard-setting-shomare-simcard", 129, ZEL_TEXT_KEY("shomare simcard"), 24, 0, 0, 0, 0, 0, 0, 0},
    {133, "simcard-setting-etelaat-simcard", 129, ZEL_TEXT_KEY("etelaat simcard"), 23, 0, 0, 0, 0, 0, 0, 0},
    {134, "simcard-setting-tanzim-apn", 129, ZEL_TEXT_KEY("tanzim apn"), 1, 77, 0, 0, 0, 0, 0, 0},
    {135, "entekhab-hesab", 83, ZEL_TEXT_KEY("entekhab shomareh hesab"), 17, 0, 0, 0, 3, 0, 0, 1},
    {136, "no-ettesal-shabake", 83, ZEL_TEXT_KEY("noe etesal"), 1, 76, 0, 0, 0, 1, 0, 1},
    {137, "no-ettesal-forushande", 83, ZEL_TEXT_KEY("entekhab noe ettesal"), 1, 84, 0, 0, 3, 0, 0, 1},
    {138, "merchant-kelidhaye-mianbor", 83, ZEL_TEXT_KEY("kelidhaye mianbor"), 1, 101, 0, 0, 3, 0, 0, 0},
    {139, "merchant-group", 83, ZEL_TEXT_KEY("tarakoneshaye vije"), 9, 0, 0, 0, 0, 1, 0, 1},
    {140, "resid-avval", 83, ZEL_TEXT_KEY("resid movafagh tarakonesh"), 9, 0, 0, 0, 0, 0, 0, 1},
    {141, "resid-avval-namayesh-resid", 140, ZEL_TEXT_KEY("namayesh resid"), 1, 80, 0, 0, 0, 0, 0, 0},
    {142, "resid-avval-zaman-resid", 140, ZEL_TEXT_KEY("zaman resid"), 1, 78, 0, 0, 0, 0, 0, 0},
    {143, "resid-avval-chap-khodkar-resid", 140, ZEL_TEXT_KEY("chap khodkar resid"), 1, 79, 0, 0, 0, 0, 0, 0},
    {144, "resid-dovom", 83, ZEL_TEXT_KEY("resid dovom"), 9, 0, 0, 0, 0, 0, 0, 1},
    {145, "resid-dovom-zaman-resid-dovom", 144, ZEL_TEXT_KEY("zaman resid dovom"), 1, 81, 0, 0, 0, 0, 0, 0},
    {146, "resid-dovom-chap-resid-dovom", 144, ZEL_TEXT_KEY("chap resid dovom"), 1, 82, 0, 0, 0, 0, 0, 0},
    {147, "merchant-kharid-shenase-dar", 83, ZEL_TEXT_KEY("kharid shenase dar"), 9, 0, 0, 0, 1, 0, 0, 0},
    {148, "merchant-kharid-shenase-dar-entekhab-formul", 147, ZEL_TEXT_KEY("entekhab formul"), 1, 107, 0, 0, 0, 0, 0, 0},
    {149, "faal-sazi-company-id", 147, ZEL_TEXT_KEY("faal sazi code sazeman"), 1, 108, 0, 0, 0, 0, 0, 1},
    {150, "company-id", 147, ZEL_TEXT_KEY("code sazman"), 1, 109, 0, 0, 0, 0, 0, 1},
    {151, "estelam-dalvet", 83, ZEL_TEXT_KEY("estelam dalvet"), 9, 0, 0, 0, 0, 1, 0, 1},
    {152, "estelam-dalvet-shomare-marja", 151, ZEL_TEXT_KEY("shomare marja"), 26, 217, 0, 0, 0, 0, 8, 0},
    {153, "estelam-dalvet-akharin-tarakonesh", 151, ZEL_TEXT_KEY("akharin tarakonesh"), 26, 217, 0, 1, 0, 0, 8, 0},
    {154, "merchant-device-janebi", 83, ZEL_TEXT_KEY("device janebi"), 9, 0, 0, 0, 0, 0, 0, 0},
    {155, "merchant-device-janebi-config-forooshgahi", 154, ZEL_TEXT_KEY("config forooshgahi"), 9, 0, 0, 0, 1, 0, 0, 0},
    {156, "merchant-device-janebi-config-forooshgahi-noe-etesal", 155, ZEL_TEXT_KEY("noe etesal"), 1, 64, 0, 0, 0, 0, 0, 0},
    {157, "merchant-device-janebi-config-forooshgahi-vaziat-sandogh-forooshgahi", 155, ZEL_TEXT_KEY("vaziat sandogh forooshgahi"), 1, 63, 0, 0, 0, 0, 0, 0},
    {158, "merchant-device-janebi-config-forooshgahi-tarakonesh-rooye-pos", 155, ZEL_TEXT_KEY("tarakonesh rooye pos"), 1, 69, 0, 0, 0, 0, 0, 0},
    {159, "merchant-device-janebi-config-forooshgahi-noe-hesab", 155, ZEL_TEXT_KEY("noe hesab"), 1, 70, 0, 0, 0, 0, 0, 0},
    {160, "peykarbandi-barcodekhan", 154, ZEL_TEXT_KEY("peykarbandi barcodekhan"), 9, 0, 0, 0, 1, 0, 0, 1},
    {161, "peykarbandi-barcodekhan-noe-etesal", 160, ZEL_TEXT_KEY("noe etesal"), 1, 102, 0, 0, 0, 0, 0, 0},
    {162, "peykarbandi-barcodekhan-vaziate-barcodkhan", 160, ZEL_TEXT_KEY("vaziate barcodkhan"), 1, 103, 0, 0, 0, 0, 0, 0},
    {163, "dongle", 154, ZEL_TEXT_KEY("dongle"), 9, 0, 0, 0, 3, 0, 0, 1},
    {164, "dongle-peykarbandi", 163, ZEL_TEXT_KEY("peykarbandi"), 9, 0, 0, 0, 0, 0, 0, 0},
    {165, "dongle-peykarbandi-peykarbandi-koli", 164, ZEL_TEXT_KEY("peykarbandi koli"), 1, 113, 0, 0, 0, 0, 0, 0},
    {166, "dongle-peykarbandi-peykarbandi-pishfarz", 164, ZEL_TEXT_KEY("peykarbandi pishfarz"), 1, 114, 0, 0, 0, 0, 0, 0},
    {167, "dongle-vaziat-dongle", 163, ZEL_TEXT_KEY("vaziat dongle"), 3, 4, 0, 0, 0, 0, 0, 0},
    {168, "dongle-vaziat-shabake-dongle", 163, ZEL_TEXT_KEY("vaziat shabake dongle"), 3, 5, 0, 0, 0, 0, 0, 0},
    {169, "merchant-device-janebi-config-ersal-signal", 154, ZEL_TEXT_KEY("config ersal signal"), 9, 0, 0, 0, 1, 0, 0, 0},
    {170, "merchant-device-janebi-config-ersal-signal-noe-etesal", 169, ZEL_TEXT_KEY("noe etesal"), 1, 65, 0, 0, 0, 0, 0, 0},
    {171, "merchant-device-janebi-config-ersal-signal-vaziat-ersal-signal", 169, ZEL_TEXT_KEY("vaziat ersal signal"), 1, 66, 0, 0, 0, 0, 0, 0},
    {172, "merchant-device-janebi-config-kalabarg", 154, ZEL_TEXT_KEY("config kalabarg"), 9, 0, 0, 0, 1, 0, 0, 0},
    {173, "merchant-device-janebi-config-kalabarg-vaziat-kalabarg", 172, ZEL_TEXT_KEY("vaziat kalabarg"), 1, 67, 0, 0, 0, 0, 0, 0},
    {174, "merchant-device-janebi-config-kalabarg-entekhab-senf", 172, ZEL_TEXT_KEY("entekhab senf"), 1, 117, 0, 0, 0, 0, 0, 0},
    {175, "merchant-device-janebi-config-quenlor", 154, ZEL_TEXT_KEY("config quenlor"), 9, 0, 0, 0, 1, 0, 0, 0},
    {176, "merchant-device-janebi-config-quenlor-vaziat-quenlor", 175, ZEL_TEXT_KEY("vaziat quenlor"), 1, 118, 0, 0, 0, 0, 0, 0},
    {177, "merchant-device-janebi-config-shaparak2", 154, ZEL_TEXT_KEY("config shaparak2"), 9, 0, 0, 0, 1, 0, 0, 0},
    {178, "merchant-device-janebi-config-shaparak2-vaziat-shaparak2", 177, ZEL_TEXT_KEY("vaziat shaparak2"), 1, 68, 0, 0, 0, 0, 0, 0},
    {179, "merchant-vaziat-touch", 83, ZEL_TEXT_KEY("vaziat touch"), 1, 111, 0, 0, 3, 0, 0, 0},
    {180, "menu-type", 83, ZEL_TEXT_KEY("menu type"), 1, 112, 0, 0, 3, 0, 0, 1},
    {181, "merchant-tanzimat-menu-dynamic", 83, ZEL_TEXT_KEY("tanzimat menu dynamic"), 9, 0, 0, 0, 0, 0, 0, 0},
    {182, "merchant-tanzimat-menu-dynamic-afzoodan", 181, ZEL_TEXT_KEY("afzoodan"), 0, 0, 0, 0, 0, 0, 0, 0},
    {183, "merchant-tanzimat-menu-dynamic-hazf", 181, ZEL_TEXT_KEY("hazf"), 2, 0, 0, 0, 0, 0, 0, 0},
    {184, "peykarbandi", 82, ZEL_TEXT_KEY("peykarbandi"), 9, 0, 0, 0, 0, 0, 0, 1},
    {185, "peykarbandi-banki", 184, ZEL_TEXT_KEY("peykarbandi banki"), 9, 0, 0, 0, 0, 0, 0, 1},
    {186, "peykarbandi-banki-peykarbandi-koli", 185, ZEL_TEXT_KEY("peykarbandi koli"), 1, 119, 0, 0, 1, 0, 0, 0},
    {187, "peykarbandi-banki-gozaresh-peykarbandi", 185, ZEL_TEXT_KEY("gozaresh peykarbandi"), 20, 0, 0, 0, 0, 0, 0, 0},
    {188, "peykarbandi-banki-peykarbandi-pishfarz", 185, ZEL_TEXT_KEY("peykarbandi pishfarz"), 13, 0, 0, 0, 1, 0, 0, 0},
    {189, "logon", 185, ZEL_TEXT_KEY("rah andai avalie"), 8, 0, 0, 0, 0, 0, 0, 1},
    {190, "logon-ulmir-switch", 185, ZEL_TEXT_KEY("rah andai avalie"), 9, 0, 0, 0, 0, 1, 0, 1},
    {191, "logon-switch-banki", 190, ZEL_TEXT_KEY("sooich banki"), 8, 0, 0, 0, 0, 0, 0, 1},
    {192, "logon-samane-ulmir-v1", 190, ZEL_TEXT_KEY("samane ulmir"), 8, 0, 0, 0, 0, 1, 3, 1},
    {193, "kargozari", 185, ZEL_TEXT_KEY("kargozari"), 9, 0, 0, 0, 6, 0, 0, 1},
    {194, "tarakonesh-kargozari", 193, ZEL_TEXT_KEY("tarakonesh kargozari"), 26, 45, 0, 1, 0, 0, 0, 1},
    {195, "mizan-roll-masrafi", 193, ZEL_TEXT_KEY("mizan roll masrafi"), 1, 115, 0, 0, 0, 0, 0, 1},
    {196, "bazneshani-roll-masrafi", 193, ZEL_TEXT_KEY("bazneshani roll masrafi"), 1, 116, 0, 0, 1, 0, 0, 1},
    {197, "peykarbandi-banki-group", 185, ZEL_TEXT_KEY("tarakoneshaye vije"), 9, 0, 0, 0, 0, 1, 0, 1},
    {198, "peykarbandi-wifi", 184, ZEL_TEXT_KEY("peykarbandi wifi"), 1, 99, 0, 0, 3, 0, 0, 1},
    {199, "bashgah-moshtarian", 184, ZEL_TEXT_KEY("bashgah moshtarian"), 9, 0, 0, 0, 0, 0, 0, 1},
    {200, "bashgah-moshtarian-faal-sazi-ozk", 199, ZEL_TEXT_KEY("faal sazi ozk"), 1, 74, 0, 0, 1, 0, 0, 0},
    {201, "emkane-sabte-nam", 199, ZEL_TEXT_KEY("emkane sabte nam"), 1, 75, 0, 0, 0, 0, 0, 1},
    {202, "peykarbandi-ppp", 184, ZEL_TEXT_KEY("peykarbandi ppp"), 1, 88, 0, 0, 1, 1, 0, 1},
    {203, "peykarbandi-hdlc", 184, ZEL_TEXT_KEY("peykarbandi hdlc"), 1, 89, 0, 0, 1, 1, 0, 1},
    {204, "peykarbandi-noe-resid", 184, ZEL_TEXT_KEY("noe resid"), 9, 0, 0, 0, 1, 1, 0, 0},
    {205, "peykarbandi-noe-resid-noe-resid", 204, ZEL_TEXT_KEY("noe resid"), 1, 105, 0, 0, 0, 1, 0, 0},
    {206, "peykarbandi-noe-resid-entekhab-font", 204, ZEL_TEXT_KEY("entekhab font"), 1, 106, 0, 0, 0, 1, 0, 0},
    {207, "peykarbandi-group", 184, ZEL_TEXT_KEY("tarakoneshaye vije"), 9, 0, 0, 0, 0, 1, 0, 1},
    {208, "peykarbandi-samane-ulmir", 184, ZEL_TEXT_KEY("peykarbandi samane ulmir"), 9, 0, 0, 0, 1, 0, 0, 1},
    {209, "peykarbandi-samane-ulmir-vaziat-samane-ulmir", 208, ZEL_TEXT_KEY("vaziat samane ulmir"), 1, 86, 0, 0, 0, 0, 0, 0},
    {210, "shenase-mahsul-ulmir", 208, ZEL_TEXT_KEY("shenase mahsul ulmir"), 1, 87, 0, 0, 0, 0, 0, 1},
    {211, "menuroot-group", 82, ZEL_TEXT_KEY("tarakoneshaye vije"), 9, 0, 0, 0, 0, 1, 0, 1},
    {212, "menuroot-khamoosh", 82, ZEL_TEXT_KEY("khamoosh"), 27, 0, 0, 0, 0, 0, 0, 0},
    {213, "shortkey", 0, ZEL_TEXT_KEY("dastresi sarie"), 9, 0, 0, 0, 0, 0, 0, 1},
    {214, "shortkey-dah-tarakonesh-akhar", 213, ZEL_TEXT_KEY("dah tarakonesh akhar"), 12, 25, 0, 0, 0, 0, 0, 0},
    {215, "shortkey-gozaresh-roozane", 213, ZEL_TEXT_KEY("gozaresh roozane"), 12, 2, 0, 0, 0, 0, 0, 0},
    {216, "shortkey-etelaate-dastgah", 213, ZEL_TEXT_KEY("etelaate dastgah"), 12, 23, 0, 0, 0, 0, 0, 0},
    {217, "shortkey-transaction-beep", 213, ZEL_TEXT_KEY("transaction beep"), 9, 0, 0, 0, 3, 0, 0, 0},
    {218, "shortkey-transaction-beep-tarakonesh-movafagh", 217, ZEL_TEXT_KEY("tarakonesh movafagh"), 1, 97, 0, 0, 0, 0, 0, 0},
    {219, "shortkey-transaction-beep-tarakonesh-na-movafagh", 217, ZEL_TEXT_KEY("tarakonesh na movafagh"), 1, 98, 0, 0, 0, 0, 0, 0},
    {220, "zaman-bikari", 213, ZEL_TEXT_KEY("zaman bikari"), 1, 91, 0, 0, 3, 0, 0, 1},
    {221, "developer", 0, ZEL_TEXT_KEY("developer tools"), 9, 0, 0, 0, 0, 0, 0, 1},
    {222, "developer-show-log", 221, ZEL_TEXT_KEY("show log"), 1, 92, 0, 0, 0, 1, 0, 0},
    {223, "developer-mojavez-tarakonesh", 221, ZEL_TEXT_KEY("mojavez tarakonesh"), 1, 93, 0, 0, 0, 0, 0, 0},
    {224, "developer-sathe-namayesh-e-log", 221, ZEL_TEXT_KEY("sathe namayesh e log"), 1, 94, 0, 0, 0, 1, 0, 0},
    {225, "contactless", 0, ZEL_TEXT_KEY("menu contactless"), 9, 0, 0, 0, 0, 0, 0, 1},
    {226, "kharid-contactless", 225, ZEL_TEXT_KEY("kharid contactless"), 26, 8857, 0, 0, 0, 0, 0, 1},
    {227, "mojudi-contactless", 225, ZEL_TEXT_KEY("moshahede mojoodi contactless ba karmozd"), 26, 8858, 0, 0, 0, 0, 0, 1},
};

// Checks the two rules the rest of the file relies on: the row at index i has id i, and each
// parent is the id of a row. It does not look for duplicate names, cycles among parents or
// function types out of range.
constexpr bool rows_are_in_id_order() {
  for (uint32_t i = 0; i < ZEL_MENU_STATIC_COUNT; ++i) {
    // The id test also catches a forgotten row. With 227 initialisers for 228 places the last row
    // would be all zero, so at i = 227 its id 0 differs from 227 and the check answers false. The
    // parent test keeps make_record from indexing past the records.
    if (kRows[i].id != i || kRows[i].parent >= ZEL_MENU_STATIC_COUNT) return false;
  }
  return true;
}
// Makes a misplaced row a build error. Without it, a row inserted in the middle without
// renumbering would give later records the ids, titles and children of their neighbours.
static_assert(rows_are_in_id_order());

// One value for all static menus, so among themselves the stored order decides. A database menu
// places itself against it: priority 60 puts it before its static siblings, while 50 or less puts
// it after them, because equal priorities keep the static ones first.
constexpr int32_t kStaticPriority = 50;

// Builds record i from row i plus one pass over all rows to collect the children. It runs in
// constant evaluation, once per record for each of the two trees. A tree takes 228 passes of 227
// steps, about 52,000, so the compile-time work grows with the square of the row count.
constexpr MenuRecord make_record(uint32_t i) {
  const MenuDefRow& row = kRows[i];
  // The braces zero what is not set below: the title and parent name are empty, unused child
  // places are null, and the selection is 0. The grid page is 0 too, although grid pages count
  // from 1, so zel_menu_def_reset has to run before the first screen.
  MenuRecord record{};
  record.id = row.id;
  // Takes the address without reading the element, which may not be built yet. The link leads into
  // g_menu_def_tree even when the record being built belongs to kBuiltTree, so the copy in
  // zel_menu_def_reset_state needs no relinking.
  record.parent = &g_menu_def_tree.records[row.parent];
  record.permission = row.permission;
  record.function_type = row.function_type;
  record.parameter = row.parameter;
  record.amount = row.amount;
  record.extra = row.extra;
  record.hidden = row.hidden;
  // With this kind, cancel or a time-out on a static menu leaves the tree instead of climbing to
  // the parent.
  record.display_kind = ZEL_MENU_KIND_NORMAL;
  record.priority = kStaticPriority;
  record.destination = row.destination;
  int32_t count = 0;
  // Starts at 1 because row 0 names itself as its parent and would otherwise appear in its own
  // child list. Going up by id gives the children in table order, which is the order on screen
  // while priorities are equal.
  for (uint32_t child = 1; child < ZEL_MENU_STATIC_COUNT; ++child) {
    // The first test keeps a row that names itself from becoming its own child, which would make a
    // walk down the tree endless. For i = 9 the second one matches rows 10 to 16, giving seven
    // children; for i = 0 it matches the six roots 1, 80, 82, 213, 221 and 225.
    if (child != i && kRows[child].parent == i) {
      // Cannot overrun: a record has at most 227 children and the array holds 250. The spare
      // places let zel_menu_move_to_parent append a node later.
      record.children[count++] = &g_menu_def_tree.records[child];
    }
  }
  // Places from this index on are null, so readers must stop at the count. For menu 33 it is 8,
  // and the last child, index 7, is row 41 with amount 0, the free-amount item; a new row under 33
  // must stay ahead of it.
  record.child_count = count;
  return record;
}

// Turns the sequence 0 to 227 into one make_record call per index, so the array is initialised in
// a single expression. The sequence is made from ZEL_MENU_STATIC_COUNT, the same constant that
// sizes the array; a shorter one would leave zeroed records at the end.
template <size_t... I>
constexpr MenuDefTree make_tree(std::index_sequence<I...>) {
  // The outer braces are for the struct, the inner ones for its array. The pack expands in order,
  // so record i lands at index i.
  return MenuDefTree{{make_record(static_cast<uint32_t>(I))...}};
}

// Calls the operation of one function type.
using MenuOperation = ResultCode (*)(MenuRecord* menu, MagCardData* card, NetworkHandle* handle);

// The shared end of the types that navigation deals with and that have no operation of their own
// (5, 9 and 10). Reaching it means such a node was handed to the dispatcher; the failure goes back
// to the caller and nothing else happens.
ResultCode log_unhandled(const char* text) {
  // The text is passed as an argument, not as the format, so a percent sign in it would be printed
  // as it is.
  ZEL_LOG(ZEL_LOG_CRITICAL, "%s", text);
  return ZEL_FAILURE;
}

// Bits 0 to 31 of the amount; what lies above is dropped without notice. A caller must either
// check the range first, as run_financial does, or pass high_half along with it, as type 4 does.
uint32_t low_half(int64_t amount) { return static_cast<uint32_t>(static_cast<uint64_t>(amount)); }
// Bits 32 to 63. Together with low_half it carries the full amount: 5000000000 splits into high 1
// and low 705032704, and 1 * 4294967296 + 705032704 gives 5000000000 again.
uint32_t high_half(int64_t amount) {
  return static_cast<uint32_t>(static_cast<uint64_t>(amount) >> 32);
}

// Replaces zel_financial for type 6 items while it is set; null means the real engine. The other
// types that start transactions (4, 18 and 26) go through the task mapper and do not look at it. A
// plain variable without a lock, so it belongs to the main thread like the tree.
MenuFinancialEntry g_financial_entry = nullptr;

// The engine takes a 32-bit amount: a larger one would charge its low bits.
ResultCode run_financial(MenuRecord* menu, MagCardData* card, NetworkHandle* handle) {
  // Accepts 0 to 4294967295. Without the upper test 4294977296 would go out as 10000, since
  // 4294967296 is cut off; without the lower one -1 would become 4294967295. The comparison is
  // done in 64 bits, so the limit itself passes.
  if (menu->amount < 0 || menu->amount > std::numeric_limits<uint32_t>::max()) {
    // PRId64 supplies the printf conversion for int64_t, whose underlying type differs between
    // platforms.
    ZEL_LOG(ZEL_LOG_CRITICAL, "amount %" PRId64 " of menu %u does not fit the transaction",
            menu->amount, menu->id);
    // Returns before the entry is called, so no transaction starts and the card and the handle
    // stay untouched.
    return ZEL_GENERIC_FAILURE;
  }
  // Chosen at each call, so a change through zel_menu_def_set_financial_entry takes effect with
  // the next item run.
  const MenuFinancialEntry entry = g_financial_entry != nullptr ? g_financial_entry : zel_financial;
  // Row 10 arrives here as parameter 37, amount 10000 and extra 9912. The range test above makes
  // low_half exact at this point. The entry's result is returned unchanged.
  return entry(menu->parameter, low_half(menu->amount), menu->extra, card, handle, nullptr,
               nullptr);
}

// Indexed by function type, so the position is the meaning: an entry inserted or removed in the
// middle shifts every later type to a wrong operation. A missing entry at the end would be a null
// pointer that zel_menu_def_handle would call, as it tests only the range. The return types are
// deduced, so a function called here must itself return ResultCode or the entry does not convert
// to MenuOperation.
constexpr MenuOperation kOperations[ZEL_MENU_LAST_FUNCTION_TYPE + 1] = {
    // 0 add a database menu
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_add_dynamic_menu(); },
    // 1 settings editor
    [](MenuRecord* m, MagCardData*, NetworkHandle*) { return zel_taskmapper_config(m->parameter); },
    // 2 delete a database menu
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_delete_dynamic_menu(); },
    // 3 network dongle
    [](MenuRecord* m, MagCardData*, NetworkHandle*) { return zel_taskmapper_dongle(m->parameter); },
    // 4 database item
    [](MenuRecord* m, MagCardData* card, NetworkHandle* handle) {
      // Both halves are passed, so unlike type 6 this path has no 32-bit limit on the amount. The
      // row holds the fields that exist only for database menus; it is null for a static node, and
      // no row of the static table has this type.
      return zel_taskmapper_dynamic_menu(m->parameter, low_half(m->amount), high_half(m->amount),
                                         zel_menu_dynamic_row(m), m, card, handle);
    },
    // 5 exit
    [](MenuRecord*, MagCardData*, NetworkHandle*) {
      // Row 0 has this type, so dispatching node 0 ends in a logged failure instead of an action.
      return log_unhandled("EXIT function has been called!");
    },
    // 6 financial transaction
    run_financial,
    // 7 general report: it asks its own filters, the parameter is not passed
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_report_get_general_report(); },
    // 8 logon: it takes a handle of its own
    [](MenuRecord* m, MagCardData*, NetworkHandle*) {
      // Of the node only the destination is used, which is 0 for rows 189 and 191 and 3 for row
      // 192. The handle given to the dispatcher is not passed on; null goes in its place.
      return zel_taskmapper_logon(1, m->destination, nullptr);
    },
    // 9 submenu
    [](MenuRecord*, MagCardData*, NetworkHandle*) {
      // The menu loop shows a submenu itself and dispatches the item at the end of the path, so a
      // node of this type has nothing to run here.
      return log_unhandled("MENU function not implemented!");
    },
    // 10 back
    [](MenuRecord*, MagCardData*, NetworkHandle*) {
      // No row of the static table has this type, but the slot must stay so that types 11 to 27
      // keep their indexes.
      return log_unhandled("BACK function not implemented!");
    },
    // 11 not implemented
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_not_implemented(); },
    // 12 report
    [](MenuRecord* m, MagCardData*, NetworkHandle*) { return zel_taskmapper_report(m->parameter); },
    // 13 factory reset
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_config_reset_configuration(); },
    // 14 reset password
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_reset_password(); },
    // 15 reset TMS
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_reset_tms(); },
    // 16 settle the last transaction, behind the wait screen
    [](MenuRecord*, MagCardData*, NetworkHandle*) {
      return zel_financial_settle_owed(1, 0);
    },
    // 17 account
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_set_account_number(); },
    // 18 city ticket: the amount is the ticket count
    [](MenuRecord* m, MagCardData* card, NetworkHandle* handle) {
      // Row 62 calls this with parameter 70 and count 2. The static counts are 1 to 4, so the low
      // half holds them whole.
      return zel_taskmapper_shahr(m->parameter, low_half(m->amount), card, handle);
    },
    // 19 shift
    [](MenuRecord* m, MagCardData*, NetworkHandle*) { return zel_taskmapper_shift(m->parameter); },
    // 20 configuration receipt
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_receipt_show_or_print_config(); },
    // 21-24 SIM card
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_simcard_balance(); },
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_simcard_charge(); },
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_simcard_informations(); },
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_simcard_number(); },
    // 25 TMS call
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_tms(); },
    // 26 task-mapper transaction: it reads its own card
    [](MenuRecord* m, MagCardData*, NetworkHandle* handle) {
      // Rows 152 and 153 share parameter 217 and destination 8 and differ only in the extra value,
      // 0 against 1. Neither the card nor the node's amount is among the arguments, so an amount
      // put on the node does not reach the call this way.
      return zel_taskmapper_transaction(m->parameter, m->extra, m->destination, handle);
    },
    // 27 turn off
    [](MenuRecord*, MagCardData*, NetworkHandle*) { return zel_taskmapper_turn_off(); },
};

}  // namespace

// constinit makes the build fail if the tree could not be computed at compile time, so the records
// are complete before any start-up code runs. It is not const, because hidden flags, parents,
// child lists, titles and selections change at run time.
constinit MenuDefTree g_menu_def_tree =
    make_tree(std::make_index_sequence<ZEL_MENU_STATIC_COUNT>{});

namespace {

// The table as built, its links into g_menu_def_tree: what a reset copies back.
constinit const MenuDefTree kBuiltTree =
    make_tree(std::make_index_sequence<ZEL_MENU_STATIC_COUNT>{});

}  // namespace

// Undoes every run-time change to the static tree: moved nodes, hidden flags, titles and
// selections. Titles are empty and grid pages 0 afterwards, so zel_menu_def_load_titles and
// zel_menu_def_reset must run again before a menu is shown. The database menus are not touched.
void zel_menu_def_reset_state() {
  // Overwrites the records in place, so pointers to them held elsewhere stay valid, though their
  // contents change. The copied links already lead into this tree, not into kBuiltTree.
  g_menu_def_tree = kBuiltTree;
  // Type 6 items go to zel_financial again, so a replacement has to be set after this call, not
  // before it.
  g_financial_entry = nullptr;
}

// The replacement stays until the next call or until zel_menu_def_reset_state; null restores
// zel_financial.
void zel_menu_def_set_financial_entry(MenuFinancialEntry entry) { g_financial_entry = entry; }

// Knows the static ids alone: 227 answers a record, 228 and above null, since the database menus
// start there. The pointer leads to the live record, so writing through it changes the tree.
MenuRecord* zel_menu_def_get_menu(uint32_t id) {
  return id < ZEL_MENU_STATIC_COUNT ? &g_menu_def_tree.records[id] : nullptr;
}

// Translates each row's key into its record. The keys are constant and every title is written
// anew, so the call can be repeated at any time, and it must be repeated after
// zel_menu_def_reset_state has emptied the titles.
void zel_menu_def_load_titles() {
  for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
    MenuRecord& record = g_menu_def_tree.records[id];
    // The record does not carry its key, so it is read from the row of the same index. The title
    // is an array member, so sizeof gives its full 64 bytes, not the size of a pointer.
    zel_i18n_gettext(kRows[id].title_key, record.title, sizeof record.title);
  }
}

// Resets the selection alone. Hidden flags, moved nodes and titles stay as they are, which makes
// it fit for use between two runs of the menu; zel_menu_def_reset_state is the one that rebuilds
// the tree.
void zel_menu_def_reset() {
  for (MenuRecord& record : g_menu_def_tree.records) {
    record.selected = 0;
    record.first_visible = 0;
    // Grid pages count from 1, unlike the two indexes above, which start at 0.
    record.grid_page = 1;
  }
}

// Finds the static menu that a database menu names as its parent. Only rows with the parent-name
// mark count: "mojudi" answers 6, while "charge-hamrah-avval-addi-10000-riali" answers 0 although
// row 10 bears that name. The comparison is exact and case-sensitive, and the search is linear
// from row 0.
int32_t zel_menu_def_get_id(const char* name) {
  // strcmp must not be given a null pointer, so a missing name is treated like an unknown one.
  if (name == nullptr) return 0;
  for (const MenuDefRow& row : kRows) {
    // If two marked rows had the same name, the lower id would win, and no compile-time check
    // reports it. The cast loses nothing, as ids end at 227.
    if (row.parent_name && std::strcmp(row.name, name) == 0) return static_cast<int32_t>(row.id);
  }
  // 0 is also the id of the marked row "id-none", so a caller cannot tell an unknown name from
  // that one.
  return 0;
}

// Writes the row's text id, not the translated title: id 6 gives "mojudi". It reads the constant
// table, so it works before the titles are loaded. The answer is the caller's own buffer, which
// allows use inside an expression.
char* zel_def_menu_get_menu_text(char* out, size_t size, uint32_t id) {
  // With size 0 there is no room even for the terminator, so the buffer stays unwritten and must
  // not be read as a string.
  if (out == nullptr || size == 0) return out;
  // snprintf cuts a name that is too long and still ends it with a zero byte. An id of 228 or
  // more, such as a database menu's, gives an empty string.
  snprintf(out, size, "%s", id < ZEL_MENU_STATIC_COUNT ? kRows[id].name : "");
  return out;
}

// Runs the operation of one node and returns its result. It tests neither the permission nor the
// hidden flag: the role is checked when the node is entered from its menu, so a caller that comes
// here directly must have done that itself.
ResultCode zel_menu_def_handle(MenuRecord* menu, MagCardData* card, NetworkHandle* handle) {
  // The type is the index used below, and a database menu's type does not come from the table
  // above, so it is tested at each call. It is unsigned, so one comparison covers the range: 27
  // passes, 28 is refused.
  if (menu == nullptr || menu->function_type > ZEL_MENU_LAST_FUNCTION_TYPE) {
    return ZEL_GENERIC_FAILURE;
  }
  return kOperations[menu->function_type](menu, card, handle);
}
