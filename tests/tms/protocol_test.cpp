#include <gtest/gtest.h>

#include <string>

#include "tms_wire.h"

using namespace tms_wire;

namespace {

class TmsRequest : public TmsTest {};

TEST_F(TmsRequest, HeaderCarriesZeroIdThenTheEchoedIdAndTheTerminalCode) {
  struct Case {
    const uint8_t* id;
    const char* tc;
    std::string head;
  };
  const auto* echoed = reinterpret_cast<const uint8_t*>(kMessageId.data());
  const Case cases[] = {
      {nullptr, "12345678", "0002" + be16(5) + std::string(8, '\0') + FS + "SN0001" + FS + "12345678" + RS},
      {echoed, "12345678", "0002" + be16(5) + kMessageId + FS + "SN0001" + FS + "12345678" + RS},
      {nullptr, "", "0002" + be16(5) + std::string(8, '\0') + FS + "SN0001" + FS + RS},
  };
  for (const Case& c : cases) {
    const Frame frame = read_frame(request(c.id, c.tc));
    ASSERT_TRUE(frame.well_formed);
    EXPECT_EQ(frame.head, c.head);
    EXPECT_EQ(types(frame), (std::vector<uint16_t>{0x4003, 0x4005}));
  }
}

TEST_F(TmsRequest, VersionsReportFilesVirtualNamesAndApplicationLast) {
  write_data_file("a.bin", "alpha");
  write_data_file("Application", "package");
  const Frame frame = read_frame(request());
  ASSERT_TRUE(frame.well_formed);
  const std::string& versions = frame.blocks.at(0).data;
  EXPECT_NE(versions.find("a.bin" + GS + version("alpha") + FS), std::string::npos);
  EXPECT_NE(versions.find("tmsmenu.zkg" + GS + "00000"), std::string::npos);
  EXPECT_EQ(versions.find("Application" + GS + version("package")), std::string::npos);
  const std::string last = "Application" + GS + "7";
  ASSERT_GE(versions.size(), last.size());
  EXPECT_EQ(versions.substr(versions.size() - last.size()), last);
  // A file changed behind the store's back keeps its first version.
  write_data_file("a.bin", "changed");
  EXPECT_NE(read_frame(request()).blocks.at(0).data.find("a.bin" + GS + version("alpha")),
            std::string::npos);
}

TEST_F(TmsRequest, ConfigurationIsUpperCaseWithComputedValuesAndExceptions) {
  sim_set_hardware("machine", "desk");
  ASSERT_EQ(zel_config_set_text("configuration", "an", "stored-name"), 0);
  ASSERT_EQ(zel_config_set_text("configuration", "tt", "stored-model"), 0);
  ASSERT_EQ(zel_config_set_text("configuration", "tc", "12345678"), 0);
  ASSERT_EQ(zel_tms_manager_update_exception_config("NewKey", "v1"), 0);
  const Frame frame = read_frame(request());
  ASSERT_TRUE(frame.well_formed);
  const std::string& config = frame.blocks.at(1).data;
  EXPECT_EQ(config.find("stored-"), std::string::npos);
  EXPECT_NE(config.find(FS + "TC" + GS + "12345678" + FS), std::string::npos);
  EXPECT_NE(config.find(FS + "AN" + GS + "zelpos" + FS), std::string::npos);
  EXPECT_NE(config.find(FS + "TT" + GS + "TERMINAL" + FS), std::string::npos);
  const std::string last = "NEWKEY" + GS + "v1";
  EXPECT_EQ(config.substr(config.size() - last.size()), last);
}

TEST_F(TmsRequest, PendingDownloadSendsOnlyResumeAndUpload) {
  ASSERT_EQ(zel_tms_manager_set_resume_data("big.bin", 300000), 0);
  write_data_file("tmsbuff.zel", std::string(100000, 'x'));
  Frame frame = read_frame(request());
  ASSERT_TRUE(frame.well_formed);
  ASSERT_EQ(types(frame), (std::vector<uint16_t>{0x4002}));
  EXPECT_EQ(frame.blocks[0].data, "big.bin" + GS + be32(100000));

  write_data_file("up.log", "log lines");
  ASSERT_EQ(zel_tms_manager_set_upload_file("up.log"), 0);
  frame = read_frame(request());
  ASSERT_EQ(types(frame), (std::vector<uint16_t>{0x4001, 0x4002}));
  EXPECT_EQ(frame.blocks[0].data, "up.log" + GS + be32(9) + "log lines");
}

TEST_F(TmsRequest, UploadBlockIsCappedAndLeftOutForAMissingOrEmptyFile) {
  std::string big(400000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  write_data_file("big.up", big);
  write_data_file("empty.up", "");
  struct Case {
    const char* name;
    std::vector<uint16_t> types;
  };
  const Case cases[] = {{"big.up", {0x4003, 0x4005, 0x4001}},
                        {"missing.up", {0x4003, 0x4005}},
                        {"empty.up", {0x4003, 0x4005}},
                        {"config.db", {0x4003, 0x4005}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(zel_config_set_text("tms", "upload name", c.name), 0);
    const Frame frame = read_frame(request());
    ASSERT_TRUE(frame.well_formed);
    EXPECT_EQ(types(frame), c.types);
  }
  ASSERT_EQ(zel_config_set_text("tms", "upload name", "big.up"), 0);
  const Frame frame = read_frame(request());
  EXPECT_EQ(frame.blocks.at(2).data, "big.up" + GS + be32(307200) + big.substr(0, 307200));
}

TEST_F(TmsRequest, TheEmptyBlocksFillerWritesNothing) {
  ZelTmsRequest* built = nullptr;
  ASSERT_EQ(zel_tms_protocol_init_request(&built), 0);
  ASSERT_EQ(zel_tms_protocol_fill(built, 1, nullptr, "T1"), 0);
  const std::string before(reinterpret_cast<const char*>(built->data), built->position);
  EXPECT_EQ(zel_tms_protocol_fill_empty(built), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(built->data), built->position), before);
  EXPECT_EQ(zel_tms_protocol_fill_empty(nullptr), 2);
  EXPECT_EQ(ZEL_TMS_BLOCK_EMPTY, 0x4004);
  zel_tms_protocol_clear_request(&built);
}

TEST(TmsDigest, SlicesOf65535AreXoredLikeTheServerComputesThem) {
  for (size_t size : {size_t{0}, size_t{65535}, size_t{65536}, size_t{200000}}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + i / 65535);
    uint8_t out[20] = {};
    ASSERT_EQ(zel_tms_manager_mac(reinterpret_cast<const uint8_t*>(data.data()),
                                  static_cast<uint32_t>(size), out), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 20), digest(data));
  }
}

class TmsResponse : public TmsTest {
 protected:
  void SetUp() override {
    TmsTest::SetUp();
    // Hundreds of store writes per test: durability is not under test here.
    zel_database_execute(zel_config_connection(), "PRAGMA synchronous = OFF");
  }

  // The state a full response leaves behind.
  std::string outcome() const {
    std::string out;
    for (const char* name : {"a.txt", "b.dat", "old.txt", "tmsbuff.zel"}) {
      out += std::string(name) + "=" + (exists(name) ? read_data_file(name) : "<none>") + ";";
    }
    for (const char* key : {"upload name", "schedule", "file name", "file total"}) {
      out += std::string(key) + "=" + setting("tms", key) + ";";
    }
    return out;
  }

  void prepare() {
    zel_config_clear_section("tms");
    for (const char* name : {"a.txt", "b.dat", "tmsbuff.zel"}) {
      std::filesystem::remove(data_path(name));
    }
    write_data_file("old.txt", "stale");
  }
};

TEST_F(TmsResponse, EveryPayloadWholeOrSplitAtAnyByteGivesTheSameOutcome) {
  const std::string body = response(
      payload(0x5003, "up.txt" + GS + "v" + FS) + payload(0x5004, "202701021530") +
      payload(0x5006, "zzkey" + GS + "5") + payload(0x5002, "old.txt" + GS + FS) +
      payload(0x5008, "ignored", true) +
      send_file({file_entry("a.txt", "first file"), file_entry("b.dat", std::string(300, 'b'))}));
  prepare();
  uint8_t id[8] = {};
  ASSERT_EQ(feed_whole(body, id), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 8), kMessageId);
  const std::string expected = outcome();
  EXPECT_EQ(expected,
            "a.txt=first file;b.dat=" + std::string(300, 'b') +
                ";old.txt=<none>;tmsbuff.zel=<none>;upload name=up.txt;"
                "schedule=2027-01-02 15:30:00;file name=<absent>;file total=<absent>;");
  for (size_t cut = 1; cut < body.size(); ++cut) {
    SCOPED_TRACE(cut);
    prepare();
    const std::vector<ResultCode> statuses = feed(body, {cut, body.size() - cut});
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_TRUE(statuses[0] == 0 || statuses[0] == 0x7E00);
    EXPECT_EQ(statuses[1], 0);
    EXPECT_EQ(outcome(), expected);
  }
}

// The closing digest may look like a payload header; a read that splits
// it must not make it one.
TEST_F(TmsResponse, AClosingDigestSplitByAReadIsNoPayload) {
  const std::string closing = "0" + be32(1) + be16(0x5008) + "x" + RS + std::string(11, '\x07');
  ASSERT_EQ(closing.size(), 20u);
  const std::string body = response(payload(0x5004, "202701021530"), false) + closing;
  for (size_t tail = 1; tail < 20; ++tail) {
    SCOPED_TRACE(tail);
    prepare();
    const std::vector<ResultCode> statuses = feed(body, {body.size() - tail, tail});
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], 0x7E00);
    EXPECT_EQ(statuses[1], 0);
    EXPECT_EQ(setting("tms", "schedule"), "2027-01-02 15:30:00");
  }
}

TEST_F(TmsResponse, FinishEndsAtOnceAndUnknownPayloadsAreSkipped) {
  EXPECT_EQ(feed_whole(response(payload(0x5005, "") + payload(0x5004, "202701021530"), false)),
            0x7E01);
  EXPECT_EQ(setting("tms", "schedule"), "<absent>");
  EXPECT_EQ(feed_whole(response(payload(0x5008, "??") + payload(0x5004, "202701021530"))), 0);
  EXPECT_EQ(setting("tms", "schedule"), "2027-01-02 15:30:00");
}

TEST_F(TmsResponse, ListEntriesNeedTwoSeparators) {
  struct Case {
    std::string list;
    ResultCode status;
    bool second_left;
  };
  const Case cases[] = {
      {"x.txt" + GS + FS + FS + "y.txt" + GS + FS, 0, false},
      {"x.txt" + GS + FS + "y.txt" + GS + FS, 2, true},
  };
  for (const Case& c : cases) {
    write_data_file("x.txt", "x");
    write_data_file("y.txt", "y");
    EXPECT_EQ(feed_whole(response(payload(0x5002, c.list))), c.status);
    EXPECT_FALSE(exists("x.txt"));
    EXPECT_EQ(exists("y.txt"), c.second_left);
  }
}

TEST_F(TmsResponse, MalformedFramesFailWithTwo) {
  const std::string long_field(512, 's');
  const std::string long_name(128, 'n');
  const std::string cases[] = {
      "SHORTID" + FS + "S" + FS + "T" + RS + std::string(20, 'x'),
      kMessageId + FS + long_field + FS + "T" + RS,
      response(payload(0x5006, long_name + GS + "1")),
      response(payload(0x5006, "k" + GS + std::string(128, 'v'))),
      response(payload(0x5004, "2027010215")),
      response("0" + be32(3) + be16(0x5004) + "abcX"),
      response(send_file({"f.txt" + GS + be32(20)})),
      response("0" + be32(0) + be16(0x5001) + file_entry("f.txt", "abc") + "X"),
  };
  for (const std::string& body : cases) {
    EXPECT_EQ(feed_whole(body), 2);
  }
}

TEST_F(TmsResponse, ThreeResponsesInARowWithoutPayloadFailTheCall) {
  const std::string empty = response("");
  EXPECT_EQ(feed_whole(empty), 0);
  EXPECT_EQ(feed_whole(empty), 0);
  EXPECT_EQ(feed_whole(empty), 2);
  // A response with work in between starts the count again; so does a call.
  zel_tms_protocol_reset_state();
  ZelTmsResponse* zero = nullptr;
  EXPECT_EQ(zel_tms_protocol_init_response(0, &zero), 0);
  zel_tms_protocol_clear_response(&zero);
  EXPECT_EQ(feed_whole(empty), 0);
  EXPECT_EQ(feed_whole(response(payload(0x5004, "202701021530"))), 0);
  EXPECT_EQ(feed_whole(empty), 0);
  EXPECT_EQ(feed_whole(empty), 0);
  request();
  EXPECT_EQ(feed_whole(empty), 0);
}

}  // namespace
