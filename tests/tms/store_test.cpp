#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim.h"
#include "shell/fmenu.h"
#include "shell/menu.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "support/screen.h"
#include "ui/widget.h"
#include "tms/tms.h"
#include "tms_wire.h"

using namespace tms_wire;

namespace {

class TmsStore : public TmsTest {
 protected:
  void SetUp() override {
    TmsTest::SetUp();
    zel_database_execute(zel_config_connection(), "PRAGMA synchronous = OFF");
  }
  void TearDown() override {
    zel_template_destroy();
    TmsTest::TearDown();
  }
  // A response delivering one file.
  static ResultCode deliver(const std::string& name, const std::string& content) {
    return feed_whole(response(send_file({file_entry(name, content)})));
  }
  static std::string reported_version(const std::string& name) {
    const Frame frame = read_frame(request());
    if (frame.blocks.empty()) return "<no block>";
    const std::string& versions = frame.blocks[0].data;
    const size_t at = versions.find(name + GS);
    if (at == std::string::npos) return "<not reported>";
    const size_t start = at + name.size() + 1;
    return versions.substr(start, versions.find(FS, start) - start);
  }
};

TEST_F(TmsStore, InstalledFilesTakeTheirActionByName) {
  ASSERT_EQ(zel_template_init(), 0);
  const std::string tpl =
      "INSERT INTO template (Section, Condition, Value, Function, Parameter) VALUES\n"
      "('header', '', '', 'merchant', 'oneline'),\n";
  const std::string issuer =
      "INSERT OR REPLACE INTO config (Section, Key, Value) VALUES\n('issuer', '603799', 'Bank A'),\n";
  EXPECT_EQ(reported_version("issuer.sql"), "00000");
  struct Case {
    std::string name;
    std::string content;
    ResultCode result;
    bool stays;
    std::string version;   // reported afterwards
  };
  const Case cases[] = {
      {"notes.txt", "plain", 0, true, version("plain")},
      {"reset.zel", "0", 0, false, "<not reported>"},
      {"reset.zel", "1", 0x7E02, false, "<not reported>"},
      {"PP_keys.bin", "pin pad file", 221, true, version("pin pad file")},
      {"receipt2.tpl", tpl, 0, false, version(tpl)},
      {"issuer.sql", issuer, 0, false, version(issuer)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ":" + c.content.substr(0, 8));
    EXPECT_EQ(deliver(c.name, c.content), c.result);
    EXPECT_EQ(exists(c.name), c.stays);
    EXPECT_FALSE(exists("tmsbuff.zel"));
    EXPECT_EQ(reported_version(c.name), c.version);
  }
  EXPECT_EQ(setting("issuer", "603799"), "Bank A");
  char names[4][64];
  uint32_t count = 0;
  zel_template_list(names, 4, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(names[0], "receipt2");
}

TEST_F(TmsStore, MenuFilesAreConsumedAndReportTheirFirstFiveBytes) {
  zel_menu_db_reset();
  ASSERT_EQ(zel_menu_init(), 0);
  EXPECT_EQ(reported_version("tmsmenu.zkg"), "00000");
  EXPECT_EQ(deliver("tmsmenu.zkg", "00007\r\nKharid|1|250000|IR06|2|services\r\n"), 0);
  EXPECT_FALSE(exists("tmsmenu.zkg"));
  EXPECT_EQ(reported_version("tmsmenu.zkg"), "00007");
  // A refused menu file is deleted and keeps the version before it.
  EXPECT_NE(deliver("tmsmenu.zkg", "00008\r\nGold|3|1000|IR12|2|services\r\n"), 0);
  EXPECT_FALSE(exists("tmsmenu.zkg"));
  EXPECT_EQ(reported_version("tmsmenu.zkg"), "00007");
  EXPECT_NE(deliver("menu.sql", "00009\nINSERT INTO menus VALUES\nATTACH DATABASE 'x.db' AS x\n"),
            0);
  EXPECT_FALSE(exists("menu.sql"));
  EXPECT_FALSE(exists("x.db"));
  EXPECT_EQ(setting("virtualversions", "menu.sql"), "<absent>");
  zel_menu_db_reset();
  zel_menu_reset();
}

TEST_F(TmsStore, ReplacedFileIsKeptAsPreviousAndVersionRecomputed) {
  write_data_file("data.bin", "old");
  EXPECT_EQ(reported_version("data.bin"), version("old"));
  EXPECT_EQ(deliver("data.bin", "new content"), 0);
  EXPECT_EQ(read_data_file("data.bin"), "new content");
  EXPECT_EQ(read_data_file("tmstmp.zel"), "old");
  EXPECT_EQ(reported_version("data.bin"), version("new content"));
  EXPECT_EQ(zel_tms_reset(), 0);
  EXPECT_FALSE(exists("tmstmp.zel"));
}

TEST_F(TmsStore, DeleteOrdersFollowTheVersion) {
  write_data_file("keep.bin", "keep");
  write_data_file("go.bin", "go");
  EXPECT_EQ(zel_tms_manager_delete_file("keep.bin", "0123456789ABCDEF0123"), 0);
  EXPECT_TRUE(exists("keep.bin"));
  EXPECT_EQ(zel_tms_manager_delete_file("go.bin", version("go").c_str()), 0);
  EXPECT_FALSE(exists("go.bin"));
  EXPECT_EQ(feed_whole(response(payload(0x5002, "missing.bin" + GS + FS))), 96);
}

TEST_F(TmsStore, InterruptedDownloadResumesWithTheMissingBytes) {
  std::string whole(300000, '\0');
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>(i * 13 + i / 1000);
  const std::string first = response(send_file({file_entry("big.bin", whole)}));
  // The connection drops after 100,000 bytes of the file.
  const size_t cut = first.find("big.bin") + 7 + 1 + 4 + 100000;
  ZelTmsResponse* partial = nullptr;
  ASSERT_EQ(zel_tms_protocol_init_response(static_cast<uint32_t>(first.size()), &partial), 0);
  uint8_t* write = nullptr;
  ASSERT_EQ(zel_tms_protocol_get_response_data(partial, &write), 0);
  std::copy(first.begin(), first.begin() + cut, write);
  EXPECT_EQ(zel_tms_protocol_extract(partial, static_cast<uint32_t>(cut), nullptr), 0x7E00);
  zel_tms_protocol_clear_response(&partial);

  const Frame frame = read_frame(request());
  ASSERT_EQ(types(frame), (std::vector<uint16_t>{0x4002}));
  EXPECT_EQ(frame.blocks[0].data, "big.bin" + GS + be32(100000));
  EXPECT_EQ(feed_whole(response(send_file({file_entry("big.bin", whole.substr(100000), whole)}))),
            0);
  EXPECT_EQ(read_data_file("big.bin"), whole);
  EXPECT_EQ(setting("tms", "file name"), "<absent>");
}

// The head of a response whose one file is declared at `declared` bytes,
// the digest left out, followed by a few of its bytes.
std::string declared_file(const std::string& name, uint32_t declared) {
  return response(std::string("0") + be32(0) + be16(0x5001) + name + GS + be32(declared + 20) +
                      std::string(64, 'x'),
                  false);
}

TEST_F(TmsStore, ADeclaredSizeBeyondTheLimitOrTheRoomIsRefused) {
  // About 4 GB: more than the data directory holds.
  EXPECT_EQ(feed_whole(declared_file("huge.bin", 0xFFFFFF00u)), 2);
  EXPECT_EQ(setting("tms", "file name"), "<absent>");
  EXPECT_EQ(setting("tms", "file total"), "<absent>");
  EXPECT_FALSE(exists("tmsbuff.zel"));
  EXPECT_EQ(read_frame(request()).blocks.size() > 0 && types(read_frame(request()))[0] == 0x4002,
            false) << "no download left pending";

  // Above the limit the settings name.
  ASSERT_EQ(zel_config_set_number("tms", "file max", 1000), 0);
  EXPECT_EQ(feed_whole(response(send_file({file_entry("big.bin", std::string(1001, 'b'))}))), 2);
  EXPECT_FALSE(exists("big.bin"));
  EXPECT_EQ(feed_whole(response(send_file({file_entry("big.bin", std::string(1000, 'b'))}))), 0);
  EXPECT_EQ(read_data_file("big.bin"), std::string(1000, 'b'));

  // A total past 2^31 stays what it is.
  ASSERT_EQ(zel_tms_manager_set_resume_data("wide.bin", 3000000000u), 0);
  EXPECT_EQ(setting("tms", "file total"), "3000000000");
}

TEST_F(TmsStore, AResumedDownloadBringsExactlyWhatIsOwed) {
  std::string whole(3000, '\0');
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>(i * 7 + 1);
  auto interrupt = [&] {
    zel_tms_manager_set_resume_data(nullptr, 0);
    ASSERT_EQ(zel_tms_manager_set_resume_data("big.bin", 3000), 0);
    write_data_file("tmsbuff.zel", whole.substr(0, 1000));
  };
  // Ten bytes more than owed, under the digest of the whole file: the
  // digest would cover 3000 bytes and 3010 be installed.
  interrupt();
  EXPECT_EQ(feed_whole(response(send_file({file_entry("big.bin", whole.substr(1000) + "0123456789",
                                                      whole)}))),
            2);
  EXPECT_FALSE(exists("big.bin"));
  EXPECT_FALSE(exists("tmsbuff.zel"));
  EXPECT_EQ(setting("tms", "file name"), "<absent>");
  // Fewer bytes than owed.
  interrupt();
  EXPECT_EQ(feed_whole(response(send_file({file_entry("big.bin", whole.substr(1010), whole)}))), 2);
  EXPECT_FALSE(exists("big.bin"));
  // What is owed.
  interrupt();
  EXPECT_EQ(feed_whole(response(send_file({file_entry("big.bin", whole.substr(1000), whole)}))), 0);
  EXPECT_EQ(read_data_file("big.bin"), whole);

  // A buffer longer than the total is never installed, whatever its digest.
  ASSERT_EQ(zel_tms_manager_set_resume_data("late.bin", 3000), 0);
  write_data_file("tmsbuff.zel", whole + "0123456789");
  const std::string mac = digest(whole);
  EXPECT_EQ(zel_tms_manager_validate_saved_file(reinterpret_cast<const uint8_t*>(mac.data())), 2);
}

TEST_F(TmsStore, DigestMismatchResetsTheDownloadAndAnotherNameDropsTheBuffer) {
  ASSERT_EQ(zel_tms_manager_set_resume_data("one.bin", 50), 0);
  write_data_file("tmsbuff.zel", "partial");
  ASSERT_EQ(zel_tms_manager_set_resume_data("two.bin", 10), 0);
  EXPECT_FALSE(exists("tmsbuff.zel"));
  ASSERT_EQ(zel_tms_manager_set_upload_file("up.log"), 0);
  EXPECT_EQ(feed_whole(response(send_file({file_entry("f.bin", "data", "other")}))), 2);
  EXPECT_FALSE(exists("f.bin"));
  EXPECT_FALSE(exists("tmsbuff.zel"));
  EXPECT_EQ(setting("tms", "file name"), "<absent>");
  EXPECT_EQ(setting("tms", "upload name"), "<absent>");
}

// The server's bytes go into a buffer that follows no link planted under
// its name, a new download's and a resumed one's alike; what is installed is
// the owner's alone.
TEST_F(TmsStore, TheDownloadBufferFollowsNoPlantedLink) {
  write_data_file("deployment.conf", "[keys]\nsecret = 1\n");
  const std::string outside = data_path("../../outside.txt");
  { std::ofstream(outside) << "outside"; }
  const std::string buffer = data_path("tmsbuff.zel");
  const std::string targets[] = {data_path("deployment.conf"), outside, data_path("../../new.txt")};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    // A new download: the link goes, a file of its own takes its place.
    std::filesystem::remove(buffer);
    ASSERT_EQ(symlink(target.c_str(), buffer.c_str()), 0);
    EXPECT_EQ(deliver("fresh.txt", "fresh bytes"), 0);
    EXPECT_EQ(read_data_file("fresh.txt"), "fresh bytes");
    struct stat info {};
    ASSERT_EQ(stat(data_path("fresh.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A resumed download finds a link where its part was: nothing is saved.
    ASSERT_EQ(zel_tms_manager_set_resume_data("resumed.txt", 20), 0);
    ASSERT_EQ(symlink(target.c_str(), buffer.c_str()), 0);
    const std::string part = "0123456789";
    EXPECT_NE(zel_tms_manager_save_file(reinterpret_cast<const uint8_t*>(part.data()),
                                        static_cast<uint32_t>(part.size())),
              0);
    // And a second name of a file the terminal keeps.
    std::filesystem::remove(buffer);
    ASSERT_EQ(link(data_path("deployment.conf").c_str(), buffer.c_str()), 0);
    EXPECT_NE(zel_tms_manager_save_file(reinterpret_cast<const uint8_t*>(part.data()),
                                        static_cast<uint32_t>(part.size())),
              0);
    std::filesystem::remove(buffer);
    zel_tms_manager_set_resume_data(nullptr, 0);
    EXPECT_EQ(read_data_file("deployment.conf"), "[keys]\nsecret = 1\n");
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
    EXPECT_FALSE(std::filesystem::exists(data_path("../../new.txt")));
  }
}

// Every file the shipped data and the management simulator's scenario
// deliver still installs under the rules its kind's scripts run by, and a
// configuration script that only changes rows still runs.
TEST_F(TmsStore, ShippedAndSimulatedDeliveriesStillLoad) {
  ASSERT_EQ(zel_template_init(), 0);
  zel_menu_db_reset();
  ASSERT_EQ(zel_menu_init(), 0);
  const auto file = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::vector<std::string> delivered;
  const std::string scenario = std::string(ZEL_SOURCE_DIR) + "/tools/tms-scenario/files";
  for (const auto& entry : std::filesystem::directory_iterator(scenario)) {
    delivered.push_back(entry.path().string());
  }
  delivered.push_back(std::string(ZEL_SOURCE_DIR) + "/data/tiny.tpl");
  for (const std::string& path : delivered) {
    const std::string name = std::filesystem::path(path).filename().string();
    SCOPED_TRACE(name);
    const std::string content = file(path);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(deliver(name, content), 0);
  }
  char names[4][64];
  uint32_t count = 0;
  zel_template_list(names, 4, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(names[0], "tiny");
  EXPECT_EQ(reported_version("tmsmenu.zkg"), "00007");

  // A configuration script of rows: an issuer list, and default.sql at the
  // next start.
  const std::string issuer =
      "INSERT OR REPLACE INTO config (Section, Key, Value) VALUES\n('issuer', '603799', 'Bank A'),\n"
      "('issuer', '589210', 'Bank B');\nUPDATE config SET Value = 'Bank C' WHERE Section = 'issuer' "
      "AND Key = '589210';\nDELETE FROM config WHERE Section = 'issuer' AND Key = 'gone';\n";
  EXPECT_EQ(deliver("issuer.sql", issuer), 0);
  EXPECT_EQ(setting("issuer", "589210"), "Bank C");
  write_data_file("default.sql",
                  "INSERT OR REPLACE INTO config VALUES\n('configuration', 'lng', 'EN'),\n"
                  "('local', 'note', 'rows only');\nCOMMIT;\n");
  EXPECT_EQ(zel_config_execute_file("default.sql"), 0);
  EXPECT_EQ(setting("local", "note"), "rows only");
}

TEST_F(TmsStore, ApplicationGoesToTheUpdateAfterItsCheck) {
  EXPECT_EQ(deliver("Application", "package bytes"), 0);
  const std::vector<std::string> events = sim_power_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().rfind("update ", 0), 0u);
  EXPECT_EQ(setting("tms", "connect"), "0");
}

TEST_F(TmsStore, ServerNamesAndOwnFilesLeaveTheStoreAsItWas) {
  write_data_file("deployment.conf", "own");
  const std::string refused[] = {
      response(send_file({file_entry("", "x")})),
      response(send_file({file_entry("../escape", "x")})),
      response(send_file({file_entry("a/b", "x")})),
      response(send_file({file_entry("bad\x01name", "x")})),
      response(send_file({file_entry(std::string("ok\0/../x", 8), "x")})),
      response(send_file({file_entry("back\\slash", "x")})),
      response(send_file({file_entry(std::string(40, 'n'), "x")})),
      response(send_file({file_entry("deployment.conf", "replaced")})),
      response(send_file({file_entry("config.db", "replaced")})),
      response(payload(0x5002, "../x" + GS + FS)),
      response(payload(0x5003, "a/b" + GS + FS)),
  };
  for (const std::string& body : refused) {
    EXPECT_EQ(feed_whole(body), 2);
    EXPECT_EQ(setting("tms", "file name"), "<absent>");
    EXPECT_EQ(setting("tms", "upload name"), "<absent>");
    EXPECT_FALSE(exists("tmsbuff.zel"));
  }
  EXPECT_EQ(read_data_file("deployment.conf"), "own");
  EXPECT_FALSE(exists("ok")) << "a name with a NUL is refused, not cut";
  // Deleting or fetching the terminal's own files is skipped, not failed.
  EXPECT_EQ(feed_whole(response(payload(0x5002, "config.db" + GS + FS) +
                                payload(0x5003, "deployment.conf" + GS + FS))),
            0);
  EXPECT_TRUE(exists("config.db"));
  EXPECT_EQ(setting("tms", "upload name"), "<absent>");
}

TEST_F(TmsStore, RefusedScriptsChangeNothingAndAreDeleted) {
  ASSERT_EQ(zel_config_set_text("issuer", "603799", "Bank A"), 0);
  const std::string scripts[] = {
      "INSERT OR REPLACE INTO config (Section, Key, Value) VALUES\n('issuer', '1', 'x'),\n"
      "('configuration', 'tc', '666'),\n",
      "INSERT INTO config VALUES\nATTACH DATABASE 'evil.db' AS evil\n",
      "INSERT INTO config VALUES\nUPDATE config SET Section = 'local' WHERE Section = 'issuer'\n",
  };
  const std::string tc = setting("configuration", "tc");
  for (const std::string& script : scripts) {
    EXPECT_NE(deliver("issuer.sql", script), 0);
    EXPECT_FALSE(exists("issuer.sql"));
    EXPECT_FALSE(exists("evil.db"));
    EXPECT_EQ(setting("issuer", "603799"), "Bank A");
    EXPECT_EQ(setting("issuer", "1"), "<absent>");
    EXPECT_EQ(setting("configuration", "tc"), tc);
    EXPECT_EQ(setting("virtualversions", "issuer.sql"), "00000");
  }
}

TEST_F(TmsStore, ExceptionsLastUntilTheNextStartAndSecretsStayOutOfTheLog) {
  ASSERT_EQ(zel_tms_manager_update_exception_config("SepToken", "s3cr3t-value"), 0);
  EXPECT_EQ(setting("tms-config-exception", "septoken"), "s3cr3t-value");
  EXPECT_EQ(zel_tms_manager_update_exception_config(nullptr, "v"), 2);
  EXPECT_EQ(zel_tms_manager_is_secret_config("dek"), 1);
  EXPECT_EQ(zel_tms_manager_is_secret_config("brpass"), 1);
  EXPECT_EQ(zel_tms_manager_is_secret_config("tc"), 0);
  // One list for every log line that shows a setting's value.
  for (const char* name : {"dek", "shtkautht", "tmp", "fmp", "tpass", "sepauthtoken", "tmp1", "it"}) {
    EXPECT_EQ(zel_tms_manager_is_secret_config(name), zel_config_is_secret_name(name)) << name;
  }
  EXPECT_EQ(zel_tms_manager_is_secret_config("tmp"), 1) << "the PPP password";
  zel_config_close();
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(setting("tms-config-exception", "septoken"), "<absent>");
}

// The download's wait screen on the display: the main thread receives
// while nothing else draws, so the store itself shows each new per cent.
class TmsDownloadScreen : public WidgetScreenTest {
 protected:
  void SetUp() override {
    WidgetScreenTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(zel_config_open(), 0);
    zel_tms_manager_reset_state();
  }
  void TearDown() override {
    zel_tms_manager_clear_percent();
    zel_config_close();
    WidgetScreenTest::TearDown();
  }
  // Dark pixels of the progress line, under a one-line text.
  static int progress_ink() {
    int count = 0;
    for (uint32_t pixel : screen_rows(198, 220)) {
      const Rgb c = rgb_of(pixel);
      if (c.r + c.g + c.b < 200) ++count;
    }
    return count;
  }
};

TEST_F(TmsDownloadScreen, EachSavedPassShowsTheProgress) {
  ASSERT_EQ(zel_widget_wait_message("", "x"), 0);
  EXPECT_LT(progress_ink(), 10);
  ASSERT_EQ(zel_config_set_number("tms", "file total", 1000), 0);
  const std::string pass(456, 'p');
  ASSERT_EQ(zel_tms_manager_save_file(reinterpret_cast<const uint8_t*>(pass.data()),
                                      static_cast<uint32_t>(pass.size())),
            0);
  EXPECT_NEAR(zel_widget_get_progress(), 45.6, 1e-9);
  EXPECT_GT(progress_ink(), 20) << "the wait screen is drawn with its per cent";
  zel_tms_manager_clear_percent();
  EXPECT_LT(zel_widget_get_progress(), 0);
}

}  // namespace
