// Packing and unpacking sit on every host exchange: a purchase request and
// its answer, each a whole round trip of set, pack, unpack and read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "comm/iso8583.h"
#include "comm/iso8583_fields.h"

namespace {

struct FieldValue {
  uint32_t field;
  std::vector<uint8_t> bytes;
};

// A card purchase: STAN, date-time, track 2, terminal, PIN block, serial,
// last sequence, amount, merchant, currency, version and the MAC.
const std::vector<FieldValue> kPurchaseRequest = {
    {0, {0x20}},
    {2, {0x00, 0x0C}},
    {3, {0x0B, 0x3E, 0x0C, 0xFF}},
    {4, {0x60, 0x37, 0x99, 0x12, 0x34, 0x56, 0x78, 0x90, 0xAA, 0xB2, 0x51, 0x22, 0x01, 0x00}},
    {5, {0x00, 0x00, 0x03, 0xDB}},
    {6, {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67}},
    {7, {0x01, 0x23, 0x45, 0x67, 0x89}},
    {8, {0x00, 0x0B}},
    {9, {0x15, 0x00, 0x00}},
    {13, {0x00, 0x00, 0x00, 0xFA}},
    {14, {0x01, 0x6C}},
    {15, {0x00, 0x01}},
    {40, {0x11, 0x22, 0x33, 0x44}},
};

// Its answer: STAN, date-times, terminal, amount, reference, merchant,
// flags, response code, a footer, the unique id and the MAC.
const std::vector<FieldValue> kPurchaseAnswer = {
    {0, {0x21}},
    {2, {0x00, 0x0C}},
    {3, {0x0B, 0x3E, 0x0C, 0xFF}},
    {5, {0x00, 0x00, 0x03, 0xDB}},
    {9, {0x15, 0x00, 0x00}},
    {12, {0x00, 0x00, 0x00, 0x00, 0x01, 0x23}},
    {13, {0x00, 0x00, 0x00, 0xFA}},
    {17, {0x0B, 0x3E, 0x0C, 0xFF}},
    {19, {0x01}},
    {20, {0x00}},
    {21, std::vector<uint8_t>(40, 0x41)},
    {35, {'1', '2', '3', '4', '5', '6', '7', '8'}},
    {40, {0x11, 0x22, 0x33, 0x44}},
};

void round_trip(benchmark::State& state, const std::vector<FieldValue>& fields) {
  ZEL_ISO8583_FIELD_TABLE handler;
  ZEL_ISO8583_DEFS_voriso_GetHandler(&handler);
  uint8_t wire[1024];
  for (auto _ : state) {
    ZEL_ISO8583_MESSAGE request;
    ZEL_ISO8583_MSG_Init(nullptr, 0, &request);
    for (const FieldValue& value : fields) {
      ZEL_ISO8583_MSG_SetField_Bin(value.field, value.bytes.data(),
                                   static_cast<uint32_t>(value.bytes.size()), &request);
    }
    uint32_t size = 0;
    if (ZEL_ISO8583_MSG_Pack(&handler, &request, wire, sizeof wire, &size) != 0) {
      state.SkipWithError("pack failed");
    }
    ZEL_ISO8583_MSG_Free(&request);

    ZEL_ISO8583_MESSAGE answer;
    ZEL_ISO8583_MSG_Init(nullptr, 0, &answer);
    if (ZEL_ISO8583_MSG_Unpack(&handler, wire, size, &answer) != 0) {
      state.SkipWithError("unpack failed");
    }
    uint32_t total = 0;
    for (const FieldValue& value : fields) {
      const uint8_t* bytes = nullptr;
      uint32_t length = 0;
      ZEL_ISO8583_MSG_GetField_Bin(value.field, &answer, &bytes, &length);
      total += length + (bytes != nullptr ? bytes[0] : 0);
    }
    benchmark::DoNotOptimize(total);
    ZEL_ISO8583_MSG_Free(&answer);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Iso8583PurchaseRequestRoundTrip(benchmark::State& state) { round_trip(state, kPurchaseRequest); }
void BM_Iso8583PurchaseAnswerRoundTrip(benchmark::State& state) { round_trip(state, kPurchaseAnswer); }

}  // namespace

BENCHMARK(BM_Iso8583PurchaseRequestRoundTrip);
BENCHMARK(BM_Iso8583PurchaseAnswerRoundTrip);
