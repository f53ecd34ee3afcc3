// The simulated modem: its SDK answers, the control socket's modem commands
// and its sim.conf lines.
#include "platform/modem.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/sim.h"
#include "support/zel_test.h"

namespace {

using std::chrono::milliseconds;

// Takes the simulated modem through power-up, SIM check, attach, PPP and USSD with the SDK's
// calls, while control commands change the conditions between them. A command acts on state that
// the next SDK call reads, so the tests alternate the two. power() has to come before the SIM
// check, the attach and the link, since an unpowered modem fails the first two. sim_reset()
// switches the modem off and puts back its defaults, with the modem lines of sim.conf applied.
class SimModem : public ZelTest {
 protected:
  // Powers the modem and starts its multiplexer.
  static void power() {
    // A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_EQ(wnet_power_on(), 0);
    // The multiplexer starts on /var/mux0, which stays the control channel; PPP is opened on
    // /var/mux1.
    ASSERT_EQ(wnet_init("/var/mux0"), 0);
  }
  // Gives a marker text on failure, so a comparison prints something readable in place of an empty
  // string.
  static std::string imsi() {
    char text[32] = {};
    return wnet_read_simcardIMSI(text, sizeof text) == 0 ? text : "(failed)";
  }
};

TEST_F(SimModem, SimStatesAsTheModemReportsThem) {
  EXPECT_NE(wnet_checksim(), 0) << "unpowered";
  power();
  EXPECT_EQ(wnet_checksim(), 0);
  // The modem stays powered throughout: a change of the SIM shows at the next check without a
  // restart, and the last case shows that it recovers.
  const struct {
    const char* command;
    int answer;
  } cases[] = {{"modem sim absent", WNET_NO_SIM}, {"modem sim not-ready", -4011},
               {"modem sim present", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(sim_control_execute(c.command), "ok");
    EXPECT_EQ(wnet_checksim(), c.answer) << c.command;
  }
}

TEST_F(SimModem, AttachNowLaterOrNever) {
  EXPECT_NE(wnet_set_attached(1), 0) << "unpowered";
  power();
  EXPECT_EQ(wnet_set_attached(1), 0);
  EXPECT_EQ(sim_control_execute("modem attach never"), "ok");
  EXPECT_NE(wnet_set_attached(1), 0);
  // The number is a delay in milliseconds. The attach right after the command still fails, and the
  // sleep of 250 leaves 50 to spare.
  EXPECT_EQ(sim_control_execute("modem attach 200"), "ok");
  EXPECT_NE(wnet_set_attached(1), 0);
  std::this_thread::sleep_for(milliseconds(250));
  EXPECT_EQ(wnet_set_attached(1), 0);
  // The attach had just succeeded, so only the missing SIM can make the next one fail.
  EXPECT_EQ(sim_control_execute("modem sim absent"), "ok");
  EXPECT_NE(wnet_set_attached(1), 0) << "no SIM, no attach";
}

TEST_F(SimModem, PppUpFromOpenUntilClosedOrDropped) {
  power();
  EXPECT_NE(ppp_check("/var/mux1"), 0);
  EXPECT_NE(ppp_open("/var/mux0", "chat", "u", "p", 1, 1000), 0) << "the control channel";
  ASSERT_EQ(ppp_open("/var/mux1", "chat", "u", "p", 1, 1000), 0);
  EXPECT_EQ(ppp_check("/var/mux1"), 0);
  EXPECT_EQ(ppp_close("/var/mux1"), 0);
  EXPECT_NE(ppp_check("/var/mux1"), 0);

  const char* drops[] = {"modem ppp down", "modem sim absent"};
  for (const char* drop : drops) {
    // Each pass starts with the SIM in, so the order of the drops in the list does not matter.
    sim_modem_set_sim(SimSimCard::Present);
    ASSERT_EQ(ppp_open("/var/mux1", "chat", "u", "p", 1, 1000), 0);
    EXPECT_EQ(sim_control_execute(drop), "ok");
    EXPECT_NE(ppp_check("/var/mux1"), 0) << drop;
  }
  // The last drop took the SIM out; it goes back in before the link is opened for the power-down
  // check.
  sim_modem_set_sim(SimSimCard::Present);
  ASSERT_EQ(ppp_open("/var/mux1", "chat", "u", "p", 1, 1000), 0);
  EXPECT_EQ(wnet_power_down(), 0);
  EXPECT_NE(ppp_check("/var/mux1"), 0);
}

TEST_F(SimModem, SignalIdentityAndUssdCommands) {
  power();
  EXPECT_EQ(sim_control_execute("modem signal 7"), "ok");
  uint8_t csq = 0;
  EXPECT_EQ(wnet_signal(&csq), 0);
  EXPECT_EQ(csq, 7);
  EXPECT_EQ(sim_control_execute("modem imsi 432201234567890"), "ok");
  EXPECT_EQ(imsi(), "432201234567890");
  // The first word after "ussd" is the code and the rest of the line, spaces included, is its
  // answer. The same command without a text removes the code again.
  EXPECT_EQ(sim_control_execute("modem ussd *555# Your credit is 9000"), "ok");
  char answer[1024] = {};
  EXPECT_EQ(wnet_ussd_cmd(1, "*555#", 15, 0, answer, 0), 0);
  EXPECT_STREQ(answer, "Your credit is 9000");
  EXPECT_EQ(sim_control_execute("modem ussd *555#"), "ok");
  EXPECT_NE(wnet_ussd_cmd(1, "*555#", 15, 0, answer, 0), 0) << "removed";
  const std::string status = sim_control_execute("modem status");
  // Only the start of the status is compared, so fields after the signal may change without
  // breaking this test.
  EXPECT_EQ(status.rfind("ok power on sim present signal 7", 0), 0u) << status;
}

TEST_F(SimModem, MalformedCommandsAreRefused) {
  // The numbers include one just past a limit: signal 32, where 31 is taken from sim.conf below.
  // An IMEI of 16 digits is too long, and a link can be dropped by command but not brought up.
  const char* refused[] = {"modem",           "modem signal 32", "modem signal -1",
                           "modem signal x",  "modem sim gone",  "modem attach soon",
                           "modem imsi 43a2", "modem imsi",      "modem ppp up",
                           "modem imei 1234567890123456"};
  for (const char* command : refused) {
    EXPECT_EQ(sim_control_execute(command).rfind("error ", 0), 0u) << command;
  }
  // Accepted although 32 is refused, so the signal check is not a plain upper limit.
  EXPECT_EQ(sim_control_execute("modem signal 99"), "ok");
}

TEST_F(SimModem, SettingsFromSimConf) {
  zel_test_write_file(home_ + "/sim.conf",
                      "modem=signal 31\nmodem=imsi 432351234567890\nmodem=ussd *9# Hello there\n");
  // The reset is what reads the file, and it also switches the modem off, so it must come after
  // the write and before power(). Each line holds what would follow "modem" in a control command.
  sim_reset();
  power();
  uint8_t csq = 0;
  EXPECT_EQ(wnet_signal(&csq), 0);
  EXPECT_EQ(csq, 31);
  EXPECT_EQ(imsi(), "432351234567890");
  char answer[1024] = {};
  EXPECT_EQ(wnet_ussd_cmd(1, "*9#", 15, 0, answer, 0), 0);
  EXPECT_STREQ(answer, "Hello there");
  // A reset without the file is the modem of the defaults again.
  zel_test_write_file(home_ + "/sim.conf", "");
  sim_reset();
  EXPECT_FALSE(sim_modem_powered());
  // The IMSI can be read while the modem is off.
  EXPECT_EQ(imsi(), "432111234567890");
}

}  // namespace
