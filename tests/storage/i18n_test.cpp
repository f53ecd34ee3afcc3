#include "storage/i18n.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/file.h"
#include "core/shaping.h"
#include "storage/database.h"
#include "support/zel_test.h"

namespace {

class Language : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    DbConnection db = zel_database_open("i18n", data_path("i18n.db").c_str(), 0);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(zel_database_execute(
                  db,
                  "CREATE TABLE [all] ([name] TEXT, [FA] TEXT, [EN] TEXT, [AR] TEXT);"
                  "INSERT INTO [all] VALUES ('salam', 'FA-salam', 'hello', 'AR-salam'),"
                  "('faghat farsi', 'FA-only', NULL, NULL)"),
              0);
    zel_database_close(db);
  }
  void TearDown() override {
    zel_i18n_close();
    ZelTest::TearDown();
  }

  std::string get(const char* key) {
    char buffer[ZEL_I18N_TEXT_SIZE];
    return zel_i18n_gettext(key, buffer);
  }
};

TEST_F(Language, LooksUpTheCurrentLanguage) {
  ASSERT_EQ(zel_i18n_open(), 0);
  EXPECT_EQ(get("salam"), "ERROR");  // no language chosen yet
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  EXPECT_EQ(get("salam"), "FA-salam");
  EXPECT_EQ(get("no such key"), "ERROR");
  ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
  EXPECT_EQ(get("salam"), "hello");
  EXPECT_EQ(get("faghat farsi"), "");
  char buffer[16];
  EXPECT_EQ(zel_i18n_gettext(nullptr, buffer), std::string("ERROR"));
  EXPECT_EQ(zel_i18n_gettext("salam", nullptr, 16), nullptr);
  EXPECT_STREQ(zel_i18n_gettext_in("salam", "AR", buffer, sizeof buffer), "AR-salam");
  EXPECT_STREQ(zel_i18n_gettext_in("salam", "XX", buffer, sizeof buffer), "ERROR");
  EXPECT_EQ(get("salam"), "hello");
}

// The second look-up of a text comes from what the first kept: the same
// text, cut to the buffer the same way, and gone with the language.
TEST_F(Language, AKeptTextReadsAsTheColumnDoes) {
  ASSERT_EQ(zel_i18n_open(), 0);
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  for (int i = 0; i < 2; ++i) {
    char small[4];
    EXPECT_STREQ(zel_i18n_gettext("salam", small, sizeof small), "FA-") << i;
    EXPECT_EQ(get("salam"), "FA-salam") << i;
    EXPECT_EQ(get("faghat farsi"), "FA-only") << i;
    EXPECT_EQ(get("no such key"), "ERROR") << i;
  }
  ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
  EXPECT_EQ(get("salam"), "hello");
  EXPECT_EQ(get("faghat farsi"), "");
  EXPECT_EQ(get("faghat farsi"), "");
}

// Several threads look different keys up through the one statement at once:
// each must get its own key's text, every time.
TEST_F(Language, LookupsFromSeveralThreadsGetTheirOwnTexts) {
  DbConnection db = zel_database_open("i18n", data_path("i18n.db").c_str(), 0);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(zel_database_execute(db, "INSERT INTO [all] VALUES ('k0', 'text 0', NULL, NULL),"
                                     "('k1', 'text 1', NULL, NULL), ('k2', 'text 2', NULL, NULL),"
                                     "('k3', 'text 3', NULL, NULL)"),
            0);
  zel_database_close(db);
  ASSERT_EQ(zel_i18n_open(), 0);
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  constexpr int kThreads = 4;
  constexpr int kLookups = 5000;
  int wrong[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      // The key lives in a buffer of the thread that is rewritten at once.
      char key[8];
      const std::string expected = "text " + std::to_string(t);
      for (int i = 0; i < kLookups; ++i) {
        snprintf(key, sizeof key, "k%d", t);
        char text[ZEL_I18N_TEXT_SIZE];
        zel_i18n_gettext(key, text);
        std::memset(key, 'x', sizeof key - 1);
        if (expected != text) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// Readers look texts up while another thread switches the language and
// opens the database again: every text read is whole and of one of the two
// languages, and after a switch a reader's next look-up is in the new one.
TEST_F(Language, LanguageChangesWhileOtherThreadsReadAreSafe) {
  ASSERT_EQ(zel_i18n_open(), 0);
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  constexpr int kReaders = 3;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        char text[ZEL_I18N_TEXT_SIZE];
        const std::string read = zel_i18n_gettext("salam", text);
        if (read != "FA-salam" && read != "hello" && read != "AR-salam") ++wrong;
        ++reads;
      }
    });
  }
  const char* const codes[] = {"EN", "AR", "FA"};
  int failed = 0;
  for (int i = 0; i < 300; ++i) {
    if (zel_i18n_set_current_language(codes[i % 3]) != 0) ++failed;
    // The database opened again keeps the language, its texts read anew.
    if (i % 50 == 49 && zel_i18n_open() != 0) ++failed;
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(get("salam"), "FA-salam");
  // A thread that read Persian reads English at its first look-up after the
  // switch has returned.
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  std::atomic<int> step{0};
  std::string before;
  std::string after;
  std::thread reader([&] {
    char text[ZEL_I18N_TEXT_SIZE];
    before = zel_i18n_gettext("salam", text);
    step = 1;
    while (step != 2) std::this_thread::yield();
    after = zel_i18n_gettext("salam", text);
  });
  while (step != 1) std::this_thread::yield();
  ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
  step = 2;
  reader.join();
  EXPECT_EQ(before, "FA-salam");
  EXPECT_EQ(after, "hello");
}

TEST_F(Language, LanguageSetsTheDefaultAlignmentAndTheLetters) {
  ASSERT_EQ(zel_i18n_open(), 0);
  const struct {
    const char* code;
    uint8_t alignment;
    bool persian_letters;
  } cases[] = {{"AR", 2, false}, {"FA", 2, true}, {"EN", 1, false}, {"FA", 2, true},
               {"AR", 2, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(zel_i18n_set_current_language(c.code), 0);
    EXPECT_EQ(zel_str_getDefaultAlignment(), c.alignment) << c.code;
    EXPECT_EQ(zel_str_getPersianLetters(), c.persian_letters) << c.code;
    EXPECT_EQ(zel_i18n_get_alignment_in(c.code), c.alignment);
  }
  EXPECT_EQ(zel_i18n_get_alignment_in("fa"), 1);
}

TEST_F(Language, RefusesCodesThatAreNotAColumn) {
  ASSERT_EQ(zel_i18n_open(), 0);
  ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
  for (const char* code : {static_cast<const char*>(nullptr), "", "DE", "EN] FROM [all]; --",
                           "F A", "name'"}) {
    EXPECT_EQ(zel_i18n_set_current_language(code), 2) << (code ? code : "null");
    EXPECT_EQ(get("salam"), "hello");
    EXPECT_EQ(zel_str_getDefaultAlignment(), 1);
  }
}

TEST_F(Language, UpdateScriptIsAppliedOnceAndDeleted) {
  write_data_file("i18n-update.sql",
                  "INSERT INTO [all] VALUES\n('jadid', 'FA-jadid', 'new', NULL),\n");
  ASSERT_EQ(zel_i18n_open(), 0);
  EXPECT_EQ(zel_file_exist("i18n-update.sql"), 99);
  ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
  EXPECT_EQ(get("jadid"), "new");
}

TEST_F(Language, FailingUpdateScriptChangesNothingAndStays) {
  write_data_file("i18n-update.sql",
                  "INSERT INTO [all] VALUES\n('jadid', 'FA', 'new', NULL),\n('bad');\n");
  EXPECT_NE(zel_i18n_open(), 0);
  EXPECT_EQ(zel_file_exist("i18n-update.sql"), 0);
  ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
  EXPECT_EQ(get("jadid"), "ERROR");
}

// Every key the code looks up must be in the shipped language data, in both
// languages: a missing key shows "ERROR" on the terminal.
class ShippedLanguageData : public ZelTest {};

// Functions whose first argument is a message key.
constexpr const char* kKeyTakingFunctions[] = {"zel_i18n_gettext", "zel_i18n_gettext_in",
                                               "ZEL_TEXT_KEY", "text_of"};
// Functions whose second argument is a message key.
constexpr const char* kSecondArgumentKeyFunctions[] = {"zel_widget_show_financial_phrase",
                                                       "show_key", "show_phrase", "label_key"};
constexpr const char* kSourceFolders[] = {"core",   "storage", "ui",       "devices",
                                          "shell",  "comm",    "security", "financial",
                                          "receipt", "services", "emv",    "tms"};

std::set<std::string> keys_used_by_the_code() {
  std::set<std::string> keys;
  // Each function's name beside its call pattern: a file that does not name
  // the function is not searched (the search is slow under emulation).
  std::vector<std::pair<std::string, std::regex>> calls;
  for (const char* function : kKeyTakingFunctions) {
    calls.emplace_back(function, std::string("\\b") + function +
                                     "\\s*\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"");
  }
  for (const char* function : kSecondArgumentKeyFunctions) {
    calls.emplace_back(function, std::string("\\b") + function +
                                     "\\s*\\([^,()]*,\\s*\"((?:[^\"\\\\]|\\\\.)*)\"");
  }
  for (const char* folder : kSourceFolders) {
    const std::filesystem::path dir = std::filesystem::path(ZEL_SOURCE_DIR) / folder;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
      std::ifstream file(entry.path());
      std::stringstream content;
      content << file.rdbuf();
      const std::string text = content.str();
      for (const auto& [function, call] : calls) {
        if (text.find(function) == std::string::npos) continue;
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
          keys.insert((*it)[1]);
        }
      }
    }
  }
  return keys;
}

TEST_F(ShippedLanguageData, HoldsEveryKeyTheCodeUsesInBothLanguages) {
  std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"));
  ASSERT_EQ(zel_i18n_open(), 0);
  std::set<std::string> keys = keys_used_by_the_code();
  keys.insert("lotfan montazer bemanid");
  for (const std::string& key : keys) {
    for (const char* language : {"FA", "EN"}) {
      char text[ZEL_I18N_TEXT_SIZE];
      zel_i18n_gettext_in(key.c_str(), language, text, sizeof text);
      EXPECT_STRNE(text, "ERROR") << language << " lacks \"" << key << "\"";
      EXPECT_STRNE(text, "") << language << " text of \"" << key << "\" is empty";
    }
  }
  zel_i18n_close();
}

TEST_F(ShippedLanguageData, PersianIsStoredInWindows1256) {
  std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"));
  ASSERT_EQ(zel_i18n_open(), 0);
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  char text[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("lotfan montazer bemanid", text);
  // "لطفا" in Windows-1256: lam E1, tah D8, feh DD, alef C7.
  EXPECT_EQ(std::string(text).substr(0, 4), "\xE1\xD8\xDD\xC7");
  zel_i18n_close();
}

}  // namespace
