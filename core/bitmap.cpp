// Printer bitmaps from PBM images, QR codes (libqrencode) and Aztec codes
// (zint). PBM data comes from files and the cash register, so the header is
// read with the bounded buffer parser and the raster checked against it;
// every drawing stays inside the caller's target.
#include "core/bitmap.h"

#include <zint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/file.h"
#include "core/parser.h"

namespace {

// 53 bytes is the byte-mode capacity of a version 3 symbol at level L, so the small symbol is used
// right up to what it holds. The same threshold picks the dot size in
// zel_general_qrcode_module_dots; change it in one place and callers would size buffers for the
// wrong symbol.
constexpr uint32_t kQrSmallText = 53;
constexpr int kQrSmallVersion = 3;
constexpr int kQrLargeVersion = 10;
constexpr uint32_t kQrSmallDots = 4;
constexpr uint32_t kModuleDots = 8;
constexpr int kZintQrCode = BARCODE_QRCODE;  // 58
constexpr int kZintAztec = BARCODE_AZTEC;    // 92
// struct zint_symbol changes between zint releases: its fields are touched
// only when the library is of the series whose zint.h this is built with.
constexpr int kZintSeries = 211;

// Widened before the 7 is added, so a width near the 32-bit limit cannot wrap to a tiny stride. A
// width of 10 gives 2 bytes.
uint64_t stride_of(uint32_t width) { return (static_cast<uint64_t>(width) + 7) / 8; }

// Divides by n, so both callers turn a zero count away first. 57 modules in 384 dots give 6
// instead of the preferred 8; more modules than dots give 0, which means it cannot be drawn.
uint32_t module_dots(uint32_t n, uint32_t preferred, uint32_t width) {
  return width / n < preferred ? width / n : preferred;
}

// Draws the n x n modules at `preferred` dots a module, or at the most whole
// dots that fit the width, turned a quarter: module (x, y) covers the dot
// rows of module row n - 1 - x and the dot columns of module column y.
template <typename IsDark>
ResultCode draw_modules(IsDark is_dark, uint32_t n, uint32_t preferred, uint8_t* target,
                        size_t target_size, uint32_t width) {
  if (target == nullptr) return ZEL_BAD_ARGUMENT;
  if (n == 0) return ZEL_OK;
  // Worked through for 29 modules at 4 dots in a width of 384: side 116, 15 bands, 5760 bytes
  // needed and a margin of 134.
  const uint32_t dots = module_dots(n, preferred, width);
  if (dots == 0) return ZEL_FAILURE;
  const uint32_t side = dots * n;
  // Taken from the public function so that a caller who sized the target with it gets exactly the
  // space checked here.
  const uint64_t bands = zel_general_symbol_bands(n, preferred, width);
  // The only bounds check, made in 64 bits before the first write; the loops below rely on it and
  // on side never exceeding width.
  if (bands * width > target_size) return ZEL_FAILURE;
  const uint32_t margin = (width - side) / 2;
  for (uint32_t x = 0; x < n; ++x) {
    // The quarter turn: x = 0 lands at the bottom. With n = 29 and 4 dots, top is 112, so that
    // module fills rows 112 to 115, which are bits 0 to 3 of band 14.
    const uint32_t top = dots * (n - 1 - x);
    for (uint32_t y = 0; y < n; ++y) {
      if (!is_dark(x, y)) continue;
      const uint32_t left = margin + dots * y;
      for (uint32_t row = top; row < top + dots; ++row) {
        uint8_t* band = target + static_cast<size_t>(row / 8) * width;
        const auto bit = static_cast<uint8_t>(1u << (row % 8));
        // ORed because modules can share a byte: at 4 dots, two modules lie above each other in
        // one band. Assigning would erase the neighbour.
        for (uint32_t column = left; column < left + dots; ++column) band[column] |= bit;
      }
    }
  }
  return ZEL_OK;
}

ResultCode draw_qrcode(const QRcode* symbol, uint32_t preferred, uint8_t* target,
                       size_t target_size, uint32_t width) {
  // The width is signed in libqrencode, so it is checked before the cast to unsigned.
  if (symbol == nullptr || symbol->width <= 0) return ZEL_BAD_ARGUMENT;
  const auto n = static_cast<uint32_t>(symbol->width);
  const auto is_dark = [symbol, n](uint32_t x, uint32_t y) {
    // Each module is a byte, stored row by row; only its lowest bit says dark or light, the others
    // describe the module's role in the symbol.
    return (symbol->data[static_cast<size_t>(y) * n + x] & 1) != 0;
  };
  return draw_modules(is_dark, n, preferred, target, target_size, width);
}

// Lets the early returns of the generate functions release the symbol through the library's own
// call.
struct SymbolDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

// A new symbol of the symbology writing to the data-directory file, or none
// after logging; any older file of that name is removed first.
Symbol make_symbol(int symbology, const char* name, float scale) {
  // Sized like the outfile field, so the copy of the whole array further down fits exactly.
  char path[sizeof(zint_symbol::outfile)];
  if (name == nullptr || zel_file_correct_file_name(name, path, sizeof path) < 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "invalid barcode file name");
    return nullptr;
  }
  // Done before the version check and the allocation, so that a failure in either also leaves no
  // older file behind.
  zel_file_delete(name);
  const int version = ZBarcode_Version();
  // The library reports major x 10000 + minor x 100 + release, so 2.11.1 is 21101 and gives 211.
  // This has to come before the first access to a symbol field, whose offset depends on the
  // series.
  if (version / 100 != kZintSeries) {
    ZEL_LOG(ZEL_LOG_WARNING, "barcode library version %d, built for 2.11", version);
    return nullptr;
  }
  Symbol symbol(ZBarcode_Create());
  if (!symbol) {
    ZEL_LOG(ZEL_LOG_WARNING, "cannot create barcode symbol");
    return nullptr;
  }
  symbol->symbology = symbology;
  symbol->scale = scale;
  std::memcpy(symbol->outfile, path, sizeof path);
  return symbol;
}

bool encode(zint_symbol* symbol, const char* text) {
  if (text == nullptr) return false;
  const int result = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(text),
                                     static_cast<int>(std::strlen(text)));
  // Codes below ZINT_ERROR are warnings, after which the symbol is still usable, so they count as
  // success.
  if (result >= ZINT_ERROR) {
    ZEL_LOG(ZEL_LOG_WARNING, "barcode encoding failed: %d %s", result, symbol->errtxt);
    return false;
  }
  return true;
}

// Eight modules are packed in a byte, lowest bit first: column 10 is bit 2 of byte 1.
bool module_is_dark(const zint_symbol& symbol, int row, int column) {
  return ((symbol.encoded_data[row][column >> 3] >> (column & 7)) & 1) != 0;
}

// Each module takes two characters and each row break two more, so row r starts at offset 3 + r x
// (2 x width + 2). For a symbol 15 modules wide the rows are 32 characters apart.
std::string aztec_matrix_text(const zint_symbol& symbol) {
  std::string text = "[\n[";
  for (int row = 0; row < symbol.rows; ++row) {
    if (row > 0) text += "\n[";
    for (int column = 0; column < symbol.width; ++column) {
      text += module_is_dark(symbol, row, column) ? '1' : '0';
      text += column + 1 < symbol.width ? ',' : ']';
    }
  }
  text += "\n]";
  return text;
}

}  // namespace

ResultCode zel_general_bitmap_to_bands(const uint8_t* raster, uint8_t* target, size_t target_size,
                                       uint32_t width, uint32_t bands) {
  if (raster == nullptr || target == nullptr) return ZEL_BAD_ARGUMENT;
  // Multiplied in 64 bits so that a large width and band count cannot wrap past the check. The
  // raster's size is not passed in: the caller must supply 8 x bands full rows.
  if (static_cast<uint64_t>(width) * bands > target_size) return ZEL_FAILURE;
  const uint64_t stride = stride_of(width);
  for (uint32_t b = 0; b < bands; ++b) {
    uint8_t* band = target + static_cast<size_t>(b) * width;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t column = 0;
      for (uint32_t k = 0; k < 8; ++k) {
        const uint8_t byte = raster[(8 * static_cast<uint64_t>(b) + k) * stride + x / 8];
        // Turns the bit order: the raster has the leftmost dot in the top bit, the band the top
        // dot in bit 0. For x = 10 in row 3 of a band, bit 5 of the row's second byte becomes bit
        // 3 of band[10].
        if ((byte >> (7 - x % 8)) & 1) column |= static_cast<uint8_t>(1u << k);
      }
      band[x] = column;
    }
  }
  return ZEL_OK;
}

ResultCode zel_general_bitmap_to_raster_rows(const uint8_t* raster, uint8_t* target,
                                             size_t target_size, uint32_t width, uint32_t bands) {
  if (raster == nullptr || target == nullptr) return ZEL_BAD_ARGUMENT;
  // Rounds down, unlike the stride, so a width of 10 sends 1 byte a row and drops the last 2 dots.
  const uint32_t row_bytes = width / 8;
  const uint64_t rows = 8 * static_cast<uint64_t>(bands);
  // The row length must fit its one-byte field. For width 384 and 3 bands, 24 rows of 2 + 48 bytes
  // and the count byte need 1201 bytes.
  if (row_bytes > 0xFF || 1 + rows * (2 + row_bytes) > target_size) return ZEL_FAILURE;
  // Steps over the source's padded rows; using row_bytes here would shear the picture when the
  // width is not a multiple of 8.
  const uint64_t stride = stride_of(width);
  size_t out = 0;
  target[out++] = static_cast<uint8_t>(rows & 0xFF);
  for (uint64_t row = 0; row < rows; ++row) {
    target[out++] = 0;
    target[out++] = static_cast<uint8_t>(row_bytes);
    std::memcpy(target + out, raster + row * stride, row_bytes);
    out += row_bytes;
  }
  return ZEL_OK;
}

ResultCode zel_general_pbm_to_image(const uint8_t* data, uint32_t length, uint8_t** bitmap,
                                    size_t bitmap_size, uint32_t* width, uint32_t* height) {
  if (data == nullptr || bitmap == nullptr || width == nullptr || height == nullptr) {
    return ZEL_BAD_ARGUMENT;
  }
  if (length < 2 || data[0] != 'P' || data[1] != '4') return ZEL_FAILURE;
  uint32_t offset = 2;
  uint32_t pbm_width = 0;
  uint32_t pbm_height = 0;
  ResultCode result = zel_parser_skip_whitespace(data, &offset, length);
  // Each step runs only if the one before succeeded and continues at the offset it left, so the
  // first failure is the result returned.
  if (result == ZEL_OK) result = zel_parser_read_number(data, &offset, length, &pbm_width, 10);
  if (result == ZEL_OK) result = zel_parser_skip_whitespace(data, &offset, length);
  if (result == ZEL_OK) result = zel_parser_read_number(data, &offset, length, &pbm_height, 10);
  if (result != ZEL_OK) return result;
  // Exactly one whitespace character ends the header.
  uint32_t raster_start = offset;
  // The limit of offset + 1 lets the parser take one byte at most. Raster bytes such as 0x0A or
  // 0x20 look like whitespace, and skipping them would shift the picture. The length test comes
  // first so that this limit stays inside the data.
  if (offset >= length || zel_parser_skip_whitespace(data, &raster_start, offset + 1) != ZEL_OK) {
    return ZEL_FAILURE;
  }

  const uint64_t raster_size = stride_of(pbm_width) * pbm_height;
  // Bounds the header's dimensions by the bytes really present, before they are used for an
  // allocation or as loop limits.
  if (raster_size > length - raster_start) {
    ZEL_LOG(ZEL_LOG_WARNING, "PBM raster too short: %lu bytes, %llu needed",
            static_cast<unsigned long>(length - raster_start),
            static_cast<unsigned long long>(raster_size));
    return ZEL_FAILURE;
  }
  const uint32_t bands = pbm_height / 8;
  uint8_t* target = *bitmap;
  size_t target_size = bitmap_size;
  if (target == nullptr) {
    // The extra byte keeps the size above zero for an empty image, where calloc could return null.
    // A 10 x 20 image has 40 raster bytes, so 41 are allocated, and its 2 bands use 20.
    target_size = static_cast<size_t>(raster_size) + 1;
    target = static_cast<uint8_t*>(std::calloc(target_size, 1));
    if (target == nullptr) return ZEL_FAILURE;
  }
  result = zel_general_bitmap_to_bands(data + raster_start, target, target_size, pbm_width, bands);
  if (result != ZEL_OK) {
    // *bitmap is still null here only when the buffer was allocated above; a buffer of the
    // caller's is left alone.
    if (*bitmap == nullptr) std::free(target);
    return result;
  }
  *bitmap = target;
  *width = pbm_width;
  *height = pbm_height;
  return ZEL_OK;
}

ResultCode zel_general_load_pbm_image(const char* name, uint8_t** bitmap, size_t bitmap_size,
                                      uint32_t* width, uint32_t* height) {
  // About a megabyte, so it is kept on the heap rather than the stack.
  std::vector<uint8_t> data(ZEL_PBM_FILE_MAX);
  // Goes in as the buffer's capacity and is afterwards passed on as the length of the data.
  uint32_t count = ZEL_PBM_FILE_MAX;
  if (zel_file_read_file_auto(name, 0, data.data(), &count) != WholeFile::Done) {
    std::fputs("ERROR read file_auto\n", stdout);
    std::fflush(stdout);
    return ZEL_FAILURE;
  }
  return zel_general_pbm_to_image(data.data(), count, bitmap, bitmap_size, width, height);
}

ResultCode zel_general_qrcode_bitmap(const char* text, uint32_t width, uint32_t* count,
                                     uint8_t* target, size_t target_size) {
  if (text == nullptr || count == nullptr || target == nullptr) return ZEL_BAD_ARGUMENT;
  const size_t length = std::strlen(text);
  if (length > ZEL_QRCODE_MAX_TEXT) {
    ZEL_LOG(ZEL_LOG_INFO, "QR code byte length not supported");
    return ZEL_FAILURE;
  }
  const uint64_t picture = static_cast<uint64_t>(width) * width;
  // The drawing only ORs dots in, so old content must go first. It happens before encoding, which
  // means a failed encoding leaves a blank target.
  std::memset(target, 0, picture < target_size ? static_cast<size_t>(picture) : target_size);

  const bool small = length <= kQrSmallText;
  // The library treats the version as a minimum; the length limits keep the text within its
  // capacity, so the symbol stays at 29 or 57 modules.
  QRcode* symbol = QRcode_encodeData(static_cast<int>(length), reinterpret_cast<const unsigned char*>(text),
                                     small ? kQrSmallVersion : kQrLargeVersion,
                                     small ? QR_ECLEVEL_L : QR_ECLEVEL_M);
  if (symbol == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "QR code encoding failed for %u bytes", static_cast<unsigned>(length));
    return ZEL_FAILURE;
  }
  const ResultCode result = small ? zel_general_qrcode_draw_4bpp(symbol, target, target_size, width)
                                  : zel_general_qrcode_draw_8px(symbol, target, target_size, width);
  // Read before the symbol is freed on the next line, and left unset when drawing failed.
  if (result == ZEL_OK) *count = static_cast<uint32_t>(symbol->width);
  QRcode_free(symbol);
  return result;
}

uint32_t zel_general_qrcode_module_dots(size_t length) {
  return length <= kQrSmallText ? kQrSmallDots : kModuleDots;
}

uint32_t zel_general_symbol_bands(uint32_t count, uint32_t preferred, uint32_t width) {
  if (count == 0) return 0;
  // Rounds up to whole bands: 57 modules in 384 dots are drawn at 6, giving 342 dots and 43 bands.
  // Zero dots a module also comes out as 0 bands.
  return (module_dots(count, preferred, width) * count + 7) / 8;
}

ResultCode zel_general_qrcode_draw_8px(const QRcode* symbol, uint8_t* target, size_t target_size,
                                       uint32_t width) {
  return draw_qrcode(symbol, kModuleDots, target, target_size, width);
}

ResultCode zel_general_qrcode_draw_4bpp(const QRcode* symbol, uint8_t* target, size_t target_size,
                                        uint32_t width) {
  return draw_qrcode(symbol, kQrSmallDots, target, target_size, width);
}

ResultCode zel_general_aztec_to_pic(const char* matrix, uint8_t* target, size_t target_size,
                                    uint32_t count, uint32_t width) {
  if (matrix == nullptr) return ZEL_BAD_ARGUMENT;
  // Keeps x inside one grid row; a larger count would read on into the next row.
  if (count > ZEL_AZTEC_GRID) return ZEL_FAILURE;
  // Grid rows are the symbol's y, columns its x.
  const auto is_dark = [matrix](uint32_t x, uint32_t y) {
    // Rows are ZEL_AZTEC_GRID characters apart whatever the count, so a smaller symbol still needs
    // the full row spacing.
    return matrix[static_cast<size_t>(y) * ZEL_AZTEC_GRID + x] == '1';
  };
  return draw_modules(is_dark, count, kModuleDots, target, target_size, width);
}

ResultCode zel_general_generate_qr_code(const char* text, const char* name, int32_t scale,
                                        uint32_t* width, uint32_t* height) {
  if (width == nullptr || height == nullptr) return ZEL_BAD_ARGUMENT;
  Symbol symbol = make_symbol(kZintQrCode, name, static_cast<float>(scale));
  if (!symbol || !encode(symbol.get(), text)) return ZEL_FAILURE;
  const int printed = ZBarcode_Print(symbol.get(), 0);
  if (printed >= ZINT_ERROR) {
    ZEL_LOG(ZEL_LOG_WARNING, "barcode printing failed: %d %s", printed, symbol->errtxt);
    // Removes whatever the failed print may have written, so that no partial image stays under the
    // name.
    zel_file_delete(name);
    return ZEL_FAILURE;
  }
  *width = static_cast<uint32_t>(symbol->bitmap_width);
  *height = static_cast<uint32_t>(symbol->bitmap_height);
  return ZEL_OK;
}

ResultCode zel_general_generate_aztec_code(const char* text, const char* name,
                                           [[maybe_unused]] int32_t scale, uint32_t* width,
                                           uint32_t* height) {
  if (width == nullptr || height == nullptr) return ZEL_BAD_ARGUMENT;
  // Nothing is printed from this symbol: the modules are read out of it and written as text, so
  // the scale has no effect.
  Symbol symbol = make_symbol(kZintAztec, name, 1.0f);
  if (!symbol || !encode(symbol.get(), text)) return ZEL_FAILURE;
  const std::string matrix = aztec_matrix_text(*symbol);
  if (zel_file_write_auto(name, matrix.data(), static_cast<uint32_t>(matrix.size())) !=
      WholeFile::Done) {
    ZEL_LOG(ZEL_LOG_WARNING, "cannot write %s", name);
    zel_file_delete(name);
    return ZEL_FAILURE;
  }
  *width = static_cast<uint32_t>(symbol->width);
  *height = static_cast<uint32_t>(symbol->rows);
  return ZEL_OK;
}
