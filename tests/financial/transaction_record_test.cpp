// The request and answer records: every member in its order and width, and
// what a cleared or copied record holds.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "financial/transaction.h"
#include "financial/transaction_type.h"

namespace {

// One row of a layout table. The compiler supplies name, offset and size, while width is typed by
// hand, so a changed member type shows up as a disagreement between the last two.
struct Member {
  const char* name;
  size_t offset;
  size_t size;
  size_t width;  // the width the record's description gives
};

// Builds a row from the member itself. The text of m becomes the name printed on failure, and T::m
// inside sizeof is never evaluated, so no record has to exist.
#define MEMBER(T, m, width) \
  Member { #m, offsetof(T, m), sizeof(T::m), (width) }

// The function members take this width instead of a fixed 4 or 8, so the same tables hold on
// 32-bit and 64-bit builds.
constexpr size_t kPointer = sizeof(void*);

// Each member has its width, and each starts after the one before it ends.
void expect_in_order(const std::vector<Member>& members, size_t record_size) {
  // The first byte after the member checked last. It starts at 0, so the first member may open the
  // record.
  size_t end = 0;
  for (const Member& m : members) {
    EXPECT_EQ(m.size, m.width) << m.name;
    // At least, not exactly: alignment padding between members is allowed. Two swapped members
    // fail here, because the later row then starts before end. A member without a row looks just
    // like padding, so a new member needs its own row, placed in declaration order.
    EXPECT_GE(m.offset, end) << m.name << " overlaps or precedes the member before it";
    end = m.offset + m.size;
  }
  // Less than the record size is accepted, since padding may follow the last member.
  EXPECT_LE(end, record_size);
}

// Text widths include the closing zero: company_id is 15 bytes for at most 14 characters.
TEST(Records, RequestMembersInOrderAndWidth) {
  using R = TransactionRequest;
  // Repeated blocks are written as count times line, so bill_additional_info is 20 * (40 + 256) =
  // 5920 bytes. The rows for kalabarg_list and quenlor_card compare a size with itself and so
  // check only the position. The size of a goods line is checked below, and the card block has a
  // test of its own.
  const std::vector<Member> members = {
      MEMBER(R, type, 4),
      MEMBER(R, general_text, 64),
      MEMBER(R, sequence, 4),
      MEMBER(R, serial_number, 64),
      MEMBER(R, track2, 128),
      MEMBER(R, pin_block, 17),
      MEMBER(R, terminal_code, 20),
      MEMBER(R, terminal_unique_id, 20),
      MEMBER(R, merchant_code, 23),
      MEMBER(R, last_success_sequence, 4),
      MEMBER(R, previous_reference, 14),
      MEMBER(R, company_id, 15),
      MEMBER(R, extra_id, 31),
      MEMBER(R, bill_id, 15),
      MEMBER(R, bill_payment_id, 15),
      MEMBER(R, reset_code, 5),
      MEMBER(R, amount, 16),
      MEMBER(R, coupon_discount, 16),
      MEMBER(R, coupon_amount, 16),
      MEMBER(R, card_number, 21),
      MEMBER(R, app_version, 4),
      MEMBER(R, balance_marker, 4),
      MEMBER(R, reversed_sequence, 4),
      MEMBER(R, reversal_marker, 12),
      MEMBER(R, reversed_date_time, 12),
      MEMBER(R, date_time, 12),
      MEMBER(R, reversible, 1),
      MEMBER(R, needs_confirmation, 1),
      MEMBER(R, save_to_journal, 1),
      MEMBER(R, cardholder_receipt, 1),
      MEMBER(R, merchant_receipt, 1),
      MEMBER(R, item_count, 1),
      MEMBER(R, unit_amount, 16),
      MEMBER(R, unit_amount_present, 1),
      MEMBER(R, mobile_number, 16),
      MEMBER(R, national_code, 11),
      MEMBER(R, birth_certificate_number, 11),
      MEMBER(R, food_items, 40),
      MEMBER(R, food_item_count, 4),
      MEMBER(R, food_amount_mode, 1),
      MEMBER(R, card_mode, 4),
      MEMBER(R, oil_number, 20),
      MEMBER(R, oil_word, 4),
      MEMBER(R, fuel_litres, 4),
      MEMBER(R, oil_company_type, 4),
      MEMBER(R, invoice_number, 65),
      MEMBER(R, extra_info, 334),
      MEMBER(R, masked_card, 156),
      MEMBER(R, shift_number, 4),
      MEMBER(R, skip_pin_entry, 1),
      MEMBER(R, multipay_data, 8802),
      MEMBER(R, multipay_data_length, 4),
      MEMBER(R, network_type, 4),
      MEMBER(R, ssl, 1),
      MEMBER(R, dukpt, 1),
      MEMBER(R, ksn, 10),
      MEMBER(R, packet_fill, kPointer),
      MEMBER(R, packet_extract, kPointer),
      MEMBER(R, packet_check, kPointer),
      MEMBER(R, packet_send, kPointer),
      MEMBER(R, packet_receive, kPointer),
      MEMBER(R, packet_validate, kPointer),
      MEMBER(R, ulmir_menu_id, 128),
      MEMBER(R, ulmir_text, 64),
      MEMBER(R, ulmir_number, 4),
      MEMBER(R, chm_request, 65536),
      MEMBER(R, chm_request_length, 4),
      MEMBER(R, cm_text, 64),
      MEMBER(R, cm_number, 8),
      MEMBER(R, cm_page, 4),
      MEMBER(R, invoice_reference, 16),
      MEMBER(R, invoice_from_date, 12),
      MEMBER(R, bill_additional_info_count, 4),
      MEMBER(R, bill_additional_info, 20 * (40 + 256)),
      MEMBER(R, kalabarg_list, sizeof(KalabargList)),
      MEMBER(R, coupon_items, 12804),
      MEMBER(R, ticket_values, 8),
      MEMBER(R, ticket_code, 4),
      MEMBER(R, refund_kind, 4),
      MEMBER(R, refund_date_time, 12),
      MEMBER(R, refund_amount, 16),
      MEMBER(R, refund_terminal_code, 12),
      MEMBER(R, refund_tracking_number, 16),
      MEMBER(R, quenlor_card, sizeof(QuenlorCardData)),
      MEMBER(R, follow_up, kPointer),
  };
  expect_in_order(members, sizeof(R));
  // The walk above would also accept a gap before the first member, so offset 0 needs its own
  // check.
  EXPECT_EQ(offsetof(R, type), 0u) << "the type comes first";
  // The goods list: a count, then 50 lines of 128 + 128 + 128 bytes and two words.
  EXPECT_EQ(sizeof(KalabargGoods), 392u);
  // The braces only give sizeof a goods member to name; no list is built. The array takes 50 * 392
  // = 19600 bytes.
  EXPECT_EQ(sizeof(KalabargList{}.goods) / sizeof(KalabargGoods), 50u);
  EXPECT_EQ(offsetof(KalabargList, count), 0u);
}

// Members with the same name need not have the same width in both records: merchant_code is 20
// bytes here and 23 in the request, oil_number 12 against 20, card_number 35 against 21. Code that
// moves text from one record to the other must go by the width of the destination.
TEST(Records, RecordMembersInOrderAndWidth) {
  using R = TransactionRecord;
  // The voucher arrays run in parallel over 50 entries: 33 bytes of text each, 50 * 33 = 1650
  // bytes, with a 4-byte length per entry in a separate array.
  const std::vector<Member> members = {
      MEMBER(R, type, 4),
      MEMBER(R, general_text, 64),
      MEMBER(R, sequence, 4),
      MEMBER(R, track2_data, 128),
      MEMBER(R, terminal_code, 20),
      MEMBER(R, terminal_unique_id, 20),
      MEMBER(R, merchant_code, 20),
      MEMBER(R, amount, 16),
      MEMBER(R, real_amount, 16),
      MEMBER(R, response_code, 4),
      MEMBER(R, reference_number, 28),
      MEMBER(R, masked_card, 41),
      MEMBER(R, card_number, 35),
      MEMBER(R, response_time, 12),
      MEMBER(R, date_time, 12),
      MEMBER(R, clock_sync, 1),
      MEMBER(R, bill_id, 15),
      MEMBER(R, bill_payment_id, 15),
      MEMBER(R, company_id, 15),
      MEMBER(R, extra_id, 31),
      MEMBER(R, company_name, 83),
      MEMBER(R, conf_rev_date_time, 12),
      MEMBER(R, evoucher_row_ids, 50 * 33),
      MEMBER(R, evoucher_serials, 50 * 33),
      MEMBER(R, evoucher_serial_lengths, 50 * 4),
      MEMBER(R, evoucher_pins, 50 * 33),
      MEMBER(R, evoucher_pin_lengths, 50 * 4),
      MEMBER(R, single_evoucher_amount, 16),
      MEMBER(R, serial_count, 1),
      MEMBER(R, evoucher_group, 1),
      MEMBER(R, mobile_number, 16),
      MEMBER(R, club_number, 4),
      MEMBER(R, merchant_footer_present, 1),
      MEMBER(R, cardholder_footer_present, 1),
      MEMBER(R, merchant_info_present, 1),
      MEMBER(R, answer_flags, 2),
      MEMBER(R, account_list, 8802),
      MEMBER(R, account_list_length, 4),
      MEMBER(R, food_items, 40),
      MEMBER(R, food_item_count, 4),
      MEMBER(R, oil_value, 4),
      MEMBER(R, oil_text, 8),
      MEMBER(R, oil_number, 12),
      MEMBER(R, carried_text, 64),
      MEMBER(R, carried_number, 4),
      MEMBER(R, invoice_number, 65),
      MEMBER(R, service_request_data, 65),
      MEMBER(R, service_request_length, 2),
      MEMBER(R, save_to_journal, 1),
      MEMBER(R, settle_flags, 4),
      MEMBER(R, shift_number, 4),
      MEMBER(R, network_type, 4),
      MEMBER(R, working_keys, 5 * (16 + 4)),
      MEMBER(R, cardholder_footer, 256),
      MEMBER(R, cardholder_footer_length, 4),
      MEMBER(R, merchant_footer, 256),
      MEMBER(R, merchant_footer_length, 4),
      MEMBER(R, merchant_name, 256),
      MEMBER(R, merchant_name_length, 4),
      MEMBER(R, merchant_phone, 256),
      MEMBER(R, merchant_phone_length, 4),
      MEMBER(R, terminal_message, 256),
      MEMBER(R, terminal_message_length, 4),
      MEMBER(R, answer_ksn, 10),
      MEMBER(R, menu_page_count, 4),
      MEMBER(R, cm_text, 64),
      MEMBER(R, cm_number, 8),
      MEMBER(R, chm_answer, 65536),
      MEMBER(R, chm_answer_length, 4),
      MEMBER(R, ticket_text, 16384),
      MEMBER(R, ulmir_text, 64),
      MEMBER(R, ulmir_number, 4),
      MEMBER(R, chm_message, 256),
      MEMBER(R, chm_code, 4),
      MEMBER(R, ulmir_discount_amount, 16),
      MEMBER(R, ulmir_merchant_amount, 16),
      MEMBER(R, invoice_info_count, 4),
      MEMBER(R, invoice_info, 20 * (40 + 128)),
      MEMBER(R, additional_amounts_data, 160),
      MEMBER(R, additional_amounts_length, 4),
      MEMBER(R, additional_amounts, 8 * 32),
      MEMBER(R, recent_transactions, 644),
      MEMBER(R, coupon_items, 12804),
      MEMBER(R, quenlor_card, sizeof(QuenlorCardData)),
  };
  expect_in_order(members, sizeof(R));
  using A = AdditionalAmount;
  // These widths add up to 31 bytes. The check leaves room for padding between the members or
  // after them.
  expect_in_order({MEMBER(A, account_type, 3), MEMBER(A, currency_code, 4),
                   MEMBER(A, amount_type, 4), MEMBER(A, amount, 16), MEMBER(A, sign, 4)},
                  sizeof(A));
  using E = RecentTransactionEntry;
  // These widths add up to 64 bytes, which is the least one entry can take.
  expect_in_order(
      {MEMBER(E, date_time, 12), MEMBER(E, amount, 4), MEMBER(E, remaining, 4),
       MEMBER(E, description, 34), MEMBER(E, description_length, 2), MEMBER(E, reference, 8)},
      sizeof(E));
}

TEST(Records, ContactlessCardDataInOrder) {
  using Q = QuenlorCardData;
  // Each length follows its data directly. The flags sit at 258 and 259, the reserved value at
  // 260, and the block ends with three 4-byte members at 520, 524 and 528.
  expect_in_order({MEMBER(Q, issuer_data, 256),
                   MEMBER(Q, issuer_data_length, 2),
                   MEMBER(Q, pin_entry_flag, 1),
                   MEMBER(Q, merchant_copy_flag, 1),
                   MEMBER(Q, reserved_value, 32),
                   MEMBER(Q, reserved_length, 2),
                   MEMBER(Q, tag_9f25, 4),
                   MEMBER(Q, tag_9f25_length, 2),
                   MEMBER(Q, preferred_name, 32),
                   MEMBER(Q, preferred_name_length, 2),
                   MEMBER(Q, application_id, 32),
                   MEMBER(Q, application_id_length, 2),
                   MEMBER(Q, cryptogram, 8),
                   MEMBER(Q, cryptogram_length, 2),
                   MEMBER(Q, tag_9f6e, 10),
                   MEMBER(Q, tag_9f6e_length, 2),
                   MEMBER(Q, track2_equivalent, 128),
                   MEMBER(Q, track2_equivalent_length, 2),
                   MEMBER(Q, entry_code, 4),
                   MEMBER(Q, reserved_word, 4),
                   MEMBER(Q, card_result, 4)},
                  sizeof(Q));
  // The widths above add up to exactly 532, so equality rules out padding, which expect_in_order
  // alone would let pass.
  EXPECT_EQ(sizeof(Q), 532u) << "the block carries no padding";
  // The distance is exact here, where the ordered walk would accept any later offset.
  EXPECT_EQ(offsetof(Q, merchant_copy_flag), offsetof(Q, pin_entry_flag) + 1)
      << "the merchant-copy byte follows the flag";
  EXPECT_EQ(offsetof(Q, issuer_data), 0u) << "the answer's issuer data opens the block";
}

TEST(Records, PlainBlocksThatOnlyTheHeapHolds) {
  // This property is what permits memset, memcmp and a bytewise copy on these records. A
  // std::string member or a virtual function would break it and fail here.
  EXPECT_TRUE(std::is_trivially_copyable_v<TransactionRequest>);
  EXPECT_TRUE(std::is_trivially_copyable_v<TransactionRecord>);
  // Larger than a worker thread can be asked to carry.
  EXPECT_GT(sizeof(TransactionRequest), 100u * 1024);
  // chm_answer alone fills 64 * 1024 bytes, so any further member takes the record past the limit.
  EXPECT_GT(sizeof(TransactionRecord), 64u * 1024);
}

TEST(Records, ClearedRequestHasNothingSet) {
  // What the heap gives, and what clearing an old request with zeros gives.
  auto fresh = std::make_unique<TransactionRequest>();
  // make_unique without arguments value-initializes, so this request starts out as zeros too and
  // has to be dirtied before the clearing can prove anything.
  auto reused = std::make_unique<TransactionRequest>();
  // A non-zero pattern in each byte, so that a byte the second memset missed would still show as
  // 0xA5.
  std::memset(reused.get(), 0xA5, sizeof *reused);
  std::memset(reused.get(), 0, sizeof *reused);
  for (const TransactionRequest* r : {fresh.get(), reused.get()}) {
    EXPECT_EQ(r->sequence, 0u);
    EXPECT_EQ(r->follow_up, nullptr);
    EXPECT_EQ(r->packet_send, nullptr);
    // The flags are unsigned and cannot cancel out, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(r->reversible + r->needs_confirmation + r->save_to_journal + r->cardholder_receipt +
                  r->merchant_receipt,
              0);
  }
  // Compares the padding as well as the members, which is stronger than the checks in the loop.
  EXPECT_EQ(std::memcmp(fresh.get(), reused.get(), sizeof *fresh), 0);
  auto record = std::make_unique<TransactionRecord>();
  EXPECT_EQ(record->response_code, 0u);
  EXPECT_EQ(record->settle_flags, 0u);
  EXPECT_EQ(record->chm_answer_length, 0);
}

TEST(Records, CopiedWholeWithItsFunctionReferences) {
  auto request = std::make_unique<TransactionRequest>();
  // A channel manager type, so the function members hold real addresses when the copy is made. In
  // a cleared request they would be null, and the comparison would show little.
  ASSERT_EQ(zel_financial_set_type_policy(request.get(), 4144, 0), 0);
  // The last byte of the 65536-byte buffer. A copy that stopped short inside it would lose this
  // mark.
  request->chm_request[65535] = 0x5A;
  request->chm_request_length = 65536;
  // A mark inside the nested card block: two characters and the closing zero fit the 4-byte
  // member.
  std::strcpy(request->quenlor_card.entry_code, "10");
  auto copy = std::make_unique<TransactionRequest>(*request);
  // The record is trivially copyable, so its copy constructor copies the bytes. The function
  // members in the copy refer to the same functions, with nothing to set up again.
  EXPECT_EQ(std::memcmp(copy.get(), request.get(), sizeof *copy), 0);
  EXPECT_EQ(copy->packet_send, request->packet_send);
  EXPECT_EQ(copy->chm_request[65535], 0x5A);
}

}  // namespace
