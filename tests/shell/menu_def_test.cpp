// The static menu table: every record's fields and links, the id names, the
// titles from the language database and the selection reset.
#include "shell/menu_def.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>

#include "storage/config.h"
#include "storage/i18n.h"
#include "support/zel_test.h"

namespace {

// One row of the reference copy that the menu tables are checked against. Rows have no id field:
// the position in the array is the id, so inserting or moving a row shifts every later id and
// breaks each parent number that points past it. Rows are filled by position too, so the order of
// these fields must match the initialisers.
struct Expected {
  // The full id name, which zel_def_menu_get_menu_text must return for this id. It also labels
  // failures, so a mismatch can be traced to its row.
  const char* name;
  // Id of the parent record, in effect an index into this same array. Top-level menus hold 0, and
  // so does row 0 itself, which makes it its own parent.
  uint32_t parent;
  // Key looked up in the language database, not the text shown. Several rows may share a key:
  // "10000 riali" serves ids 10, 18, 26 and 34.
  const char* title_key;
  uint32_t function_type;
  // Read this together with function_type, since one number can appear under several types: 35
  // goes with type 6 in record 44 and with type 18 in record 66.
  uint32_t parameter;
  // Signed and 64 bits wide, unlike the other numbers. It agrees with the title where the title
  // states a quantity: 10000 for "10000 riali" in record 10, 2 for "2 adad" in record 62. Record
  // 41, "mablagh delkhah", holds 0.
  int64_t amount;
  // Tells apart siblings that share type and parameter. Records 52 to 57 are all type 6 with
  // parameter 47 and differ here by 1 to 6.
  uint32_t extra;
  // Stored for each record separately and not copied down the tree: record 84 holds 3 while its
  // direct children hold 0.
  uint32_t permission;
  // The value at process start, as the flag can change at run time. A hidden parent does not mark
  // its children: record 94 has 1 and its child 95 has 0.
  uint8_t hidden;
  // Zero except in records 152 and 153, which hold 8, and record 192, which holds 3.
  uint32_t destination;
  // A flag, 1 when zel_menu_def_get_id must resolve this name to its id and 0 when the lookup must
  // give 0. It is not the counterpart of the record's own parent_name, which is a string and must
  // be empty in each static record.
  uint8_t parent_name;
};

// Indexed by id.
const Expected kExpected[ZEL_MENU_STATIC_COUNT] = {
    {"id-none", 0, "null", 5, 0, 0, 0, 0, 0, 0, 1},
    {"services", 0, "entekhab service", 9, 0, 0, 0, 0, 0, 0, 1},
    {"kharid-switch-banki", 1, "kharid", 6, 33, 0, 0, 0, 0, 0, 1},
    {"subsidy", 1, "estefade az etebar sayeh", 6, 39321, 0, 0, 0, 1, 0, 1},
    {"kalabarg", 1, "kharid ba kalabarg", 6, 41, 0, 0, 0, 1, 0, 1},
    {"subsidy-ticket", 1, "estefade az kalabarg", 6, 10649, 0, 0, 0, 1, 0, 1},
    {"mojudi", 1, "moshahede mojoodi", 6, 39, 0, 0, 0, 0, 0, 1},
    {"kharid-charge", 1, "kharid sharj", 9, 0, 0, 0, 0, 0, 0, 1},
    {"kharid-charge-addi", 7, "kharid sharj aadi", 9, 0, 0, 0, 0, 0, 0, 1},
    {"charge-hamrah-avval-addi", 8, "kharid sharj hamrah aval", 9, 0, 0, 0, 0, 0, 0, 1},
    {"charge-hamrah-avval-addi-10000-riali", 9, "10000 riali", 6, 37, 10000, 9912, 0, 0, 0, 0},
    {"charge-hamrah-avval-addi-20000-riali", 9, "20000 riali", 6, 37, 20000, 9912, 0, 0, 0, 0},
    {"charge-hamrah-avval-addi-50000-riali", 9, "50000 riali", 6, 37, 50000, 9912, 0, 0, 0, 0},
    {"charge-hamrah-avval-addi-100000-riali", 9, "100000 riali", 6, 37, 100000, 9912, 0, 0, 0, 0},
    {"charge-hamrah-avval-addi-200000-riali", 9, "200000 riali", 6, 37, 200000, 9912, 0, 0, 0, 0},
    {"charge-hamrah-avval-addi-500000-riali", 9, "500000 riali", 6, 37, 500000, 9912, 0, 0, 0, 0},
    {"charge-hamrah-avval-addi-1000000-riali", 9, "1000000 riali", 6, 37, 1000000, 9912, 0, 0, 0, 0},
    {"charge-irancell-addi", 8, "kharid sharj irancell", 9, 0, 0, 0, 0, 0, 0, 1},
    {"charge-irancell-addi-10000-riali", 17, "10000 riali", 6, 37, 10000, 9935, 0, 0, 0, 0},
    {"charge-irancell-addi-20000-riali", 17, "20000 riali", 6, 37, 20000, 9935, 0, 0, 0, 0},
    {"charge-irancell-addi-50000-riali", 17, "50000 riali", 6, 37, 50000, 9935, 0, 0, 0, 0},
    {"charge-irancell-addi-100000-riali", 17, "100000 riali", 6, 37, 100000, 9935, 0, 0, 0, 0},
    {"charge-irancell-addi-200000-riali", 17, "200000 riali", 6, 37, 200000, 9935, 0, 0, 0, 0},
    {"charge-irancell-addi-500000-riali", 17, "500000 riali", 6, 37, 500000, 9935, 0, 0, 0, 0},
    {"charge-irancell-addi-1000000-riali", 17, "1000000 riali", 6, 37, 1000000, 9935, 0, 0, 0, 0},
    {"charge-rightell-addi", 8, "kharid sharj rightel", 9, 0, 0, 0, 0, 0, 0, 1},
    {"charge-rightell-addi-10000-riali", 25, "10000 riali", 6, 37, 10000, 9920, 0, 0, 0, 0},
    {"charge-rightell-addi-20000-riali", 25, "20000 riali", 6, 37, 20000, 9920, 0, 0, 0, 0},
    {"charge-rightell-addi-50000-riali", 25, "50000 riali", 6, 37, 50000, 9920, 0, 0, 0, 0},
    {"charge-rightell-addi-100000-riali", 25, "100000 riali", 6, 37, 100000, 9920, 0, 0, 0, 0},
    {"charge-rightell-addi-200000-riali", 25, "200000 riali", 6, 37, 200000, 9920, 0, 0, 0, 0},
    {"charge-rightell-addi-500000-riali", 25, "500000 riali", 6, 37, 500000, 9920, 0, 0, 0, 0},
    {"charge-rightell-addi-1000000-riali", 25, "1000000 riali", 6, 37, 1000000, 9920, 0, 0, 0, 0},
    {"kharid-charge-topup", 7, "kharid sharj mostaghim", 9, 0, 0, 0, 0, 0, 0, 1},
    {"kharid-charge-topup-10000-riali", 33, "10000 riali", 6, 61, 10000, 0, 0, 0, 0, 0},
    {"kharid-charge-topup-20000-riali", 33, "20000 riali", 6, 61, 20000, 0, 0, 0, 0, 0},
    {"kharid-charge-topup-50000-riali", 33, "50000 riali", 6, 61, 50000, 0, 0, 0, 0, 0},
    {"kharid-charge-topup-100000-riali", 33, "100000 riali", 6, 61, 100000, 0, 0, 0, 0, 0},
    {"kharid-charge-topup-200000-riali", 33, "200000 riali", 6, 61, 200000, 0, 0, 0, 0, 0},
    {"kharid-charge-topup-500000-riali", 33, "500000 riali", 6, 61, 500000, 0, 0, 0, 0, 0},
    {"kharid-charge-topup-1000000-riali", 33, "1000000 riali", 6, 61, 1000000, 0, 0, 0, 0, 0},
    {"kharid-charge-topup-mablagh-delkhah", 33, "mablagh delkhah", 6, 61, 0, 0, 0, 0, 0, 0},
    {"pardakht-ghabz-two-steps", 1, "pardakht ghabz", 9, 0, 0, 0, 0, 0, 0, 1},
    {"pardakht-ghabz-two-steps-ghabze-bargh", 42, "ghabze bargh", 6, 209, 0, 0, 0, 0, 0, 0},
    {"pardakht-ghabz-two-steps-sayere-ghobooz", 42, "sayere ghobooz", 6, 35, 0, 0, 0, 0, 0, 0},
    {"pardakht-ghabz", 1, "pardakht ghabz", 6, 35, 0, 0, 0, 0, 0, 1},
    {"pin-confirm", 1, "taeed ramz ba karmozd", 6, 17, 0, 0, 0, 0, 0, 1},
    {"recent-transactions-report", 1, "gozaresh gardesh haye akhir", 6, 19, 0, 0, 0, 0, 0, 1},
    {"shaparak2-refund", 1, "esterdad kharid", 6, 91, 0, 0, 0, 0, 0, 1},
    {"sabte-nam-bashgah-moshtarian", 1, "sabte nam dar bashgah", 6, 25, 0, 0, 0, 0, 0, 1},
    {"services-group", 1, "tarakoneshaye vije", 9, 0, 0, 0, 0, 1, 0, 1},
    {"amniat-ghazai", 1, "baste amniat ghazai", 9, 0, 0, 0, 0, 1, 0, 1},
    {"baste1", 51, "kala noe 1", 6, 47, 0, 1, 0, 0, 0, 1},
    {"baste2", 51, "kala noe 2", 6, 47, 0, 2, 0, 0, 0, 1},
    {"baste3", 51, "kala noe 3", 6, 47, 0, 3, 0, 0, 0, 1},
    {"baste4", 51, "kala noe 4", 6, 47, 0, 4, 0, 0, 0, 1},
    {"baste5", 51, "kala noe 5", 6, 47, 0, 5, 0, 0, 0, 1},
    {"baste6", 51, "sabade vije gusht", 6, 47, 0, 6, 0, 0, 0, 1},
    {"baste-entekhabi", 51, "baste entekhabi", 6, 47, 0, 0, 0, 0, 0, 1},
    {"metro-ticket", 1, "metro ticket", 9, 0, 0, 0, 0, 0, 0, 1},
    {"tehran", 59, "tehran", 9, 0, 0, 0, 0, 0, 0, 1},
    {"tehran-1-adad", 60, "1 adad", 18, 70, 1, 0, 0, 0, 0, 0},
    {"tehran-2-adad", 60, "2 adad", 18, 70, 2, 0, 0, 0, 0, 0},
    {"tehran-3-adad", 60, "3 adad", 18, 70, 3, 0, 0, 0, 0, 0},
    {"tehran-4-adad", 60, "4 adad", 18, 70, 4, 0, 0, 0, 0, 0},
    {"karaj", 59, "karaj", 9, 0, 0, 0, 0, 0, 0, 1},
    {"karaj-1-adad", 65, "1 adad", 18, 35, 1, 0, 0, 0, 0, 0},
    {"karaj-2-adad", 65, "2 adad", 18, 35, 2, 0, 0, 0, 0, 0},
    {"karaj-3-adad", 65, "3 adad", 18, 35, 3, 0, 0, 0, 0, 0},
    {"karaj-4-adad", 65, "4 adad", 18, 35, 4, 0, 0, 0, 0, 0},
    {"hashtgerd", 59, "hashtgerd", 9, 0, 0, 0, 0, 0, 0, 1},
    {"hashtgerd-1-adad", 70, "1 adad", 18, 36, 1, 0, 0, 0, 0, 0},
    {"hashtgerd-2-adad", 70, "2 adad", 18, 36, 2, 0, 0, 0, 0, 0},
    {"hashtgerd-3-adad", 70, "3 adad", 18, 36, 3, 0, 0, 0, 0, 0},
    {"hashtgerd-4-adad", 70, "4 adad", 18, 36, 4, 0, 0, 0, 0, 0},
    {"emam-airport", 59, "emam airport", 9, 0, 0, 0, 0, 0, 0, 1},
    {"emam-airport-1-adad", 75, "1 adad", 18, 33, 1, 0, 0, 0, 0, 0},
    {"emam-airport-2-adad", 75, "2 adad", 18, 33, 2, 0, 0, 0, 0, 0},
    {"emam-airport-3-adad", 75, "3 adad", 18, 33, 3, 0, 0, 0, 0, 0},
    {"emam-airport-4-adad", 75, "4 adad", 18, 33, 4, 0, 0, 0, 0, 0},
    {"ulmir1", 0, "entekhab service", 9, 0, 0, 0, 0, 0, 0, 1},
    {"etebar-ulmiri", 80, "etebar ulmiri", 6, 4156, 0, 0, 0, 0, 0, 1},
    {"menuroot", 0, "menu", 9, 0, 0, 0, 0, 0, 0, 1},
    {"merchant", 82, "foroshande", 9, 0, 0, 0, 0, 0, 0, 1},
    {"gozareshat", 83, "gozareshat", 9, 0, 0, 0, 3, 0, 0, 1},
    {"gozareshat-majmo-sandogh", 84, "majmo sandogh", 12, 0, 0, 0, 0, 0, 0, 0},
    {"gozareshat-majmo-sandogh-saati", 84, "majmo sandogh saati", 12, 1, 0, 0, 0, 0, 0, 0},
    {"gozareshat-gozaresh-roozane", 84, "gozaresh roozane", 12, 2, 0, 0, 0, 0, 0, 0},
    {"gozareshat-tarakonesh-movafagh", 84, "tarakonesh movafagh", 12, 3, 0, 0, 0, 0, 0, 0},
    {"gozareshat-gozaresh-bar-asase-tarikh", 84, "gozaresh bar asase tarikh", 12, 10, 0, 0, 0, 0, 0, 0},
    {"gozareshat-gozaresh-tarakonesh", 84, "gozaresh tarakonesh", 9, 0, 0, 0, 0, 0, 0, 0},
    {"gozareshat-gozaresh-tarakonesh-entekhab-tarakonesh", 90, "entekhab tarakonesh", 12, 11, 0, 0, 0, 0, 0, 0},
    {"gozareshat-gozaresh-tarakonesh-akharin-tarakonesh", 90, "akharin tarakonesh", 12, 12, 0, 0, 0, 0, 0, 0},
    {"gozareshat-gozaresh-bar-asase-saat", 84, "gozaresh bar asase saat", 12, 15, 0, 0, 0, 0, 0, 0},
    {"gozaresh-jame", 84, "gozaresh jame", 9, 0, 0, 0, 0, 1, 0, 1},
    {"report-vaziat", 94, "hameye mavared", 7, 0, 0, 0, 0, 0, 0, 1},
    {"report-kharid-and-bargasht", 94, "kharid and bargasht", 7, 1, 0, 0, 0, 0, 0, 1},
    {"report-kharid-sharj", 94, "kharid sharj", 9, 0, 0, 0, 0, 0, 0, 1},
    {"report-kharid-sharj-hameye-mavared", 97, "hameye mavared", 7, 5, 0, 0, 0, 0, 0, 0},
    {"report-sharj-hamrah-avval", 97, "sharj hamrah aval", 7, 6, 0, 0, 0, 0, 0, 1},
    {"report-sharj-irancell", 97, "sharj irancell", 7, 7, 0, 0, 0, 0, 0, 1},
    {"report-sharj-rightel", 97, "sharj rightel", 7, 8, 0, 0, 0, 0, 0, 1},
    {"gozaresh-jame-darkhast-roll", 94, "darkhast roll", 7, 2, 0, 0, 0, 0, 0, 0},
    {"gozaresh-jame-darkhast-poshtibani", 94, "darkhast poshtibani", 7, 3, 0, 0, 0, 0, 0, 0},
    {"report-pardakht-ghabz", 94, "pardakht ghabz", 7, 4, 0, 0, 0, 0, 0, 1},
    {"gozaresh-sharj-baghimandeh", 84, "chap sharjhaye baghimande", 12, 16, 0, 0, 0, 0, 0, 1},
    {"gozareshat-group", 84, "tarakoneshaye vije", 9, 0, 0, 0, 0, 1, 0, 1},
    {"gozareshat-gozaresh-bar-asase-mablagh", 84, "gozaresh bar asase mablagh", 9, 0, 0, 0, 0, 0, 0, 0},
    {"gozareshat-gozaresh-bar-asase-mablagh-kharid-movafagh", 107, "kharid movafagh", 12, 19, 0, 0, 0, 0, 0, 0},
    {"gozareshat-gozaresh-bar-asase-mablagh-sharj-movafagh", 107, "sharj movafagh", 12, 20, 0, 0, 0, 0, 0, 0},
    {"gozareshat-gozaresh-bar-asase-mablagh-sharj-mostaghim-movafagh", 107, "sharj mostaghim movafagh", 12, 21, 0, 0, 0, 0, 0, 0},
    {"gozareshat-gozaresh-bar-asase-mablagh-baste-interneti-movafagh", 107, "baste interneti movafagh", 12, 22, 0, 0, 0, 0, 0, 0},
    {"terminal", 83, "terminal", 9, 0, 0, 0, 0, 0, 0, 1},
    {"terminal-tagheir-ramz", 112, "tagheir ramz", 1, 95, 0, 0, 3, 0, 0, 0},
    {"terminal-bazneshani-ramz", 112, "bazneshani ramz", 14, 0, 0, 0, 0, 0, 0, 0},
    {"terminal-be-rooz-resani-system", 112, "be rooz resani system", 25, 0, 0, 0, 0, 0, 0, 0},
    {"dongle-tms", 112, "be rooz resani dongle", 3, 0, 0, 0, 0, 0, 0, 1},
    {"terminal-namayesh-zaman-be-rooz-resani", 112, "namayesh zaman be rooz resani", 11, 0, 0, 0, 0, 1, 0, 0},
    {"terminal-bazneshani-tms", 112, "bazneshani tms", 15, 0, 0, 0, 3, 0, 0, 0},
    {"terminal-group", 112, "tarakoneshaye vije", 9, 0, 0, 0, 0, 1, 0, 1},
    {"tasvie-ba-markaz", 83, "tasvie ba markaz", 16, 0, 0, 0, 0, 0, 0, 1},
    {"modiriat-nobat-kari", 83, "modiriat nobat kari", 9, 0, 0, 0, 3, 0, 0, 1},
    {"taghire-shift", 121, "tagheir nobat kari", 19, 0, 0, 0, 0, 0, 0, 1},
    {"ettelaat-shift", 121, "namayesh etelaat nobat kari", 19, 1, 0, 0, 0, 0, 0, 1},
    {"gozareshat-shift", 121, "gozareshat", 9, 0, 0, 0, 0, 0, 0, 1},
    {"gozareshat-shift-entekhab-nobat-kari", 124, "entekhab nobat kari", 19, 3, 0, 0, 0, 0, 0, 0},
    {"gozareshat-shift-nobat-kari-jari", 124, "nobat kari jari", 19, 2, 0, 0, 0, 0, 0, 0},
    {"gozareshat-shift-gozaresh-jame", 124, "gozaresh jame", 11, 0, 0, 0, 0, 0, 0, 0},
    {"modiriat-nobat-kari-faal-sazi-nobat-kari", 121, "faal sazi nobat kari", 1, 85, 0, 0, 0, 0, 0, 0},
    {"simcard-setting", 83, "tanzimate simcard", 9, 0, 0, 0, 0, 0, 0, 1},
    {"simcard-setting-etebar-simcard", 129, "etebar simcard", 21, 0, 0, 0, 0, 0, 0, 0},
    {"charge-simcard", 129, "charge simcard", 22, 0, 0, 0, 0, 0, 0, 1},
    {"simcard-setting-shomare-simcard", 129, "shomare simcard", 24, 0, 0, 0, 0, 0, 0, 0},
    {"simcard-setting-etelaat-simcard", 129, "etelaat simcard", 23, 0, 0, 0, 0, 0, 0, 0},
    {"simcard-setting-tanzim-apn", 129, "tanzim apn", 1, 77, 0, 0, 0, 0, 0, 0},
    {"entekhab-hesab", 83, "entekhab shomareh hesab", 17, 0, 0, 0, 3, 0, 0, 1},
    {"no-ettesal-shabake", 83, "noe etesal", 1, 76, 0, 0, 0, 1, 0, 1},
    {"no-ettesal-forushande", 83, "entekhab noe ettesal", 1, 84, 0, 0, 3, 0, 0, 1},
    {"merchant-kelidhaye-mianbor", 83, "kelidhaye mianbor", 1, 101, 0, 0, 3, 0, 0, 0},
    {"merchant-group", 83, "tarakoneshaye vije", 9, 0, 0, 0, 0, 1, 0, 1},
    {"resid-avval", 83, "resid movafagh tarakonesh", 9, 0, 0, 0, 0, 0, 0, 1},
    {"resid-avval-namayesh-resid", 140, "namayesh resid", 1, 80, 0, 0, 0, 0, 0, 0},
    {"resid-avval-zaman-resid", 140, "zaman resid", 1, 78, 0, 0, 0, 0, 0, 0},
    {"resid-avval-chap-khodkar-resid", 140, "chap khodkar resid", 1, 79, 0, 0, 0, 0, 0, 0},
    {"resid-dovom", 83, "resid dovom", 9, 0, 0, 0, 0, 0, 0, 1},
    {"resid-dovom-zaman-resid-dovom", 144, "zaman resid dovom", 1, 81, 0, 0, 0, 0, 0, 0},
    {"resid-dovom-chap-resid-dovom", 144, "chap resid dovom", 1, 82, 0, 0, 0, 0, 0, 0},
    {"merchant-kharid-shenase-dar", 83, "kharid shenase dar", 9, 0, 0, 0, 1, 0, 0, 0},
    {"merchant-kharid-shenase-dar-entekhab-formul", 147, "entekhab formul", 1, 107, 0, 0, 0, 0, 0, 0},
    {"faal-sazi-company-id", 147, "faal sazi code sazeman", 1, 108, 0, 0, 0, 0, 0, 1},
    {"company-id", 147, "code sazman", 1, 109, 0, 0, 0, 0, 0, 1},
    {"estelam-dalvet", 83, "estelam dalvet", 9, 0, 0, 0, 0, 1, 0, 1},
    {"estelam-dalvet-shomare-marja", 151, "shomare marja", 26, 217, 0, 0, 0, 0, 8, 0},
    {"estelam-dalvet-akharin-tarakonesh", 151, "akharin tarakonesh", 26, 217, 0, 1, 0, 0, 8, 0},
    {"merchant-device-janebi", 83, "device janebi", 9, 0, 0, 0, 0, 0, 0, 0},
    {"merchant-device-janebi-config-forooshgahi", 154, "config forooshgahi", 9, 0, 0, 0, 1, 0, 0, 0},
    {"merchant-device-janebi-config-forooshgahi-noe-etesal", 155, "noe etesal", 1, 64, 0, 0, 0, 0, 0, 0},
    {"merchant-device-janebi-config-forooshgahi-vaziat-sandogh-forooshgahi", 155, "vaziat sandogh forooshgahi", 1, 63, 0, 0, 0, 0, 0, 0},
    {"merchant-device-janebi-config-forooshgahi-tarakonesh-rooye-pos", 155, "tarakonesh rooye pos", 1, 69, 0, 0, 0, 0, 0, 0},
    {"merchant-device-janebi-config-forooshgahi-noe-hesab", 155, "noe hesab", 1, 70, 0, 0, 0, 0, 0, 0},
    {"peykarbandi-barcodekhan", 154, "peykarbandi barcodekhan", 9, 0, 0, 0, 1, 0, 0, 1},
    {"peykarbandi-barcodekhan-noe-etesal", 160, "noe etesal", 1, 102, 0, 0, 0, 0, 0, 0},
    {"peykarbandi-barcodekhan-vaziate-barcodkhan", 160, "vaziate barcodkhan", 1, 103, 0, 0, 0, 0, 0, 0},
    {"dongle", 154, "dongle", 9, 0, 0, 0, 3, 0, 0, 1},
    {"dongle-peykarbandi", 163, "peykarbandi", 9, 0, 0, 0, 0, 0, 0, 0},
    {"dongle-peykarbandi-peykarbandi-koli", 164, "peykarbandi koli", 1, 113, 0, 0, 0, 0, 0, 0},
    {"dongle-peykarbandi-peykarbandi-pishfarz", 164, "peykarbandi pishfarz", 1, 114, 0, 0, 0, 0, 0, 0},
    {"dongle-vaziat-dongle", 163, "vaziat dongle", 3, 4, 0, 0, 0, 0, 0, 0},
    {"dongle-vaziat-shabake-dongle", 163, "vaziat shabake dongle", 3, 5, 0, 0, 0, 0, 0, 0},
    {"merchant-device-janebi-config-ersal-signal", 154, "config ersal signal", 9, 0, 0, 0, 1, 0, 0, 0},
    {"merchant-device-janebi-config-ersal-signal-noe-etesal", 169, "noe etesal", 1, 65, 0, 0, 0, 0, 0, 0},
    {"merchant-device-janebi-config-ersal-signal-vaziat-ersal-signal", 169, "vaziat ersal signal", 1, 66, 0, 0, 0, 0, 0, 0},
    {"merchant-device-janebi-config-kalabarg", 154, "config kalabarg", 9, 0, 0, 0, 1, 0, 0, 0},
    {"merchant-device-janebi-config-kalabarg-vaziat-kalabarg", 172, "vaziat kalabarg", 1, 67, 0, 0, 0, 0, 0, 0},
    {"merchant-device-janebi-config-kalabarg-entekhab-senf", 172, "entekhab senf", 1, 117, 0, 0, 0, 0, 0, 0},
    {"merchant-device-janebi-config-quenlor", 154, "config quenlor", 9, 0, 0, 0, 1, 0, 0, 0},
    {"merchant-device-janebi-config-quenlor-vaziat-quenlor", 175, "vaziat quenlor", 1, 118, 0, 0, 0, 0, 0, 0},
    {"merchant-device-janebi-config-shaparak2", 154, "config shaparak2", 9, 0, 0, 0, 1, 0, 0, 0},
    {"merchant-device-janebi-config-shaparak2-vaziat-shaparak2", 177, "vaziat shaparak2", 1, 68, 0, 0, 0, 0, 0, 0},
    {"merchant-vaziat-touch", 83, "vaziat touch", 1, 111, 0, 0, 3, 0, 0, 0},
    {"menu-type", 83, "menu type", 1, 112, 0, 0, 3, 0, 0, 1},
    {"merchant-tanzimat-menu-dynamic", 83, "tanzimat menu dynamic", 9, 0, 0, 0, 0, 0, 0, 0},
    {"merchant-tanzimat-menu-dynamic-afzoodan", 181, "afzoodan", 0, 0, 0, 0, 0, 0, 0, 0},
    {"merchant-tanzimat-menu-dynamic-hazf", 181, "hazf", 2, 0, 0, 0, 0, 0, 0, 0},
    {"peykarbandi", 82, "peykarbandi", 9, 0, 0, 0, 0, 0, 0, 1},
    {"peykarbandi-banki", 184, "peykarbandi banki", 9, 0, 0, 0, 0, 0, 0, 1},
    {"peykarbandi-banki-peykarbandi-koli", 185, "peykarbandi koli", 1, 119, 0, 0, 1, 0, 0, 0},
    {"peykarbandi-banki-gozaresh-peykarbandi", 185, "gozaresh peykarbandi", 20, 0, 0, 0, 0, 0, 0, 0},
    {"peykarbandi-banki-peykarbandi-pishfarz", 185, "peykarbandi pishfarz", 13, 0, 0, 0, 1, 0, 0, 0},
    {"logon", 185, "rah andai avalie", 8, 0, 0, 0, 0, 0, 0, 1},
    {"logon-ulmir-switch", 185, "rah andai avalie", 9, 0, 0, 0, 0, 1, 0, 1},
    {"logon-switch-banki", 190, "sooich banki", 8, 0, 0, 0, 0, 0, 0, 1},
    {"logon-samane-ulmir-v1", 190, "samane ulmir", 8, 0, 0, 0, 0, 1, 3, 1},
    {"kargozari", 185, "kargozari", 9, 0, 0, 0, 6, 0, 0, 1},
    {"tarakonesh-kargozari", 193, "tarakonesh kargozari", 26, 45, 0, 1, 0, 0, 0, 1},
    {"mizan-roll-masrafi", 193, "mizan roll masrafi", 1, 115, 0, 0, 0, 0, 0, 1},
    {"bazneshani-roll-masrafi", 193, "bazneshani roll masrafi", 1, 116, 0, 0, 1, 0, 0, 1},
    {"peykarbandi-banki-group", 185, "tarakoneshaye vije", 9, 0, 0, 0, 0, 1, 0, 1},
    {"peykarbandi-wifi", 184, "peykarbandi wifi", 1, 99, 0, 0, 3, 0, 0, 1},
    {"bashgah-moshtarian", 184, "bashgah moshtarian", 9, 0, 0, 0, 0, 0, 0, 1},
    {"bashgah-moshtarian-faal-sazi-ozk", 199, "faal sazi ozk", 1, 74, 0, 0, 1, 0, 0, 0},
    {"emkane-sabte-nam", 199, "emkane sabte nam", 1, 75, 0, 0, 0, 0, 0, 1},
    {"peykarbandi-ppp", 184, "peykarbandi ppp", 1, 88, 0, 0, 1, 1, 0, 1},
    {"peykarbandi-hdlc", 184, "peykarbandi hdlc", 1, 89, 0, 0, 1, 1, 0, 1},
    {"peykarbandi-noe-resid", 184, "noe resid", 9, 0, 0, 0, 1, 1, 0, 0},
    {"peykarbandi-noe-resid-noe-resid", 204, "noe resid", 1, 105, 0, 0, 0, 1, 0, 0},
    {"peykarbandi-noe-resid-entekhab-font", 204, "entekhab font", 1, 106, 0, 0, 0, 1, 0, 0},
    {"peykarbandi-group", 184, "tarakoneshaye vije", 9, 0, 0, 0, 0, 1, 0, 1},
    {"peykarbandi-samane-ulmir", 184, "peykarbandi samane ulmir", 9, 0, 0, 0, 1, 0, 0, 1},
    {"peykarbandi-samane-ulmir-vaziat-samane-ulmir", 208, "vaziat samane ulmir", 1, 86, 0, 0, 0, 0, 0, 0},
    {"shenase-mahsul-ulmir", 208, "shenase mahsul ulmir", 1, 87, 0, 0, 0, 0, 0, 1},
    {"menuroot-group", 82, "tarakoneshaye vije", 9, 0, 0, 0, 0, 1, 0, 1},
    {"menuroot-khamoosh", 82, "khamoosh", 27, 0, 0, 0, 0, 0, 0, 0},
    {"shortkey", 0, "dastresi sarie", 9, 0, 0, 0, 0, 0, 0, 1},
    {"shortkey-dah-tarakonesh-akhar", 213, "dah tarakonesh akhar", 12, 25, 0, 0, 0, 0, 0, 0},
    {"shortkey-gozaresh-roozane", 213, "gozaresh roozane", 12, 2, 0, 0, 0, 0, 0, 0},
    {"shortkey-etelaate-dastgah", 213, "etelaate dastgah", 12, 23, 0, 0, 0, 0, 0, 0},
    {"shortkey-transaction-beep", 213, "transaction beep", 9, 0, 0, 0, 3, 0, 0, 0},
    {"shortkey-transaction-beep-tarakonesh-movafagh", 217, "tarakonesh movafagh", 1, 97, 0, 0, 0, 0, 0, 0},
    {"shortkey-transaction-beep-tarakonesh-na-movafagh", 217, "tarakonesh na movafagh", 1, 98, 0, 0, 0, 0, 0, 0},
    {"zaman-bikari", 213, "zaman bikari", 1, 91, 0, 0, 3, 0, 0, 1},
    {"developer", 0, "developer tools", 9, 0, 0, 0, 0, 0, 0, 1},
    {"developer-show-log", 221, "show log", 1, 92, 0, 0, 0, 1, 0, 0},
    {"developer-mojavez-tarakonesh", 221, "mojavez tarakonesh", 1, 93, 0, 0, 0, 0, 0, 0},
    {"developer-sathe-namayesh-e-log", 221, "sathe namayesh e log", 1, 94, 0, 0, 0, 1, 0, 0},
    {"contactless", 0, "menu contactless", 9, 0, 0, 0, 0, 0, 0, 1},
    {"kharid-contactless", 225, "kharid contactless", 26, 8857, 0, 0, 0, 0, 0, 1},
    {"mojudi-contactless", 225, "moshahede mojoodi contactless ba karmozd", 26, 8858, 0, 0, 0, 0, 0, 1},
};

// The grid pages as the process starts, taken before any test can reset them.
std::array<int32_t, ZEL_MENU_STATIC_COUNT> g_initial_grid_pages{};
// Whether each title was empty at start. Titles live in the shared records and stay loaded once a
// test fills them, so this can't be read reliably later.
std::array<bool, ZEL_MENU_STATIC_COUNT> g_initial_titles_empty{};

// Takes the snapshot from a global test environment because GoogleTest runs its SetUp before the
// first test, whatever order or filter is used. A fixture would run too late if another test had
// already called zel_menu_def_reset or zel_menu_def_load_titles.
class InitialState : public ::testing::Environment {
 public:
  // Copies plain values rather than keeping record pointers, because the records themselves are
  // changed by later tests.
  void SetUp() override {
    for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
      // The lookup result is used without a null check, so this relies on each id below
      // ZEL_MENU_STATIC_COUNT having a record. EveryRecordHoldsItsFields asserts that, but only
      // after this has run.
      g_initial_grid_pages[id] = zel_menu_def_get_menu(id)->grid_page;
      g_initial_titles_empty[id] = zel_menu_def_get_menu(id)->title[0] == '\0';
    }
  }
};
// The variable exists only for its initialiser, which registers the environment during static
// initialisation, before RUN_ALL_TESTS. GoogleTest takes ownership of the object and deletes it,
// so nothing here may free it.
[[maybe_unused]] ::testing::Environment* const g_initial_state =
    ::testing::AddGlobalTestEnvironment(new InitialState);

// Walks the whole table by id and compares it with kExpected. A change to a menu record therefore
// has to be made in both places.
TEST(StaticMenus, EveryRecordHoldsItsFields) {
  for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
    const MenuRecord* record = zel_menu_def_get_menu(id);
    const Expected& e = kExpected[id];
    // ASSERT rather than EXPECT, since a failure must leave the test before the pointer is used.
    // The id is streamed by hand because the trace naming the record is only set up on the next
    // line.
    ASSERT_NE(record, nullptr) << id;
    SCOPED_TRACE(e.name);
    EXPECT_EQ(record->id, id);
    // Holds for top-level menus as well: their parent is record 0, not null, so code that climbs
    // the tree has to stop at record 0 instead of waiting for a null pointer.
    ASSERT_NE(record->parent, nullptr);
    EXPECT_EQ(record->parent->id, e.parent);
    EXPECT_EQ(record->function_type, e.function_type);
    EXPECT_EQ(record->parameter, e.parameter);
    EXPECT_EQ(record->amount, e.amount);
    EXPECT_EQ(record->extra, e.extra);
    EXPECT_EQ(record->permission, e.permission);
    EXPECT_EQ(record->destination, e.destination);
    // This check and the next three use constants instead of table columns, because the values are
    // the same for all static records: display kind 1, priority 50, an empty parent name and no
    // dynamic row.
    EXPECT_EQ(record->display_kind, 1u);
    EXPECT_EQ(record->priority, 50);
    EXPECT_EQ(record->parent_name[0], '\0');
    EXPECT_EQ(zel_menu_dynamic_row(record), nullptr);
  }
  // The feature switches move hidden flags at run time: the stored ones are
  // checked on the records no test has shown.
  for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
    // Checked in a loop of its own, after the fields that stay fixed. It compares the live flag,
    // not a snapshot, so the outcome depends on what ran earlier in the same process.
    EXPECT_EQ(zel_menu_def_get_menu(id)->hidden, kExpected[id].hidden) << kExpected[id].name;
  }
  // The last valid id is 227, so 228 is the first one past the end and must give null rather than
  // a neighbouring record. The literal also pins the table size: adding a static menu makes this
  // fail until it is raised.
  EXPECT_EQ(zel_menu_def_get_menu(228), nullptr);
}

// Derives each child list from the parent column and compares it with the stored one, so a record
// that is missing, listed twice, out of order or under the wrong parent shows up.
TEST(StaticMenus, LinksRunBothWaysInStoredOrder) {
  for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
    const MenuRecord* record = zel_menu_def_get_menu(id);
    std::vector<uint32_t> expected;
    // Starts at 1 because record 0 names itself as parent and would otherwise be expected among
    // its own children.
    for (uint32_t child = 1; child < ZEL_MENU_STATIC_COUNT; ++child) {
      // Ids are visited upwards, so the expected order is ascending, with gaps where a child has
      // its own subtree. For id 59 the result is 60, 65, 70, 75, because 61 to 64 belong to 60.
      if (kExpected[child].parent == id) expected.push_back(child);
    }
    std::vector<uint32_t> children;
    // A record without children must have a child_count of 0. The loop then adds nothing and the
    // empty list matches the empty expectation.
    for (int32_t i = 0; i < record->child_count; ++i) {
      children.push_back(record->children[i]->id);
      // Compares addresses, not ids: the child must point back to this very record, so a copy with
      // the same id would fail.
      EXPECT_EQ(record->children[i]->parent, record) << id << " child " << i;
    }
    EXPECT_EQ(children, expected) << kExpected[id].name;
  }
  const MenuRecord* none = zel_menu_def_get_menu(0);
  // The self link keeps parent non-null throughout the table, but a climb that only follows parent
  // would loop here for ever.
  EXPECT_EQ(none->parent, none) << "record 0 is its own parent";
  std::vector<uint32_t> roots;
  for (int32_t i = 0; i < none->child_count; ++i) roots.push_back(none->children[i]->id);
  // Written out by hand, unlike the lists above, so a top-level menu added to both the table and
  // kExpected still has to be confirmed here.
  EXPECT_EQ(roots, (std::vector<uint32_t>{1, 80, 82, 213, 221, 225}));
  // Fixes the size of the longest child list, which matters to anything sized for the children of
  // one menu. A new entry under record 83 changes this number.
  EXPECT_EQ(zel_menu_def_get_menu(83)->child_count, 18) << "the largest list";
}

// Looks up each name in the table, then some near misses. Only flagged names resolve, and 0 is the
// answer for everything else.
TEST(StaticMenus, NamesToIdsKnowOnlyTheMarkedNames) {
  int marked = 0;
  for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
    // An unflagged name is expected to give 0 even though the record exists. Record 0 gives 0
    // either way, so a caller can't tell "id-none" from a failed lookup by the result alone.
    const int32_t expected = kExpected[id].parent_name ? static_cast<int32_t>(id) : 0;
    EXPECT_EQ(zel_menu_def_get_id(kExpected[id].name), expected) << kExpected[id].name;
    // Adds the flag itself, which is 0 or 1, so the sum is the number of flagged rows. Row 0 has
    // the flag set and is counted.
    marked += kExpected[id].parent_name;
  }
  // Guards the reference table as well as the lookup: flipping a flag in kExpected to match a
  // changed lookup still fails until this total is updated.
  EXPECT_EQ(marked, 96);
  // The match is exact: a capital letter or a trailing space is enough to give 0. The last two
  // names are real, ids 18 and 113, but carry no flag, so they give 0 too.
  const struct {
    const char* name;
    int32_t id;
  } cases[] = {
      {"services", 1},         {"Services", 0},          {"services ", 0},
      {"id-none", 0},          {"", 0},                  {"menuroot", 82},
      {"mojudi-contactless", 227},
      {"charge-irancell-addi-10000-riali", 0},            {"terminal-tagheir-ramz", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(zel_menu_def_get_id(c.name), c.id) << c.name;
  // Null is accepted input and counts as an unknown name.
  EXPECT_EQ(zel_menu_def_get_id(nullptr), 0);
}

// The reverse direction has no flag: every id gives its name, including those whose name
// zel_menu_def_get_id does not resolve. Name to id to name therefore works only for flagged names.
TEST(StaticMenus, IdsToNames) {
  for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
    // Filled with "x" so that the buffer starts with text that is not the expected answer. 128
    // bytes hold the longest name in the table with room to spare, so no name is cut in this loop.
    char name[128] = "x";
    EXPECT_STREQ(zel_def_menu_get_menu_text(name, sizeof name, id), kExpected[id].name);
  }
  char name[128] = "x";
  // Unlike zel_menu_def_get_menu, which gives null for 228, this returns an empty string, so the
  // result can be used as text without a check.
  EXPECT_STREQ(zel_def_menu_get_menu_text(name, sizeof name, 228), "");
  // The largest 32-bit id would become -1 if it were treated as signed and could slip below an
  // upper bound. It must be refused like any other id out of range.
  EXPECT_STREQ(zel_def_menu_get_menu_text(name, sizeof name, 0xFFFFFFFFu), "");
  // Six bytes leave room for five characters and the terminator, so "services" comes back as
  // "servi". The size passed is that of the whole buffer, terminator included.
  char small[6];
  EXPECT_STREQ(zel_def_menu_get_menu_text(small, sizeof small, 1), "servi") << "cut to fit";
}

// A fixture is needed here, unlike for the other menu tests, because the language database has to
// be placed in the test's data directory before it is opened.
class StaticMenuTitles : public ZelConfigTest {};

// Checks the snapshot first, then loads the titles in two languages and compares each with a
// direct lookup. The order is fixed: copy the database, open it, choose the language, load the
// titles.
TEST_F(StaticMenuTitles, StartEmptyAndComeFromTheLanguageDatabase) {
  for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
    // The page starts at 0 but zel_menu_def_reset sets it to 1, so the two states differ. Reading
    // the live record here would depend on whether the reset test had already run.
    EXPECT_EQ(g_initial_grid_pages[id], 0) << id;
    EXPECT_TRUE(g_initial_titles_empty[id]) << id;
  }
  // Must come before zel_i18n_open. With no options given, copy_file reports an error if the
  // target already exists, so the data directory must not hold an i18n.db yet.
  std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"));
  ASSERT_EQ(zel_i18n_open(), 0);
  // Two languages in turn show that loading again replaces titles that are already filled.
  // Choosing the language is not enough: zel_menu_def_load_titles has to be called after each
  // change.
  for (const char* language : {"FA", "EN"}) {
    ASSERT_EQ(zel_i18n_set_current_language(language), 0);
    zel_menu_def_load_titles();
    // Record 0 is left out: its key is "null" and it is not a menu that needs a title.
    for (uint32_t id = 1; id < ZEL_MENU_STATIC_COUNT; ++id) {
      char text[ZEL_I18N_TEXT_SIZE];
      zel_i18n_gettext_in(kExpected[id].title_key, language, text, sizeof text);
      // Together with the next check this gives the comparison below its meaning. If a key were
      // absent, both sides could agree on the same useless text and the test would pass.
      EXPECT_STRNE(text, "ERROR") << language << " " << kExpected[id].title_key;
      EXPECT_STRNE(text, "") << language << " " << kExpected[id].title_key;
      // Titles are kept to at most 63 bytes, so a longer text is cut before comparing and a
      // shorter one is left whole. The count is in bytes, not letters, which matters for text with
      // multi-byte characters.
      EXPECT_EQ(std::string(zel_menu_def_get_menu(id)->title), std::string(text).substr(0, 63));
    }
  }
  char text[ZEL_I18N_TEXT_SIZE];
  // The loop ended with "EN", so the records still hold English titles. One key is spelled out
  // here, so this check does not depend on the title_key column.
  EXPECT_STREQ(zel_menu_def_get_menu(83)->title,
               zel_i18n_gettext_in("foroshande", "EN", text, sizeof text));
  zel_i18n_close();
}

// Resets the whole table at once. The records are shared by the process, so the values set here
// would otherwise stay visible to whatever runs next.
TEST(StaticMenus, ResetPutsEverySelectionBackToItsStart) {
  for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
    MenuRecord* record = zel_menu_def_get_menu(id);
    // The three values are non-zero, different from each other and different from the reset
    // values, so a field that is skipped or mixed up with another can't pass by chance.
    record->selected = 5;
    record->first_visible = 3;
    record->grid_page = 7;
  }
  zel_menu_def_reset();
  for (uint32_t id = 0; id < ZEL_MENU_STATIC_COUNT; ++id) {
    const MenuRecord* record = zel_menu_def_get_menu(id);
    EXPECT_EQ(record->selected, 0);
    EXPECT_EQ(record->first_visible, 0);
    // The grid page goes back to 1, while the selection and the first visible row go back to 0.
    // Clearing all three to zero would restore the state at process start, but not the one
    // expected here.
    EXPECT_EQ(record->grid_page, 1);
  }
}

}  // namespace
