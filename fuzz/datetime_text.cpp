// The date-time readers of texts: the patterns of settings and host fields,
// the "20YYMMDDhhmmss" and "YYYYMMDDhhmmss" decoders. Byte 0 picks the
// pattern, the rest is the text (a heap block of exactly its length for the
// decoder that takes one). Whatever the text, every record read can be
// written back as text and used in date arithmetic; fourteen digits read by
// the full-year pattern and the full-year decoder give the same record,
// which writes back as the same digits.
// max_len: 256 (a text far longer than any pattern)
#include <cstdint>
#include <cstring>
#include <string>

#include "core/datetime.h"
#include "core/datetime_codec.h"
#include "fuzz_support.h"

namespace {

bool same_fields(const DateTimeRecord& a, const DateTimeRecord& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

// What the terminal does with a record it read.
void use(const DateTimeRecord& datetime) {
  fuzz::Block<char> text(25);
  FUZZ_CHECK(zel_datetime_toString(datetime, text.data()) < text.size());
  fuzz::Block<char> formatted(32);
  zel_datetime_fmt_toString("%Y/%m/%d %H:%M:%S %a", datetime, formatted.data(), formatted.size());
  fuzz::Block<char> digits(16);
  zel_DateTime_Date_Time_To_YYYY_MM_DD_HH_MM_SS_Dow(digits.data(), datetime);
  zel_datetime_getTimeInSeconds(datetime);
  uint32_t days = 0;
  zel_DateTime_get_day_difference_from_1970(datetime, &days);
  fuzz::Block<uint8_t> bcd(7);
  uint16_t count = 0;
  if (zel_datetime_datetime_to_bcd(&datetime, bcd.data(), &count, 7) == ZEL_OK) {
    FUZZ_CHECK(count == 6);
  }
  DateTimeRecord later = datetime;
  zel_datetime_addDayToGregorianDate(400, &later);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t kind = data[0] % 6;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  DateTimeRecord parsed{};
  const ResultCode result = zel_datetime_fmt_fromString(kind, &parsed, text.c_str());
  FUZZ_CHECK(result == ZEL_OK || (kind > ZEL_DT_HHMMSS && result == ZEL_BAD_ARGUMENT));
  if (result == ZEL_OK) use(parsed);

  DateTimeRecord zpad{};
  if (zel_DateTime_decocde_date_time_from_zpad(text.c_str(), &zpad) == ZEL_OK) use(zpad);

  fuzz::Block<char> exact(reinterpret_cast<const char*>(data + 1), size - 1);
  DateTimeRecord full{};
  const auto length = static_cast<uint16_t>(exact.size() < 65535 ? exact.size() : 65535);
  if (zel_datetime_decode_ascii_fullyear(&full, exact.data(), length) != ZEL_OK) return 0;
  use(full);

  const bool fourteen_digits =
      text.size() >= 14 && std::strspn(text.c_str(), "0123456789") >= 14;
  if (!fourteen_digits || kind != ZEL_DT_YYYYMMDDHHMMSS) return 0;
  FUZZ_CHECK(same_fields(parsed, full));
  char written[16] = {};
  zel_DateTime_Date_Time_To_YYYY_MM_DD_HH_MM_SS_Dow(written, full);
  FUZZ_CHECK(std::memcmp(written, text.data(), 14) == 0);
  return 0;
}
