/*
 * Checks the conversions that turn PBM pictures, QR symbols and Aztec grids into the printer's
 * band bitmap, where one byte covers eight dot rows of one column and its lowest bit is the
 * topmost row. Small cases compare with bytes written out by hand, and the QR pictures with a
 * second placement of the encoder's modules. The decoding tests go the whole way: a bitmap becomes
 * a PNG, an external reader process decodes it, and the bytes it prints are compared with the
 * hexadecimal form of the source text. Refused input is expected to answer 2, and several tests
 * also check that the outputs keep their earlier values.
 */
#include "core/bitmap.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "receipt/hprint.h"
#include "support/text_support.h"
#include "support/zel_test.h"

namespace {

// Dots in a printed line, and also the bytes in one band, since a band stores one byte per column.
constexpr uint32_t kPrinterWidth = 384;
// Room for 384 bands, or 3072 dot rows. The largest QR symbol here needs 57 * 6 = 342 rows, so
// most of the buffer is there to show stray writes.
constexpr size_t kPicture = kPrinterWidth * kPrinterWidth;

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The bitmap pointer goes in by address because the callee may replace it. With a null pointer and
// size 0 the tests receive a buffer they have to free; with their own buffer and its size the
// result is written in place.
ResultCode convert(const std::string& pbm, uint8_t** bitmap, size_t size, uint32_t* width,
                   uint32_t* height) {
  const auto data = bytes_of(pbm);
  return zel_general_pbm_to_image(data.data(), static_cast<uint32_t>(data.size()), bitmap, size,
                                  width, height);
}

// Row 10, column 8 of a bitmap 10 wide is byte 1 * 10 + 8 = 18, bit 10 % 8 = 2. Row and column
// must lie inside the bitmap, as nothing is checked here.
bool dot(const std::vector<uint8_t>& bitmap, uint32_t width, uint32_t row, uint32_t column) {
  return (bitmap[(row / 8) * width + column] >> (row % 8)) & 1;
}

// --- PBM and band conversion ---

TEST(PbmImage, SixteenByEightGivesOneBand) {
  std::string pbm = "P4\n16 8\n";
  // The lengths are explicit because a zero byte would end a plain C string. Two bytes a row times
  // eight rows make 16 raster bytes, of which only the top bit of the first is set.
  pbm += std::string("\x80\x00", 2) + std::string(14, '\0');
  uint8_t* bitmap = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_EQ(convert(pbm, &bitmap, 0, &width, &height), 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(width, 16u);
  EXPECT_EQ(height, 8u);
  std::vector<uint8_t> expected(16, 0);
  // PBM keeps the leftmost dot in the high bit of a row byte, while a band byte keeps its top row
  // in the low bit. The raster's 0x80 therefore turns into 0x01 in column 0.
  expected[0] = 0x01;
  EXPECT_EQ(std::vector<uint8_t>(bitmap, bitmap + 16), expected);
  std::free(bitmap);

  // Into the caller's bitmap, which must hold the band.
  std::vector<uint8_t> own(16, 0xEE);
  uint8_t* target = own.data();
  ASSERT_EQ(convert(pbm, &target, own.size(), &width, &height), 0);
  EXPECT_EQ(target, own.data());
  EXPECT_EQ(own, expected);
  // One byte short of the band. The fill has to survive, so a partly written band would fail the
  // test as well.
  std::vector<uint8_t> small(15, 0xEE);
  target = small.data();
  EXPECT_EQ(convert(pbm, &target, small.size(), &width, &height), 2);
  EXPECT_EQ(small, std::vector<uint8_t>(15, 0xEE));
}

TEST(PbmImage, MalformedHeadersAreRefused) {
  // Each entry departs from a valid 16 by 8 picture in one respect. In the first, 16 bytes follow
  // the height, enough for a full raster, so what is wrong is the missing blank and not the amount
  // of data.
  const struct {
    std::string data;
    const char* why;
  } cases[] = {
      {std::string("P4\n16 8\x80", 8) + std::string(15, '\0'), "raster right after the height"},
      {std::string("P5\n16 8\n") + std::string(16, '\0'), "wrong magic"},
      {std::string("P4\nx 8\n") + std::string(16, '\0'), "no width"},
      {std::string("P4\n16\n\n") + std::string(16, '\0'), "no height"},
      {std::string("P416 8\n") + std::string(16, '\0'), "no blank after the magic"},
      {"P4\n16 8", "nothing after the height"},
      {std::string("P4\n16 8\n") + std::string(15, '\0'), "raster shorter than the header"},
      {"P", "shorter than the magic"},
  };
  for (const auto& c : cases) {
    uint8_t* bitmap = nullptr;
    // 77 matches no size in the headers, so a width stored before the refusal would show.
    uint32_t width = 77;
    uint32_t height = 77;
    EXPECT_EQ(convert(c.data, &bitmap, 0, &width, &height), 2) << c.why;
    EXPECT_EQ(bitmap, nullptr) << c.why;
    EXPECT_EQ(width, 77u) << c.why;
  }
}

TEST(PbmImage, BandBitsFollowRowsAndRowsBelowTheLastBandAreDropped) {
  // 10 dots wide (2-byte rows), 20 rows: two full bands, 4 rows dropped.
  const uint32_t width = 10;
  const uint32_t height = 20;
  std::vector<uint8_t> raster(2 * height, 0);
  // Ten columns round up to two bytes a row, filled from the high bit. Column 9 is bit 0x80 >> 1 =
  // 0x40 of the row's second byte.
  auto set = [&](uint32_t row, uint32_t column) {
    raster[row * 2 + column / 8] |= static_cast<uint8_t>(0x80 >> (column % 8));
  };
  set(0, 0);
  set(7, 0);
  set(3, 9);
  set(10, 8);
  set(15, 5);
  set(17, 2);  // below the last full band
  // A space and a tab separate the fields here, where the other tests use line feeds. One blank
  // ends the header and the raster starts with the very next byte.
  std::string pbm = "P4 10 20\t";
  pbm.append(raster.begin(), raster.end());
  uint8_t* bitmap = nullptr;
  uint32_t out_width = 0;
  uint32_t out_height = 0;
  ASSERT_EQ(convert(pbm, &bitmap, 0, &out_width, &out_height), 0);
  EXPECT_EQ(out_width, width);
  EXPECT_EQ(out_height, height);
  // 20 / 8 gives two whole bands, so the result has 20 bytes although the reported height is still
  // 20 rows. Rounding that height up to three bands would read past the bitmap.
  std::vector<uint8_t> expected(2 * width, 0);
  expected[0] = 0x81;            // rows 0 and 7 of column 0
  expected[9] = 0x08;            // row 3 of column 9
  expected[width + 8] = 0x04;    // row 10: band 1, bit 2
  expected[width + 5] = 0x80;    // row 15: band 1, bit 7
  EXPECT_EQ(std::vector<uint8_t>(bitmap, bitmap + 2 * width), expected);
  std::free(bitmap);
}

TEST(PbmImage, RasterRowsForm) {
  const uint8_t raster[] = {0xA0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                            0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0xFF};
  std::vector<uint8_t> target(1 + 8 * 4, 0xEE);
  ASSERT_EQ(zel_general_bitmap_to_raster_rows(raster, target.data(), target.size(), 16, 1), 0);
  // The expected form is the row count 8, then for each row the bytes 0 and 2 followed by its two
  // raster bytes: 1 + 8 * (2 + 2) = 33 bytes in all. The smaller target below is one byte short of
  // that.
  std::vector<uint8_t> expected = {8};
  for (int row = 0; row < 8; ++row) {
    expected.insert(expected.end(), {0, 2, raster[2 * row], raster[2 * row + 1]});
  }
  EXPECT_EQ(target, expected);
  std::vector<uint8_t> small(32, 0xEE);
  EXPECT_EQ(zel_general_bitmap_to_raster_rows(raster, small.data(), small.size(), 16, 1), 2);
  EXPECT_EQ(small, std::vector<uint8_t>(32, 0xEE));
  std::vector<uint8_t> wide(8 * 2048 + 100);
  // Room is not the problem in this case: rows of 2048 / 8 = 256 bytes need 1 + 8 * (2 + 256) =
  // 2065 of the 2081 bytes. The width itself is refused; 256 is the first row length that a single
  // byte cannot hold.
  std::vector<uint8_t> wide_target(1 + 8 * 260);
  EXPECT_EQ(zel_general_bitmap_to_raster_rows(wide.data(), wide_target.data(), wide_target.size(),
                                              2048, 1),
            2);
}

TEST(PbmImage, BandsRefuseATargetTooSmall) {
  const uint8_t raster[16] = {0xFF};
  // The last argument counts bands, not rows, so 16 columns in one band need 16 bytes.
  std::vector<uint8_t> target(15, 0xEE);
  EXPECT_EQ(zel_general_bitmap_to_bands(raster, target.data(), target.size(), 16, 1), 2);
  EXPECT_EQ(target, std::vector<uint8_t>(15, 0xEE));
}

class PbmFile : public ZelTest {};

TEST_F(PbmFile, LoadsFromTheDataDirectory) {
  // The 7 is the length of the header alone. A raster of solid 0xFF gives the same bytes in band
  // form, which leaves this test to the reading of the file and not to the bit order.
  write_data_file("logo.pbm", std::string("P4\n8 8\n", 7) + std::string(8, '\xFF'));
  uint8_t* bitmap = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_EQ(zel_general_load_pbm_image("logo.pbm", &bitmap, 0, &width, &height), 0);
  EXPECT_EQ(width, 8u);
  EXPECT_EQ(height, 8u);
  EXPECT_EQ(std::vector<uint8_t>(bitmap, bitmap + 8), std::vector<uint8_t>(8, 0xFF));
  std::free(bitmap);
}

TEST_F(PbmFile, MissingFileAnswersTwo) {
  uint8_t* bitmap = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  // Only the call itself is captured. GetCapturedStdout gives the stream back, so it runs before
  // the first expectation and failure messages reach the real output.
  testing::internal::CaptureStdout();
  const ResultCode result = zel_general_load_pbm_image("absent.pbm", &bitmap, 0, &width, &height);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 2);
  EXPECT_NE(out.find("ERROR read file_auto"), std::string::npos) << out;
  EXPECT_EQ(bitmap, nullptr);
}

// --- QR bitmaps ---

// Where each module must land: module (x, y) of the encoder covers `dots`
// dot rows from dots * (n - 1 - x) and dots columns from margin + dots * y.
std::vector<uint8_t> expected_picture(const std::string& text, int version, QRecLevel level,
                                      uint32_t dots, uint32_t margin) {
  std::vector<uint8_t> picture(kPicture, 0);
  // The version and level come from the test case, so a bitmap drawn from any other choice would
  // differ in size or modules.
  QRcode* symbol = QRcode_encodeData(static_cast<int>(text.size()),
                                     reinterpret_cast<const unsigned char*>(text.data()), version,
                                     level);
  if (symbol == nullptr) {
    ADD_FAILURE() << "encoder refused " << text.size() << " bytes";
    return picture;
  }
  const auto n = static_cast<uint32_t>(symbol->width);
  for (uint32_t x = 0; x < n; ++x) {
    for (uint32_t y = 0; y < n; ++y) {
      // libqrencode holds a module's colour in the lowest bit and uses the higher bits for other
      // marks, hence the mask. The data is stored row by row, with y as the row.
      if (!(symbol->data[y * n + x] & 1)) continue;
      // This is a quarter turn: with n = 29 and 4 dots, the encoder's last column x = 28 starts at
      // dot row 0 and x = 0 at row 112.
      for (uint32_t r = dots * (n - 1 - x); r < dots * (n - x); ++r) {
        for (uint32_t c = margin + dots * y; c < margin + dots * (y + 1); ++c) {
          // Modules of 4 dots lie two to a band, so the bit is added to a byte that may already
          // hold dots of a neighbour.
          picture[(r / 8) * kPrinterWidth + c] |= static_cast<uint8_t>(1u << (r % 8));
        }
      }
    }
  }
  QRcode_free(symbol);
  return picture;
}

std::string text_of(size_t length) {
  std::string text;
  // Steps of 7 visit all 26 letters before repeating: A, H, O, V, C and so on. No zero byte
  // occurs, so c_str() carries the full length.
  for (size_t i = 0; i < length; ++i) text += static_cast<char>('A' + (i * 7) % 26);
  return text;
}

TEST(QrBitmap, SizesAndMargins) {
  // The lengths are the smallest and largest for each symbol size. Up to 53 bytes, the capacity of
  // version 3 at level L, the symbol has 29 modules; from there to 213 it is version 10 at level M
  // with 57. The margin centres it: (384 - 29 * 4) / 2 = 134 and (384 - 57 * 6) / 2 = 21.
  const struct {
    size_t length;
    uint32_t modules;
    int version;
    QRecLevel level;
    uint32_t dots;
    uint32_t margin;
  } cases[] = {
      {1, 29, 3, QR_ECLEVEL_L, 4, 134},   {53, 29, 3, QR_ECLEVEL_L, 4, 134},
      {54, 57, 10, QR_ECLEVEL_M, 6, 21},  {213, 57, 10, QR_ECLEVEL_M, 6, 21},
  };
  for (const auto& c : cases) {
    const std::string text = text_of(c.length);
    // The expected picture starts from zeros, so the function has to clear the whole target and
    // not just the bands it draws in.
    std::vector<uint8_t> picture(kPicture, 0xEE);
    uint32_t count = 0;
    ASSERT_EQ(zel_general_qrcode_bitmap(text.c_str(), kPrinterWidth, &count, picture.data(),
                                        picture.size()),
              0)
        << c.length;
    EXPECT_EQ(count, c.modules) << c.length;
    EXPECT_EQ(picture, expected_picture(text, c.version, c.level, c.dots, c.margin)) << c.length;

    // No dot outside the symbol's square: inside the line and inside the
    // bands the printer is asked to print.
    const uint32_t side = c.dots * c.modules;
    // The count is in modules, not bands. At 4 dots two modules share a band, and 29 / 2 + 1 = 15
    // bands give 120 rows for 116 dots. At 6 dots 57 bands are printed, though 43 would hold the
    // 342 dots.
    const uint32_t printed_bands = c.length <= 53 ? count / 2 + 1 : count;
    ASSERT_LE(side, kPrinterWidth);
    ASSERT_LE((side + 7) / 8, printed_bands);
    uint32_t first_column = kPrinterWidth;
    uint32_t last_column = 0;
    uint32_t last_row = 0;
    // Scans every row the buffer holds, so a dot far below the symbol counts too.
    for (uint32_t row = 0; row < 8 * kPrinterWidth; ++row) {
      for (uint32_t column = 0; column < kPrinterWidth; ++column) {
        if (!dot(picture, kPrinterWidth, row, column)) continue;
        first_column = std::min(first_column, column);
        last_column = std::max(last_column, column);
        last_row = std::max(last_row, row);
      }
    }
    // Finder squares fill three corners of a QR symbol, so its dots reach all four sides and the
    // extremes match the square exactly.
    EXPECT_EQ(first_column, c.margin) << c.length;
    EXPECT_EQ(last_column, c.margin + side - 1) << c.length;
    EXPECT_EQ(last_row, side - 1) << c.length;
    EXPECT_TRUE(dot(picture, kPrinterWidth, 0, c.margin)) << c.length;  // a finder corner
  }
}

TEST(QrBitmap, FourDotModulesShareBandsByNibbles) {
  std::vector<uint8_t> picture(kPicture, 0);
  uint32_t count = 0;
  ASSERT_EQ(zel_general_qrcode_bitmap("zel", kPrinterWidth, &count, picture.data(), picture.size()),
            0);
  ASSERT_EQ(count, 29u);
  // Band 0 holds the encoder's columns x = 28 (low nibble) and x = 27 (high
  // nibble): the finder's outer edge and its inner ring, then the separator.
  const uint8_t* band = picture.data();
  // Each module is four columns wide from column 134 on. At y = 0 and y = 6 both encoder columns
  // are dark, which gives 0xFF; at y = 1 to 5 only the outer x = 28 is dark, which sets the low
  // nibble alone.
  for (uint32_t c = 130; c < 134; ++c) EXPECT_EQ(band[c], 0) << c;          // margin
  for (uint32_t c = 134; c < 138; ++c) EXPECT_EQ(band[c], 0xFF) << c;       // y = 0
  for (uint32_t c = 138; c < 158; ++c) EXPECT_EQ(band[c], 0x0F) << c;       // y = 1 .. 5
  for (uint32_t c = 158; c < 162; ++c) EXPECT_EQ(band[c], 0xFF) << c;       // y = 6
  for (uint32_t c = 162; c < 166; ++c) EXPECT_EQ(band[c], 0x00) << c;       // y = 7
}

class QrBitmapLog : public ZelLogTest {};

TEST_F(QrBitmapLog, TooLongAndEmptyTextsAnswerTwo) {
  // One byte above the longest text that fits the larger symbol.
  const std::string text = text_of(214);
  std::vector<uint8_t> picture(kPicture, 0);
  uint32_t count = 99;
  ResultCode result = -1;
  // The helper returns the log text, so the call's own answer leaves the lambda through result.
  // Its start value of -1 would reveal a lambda that was not run.
  const std::string log = zel_test_logged([&] {
    result = zel_general_qrcode_bitmap(text.c_str(), kPrinterWidth, &count, picture.data(),
                                       picture.size());
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(count, 99u);
  EXPECT_NE(log.find("QR code byte length not supported"), std::string::npos) << log;
  EXPECT_EQ(zel_general_qrcode_bitmap("", kPrinterWidth, &count, picture.data(), picture.size()), 2);
}

TEST(QrBitmap, ModuleSizeFitsTheWidthAndTheTarget) {
  // The temporary string lives until the whole expression ends, so its characters are still valid
  // while the encoder reads them.
  QRcode* symbol = QRcode_encodeData(100, reinterpret_cast<const unsigned char*>(text_of(100).c_str()),
                                     10, QR_ECLEVEL_M);
  ASSERT_NE(symbol, nullptr);
  ASSERT_EQ(symbol->width, 57);
  // 8 dots a module where the width has room for them.
  std::vector<uint8_t> wide(456 * 57, 0);
  EXPECT_EQ(zel_general_qrcode_draw_8px(symbol, wide.data(), wide.size(), 456), 0);
  EXPECT_TRUE(dot(wide, 456, 0, 0));
  EXPECT_TRUE(dot(wide, 456, 8 * 57 - 1, 8 * 57 - 1));
  // A target without room for the symbol's bands is left alone.
  std::vector<uint8_t> shallow(456 * 56, 0xEE);
  EXPECT_EQ(zel_general_qrcode_draw_8px(symbol, shallow.data(), shallow.size(), 456), 2);
  EXPECT_EQ(shallow, std::vector<uint8_t>(456 * 56, 0xEE));
  // A width narrower than one dot a module.
  std::vector<uint8_t> narrow(56 * 57, 0);
  EXPECT_EQ(zel_general_qrcode_draw_4bpp(symbol, narrow.data(), narrow.size(), 56), 2);
  QRcode_free(symbol);
}

// --- Decoding with a real reader ---

// The band bitmap as an 8-bit grey PNG, black dots on white, with a quiet
// zone around it and every dot scaled up.
void write_png(const std::string& path, const uint8_t* bitmap, uint32_t width, uint32_t bands,
               uint32_t quiet, uint32_t scale) {
  // With a quiet zone of 32 and scale 2, the 384 columns become (384 + 64) * 2 = 896 pixels.
  const uint32_t image_width = (width + 2 * quiet) * scale;
  const uint32_t image_height = (8 * bands + 2 * quiet) * scale;
  std::vector<uint8_t> pixels(static_cast<size_t>(image_width) * image_height, 0xFF);
  for (uint32_t row = 0; row < 8 * bands; ++row) {
    for (uint32_t column = 0; column < width; ++column) {
      if (!((bitmap[(row / 8) * width + column] >> (row % 8)) & 1)) continue;
      for (uint32_t dy = 0; dy < scale; ++dy) {
        for (uint32_t dx = 0; dx < scale; ++dx) {
          // A dot at row 0, column 0 with quiet 16 and scale 2 blackens pixels 32 and 33 in both
          // directions.
          pixels[((row + quiet) * scale + dy) * image_width + (column + quiet) * scale + dx] = 0;
        }
      }
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  // A failed ASSERT leaves only this function; the caller carries on, and the missing image then
  // fails in decode.
  ASSERT_NE(file, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng needs this order: output and header fields first, then png_write_info, the rows from
  // top to bottom and png_write_end. Closing the file flushes it, which has to happen before
  // another process reads it.
  png_init_io(png, file);
  png_set_IHDR(png, info, image_width, image_height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t row = 0; row < image_height; ++row) {
    png_write_row(png, pixels.data() + static_cast<size_t>(row) * image_width);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

std::string hex_of(const std::string& text) {
  std::string hex;
  // Exactly a blank, two digits and the terminator.
  char pair[4];
  // Reading the characters as unsigned keeps a byte such as 0x80 from being sign-extended and
  // printed as FFFFFF80.
  for (unsigned char c : text) {
    snprintf(pair, sizeof pair, hex.empty() ? "%02X" : " %02X", c);
    hex += pair;
  }
  return hex;
}

struct Decoded {
  std::string bytes;  // hexadecimal, as the reader prints them
  // Starts as true so that a run that fails early cannot pass a check for an unmirrored code.
  bool mirrored = true;
};

// Reads the image with ZXing's reader (Debian's zxing-cpp-tools).
Decoded decode(const std::string& path, const char* format) {
  Decoded decoded;
  // Error output joins the normal output, so a reader that is absent or fails explains itself in
  // the test message. The quotes keep a path with blanks in one piece.
  const std::string command = std::string("ZXingReader -format ") + format + " '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run ZXingReader";
    return decoded;
  }
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  // pclose waits for the reader and returns its status, which is why all output is read first.
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << "ZXingReader (zxing-cpp-tools, installed by scripts/setup):\n" << out;
  auto value = [&out](const std::string& key) {
    // Searching for the line feed as well ties the key to the start of a line; the + 2 below skips
    // that line feed and the colon. If only blanks follow the key, start lands on the line's end
    // and the value is empty.
    const size_t at = out.find("\n" + key + ":");
    if (at == std::string::npos) return std::string();
    size_t start = out.find_first_not_of(' ', at + key.size() + 2);
    const size_t end = out.find('\n', start);
    return out.substr(start, end - start);
  };
  decoded.bytes = value("Bytes");
  // Anything other than false counts as mirrored, a missing line included.
  decoded.mirrored = value("IsMirrored") != "false";
  if (decoded.bytes.empty()) ADD_FAILURE() << out;
  return decoded;
}

class CodeDecoding : public ZelTest {};

TEST_F(CodeDecoding, QrBitmapsDecodeToTheirText) {
  // The first text has 45 bytes and takes the small symbol; the second has 196 and takes the large
  // one.
  const std::string texts[] = {
      "https://pay.example/t?tc=12345678&mc=87654321",
      std::string("{\r\n\"TC\":\"12345678\",\r\n\"MC\":\"123456789012345\"\r\n}") + text_of(150),
  };
  for (const std::string& text : texts) {
    std::vector<uint8_t> picture(kPicture, 0);
    uint32_t count = 0;
    ASSERT_EQ(zel_general_qrcode_bitmap(text.c_str(), kPrinterWidth, &count, picture.data(),
                                        picture.size()),
              0);
    const uint32_t bands = text.size() <= 53 ? count / 2 + 1 : count;
    const std::string path = data_path("qr.png");
    write_png(path, picture.data(), kPrinterWidth, bands, 32, 2);
    const Decoded decoded = decode(path, "QRCode");
    EXPECT_EQ(decoded.bytes, hex_of(text)) << text.size();
    // The turn swaps x and y and also reverses x. The swap alone would be a mirror image, which a
    // reader may still decode, so equal bytes would not reveal it.
    EXPECT_FALSE(decoded.mirrored) << "a quarter turn, not a mirror image";
  }
}

// Reads the Aztec file into a grid with the receipt printer's reader.
bool read_aztec_grid(const std::string& text, std::vector<char>* grid) {
  // The reader receives only a pointer, so the full square must exist beforehand. Cells outside
  // the symbol remain '0'.
  grid->assign(ZEL_AZTEC_GRID * ZEL_AZTEC_GRID, '0');
  return zel_hprint_read_aztec_grid(text.data(), text.size(), grid->data());
}

TEST_F(CodeDecoding, AztecFileReadsBackIntoAPictureThatDecodes) {
  const std::string texts[] = {
      "T1",
      "MTR|0123456789|2025-03-21 08:00:00|70|A1B2C3D4E5F6|" + text_of(60),
  };
  for (const std::string& text : texts) {
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_EQ(zel_general_generate_aztec_code(text.c_str(), "aztec.txt", 0, &width, &height), 0);
    EXPECT_EQ(width, height);
    const std::string file = read_data_file("aztec.txt");
    // The form is the one FailureRemovesTheOlderFile writes by hand. Its two by two grid has 3 + 2
    // * 4 + 2 + 2 = 15 characters, where the bracket closing a row counts as the last module's
    // separator.
    EXPECT_EQ(file.substr(0, 3), "[\n[");
    EXPECT_EQ(file.substr(file.size() - 2), "\n]");
    // One line per row, each module and its separator.
    EXPECT_EQ(file.size(), 3 + height * (2 * width) + (height - 1) * 2 + 2);
    std::vector<char> grid;
    ASSERT_TRUE(read_aztec_grid(file, &grid));

    std::vector<uint8_t> picture(kPicture, 0);
    ASSERT_EQ(zel_general_aztec_to_pic(grid.data(), picture.data(), picture.size(), width,
                                       kPrinterWidth),
              0);
    const std::string path = data_path("aztec.png");
    // At 8 dots a module is one band high, so the width in modules serves as the band count;
    // smaller modules would just leave white rows below.
    write_png(path, picture.data(), kPrinterWidth, width, 16, 2);
    const Decoded decoded = decode(path, "Aztec");
    EXPECT_EQ(decoded.bytes, hex_of(text));
    EXPECT_FALSE(decoded.mirrored);
  }
}

TEST(AztecPicture, GridRowsBecomeColumns) {
  // Grid row r, column c lands in band count - 1 - c at columns 8 r onward,
  // shifted right by (width - 8 count) / 2.
  std::vector<char> grid(ZEL_AZTEC_GRID * ZEL_AZTEC_GRID, '0');
  // Three modules of 8 dots leave a margin of (40 - 24) / 2 = 8. The cell at row 1, column 2 thus
  // starts at column 8 + 8 = 16 of band 3 - 1 - 2 = 0.
  grid[0 * ZEL_AZTEC_GRID + 0] = '1';
  grid[1 * ZEL_AZTEC_GRID + 2] = '1';
  grid[2 * ZEL_AZTEC_GRID + 1] = '1';
  const uint32_t width = 40;
  std::vector<uint8_t> picture(width * 3, 0);
  ASSERT_EQ(zel_general_aztec_to_pic(grid.data(), picture.data(), picture.size(), 3, width), 0);
  std::vector<uint8_t> expected(width * 3, 0);
  for (uint32_t k = 0; k < 8; ++k) {
    expected[2 * width + 8 + k] = 0xFF;   // r 0, c 0: band 2
    expected[0 * width + 16 + k] = 0xFF;  // r 1, c 2: band 0
    expected[1 * width + 24 + k] = 0xFF;  // r 2, c 1: band 1
  }
  EXPECT_EQ(picture, expected);
}

TEST(AztecPicture, LargeGridsShrinkToFitAndOversizedOnesAreRefused) {
  // With every cell set the symbol is a solid square, so its edges can be probed dot by dot.
  std::vector<char> grid(ZEL_AZTEC_GRID * ZEL_AZTEC_GRID, '1');
  std::vector<uint8_t> picture(kPicture, 0);
  // 49 modules at 7 dots: 343 dots, margin 20.
  ASSERT_EQ(zel_general_aztec_to_pic(grid.data(), picture.data(), picture.size(), 49, kPrinterWidth),
            0);
  // At 8 dots the symbol would take 392 columns, more than the 384 there are. At 7 dots the margin
  // (384 - 343) / 2 rounds down to 20, and the square covers columns 20 to 362 and rows 0 to 342.
  EXPECT_FALSE(dot(picture, kPrinterWidth, 0, 19));
  EXPECT_TRUE(dot(picture, kPrinterWidth, 0, 20));
  EXPECT_TRUE(dot(picture, kPrinterWidth, 342, 362));
  EXPECT_FALSE(dot(picture, kPrinterWidth, 343, 362));
  EXPECT_FALSE(dot(picture, kPrinterWidth, 0, 363));
  // 51 modules at 7 dots would take 357 columns and still fit the line, so it is the module count
  // that is refused.
  EXPECT_EQ(zel_general_aztec_to_pic(grid.data(), picture.data(), picture.size(), 51, kPrinterWidth),
            2);
}

// --- Barcode-library files ---

class BarcodeFiles : public ZelLogTest {};

TEST_F(BarcodeFiles, QrImageFileDecodesAndReportsItsSize) {
  for (int32_t scale : {1, 2}) {
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_EQ(zel_general_generate_qr_code("hello", "qrcode.png", scale, &width, &height), 0);
    // 21 modules at 2 pixels a module per unit of scale.
    EXPECT_EQ(width, 42u * static_cast<uint32_t>(scale));
    EXPECT_EQ(height, width);
    const std::string png = read_data_file("qrcode.png");
    // Asserted first because substr throws when its start lies beyond the end. The letters PNG
    // follow the first byte of the eight-byte signature.
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(decode(data_path("qrcode.png"), "QRCode").bytes, hex_of("hello"));
  }
}

TEST_F(BarcodeFiles, FailureRemovesTheOlderFile) {
  // Both files exist beforehand, so their absence afterwards proves that the failed calls deleted
  // them and that no stale code is left to print.
  write_data_file("qrcode.png", "old image");
  write_data_file("aztec.txt", "[\n[1,1]\n[1,1]\n]");
  uint32_t width = 7;
  uint32_t height = 7;
  EXPECT_EQ(zel_general_generate_qr_code("", "qrcode.png", 1, &width, &height), 2);
  EXPECT_EQ(zel_general_generate_aztec_code("", "aztec.txt", 0, &width, &height), 2);
  EXPECT_EQ(width, 7u);
  EXPECT_FALSE(std::ifstream(data_path("qrcode.png")).good());
  EXPECT_FALSE(std::ifstream(data_path("aztec.txt")).good());
  // The same text and scale succeed under a plain name in the test above; here the step to the
  // parent directory is what gets refused.
  EXPECT_EQ(zel_general_generate_qr_code("hello", "../qrcode.png", 1, &width, &height), 2);
  EXPECT_EQ(zel_general_generate_qr_code(nullptr, "qrcode.png", 1, &width, &height), 2);
}

}  // namespace
