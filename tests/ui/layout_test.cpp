// Every kind of screen, with long texts in Persian and in English, drawn over
// the shipped backgrounds: each pixel a screen changes (its texts, the
// selection bar, the icons) must fall on a plain ground of its background
// (the idle screen's header band, middle area and footer band; the title band
// and the content area of the others) and away from the screen's side edges.
// A text over a rule, a gradient or past the edge fails, whatever the words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <directfb.h>
#include <sqlite3.h>

#include "core/text_encoding.h"
#include "shell/menu.h"
#include "ui/entry.h"
#include "ui/idle.h"
#include "ui/multiline.h"
#include "ui/scroll_view.h"
#include "ui/select.h"
#include "ui_fixture.h"

namespace {

// The grounds of tools/make_screen_images.py.
constexpr Rgb kGrounds[] = {
    {236, 241, 248},   // idle header band
    {255, 255, 255},   // idle middle area, content area
    {32, 72, 140},     // idle footer band
    {232, 238, 247},   // title band
};
constexpr int kGroundTolerance = 24;   // per channel: JPEG noise near edges
constexpr int kChangedBy = 48;         // summed over the channels
constexpr int kSideMargin = 3;         // columns at each side no screen draws on

constexpr BackgroundId kMessage = 6;
constexpr BackgroundId kMenu = 5;
constexpr BackgroundId kList = 10;
constexpr BackgroundId kEntry = 8;     // the amount entry
constexpr BackgroundId kTitled = 11;   // a titled entry: the PIN
constexpr BackgroundId kIdle = 2;
constexpr BackgroundId kAdvert = 14;
constexpr uint32_t kWait = 5000;

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

bool plain_ground(const Rgb& c) {
  for (const Rgb& ground : kGrounds) {
    if (near(c, ground, kGroundTolerance)) return true;
  }
  return false;
}

// The pixels `shown` changes over `ground` that are off the plain grounds or
// at the sides, as "(x,y)" texts (the first few) and their count.
std::string misplaced(const std::vector<uint32_t>& ground, const std::vector<uint32_t>& shown,
                      int* count) {
  std::ostringstream out;
  *count = 0;
  for (size_t i = 0; i < shown.size() && i < ground.size(); ++i) {
    const Rgb a = rgb_of(ground[i]);
    const Rgb b = rgb_of(shown[i]);
    if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < kChangedBy) continue;
    const int x = static_cast<int>(i % 320);
    const int y = static_cast<int>(i / 320);
    if (x >= kSideMargin && x < 320 - kSideMargin && plain_ground(a)) continue;
    if (++*count <= 5) out << " (" << x << "," << y << ")";
  }
  return out.str();
}

std::string w1256(const std::string& utf8) {
  char out[1024] = {};
  zel_str_convert_utf8_to_w1256(utf8.c_str(), out, sizeof out);
  return out;
}

// The long texts of one language, in Windows-1256.
struct Texts {
  std::string language;
  std::string title;
  std::string message;
  std::string question;
  std::string item;
  std::string prompt;
  std::string line_name;
  std::string line_value;
  std::string footer;
};

Texts english() {
  return {"EN",
          "Configuration report of the terminal",
          "The transaction could not be completed because the card issuer did not "
          "answer in time; please try again later",
          "Balance: 1,234,567,890 Rials\nAvailable: 1,234,567,890\nCard: "
          "603799******7890\nReference: 123456789012\nPrint the cardholder copy?",
          "Contactless purchase with a mobile phone and a card of the programme",
          "Enter the amount in rials",
          "Switch address",
          "255.255.255.255:65535",
          "ZEL 1.0.1 0123456789"};
}

Texts persian() {
  return {"FA",
          w1256("گزارش پيکربندي پايانه فروشگاهي"),
          w1256("تراکنش انجام نشد زيرا صادرکننده کارت در زمان مقرر پاسخ نداد، لطفا "
                "دوباره تلاش کنيد"),
          w1256("موجودي: 1234567890 ريال\nقابل برداشت: 1234567890\nکارت: "
                "603799******7890\nشماره مرجع: 123456789012\nرسيد مشتري چاپ شود؟"),
          w1256("خريد بدون تماس با تلفن همراه و کارت هاي برنامه پرداخت"),
          w1256("مبلغ را به ريال وارد کنيد"),
          w1256("نشاني سوئيچ"),
          "255.255.255.255:65535",
          "ZEL 1.0.1 0123456789"};
}

// The bands of rows [top, bottom) in which `shown` changes `ground`: one a
// row of text, when no text is drawn over another.
int text_bands(const std::vector<uint32_t>& ground, const std::vector<uint32_t>& shown, int top,
               int bottom) {
  int bands = 0;
  bool inked_above = false;
  for (int y = top; y < bottom; ++y) {
    bool inked = false;
    for (int x = kSideMargin; x < 320 - kSideMargin && !inked; ++x) {
      const size_t i = static_cast<size_t>(y) * 320 + static_cast<size_t>(x);
      const Rgb a = rgb_of(ground[i]);
      const Rgb b = rgb_of(shown[i]);
      inked = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) >= kChangedBy;
    }
    if (inked && !inked_above) ++bands;
    inked_above = inked;
  }
  return bands;
}

// Digits only, without descenders, in three words: two rows once wrapped.
const char* const kWrappingValue = "0123456789 0123456789 0123456789 0123";
const char* const kShortValue = "0123456789";
constexpr int kContentTop = 45;      // below the title
// The first rows of the content area (it starts at 44, under the rule) that
// a prompt leaves clear.
constexpr int kPromptClearFrom = 44;
constexpr int kPromptClearBelow = 52;
constexpr int kContentBottom = 236;

class ScreenLayout : public UiScreenTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    texts_ = std::string(GetParam()) == "FA" ? persian() : english();
    ASSERT_EQ(zel_i18n_set_current_language(texts_.language.c_str()), 0);
  }

  // The background alone, as the screen shows it.
  static std::vector<uint32_t> ground_of(BackgroundId id) {
    zel_dis_SelectBackGround(id);
    zel_dis_updateALL();
    return screen_rows(0, 240);
  }

  void expect_inside(BackgroundId id, const std::vector<uint32_t>& shown, const char* what) {
    ASSERT_FALSE(shown.empty()) << what << ": nothing captured";
    int count = 0;
    const std::string where = misplaced(ground_of(id), shown, &count);
    EXPECT_EQ(count, 0) << what << " (" << texts_.language << "): pixels off their ground at"
                        << where;
  }

  // The screen at the moment a modal widget shows it, then the keys that end it.
  static InputScript::Step capture(std::vector<uint32_t>* rows, const std::string& name) {
    return [rows, name] {
      *rows = screen_rows(0, 240);
      const std::string folder = picture_folder();
      if (!folder.empty()) sim_screenshot(folder + "layout-" + name + ".png");
    };
  }

  std::string tag(const char* kind) const { return std::string(kind) + "-" + texts_.language; }

  Texts texts_;
};

TEST_P(ScreenLayout, Message) {
  zel_widget_show_message_ex(texts_.title.c_str(), texts_.message.c_str(), nullptr, nullptr, 0, 0,
                             0);
  expect_inside(kMessage, screen_rows(0, 240), "message");
}

TEST_P(ScreenLayout, WaitMessageAsThePinPadShowsIt) {
  zel_widget_wait_message(texts_.title.c_str(), texts_.message.c_str());
  expect_inside(kMessage, screen_rows(0, 240), "wait message");
}

TEST_P(ScreenLayout, QuestionWithAResultAboveIt) {
  std::vector<uint32_t> shown;
  uint8_t answer = 9;
  {
    InputScript script({pause_ms(300), capture(&shown, tag("question")), type_keys("C")});
    zel_widget_confirm_ex("", texts_.question.c_str(), &answer, 0, kWait);
  }
  expect_inside(kMessage, shown, "question");
}

TEST_P(ScreenLayout, ResultMessage) {
  std::vector<uint32_t> shown;
  {
    InputScript script({pause_ms(300), capture(&shown, tag("result")), type_keys("E")});
    zel_widget_message_timeout(texts_.title.c_str(), texts_.message.c_str(), 4, kWait);
  }
  expect_inside(kMessage, shown, "result");
}

TEST_P(ScreenLayout, AmountEntry) {
  std::vector<uint32_t> shown;
  char amount[32] = {};
  {
    InputScript script({pause_ms(200), type_keys("999999999999999999"), pause_ms(200),
                        capture(&shown, tag("amount")), type_keys("C")});
    zel_widget_get_amount_ex(texts_.title.c_str(), texts_.prompt.c_str(), texts_.line_name.c_str(),
                             amount, sizeof amount, 18, kWait, 0);
  }
  expect_inside(kEntry, shown, "amount entry");
}

TEST_P(ScreenLayout, PinEntry) {
  std::vector<uint32_t> shown;
  char pin[32] = {};
  {
    InputScript script({pause_ms(200), type_keys("123456789012"), pause_ms(200),
                        capture(&shown, tag("pin")), type_keys("C")});
    zel_widget_get_password(texts_.title.c_str(), texts_.prompt.c_str(), pin, sizeof pin, 4, 12,
                            kWait);
  }
  expect_inside(kTitled, shown, "PIN entry");
}

// The terminal password is asked with a prompt and no title: the prompt
// stands inside the box, clear of its top rule.
TEST_P(ScreenLayout, PasswordEntryWithoutATitle) {
  std::vector<uint32_t> shown;
  char password[32] = {};
  const std::string prompt = text_of("ramz terminal colon");
  ASSERT_FALSE(prompt.empty());
  {
    InputScript script({pause_ms(200), type_keys("1234"), pause_ms(200),
                        capture(&shown, tag("password")), type_keys("C")});
    zel_widget_get_password("", prompt.c_str(), password, sizeof password, 4, 4, kWait);
  }
  expect_inside(kEntry, shown, "password entry");
  ASSERT_EQ(shown.size(), 320u * 240u);
  // No ink in the rows just below the rule: the prompt has a margin.
  const std::vector<uint32_t> ground = ground_of(kEntry);
  EXPECT_EQ(text_bands(ground, shown, 0, kPromptClearBelow), 0)
      << "the prompt reaches up to the box's top rule";
}

TEST_P(ScreenLayout, PinEntryPromptClearOfTheRuleUnderItsTitle) {
  std::vector<uint32_t> shown;
  char pin[32] = {};
  {
    InputScript script({pause_ms(200), type_keys("1234"), pause_ms(200),
                        capture(&shown, tag("pin-prompt")), type_keys("C")});
    zel_widget_get_password(texts_.title.c_str(), texts_.prompt.c_str(), pin, sizeof pin, 4, 12,
                            kWait);
  }
  ASSERT_EQ(shown.size(), 320u * 240u);
  EXPECT_EQ(text_bands(ground_of(kTitled), shown, kPromptClearFrom, kPromptClearBelow), 0)
      << "the prompt reaches up to the rule under the title";
}

TEST_P(ScreenLayout, ListMenusOfThreeAndOfMore) {
  for (uint32_t count : {3u, 5u}) {
    MenuRecord menu{};
    menu.id = 40;
    std::snprintf(menu.title, sizeof menu.title, "%s", texts_.title.c_str());
    std::vector<MenuRecord> children(count);
    std::vector<MenuRecord*> pointers;
    for (uint32_t i = 0; i < count; ++i) {
      children[i].id = 100 + i;
      children[i].parent = &menu;
      std::snprintf(children[i].title, sizeof children[i].title, "%s", texts_.item.c_str());
      pointers.push_back(&children[i]);
    }
    for (int32_t selected = 0; selected < static_cast<int32_t>(count); ++selected) {
      menu.selected = selected;
      ASSERT_EQ(zel_widget_draw_list_menu(&menu, pointers.data(), count), 0);
      const std::string what = "menu of " + std::to_string(count) + ", row " +
                               std::to_string(selected + 1) + " selected";
      expect_inside(kMenu, screen_rows(0, 240), what.c_str());
    }
  }
}

// A row too wide for one line, once selected, shows on two lines inside its
// stretched bar; the rows not selected keep one line each.
TEST_P(ScreenLayout, SelectedRowTooWideForALineShowsWholeOnTwo) {
  constexpr int kRows[] = {95, 155, 215};
  constexpr int kBandTop = 28;      // the stretched bar: 52 rows, 2 above the row's middle
  constexpr int kBandBottom = 24;
  MenuRecord menu{};
  menu.id = 40;
  std::snprintf(menu.title, sizeof menu.title, "%s", texts_.title.c_str());
  const std::string item = texts_.language == "FA"
                               ? w1256("خريد بدون تماس با تلفن همراه و کارت")
                               : "Contactless purchase with a mobile phone";
  std::vector<MenuRecord> children(3);
  std::vector<MenuRecord*> pointers;
  for (uint32_t i = 0; i < 3; ++i) {
    children[i].id = 100 + i;
    children[i].parent = &menu;
    std::snprintf(children[i].title, sizeof children[i].title, "%s", item.c_str());
    pointers.push_back(&children[i]);
  }
  char row[96];
  zel_widget_menu_row_text(0, &children[0], row, sizeof row);
  ASSERT_TRUE(zel_widget_menu_row_shape(row, false).cut) << "the text is wider than a row";
  ASSERT_EQ(zel_widget_menu_row_shape(row, true).lines, 2);
  ASSERT_FALSE(zel_widget_menu_row_shape(row, true).cut);
  for (int32_t selected = 0; selected < 3; ++selected) {
    menu.selected = selected;
    ASSERT_EQ(zel_widget_draw_list_menu(&menu, pointers.data(), 3), 0);
    const std::vector<uint32_t> shown = screen_rows(0, 240);
    const std::string what = "row " + std::to_string(selected + 1) + " selected";
    const std::string folder = picture_folder();
    if (!folder.empty()) {
      sim_screenshot(folder + "layout-" + tag("wrapped-row") + std::to_string(selected + 1) +
                     ".png");
    }
    expect_inside(kMenu, shown, what.c_str());
    // The ground under the texts: the background and the bar, no text.
    zel_dis_SelectBackGround(kMenu);
    const int y = kRows[selected];
    zel_dis_show_selected_band(y - 2, kBandTop + kBandBottom);
    zel_dis_updateALL();
    const std::vector<uint32_t> bar = screen_rows(0, 240);
    EXPECT_EQ(text_bands(bar, shown, y - kBandTop, y + kBandBottom), 2) << what;
    EXPECT_LE(y + kBandBottom, 240) << what << ": the bar ends inside the screen";
    for (int other = 0; other < 3; ++other) {
      if (other == selected) continue;
      EXPECT_EQ(text_bands(bar, shown, kRows[other] - 20, kRows[other] + 8), 1)
          << what << ": row " << other + 1 << " keeps one line";
    }
  }
  // A text past two lines keeps two, its end cut.
  std::snprintf(children[0].title, sizeof children[0].title, "%s", texts_.item.c_str());
  zel_widget_menu_row_text(0, &children[0], row, sizeof row);
  ASSERT_TRUE(zel_widget_menu_row_shape(row, true).cut);
  menu.selected = 0;
  ASSERT_EQ(zel_widget_draw_list_menu(&menu, pointers.data(), 3), 0);
  const std::vector<uint32_t> shown = screen_rows(0, 240);
  expect_inside(kMenu, shown, "a text past two lines");
  zel_dis_SelectBackGround(kMenu);
  zel_dis_show_selected_band(kRows[0] - 2, kBandTop + kBandBottom);
  zel_dis_updateALL();
  EXPECT_EQ(text_bands(screen_rows(0, 240), shown, kRows[0] - kBandTop, kRows[0] + kBandBottom),
            2);
}

TEST_P(ScreenLayout, OneItemList) {
  std::vector<uint32_t> shown;
  const std::string items[] = {texts_.item, texts_.title};
  const char* pointers[] = {items[0].c_str(), items[1].c_str(), nullptr};
  int32_t index = 0;
  {
    InputScript script({pause_ms(300), capture(&shown, tag("list")), type_keys("C")});
    zel_widget_select(texts_.title.c_str(), pointers, &index, 0, 5, kWait);
  }
  expect_inside(kList, shown, "one-item list");
}

TEST_P(ScreenLayout, MultiLinePagesWithFooterAndHints) {
  auto text = std::make_unique<MultilineText>();
  std::snprintf(text->title, sizeof text->title, "%s", texts_.title.c_str());
  std::snprintf(text->footer, sizeof text->footer, "%s", texts_.footer.c_str());
  text->page_option = kMessage;
  text->line_count = 20;
  for (int i = 0; i < text->line_count; ++i) {
    MultilineLine& line = text->lines[i];
    std::snprintf(line.name, sizeof line.name, "%s", texts_.line_name.c_str());
    std::snprintf(line.quantity, sizeof line.quantity, "%s", texts_.line_value.c_str());
    line.alignment = 1;
  }
  for (const bool footer : {true, false}) {
    if (!footer) text->footer[0] = '\0';
    std::vector<uint32_t> first;
    std::vector<uint32_t> last;
    uint8_t accepted = 9;
    {
      // The first page, then the last after twenty steps down.
      InputScript script({pause_ms(300), capture(&first, tag(footer ? "page-footer" : "page")),
                          type_keys("DDDDDDDDDDDDDDDDDDDD"), pause_ms(300),
                          capture(&last, tag(footer ? "last-page-footer" : "last-page")),
                          type_keys("C")});
      zel_widget_show_multiline_scrollable(text.get(), &accepted, 0, 'E', kWait,
                                           zel_widget_show_multiline);
    }
    expect_inside(kMessage, first, footer ? "first page with footer" : "first page");
    expect_inside(kMessage, last, footer ? "last page with footer" : "last page");
  }
}

TEST_P(ScreenLayout, FullMultiLinePageWithoutHints) {
  auto page = std::make_unique<MultilineText>();
  std::snprintf(page->title, sizeof page->title, "%s", texts_.title.c_str());
  page->page_option = kMessage;
  page->line_count = 8;
  for (int i = 0; i < page->line_count; ++i) {
    std::snprintf(page->lines[i].name, sizeof page->lines[i].name, "%s",
                  texts_.line_name.c_str());
  }
  std::vector<uint32_t> shown;
  uint8_t choice = 0;
  {
    InputScript script({pause_ms(300), capture(&shown, tag("eight-lines")), type_keys("C")});
    zel_widget_show_multiline(page.get(), &choice, 0, 'E', nullptr, 0, 0, kWait, nullptr, 0);
  }
  expect_inside(kMessage, shown, "page of eight lines");
}

TEST_P(ScreenLayout, MultiLinePageWhoseLineWrapsPushesTheNextDown) {
  auto page = std::make_unique<MultilineText>();
  std::snprintf(page->title, sizeof page->title, "%s", texts_.title.c_str());
  page->page_option = kMessage;
  page->line_count = 5;
  for (int i = 0; i < page->line_count; ++i) {
    MultilineLine& line = page->lines[i];
    std::snprintf(line.quantity, sizeof line.quantity, "%s", i == 2 ? kWrappingValue : kShortValue);
    line.alignment = ZEL_ALIGN_CENTRE;
    line.highlight = i == 3 ? 1 : 0;
  }
  std::vector<uint32_t> shown;
  uint8_t choice = 0;
  {
    InputScript script({pause_ms(300), capture(&shown, tag("wrapped-line")), type_keys("C")});
    zel_widget_show_multiline(page.get(), &choice, 0, 'E', nullptr, 0, 0, kWait, nullptr, 0);
  }
  expect_inside(kMessage, shown, "page with a wrapped line");
  ASSERT_EQ(shown.size(), 320u * 240u);
  EXPECT_EQ(text_bands(ground_of(kMessage), shown, kContentTop, kContentBottom), 6)
      << "five lines, one of two rows: a row drawn over another merges their bands";
}

TEST_P(ScreenLayout, PageOfLinesThatAllWrapIsCutNotOverdrawn) {
  auto page = std::make_unique<MultilineText>();
  page->page_option = kMessage;
  page->line_count = 7;
  for (int i = 0; i < page->line_count; ++i) {
    std::snprintf(page->lines[i].quantity, sizeof page->lines[i].quantity, "%s", kWrappingValue);
    page->lines[i].alignment = ZEL_ALIGN_CENTRE;
  }
  std::vector<uint32_t> shown;
  uint8_t choice = 0;
  {
    InputScript script({pause_ms(300), capture(&shown, tag("wrapped-lines")), type_keys("C")});
    zel_widget_show_multiline(page.get(), &choice, 0, 'E', nullptr, 0, 0, kWait, nullptr, 0);
  }
  expect_inside(kMessage, shown, "page of wrapped lines");
  ASSERT_EQ(shown.size(), 320u * 240u);
  EXPECT_EQ(text_bands(ground_of(kMessage), shown, kContentTop, kContentBottom), 7);
}

TEST_P(ScreenLayout, ReceiptViewWhoseLineWrapsPushesTheNextDown) {
  auto page = std::make_unique<ReceiptPage>();
  page->line_count = 4;
  for (int i = 0; i < page->line_count; ++i) {
    std::snprintf(page->values[i], sizeof page->values[i], "%s",
                  i == 1 ? kWrappingValue : kShortValue);
  }
  std::vector<uint32_t> shown;
  uint8_t key = 0;
  {
    InputScript script({pause_ms(300), capture(&shown, tag("receipt-view")), type_keys("C")});
    zel_widget_show_receipt(nullptr, page.get(), 1, &key, kWait);
  }
  expect_inside(kMessage, shown, "receipt view with a wrapped line");
  ASSERT_EQ(shown.size(), 320u * 240u);
  EXPECT_EQ(text_bands(ground_of(kMessage), shown, kContentTop, kContentBottom), 5);
}

TEST_P(ScreenLayout, IdleScreens) {
  ASSERT_EQ(zel_config_set_number("configuration", "pinpade", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "cre", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "subsidy$en", 1), 0);
  zel_widget_idle_reset_state();
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  expect_inside(kIdle, screen_rows(0, 240), "idle screen");
  const std::string folder = picture_folder();
  zel_widget_load_main_background(0);
  if (!folder.empty()) sim_screenshot(folder + "layout-" + tag("idle") + ".png");
  zel_widget_idle_reset_state();
  ASSERT_EQ(zel_widget_load_main_background(1), 0);
  expect_inside(kAdvert, screen_rows(0, 240), "idle screen with an advert");
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenLayout, ::testing::Values("FA", "EN"),
                         [](const auto& info) { return std::string(info.param); });

// Windows-1256 holds only the Arabic yeh and kaf. A Persian screen draws
// the Persian letters (a final yeh without dots); an Arabic one keeps them.
class ScreenLetters : public UiScreenTest {
 protected:
  // The shipped database has no Arabic texts; an empty Arabic column makes
  // the language one to choose.
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(zel_i18n_close(), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(data_path("i18n.db").c_str(), &db), SQLITE_OK);
    const int added = sqlite3_exec(db, "ALTER TABLE [all] ADD COLUMN [AR] TEXT", nullptr,
                                   nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(added, SQLITE_OK);
    ASSERT_EQ(zel_i18n_open(), 0);
  }

  // The rows a centred text fills once drawn by the text pipeline.
  static std::vector<uint32_t> drawn(const std::string& w1256_text) {
    zel_dis_SelectBackGround(kMessage);
    zel_widget_show_centred(w1256_text.c_str(), 160, kLetterY);
    zel_dis_updateALL();
    return screen_rows(kLetterY - 25, kLetterY + 10);
  }

  // The same rows with the UTF-8 text reordered, shaped and drawn straight
  // onto the screen: the letters as they should look.
  static std::vector<uint32_t> reference(const std::string& utf8) {
    zel_dis_SelectBackGround(kMessage);
    char visual[256] = {};
    const uint8_t ltr = zel_str_getDefaultAlignment() == ZEL_ALIGN_RIGHT ? 0 : 1;
    EXPECT_GT(zel_widget_reorder_line(utf8.c_str(), utf8.size(), 0, ltr, visual, sizeof visual),
              0);
    IDirectFBSurface* surface = zel_dis_primary();
    surface->DrawString(surface, visual, -1, 160, kLetterY, DSTF_CENTER);
    zel_dis_updateALL();
    return screen_rows(kLetterY - 25, kLetterY + 10);
  }

  static constexpr int kLetterY = 120;
};

TEST_F(ScreenLetters, PersianScreensDrawThePersianYehAndKaf) {
  struct Case {
    const char* language;
    const char* stored;   // as the language database holds it, in UTF-8
    const char* looks;    // the letters the screen must show
  };
  const Case cases[] = {
      {"FA", "\u0645\u0634\u062A\u0631\u064A", "\u0645\u0634\u062A\u0631\u06CC"},   // moshtari
      {"FA", "\u0628\u0627\u062A\u0631\u064A", "\u0628\u0627\u062A\u0631\u06CC"},   // batri
      {"FA", "\u0645\u0648\u062C\u0648\u062F\u064A \u0643\u0627\u0631\u062A",
       "\u0645\u0648\u062C\u0648\u062F\u06CC \u06A9\u0627\u0631\u062A"},   // mojudi kart
      {"FA", "\u064A\u0643", "\u06CC\u06A9"},                                    // isolated letters
      {"AR", "\u0645\u0634\u062A\u0631\u064A", "\u0645\u0634\u062A\u0631\u064A"},
      {"AR", "\u0643\u062A\u0628", "\u0643\u062A\u0628"},
      {"EN", "\u0645\u0634\u062A\u0631\u064A", "\u0645\u0634\u062A\u0631\u064A"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(zel_i18n_set_current_language(c.language), 0);
    const std::string stored = w1256(c.stored);
    ASSERT_FALSE(stored.empty());
    EXPECT_TRUE(drawn(stored) == reference(c.looks)) << c.language << " " << c.stored;
    const std::string folder = picture_folder();
    if (!folder.empty()) sim_screenshot(folder + "letters-" + c.language + ".png");
  }
  // The two yehs look different at a word's end: the check above can fail.
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  EXPECT_FALSE(reference("\u0645\u0634\u062A\u0631\u064A")
            == reference("\u0645\u0634\u062A\u0631\u06CC"));
}

}  // namespace
