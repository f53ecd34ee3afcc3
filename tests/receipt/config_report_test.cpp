// The configuration report with its page and its paper lines recorded: the
// version and id lines, the network sections of every medium (headed for
// two media), the settings that change a line, the failures that end the
// report, and a full report folded onto its 60-line page.
#include "receipt/config_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/shaping.h"
#include "core/text_encoding.h"
#include "receipt/receipt.h"
#include "storage/config.h"
#include "ui/multiline.h"
#include "support/zel_test.h"

namespace {

using Lines = std::vector<std::string>;
constexpr const char* kC = "configuration";

// What the report's callbacks received, and what they answer. Paper gets one string for each print
// call and page gets the rows of the screen; choice and choice_result are set by a test and handed
// back when the report asks whether to show or print.
struct Recorder {
  Lines paper;
  Lines page;
  bool shown = false;
  int choice = 0;
  ResultCode choice_result = 0;
};
// The callbacks capture nothing and reach the recorder through this pointer. It is set while a
// fixture is up. A test that clears its record assigns a new Recorder to rec_ in place, so the
// pointer stays good.
Recorder* g = nullptr;

ResultCode note(const std::string& line) {
  g->paper.push_back(line);
  return 0;
}

const DateTimeRecord kNoon = zel_test_datetime(2024, 3, 1, 12, 0, 0);

class ConfigReport : public ZelShippedTextsTest {
 protected:
  // Puts recording callbacks in place of screen and printer, then stores the settings of a
  // terminal on the local network. Tests override single keys after this, so a value not set in a
  // test is the one given here.
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    zel_sys_set_test_datetime(&kNoon);
    g = &rec_;
    ConfigReportCalls calls{};
    // The alignment is kept in the recorded string, so a heading printed with another alignment no
    // longer matches.
    calls.text = [](const char* t, uint8_t alignment) {
      return note("text:" + std::string(t) + "@" + std::to_string(alignment));
    };
    calls.title = [](const char* t) { return note("title:" + std::string(t)); };
    calls.key_value = [](const char* k, const char* v) {
      return note(std::string(k) + "=" + v);
    };
    calls.line = [] { return note("line"); };
    calls.date_time = [](DateTimeRecord) { return note("datetime"); };
    calls.gap = [](uint8_t at_end) { return note("gap:" + std::to_string(at_end)); };
    calls.footer = [](uint32_t logo, uint8_t reprint, uint8_t cardholder) {
      return note("footer:" + std::to_string(logo) + "," + std::to_string(reprint) + "," +
                  std::to_string(cardholder));
    };
    calls.start_print = [] { return note("start"); };
    // These checks run for every page shown through this fixture: no more than 60 lines, each with
    // its whole text in quantity and nothing in name. The title is recorded first, so page[0] is
    // the title and page[1] the first line. The texts are copied because the page belongs to the
    // caller.
    calls.view = [](const MultilineText* page) {
      g->shown = true;
      EXPECT_EQ(page->page_option, 6);
      EXPECT_LE(page->line_count, 60);
      g->page.emplace_back("title:" + std::string(page->title));
      for (int32_t i = 0; i < page->line_count; ++i) {
        EXPECT_EQ(page->lines[i].alignment, 3);
        EXPECT_STREQ(page->lines[i].name, "");
        g->page.emplace_back(page->lines[i].quantity);
      }
      return ResultCode{0};
    };
    // The choice is written even when the result is a failure, so the report has to look at the
    // result first.
    calls.show_or_print = [](uint8_t* chosen, const char*) {
      *chosen = static_cast<uint8_t>(g->choice);
      return g->choice_result;
    };
    // The layout tests here: every entry fits its row, whatever the screen.
    calls.row_width = [](const char*) { return int32_t{0}; };
    zel_receipt_set_config_report_calls(&calls);
    set("ct", "1");
    set("tui", "0");
    set("tc", "12345678");
    set("mc", "987654321");
    set("fsip", "10.0.0.5");
    set("fsp", "7507");
    set("tsip", "10.0.0.9");
    set("tsp", "8000");
    set("tsmip", "021555");
    set("tsmp", "9000");
    set("fsg", "192.168.1.1");
    set("lsb", "255.255.255.0");
    set("lip", "192.168.1.20");
  }
  void TearDown() override {
    zel_sys_set_fake_serial_number("");
    // The callbacks go before g is cleared, because they use it without a check.
    zel_receipt_set_config_report_calls(nullptr);
    zel_sys_set_test_datetime(nullptr);
    g = nullptr;
    ZelShippedTextsTest::TearDown();
  }
  static void set(const char* key, const char* value) { zel_config_set_text(kC, key, value); }
  // An entry that takes one row, label and value together; two() below is the same entry with the
  // value on a row of its own.
  static std::string one(const char* key, const std::string& value) {
    return text(key) + ": " + value;
  }
  static Lines two(const char* key, const std::string& value) { return {text(key) + ":", value}; }
  // An address or port as the report hands it on: its digits kept Latin.
  static std::string typed(const std::string& value) {
    return ZEL_LATIN_DIGITS_BEGIN + value + ZEL_LATIN_DIGITS_END;
  }
  static std::string kv(const char* key, const std::string& value) {
    return text(key) + "=" + value;
  }
  bool on_page(const std::string& line) const {
    return std::find(rec_.page.begin(), rec_.page.end(), line) != rec_.page.end();
  }
  bool on_paper(const std::string& line) const {
    return std::find(rec_.paper.begin(), rec_.paper.end(), line) != rec_.paper.end();
  }
  // The page's lines from the one that equals `first`, `count` of them.
  Lines page_from(const std::string& first, size_t count) const {
    // A missing first line gives a list with one marker naming it, so the failed comparison says
    // what was looked for. The count is cut at the end of the page, so a short page gives a
    // shorter list and no read past the end.
    const auto at = std::find(rec_.page.begin(), rec_.page.end(), first);
    if (at == rec_.page.end()) return {"<no " + first + ">"};
    return Lines(at, at + std::min<ptrdiff_t>(count, rec_.page.end() - at));
  }
  Recorder rec_;
};

// The number holds two decimal digits for each of the last two parts: 20512 is 2, 05 and 12. The
// first part is not padded, so 0 reads 0.00.00.
TEST_F(ConfigReport, VersionTextReadsThreeParts) {
  const std::pair<uint32_t, const char*> cases[] = {
      {20512, ": 2.05.12"}, {0, ": 0.00.00"}, {10001, ": 1.00.01"}, {999999, ": 99.99.99"}};
  for (const auto& [version, want] : cases) {
    char out[32];
    zel_receipt_version_text(version, out, sizeof out);
    EXPECT_STREQ(out, want);
  }
  // The same number must also come through the identity file onto the first line of the page.
  write_identity_file("Version=20512\n");
  EXPECT_EQ(zel_receipt_show_config(), 0);
  EXPECT_EQ(rec_.page[0], "title:" + text("gozaresh peykarbandi"));
  EXPECT_EQ(rec_.page[1], text("virayesh") + ": 2.05.12");
}

TEST_F(ConfigReport, ScreenOfTheLocalNetwork) {
  ASSERT_EQ(zel_sys_set_fake_serial_number("ZEL000000001"), 0);
  EXPECT_EQ(zel_receipt_show_config(), 0);
  EXPECT_EQ(rec_.page[2], text("zaman") + ": 1402/12/11  12:00");
  EXPECT_EQ(rec_.page[3], one("code kart khan", "0"));
  EXPECT_EQ(rec_.page[4], one("shenaseye terminal", "12345678"));
  EXPECT_EQ(rec_.page[5], one("shenaseye foroshgah", "987654321"));
  // The serial has its label and its value on separate rows, which is why the value is found at
  // index 7.
  EXPECT_EQ(rec_.page[6], text("serial") + ":");
  EXPECT_EQ(rec_.page[7], typed("ZEL000000001")) << "a serial keeps its Latin digits";
  // The 13 rows end at the label of the management server's port; its value would be the next row.
  // The order is part of the check.
  EXPECT_EQ(page_from(one("noe etesal", text("shabake")), 13),
            (Lines{one("noe etesal", text("shabake")),
                   one("address shabake server", typed("10.0.0.5")),
                   one("shomare dargah server", typed("7507")),
                   text("address darvaze shabake") + ":", typed("192.168.1.1"),
                   text("address olgoo zirshabake") + ":", typed("255.255.255.0"),
                   text("address shabake payaneh") + ":", typed("192.168.1.20"),
                   one("socket mobtani bar nii", text("gheire faal")),
                   text("address shabake server tms") + ":", typed("10.0.0.9"),
                   text("shomare dargah server tms") + ":"}));
  EXPECT_TRUE(on_page(one("vaziat nobat kari", text("gheire faal"))));
  EXPECT_TRUE(on_page(one("chap khodkar resid", text("gheire faal"))));

  // The recorder appends, so the first page must go before the second is looked at.
  rec_.page.clear();
  set("tui", "12");
  EXPECT_EQ(zel_receipt_show_config(), 0);
  EXPECT_EQ(page_from(text("code kart khan") + ":", 2), two("code kart khan", "12"));
}

// Medium 6 joins the local network and dial-up. Each gets a heading, and the empty dial prefix is
// shown as three dashes and not as a blank.
TEST_F(ConfigReport, TwoMediaComeUnderHeadingsOnScreenAndPaper) {
  set("ct", "6");
  set("fmpn", "");
  EXPECT_EQ(zel_receipt_show_config(), 0);
  EXPECT_TRUE(on_page("-----" + text("ettelaat shabake") + "-----"));
  EXPECT_TRUE(on_page("-----" + text("ettelaat telephone") + "-----"));
  EXPECT_TRUE(on_page(one("pish shomare", "---")));
  EXPECT_TRUE(on_page(typed("021555"))) << "dial-up names its own management server";
  EXPECT_TRUE(on_page(typed("10.0.0.9"))) << "the local network the other";

  EXPECT_EQ(zel_receipt_print_config(), 0);
  const Lines& p = rec_.paper;
  // Iterators are kept, not just a yes or no, so that the order of the headings and the lines
  // right after them can be checked. Both are compared with the end before they are read.
  const auto lan = std::find(p.begin(), p.end(), "text:" + text("ettelaat shabake") + "@3");
  const auto phone = std::find(p.begin(), p.end(), "text:" + text("ettelaat telephone") + "@3");
  ASSERT_NE(lan, p.end());
  ASSERT_NE(phone, p.end());
  EXPECT_LT(lan, phone);
  EXPECT_EQ(*(lan + 1), "line");
  EXPECT_EQ(*(phone + 1), "line");
  EXPECT_EQ(*(lan + 2), kv("address shabake server", typed("10.0.0.5")));
  EXPECT_TRUE(on_paper(kv("pish shomare", "---")));
  // The paper opens with a gap and ends with the footer and then the start of printing; lines
  // added after the start would not belong to the job.
  EXPECT_EQ(p.front(), "gap:0");
  EXPECT_EQ(p[p.size() - 2], "footer:0,1,0");
  EXPECT_EQ(p.back(), "start");
}

TEST_F(ConfigReport, AddressesAndPortsPrintInLatinDigitsTheRestInPersian) {
  // Through the printer's own encoder under right-to-left: Latin digit
  // glyphs are 46 to 55, Persian ones 56 to 65.
  const auto digit_kinds = [](const std::string& line) {
    // The label is cut off so that its own glyphs are not counted. Without an equals sign find
    // returns npos, and npos + 1 wraps to 0, which takes the whole line.
    const std::string value = line.substr(line.find('=') + 1);
    char glyphs[128] = {};
    EXPECT_EQ(zel_str_StringToPOSEncoding(value.c_str(), glyphs, sizeof glyphs), 0);
    std::string kinds;
    for (const char* p = glyphs; *p != '\0'; ++p) {
      // char may be signed, and a glyph code above 127 would then come out negative.
      const int code = static_cast<uint8_t>(*p);
      if (code >= 46 && code <= 55) kinds += 'L';
      if (code >= 56 && code <= 65) kinds += 'P';
    }
    return kinds;
  };
  const auto paper_line = [this](const char* key) {
    const std::string start = text(key) + "=";
    for (const std::string& line : rec_.paper) {
      if (line.rfind(start, 0) == 0) return line;
    }
    return "<no " + start + ">";
  };
  set("fsip", "127.0.0.1");
  // Right-to-left is needed here, as it is the setting under which unmarked digits turn Persian.
  zel_str_setDefaultAlignment(ZEL_ALIGN_RIGHT);
  EXPECT_EQ(zel_receipt_print_config(), 0);
  EXPECT_EQ(digit_kinds(paper_line("address shabake server")), "LLLLLL");
  EXPECT_EQ(digit_kinds(paper_line("shomare dargah server")), "LLLL");
  EXPECT_EQ(digit_kinds(paper_line("address shabake server tms")), "LLLLL");
  EXPECT_EQ(digit_kinds(paper_line("shomare dargah server tms")), "LLLL");
  EXPECT_EQ(digit_kinds(paper_line("shenaseye terminal")), "PPPPPPPP");
  // The alignment is shared by the process and is put back before the page is checked. Up to here
  // the checks are EXPECT, which goes on after a failure, so this line is still reached.
  zel_str_setDefaultAlignment(0);

  EXPECT_EQ(zel_receipt_show_config(), 0);
  // These entries have their value on the row after the label, and that row must begin and end
  // with the marks, with nothing outside them.
  for (const char* key : {"address darvaze shabake", "address olgoo zirshabake",
                          "address shabake payaneh", "address shabake server tms"}) {
    const auto at = std::find(rec_.page.begin(), rec_.page.end(), text(key) + ":");
    ASSERT_NE(at, rec_.page.end()) << key;
    ASSERT_NE(at + 1, rec_.page.end()) << key;
    EXPECT_EQ((at + 1)->front(), ZEL_LATIN_DIGITS_BEGIN) << key;
    EXPECT_EQ((at + 1)->back(), ZEL_LATIN_DIGITS_END) << key;
  }
  EXPECT_TRUE(on_page(one("address shabake server", typed("127.0.0.1"))));
  // An identifier carries no marks, so an exact match also shows that none were added to it.
  EXPECT_TRUE(on_page(one("shenaseye terminal", "12345678")));
}

// Compares the whole paper, so an added, missing or moved line fails here. This medium has one
// section and therefore no section heading.
TEST_F(ConfigReport, PaperOfOneMedium) {
  set("ct", "51");
  EXPECT_EQ(zel_receipt_print_config(), 0);
  EXPECT_EQ(rec_.paper,
            (Lines{"gap:0", "text:" + text("samane pardakht banki") + "@3",
                   "text:" + text("virayesh") + ": 0.00.00@3",
                   "title:" + text("gozaresh peykarbandi"), "line", "datetime",
                   kv("code kart khan", "0"), kv("shenaseye terminal", "12345678"),
                   kv("shenaseye foroshgah", "987654321"), kv("noe etesal", text("com2")),
                   kv("address shabake server", typed("10.0.0.5")),
                   kv("shomare dargah server", typed("7507")),
                   kv("address shabake server tms", typed("10.0.0.9")),
                   kv("shomare dargah server tms", typed("8000")),
                   kv("socket mobtani bar nii", text("gheire faal")), "footer:0,1,0", "start"}));
}

// Medium 52 is accepted but brings no server entries. The media 0, 5 and 99 end both reports with
// 100: no page is shown, and although some paper lines may be recorded, printing is never started.
TEST_F(ConfigReport, MediaWithoutSections) {
  set("ct", "52");
  EXPECT_EQ(zel_receipt_show_config(), 0);
  EXPECT_FALSE(on_page(one("address shabake server", typed("10.0.0.5"))));
  EXPECT_TRUE(rec_.shown);
  for (const char* medium : {"0", "5", "99"}) {
    // Starts each medium with an empty record, so shown and the paper lines cannot come from the
    // one before.
    rec_ = Recorder{};
    set("ct", medium);
    EXPECT_EQ(zel_receipt_show_config(), 100) << medium;
    EXPECT_FALSE(rec_.shown);
    EXPECT_EQ(zel_receipt_print_config(), 100);
    EXPECT_FALSE(on_paper("start")) << "no footer, no print";
  }
}

// With 2 in the switch both reports fail with 2, and neither a page nor a print comes of it. With
// 1 the report goes through and shows the identifier on two rows.
TEST_F(ConfigReport, NiiSwitchOutsideOnAndOffEndsTheReport) {
  set("soni", "2");
  EXPECT_EQ(zel_receipt_show_config(), 2);
  EXPECT_FALSE(rec_.shown);
  EXPECT_EQ(zel_receipt_print_config(), 2);
  EXPECT_FALSE(on_paper("start"));
  rec_ = Recorder{};
  set("soni", "1");
  set("fsn", "300");
  EXPECT_EQ(zel_receipt_show_config(), 0);
  EXPECT_EQ(page_from(text("shenase nii") + ":", 2), two("shenase nii", "300"));
}

// Version 2 hides the host's own identifiers and address although they are set; version 1 brings
// them back. Under dial-up its empty prefix reads as three dashes, like the main one.
TEST_F(ConfigReport, MiddlewareHostVersions) {
  set("tculmir", "55");
  set("mculmir", "66");
  set("chmanip", "10.0.0.7");
  set("chmanport", "7600");
  set("ulmir", "2");
  EXPECT_EQ(zel_receipt_show_config(), 0);
  EXPECT_TRUE(on_page(one("vaziat samane ulmir", text("version") + "2")));
  EXPECT_FALSE(on_page(one("shenaseye terminal ulmir", "55")));
  EXPECT_FALSE(on_page(one("address shabake samane", typed("10.0.0.7"))));
  rec_ = Recorder{};
  set("ulmir", "1");
  set("ct", "2");
  set("chfmpn", "");
  EXPECT_EQ(zel_receipt_show_config(), 0);
  EXPECT_TRUE(on_page(one("vaziat samane ulmir", text("version") + "1")));
  EXPECT_TRUE(on_page(one("shenaseye terminal ulmir", "55")));
  EXPECT_TRUE(on_page(one("shenaseye foroshgah ulmir", "66")));
  EXPECT_TRUE(on_page(one("pish shomare samane", "---")));
  EXPECT_EQ(zel_receipt_print_config(), 0);
  EXPECT_TRUE(on_paper(kv("shenaseye terminal ulmir", "55")));
}

// Values outside the known ones do not end the report: shift mode 3 reads as inactive, and the
// identifier option 7 leaves its label with an empty value.
TEST_F(ConfigReport, SettingsThatChangeAWord) {
  set("shst", "3");
  set("uine", "7");
  EXPECT_EQ(zel_receipt_show_config(), 0);
  EXPECT_TRUE(on_page(one("vaziat nobat kari", text("gheire faal"))));
  EXPECT_TRUE(on_page(text("kharid shenase dar") + ": "));
  rec_ = Recorder{};
  set("shst", "2");
  set("uine", "3");
  set("pcpose", "1");
  set("pcposc", "56");
  set("pcposm", "1");
  set("mae", "1");
  EXPECT_EQ(zel_receipt_show_config(), 0);
  EXPECT_TRUE(on_page(one("vaziat nobat kari", text("roozane"))));
  EXPECT_TRUE(on_page(one("kharid shenase dar", text("formul code melli"))));
  EXPECT_TRUE(on_page(one("noe etesal", text("shabake"))));
  EXPECT_TRUE(on_page(one("noe hesab", text("chand pardakhti ba shaba"))));
  // This label is compared without a colon added, and with no account set the row after it names
  // the default.
  EXPECT_EQ(page_from(text("hesab faal colon"), 2),
            (Lines{text("hesab faal colon"), text("pish farz")}));
}

// With all of this on, entries that take two rows elsewhere are joined to one row so that the page
// keeps to its limit. The gateway address shows it: two rows for the local network alone, one row
// here.
TEST_F(ConfigReport, EveryOptionOnFoldsOntoTheSixtyLines) {
  set("ct", "6");
  set("ulmir", "1");
  set("soni", "1");
  set("mae", "1");
  for (const char* key : {"pcpose", "dtst", "ebpe", "tax", "rcdp", "frap"}) set(key, "1");
  // This switch is stored in the local section, unlike the others.
  zel_config_set_text("local", "brstatus", "1");
  EXPECT_EQ(zel_receipt_show_config(), 0);
  ASSERT_TRUE(rec_.shown);
  // The recorder puts the title before the lines, so a full page of 60 gives 61 entries.
  EXPECT_EQ(rec_.page.size(), 61u) << "title and 60 lines";
  EXPECT_EQ(rec_.page.back(), one("chap khodkar resid", text("faal")))
      << "the last entry still shown";
  EXPECT_TRUE(on_page(one("address darvaze shabake", typed("192.168.1.1")))) << "folded";
}

// A failed choice ends with 2, whatever the callback's own code, and neither shows nor prints.
// Then 1 prints and 0 shows; printing leaves shown false, so the last check depends on the last
// call alone.
TEST_F(ConfigReport, ChoiceOfShowOrPrint) {
  g->choice_result = 4;
  EXPECT_EQ(zel_receipt_show_or_print_config(), 2);
  EXPECT_FALSE(rec_.shown);
  EXPECT_TRUE(rec_.paper.empty());
  g->choice_result = 0;
  g->choice = 1;
  EXPECT_EQ(zel_receipt_show_or_print_config(), 0);
  EXPECT_TRUE(on_paper("start"));
  g->choice = 0;
  EXPECT_EQ(zel_receipt_show_or_print_config(), 0);
  EXPECT_TRUE(rec_.shown);
}

// Called directly, the wireless section prints its own heading and line first, while the phone
// part starts straight with its first entry, whose value is empty because the key is not set.
TEST_F(ConfigReport, HeadedSectionsPrintAlone) {
  EXPECT_EQ(zel_receipt_PrintConfig_WifiSection(), 0);
  ASSERT_GE(rec_.paper.size(), 3u);
  EXPECT_EQ(rec_.paper[0], "text:" + text("ettelaat wifi") + "@3");
  EXPECT_EQ(rec_.paper[1], "line");
  EXPECT_EQ(rec_.paper[2], kv("address shabake server", typed("10.0.0.5")));
  rec_.paper.clear();
  EXPECT_EQ(zel_receipt_PrintConfig_Phone(), 0);
  EXPECT_EQ(rec_.paper.front(), kv("shenase nii", ""));
}

}  // namespace

#include <atomic>
#include <thread>

#include "devices/display.h"
#include "platform/sim.h"
#include "ui/layout.h"
#include "ui/scroll_view.h"
#include "ui/ui_fixture.h"
#include "ui/widget.h"

namespace {

// The pages the terminal's own view draws of the report, by their first line.
struct PageWalk {
  // Filled on the thread that runs the view and read by the test after it ends. The count below is
  // atomic because the key-sending thread reads it while the view is still running.
  std::vector<std::string> first_lines;
  std::atomic<int32_t> lines_per_page{0};
};
// Set just for the walk: walked_page has the fixed signature of a page callback and no other way
// to reach the record.
PageWalk* g_walk = nullptr;

// Stands between the scrolling view and the real widget: it notes the first row of the page about
// to be drawn, then passes everything on unchanged. One call is one drawn page, so the list shows
// how far each key moved.
ResultCode walked_page(MultilineText* page, uint8_t* choice, uint8_t beep_flag, uint8_t yes_key,
                       char* scan_buffer, size_t scan_size, uint8_t scan_enabled,
                       uint32_t timeout_ms, const HintBox* hint_box, uint8_t ignored) {
  g_walk->first_lines.emplace_back(page->line_count > 0 ? page->lines[0].quantity : "");
  // Zero means not yet known, so the first page that has lines sets the count and later pages
  // leave it alone. It is stored before the widget waits for a key, so it is ready when the other
  // thread sees that wait.
  if (g_walk->lines_per_page == 0) g_walk->lines_per_page = page->line_count;
  return zel_widget_show_multiline(page, choice, beep_flag, yes_key, scan_buffer, scan_size,
                                   scan_enabled, timeout_ms, hint_box, ignored);
}

// On the real screen: a one-line entry wider than a row takes two rows, and
// no row of the page is wider than the screen.
class ConfigReportScreen : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip in the base set-up returns from that function alone, so it has to be asked for here.
    // Tear-down still runs after a skip, and it works on callbacks that were never set.
    if (IsSkipped()) return;
    zel_sys_set_test_datetime(&kNoon);
    g = &rec_;
    // The row width is not forced to 0 as in the fixture above, so long entries are measured here.
    // The title is not recorded, so page[0] is the first line.
    ConfigReportCalls calls{};
    calls.view = [](const MultilineText* page) {
      for (int32_t i = 0; i < page->line_count; ++i) g->page.emplace_back(page->lines[i].quantity);
      return ResultCode{0};
    };
    zel_receipt_set_config_report_calls(&calls);
  }
  void TearDown() override {
    zel_receipt_set_config_report_calls(nullptr);
    zel_sys_set_test_datetime(nullptr);
    g = nullptr;
    UiScreenTest::TearDown();
  }
  Recorder rec_;
};

TEST_F(ConfigReportScreen, AOneLineEntryWiderThanTheScreenTakesTwoRows) {
  const std::string host = "switch2.payments.example.ir";
  const std::string label = zel_i18n_text("address shabake server");
  const auto width = [](const std::string& text) { return zel_widget_text_width(text.c_str()); };
  // The two conditions that make the case: the host fits a row by itself but not together with its
  // label. If a font or screen change broke either, the test would stop here and not pass without
  // testing anything.
  ASSERT_LE(width(host), zel_widget_screen_width());
  ASSERT_GT(width(label + ": " + host), zel_widget_screen_width());
  ASSERT_EQ(zel_config_set_text(kC, "ct", "1"), 0);
  ASSERT_EQ(zel_config_set_text(kC, "fsip", host.c_str()), 0);
  ASSERT_EQ(zel_config_set_text(kC, "fsp", "7507"), 0);
  ASSERT_EQ(zel_receipt_show_config(), 0);
  const auto at = std::find(rec_.page.begin(), rec_.page.end(), label + ":");
  ASSERT_NE(at, rec_.page.end());
  ASSERT_NE(at + 1, rec_.page.end());
  // Addresses and ports carry the marks that keep their digits Latin.
  EXPECT_EQ(*(at + 1), ZEL_LATIN_DIGITS_BEGIN + host + ZEL_LATIN_DIGITS_END);
  // The port entry is short enough to stay on one row, so splitting depends on the width and not
  // on the kind of entry.
  EXPECT_NE(std::find(rec_.page.begin(), rec_.page.end(),
                      zel_i18n_text("shomare dargah server") + ": " + ZEL_LATIN_DIGITS_BEGIN +
                          "7507" + ZEL_LATIN_DIGITS_END),
            rec_.page.end())
      << "an entry that fits keeps its one row";
  for (const std::string& row : rec_.page) {
    EXPECT_LE(width(row), zel_widget_screen_width()) << row;
  }
}

// The report on the real view, walked as the README walks it: one D a line
// past the first page, typed as one keys command. The widget drops the keys
// pending when it draws a page; each D is given once the page waits for it,
// so every D moves one line and the last reaches the last page.
TEST_F(ConfigReportScreen, KeysCommandOfOneDALineReachesTheLastPage) {
  // The report runs twice with the same settings: first into the recorder, to learn all its lines,
  // then on the real view, whose pages are compared with those lines.
  ASSERT_EQ(zel_config_set_text(kC, "ct", "1"), 0);
  ASSERT_EQ(zel_config_set_text(kC, "fsip", "10.0.0.5"), 0);
  ASSERT_EQ(zel_config_set_text(kC, "fsp", "7507"), 0);
  ASSERT_EQ(zel_receipt_show_config(), 0);
  const std::vector<std::string> lines = rec_.page;
  PageWalk walk;
  g_walk = &walk;
  ConfigReportCalls calls{};
  calls.view = [](const MultilineText* page) {
    uint8_t accepted = 0;
    return zel_widget_show_multiline_scrollable(page, &accepted, 0, 'E', 60000, walked_page);
  };
  zel_receipt_set_config_report_calls(&calls);
  std::string walked;
  std::string left;
  size_t downs = 0;
  // The view blocks this thread until it is left, so the keys must come from another one. If no
  // key wait is seen, the thread returns with both answers empty and the checks for ok fail.
  std::thread user([&] {
    if (!zel_test_wait_key_wait()) return;
    // One D moves one line, so the last page is reached after the lines that do not fit the first:
    // 30 lines at 8 a page would need 22.
    downs = lines.size() - static_cast<size_t>(walk.lines_per_page.load());
    walked = sim_control_execute("keys " + std::string(downs, 'D'));
    // Leaves the view, which lets the call on the main thread return.
    left = sim_control_execute("keys C");
  });
  EXPECT_EQ(zel_receipt_show_config(), 0);
  // The join comes before the answers and the count are read, as they are plain variables written
  // by the other thread.
  user.join();
  g_walk = nullptr;
  EXPECT_EQ(walked, "ok");
  EXPECT_EQ(left, "ok");
  ASSERT_GT(downs, 20u) << "a report of a few pages";
  // The first drawing and one more for each D. A key dropped on the way would make the list
  // shorter, and the loop below needs this length for its index.
  ASSERT_EQ(walk.first_lines.size(), downs + 1) << "one page for each D, none lost";
  for (size_t d = 0; d <= downs; ++d) {
    EXPECT_EQ(walk.first_lines[d], lines[d]) << "after " << d << " D";
  }
}

}  // namespace
