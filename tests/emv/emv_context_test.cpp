// The dialogue's records keep their field order, and card data never reach
// the log on their way through the library and the lookup.
#include "emv/emv_context.h"

#include <gtest/gtest.h>

#include "core/debug.h"
#include "emv/emv_high.h"
#include "tlv_support.h"

namespace {

// Code that fills these records by position depends on the order of their fields: two swapped
// fields of like type would still compile and quietly exchange their values.
TEST(Records, DialogueRecordsInFieldOrder) {
  EXPECT_LT(offsetof(EmvIoBuffer, command), offsetof(EmvIoBuffer, command_length));
  EXPECT_EQ(offsetof(EmvIoBuffer, command_length), 256u);
  EXPECT_LT(offsetof(EmvIoBuffer, command_length), offsetof(EmvIoBuffer, response));
  EXPECT_LT(offsetof(EmvIoBuffer, response), offsetof(EmvIoBuffer, response_length));
  EXPECT_EQ(sizeof(EmvIoBuffer::response), 256u);
  EXPECT_LT(offsetof(EmvTerminalContext, static_list), offsetof(EmvTerminalContext, tvr_flags));
  EXPECT_LT(offsetof(EmvTerminalContext, tvr_flags), offsetof(EmvTerminalContext, dynamic_list));
  EXPECT_EQ(sizeof(EmvTerminalContext::tvr_flags), 28u);
  EXPECT_LT(offsetof(EmvCardContext, current_sfi), offsetof(EmvCardContext, current_record));
  EXPECT_LT(offsetof(EmvCardContext, current_record), offsetof(EmvCardContext, card_list));
  EXPECT_LT(offsetof(EmvTransactionParams, kind), offsetof(EmvTransactionParams, amount));
  EXPECT_LT(offsetof(EmvTransactionParams, amount), offsetof(EmvTransactionParams, other_amount));
  // The block's layout is fixed by its static_asserts; its engine copy keeps it whole.
  EXPECT_EQ(sizeof(QuenlorCardData), 532u);
  // The sum equals the next offset only if no padding lies between the two fields.
  EXPECT_EQ(offsetof(QuenlorCardData, entry_code) + sizeof(QuenlorCardData::entry_code),
            offsetof(QuenlorCardData, reserved_word));
}

class CardDataLog : public ZelLogTest {};

TEST_F(CardDataLog, NoCardValueReachesTheLog) {
  // The level is raised so that detailed messages are written too, since those are the likeliest
  // to show a value.
  zel_debug_set_level(1000);
  ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  {
    // The lists live in an inner block, so their release happens while the log is still open and
    // is searched as well.
    OwnedList card;
    ASSERT_EQ(decode(card, hex("7021 570F9999990000000001D251220100000F 5A089999990000000001"
                               " 5F2403251231")),
              0);
    OwnedList flat;
    ASSERT_EQ(ber_tlv_util_list_add_flat(flat, card), 0);
    OwnedList broken;
    // The final 57 has no length, so decoding fails after the card number has been read, which
    // takes the error path with card data in hand.
    EXPECT_EQ(decode(broken, hex("5A 08 9999990000000001 57")), 2);
    EmvTerminalContext terminal{};
    EmvCardContext card_context{};
    EmvIssuerContext issuer{};
    card_context.card_list = flat;
    uint8_t out[32];
    int16_t length = 0;
    // Asking for 10 bytes of an 8-byte value forces the padding branch, whose message is looked
    // for below.
    ASSERT_EQ(emv_get_value_by_tag(0x5A, 10, 1, &terminal, &card_context, &issuer, out, &length,
                                   int16_t(sizeof out)),
              0);
    ASSERT_EQ(emv_get_value_by_tag(0x57, 0, 0, &terminal, &card_context, &issuer, out, &length,
                                   int16_t(sizeof out)),
              0);
    EXPECT_EQ(ber_tlv_list_remove_deep(card, 0x5A), 0);
  }
  // Closed before reading, so that everything written is in the file.
  zel_debug_close();
  const std::string log = read_data_file("debug.log");
  // Proves the log has content; an empty file would pass the searches that follow.
  EXPECT_NE(log.find("we are at padding"), std::string::npos);
  // Fragments are searched as well as the whole number, so a shortened or spaced value is found
  // too.
  for (const char* secret : {"9999990000000001", "99 99 99", "999999", "D2512"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
