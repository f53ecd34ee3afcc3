// make_font_tables: draws the three built-in printer fonts (printer, small,
// big) from a TrueType font into C++ tables, for every code of the terminal's
// glyph code page:
//   make_font_tables FONT.ttf OUTPUT.cpp
// Each glyph is a cell of `height` 8-dot bands by `cell width` columns; in a
// band, byte x is column x and bit k is dot row k from the top. The build
// runs it, so it links FreeType only, not the library it feeds.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "core/posencoding_tables.h"

namespace {

constexpr int kGlyphs = 239;   // codes 0 to 238

// What a code shows: a character of the TTF, a blank of a given width, or
// nothing at all (the layout codes).
enum class Kind { Unset, Character, Blank, Nothing };

struct Glyph {
  Kind kind = Kind::Unset;
  uint32_t character = 0;
};

// The Unicode forms of each letter byte of Windows-1256, in the order of the
// code page's letter rows: initial, medial, final, isolated for a
// dual-joining letter; isolated, final for one that joins only the letter
// before it.
struct LetterForms {
  uint8_t byte;
  uint32_t forms[4];
};

constexpr LetterForms kLetterForms[] = {
    {0xC2, {0xFE81, 0xFE82}},                   // alef with madda
    {0xC3, {0xFE83, 0xFE84}},                   // alef with hamza above
    {0xC5, {0xFE83, 0xFE84}},                   // alef with hamza below (shares the glyphs)
    {0xC7, {0xFE8D, 0xFE8E}},                   // alef
    {0xC8, {0xFE91, 0xFE92, 0xFE90, 0xFE8F}},   // beh
    {0x81, {0xFB58, 0xFB59, 0xFB57, 0xFB56}},   // peh
    {0xCA, {0xFE97, 0xFE98, 0xFE96, 0xFE95}},   // teh
    {0xCB, {0xFE9B, 0xFE9C, 0xFE9A, 0xFE99}},   // theh
    {0xCC, {0xFE9F, 0xFEA0, 0xFE9E, 0xFE9D}},   // jeem
    {0x8D, {0xFB7C, 0xFB7D, 0xFB7B, 0xFB7A}},   // tcheh
    {0xCD, {0xFEA3, 0xFEA4, 0xFEA2, 0xFEA1}},   // hah
    {0xCE, {0xFEA7, 0xFEA8, 0xFEA6, 0xFEA5}},   // khah
    {0xCF, {0xFEA9, 0xFEAA}},                   // dal
    {0xD0, {0xFEAB, 0xFEAC}},                   // thal
    {0xD1, {0xFEAD, 0xFEAE}},                   // reh
    {0xD2, {0xFEAF, 0xFEB0}},                   // zain
    {0x8E, {0xFB8A, 0xFB8B}},                   // jeh
    {0xD3, {0xFEB3, 0xFEB4, 0xFEB2, 0xFEB1}},   // seen
    {0xD4, {0xFEB7, 0xFEB8, 0xFEB6, 0xFEB5}},   // sheen
    {0xD5, {0xFEBB, 0xFEBC, 0xFEBA, 0xFEB9}},   // sad
    {0xD6, {0xFEBF, 0xFEC0, 0xFEBE, 0xFEBD}},   // dad
    {0xD8, {0xFEC3, 0xFEC4, 0xFEC2, 0xFEC1}},   // tah
    {0xD9, {0xFEC7, 0xFEC8, 0xFEC6, 0xFEC5}},   // zah
    {0xDA, {0xFECB, 0xFECC, 0xFECA, 0xFEC9}},   // ain
    {0xDB, {0xFECF, 0xFED0, 0xFECE, 0xFECD}},   // ghain
    {0xDD, {0xFED3, 0xFED4, 0xFED2, 0xFED1}},   // feh
    {0xDE, {0xFED7, 0xFED8, 0xFED6, 0xFED5}},   // qaf
    {0x98, {0xFB90, 0xFB91, 0xFB8F, 0xFB8E}},   // keheh
    {0xDF, {0xFB90, 0xFB91, 0xFB8F, 0xFB8E}},   // Arabic kaf, drawn as keheh
    {0x90, {0xFB94, 0xFB95, 0xFB93, 0xFB92}},   // gaf
    {0xE1, {0xFEDF, 0xFEE0, 0xFEDE, 0xFEDD}},   // lam
    {0xE3, {0xFEE3, 0xFEE4, 0xFEE2, 0xFEE1}},   // meem
    {0xE4, {0xFEE7, 0xFEE8, 0xFEE6, 0xFEE5}},   // noon
    {0xC4, {0xFEED, 0xFEEE}},                   // waw with hamza (shares waw's glyphs)
    {0xE6, {0xFEED, 0xFEEE}},                   // waw
    {0xE5, {0xFEEB, 0xFEEC, 0xFEEA, 0xFEE9}},   // heh
    {0xC9, {0xFEEB, 0xFEEC, 0xFEEA, 0xFEE9}},   // teh marbuta (shares heh's glyphs)
    {0xEC, {0xFBFE, 0xFBFF, 0xFBFD, 0xFBFC}},   // alef maksura, drawn as Persian yeh
    {0xED, {0xFBFE, 0xFBFF, 0xFBFD, 0xFBFC}},   // yeh
    {0xC6, {0xFE8B, 0xFE8C, 0xFE8A, 0xFE89}},   // yeh with hamza
};

// Windows-1256 bytes above 0x7F of the one-code characters.
struct HighByte {
  uint8_t byte;
  uint32_t character;
};
constexpr HighByte kHighBytes[] = {
    {0xAB, 0x00AB}, {0xBB, 0x00BB}, {0xD7, 0x00D7}, {0xA1, 0x060C}, {0xBF, 0x061F},
};

// Codes no conversion produces from a character, or whose glyph is not the
// character that maps to them.
struct Fixed {
  uint8_t code;
  Kind kind;
  uint32_t character;
};
constexpr Fixed kFixed[] = {
    {0, Kind::Character, 0x25A1},    // no character: an empty square
    {2, Kind::Blank, 0},             // the narrow blank of the zero-width non-joiner
    {27, Kind::Character, '.'},      // the Latin full stop
    {28, Kind::Character, 0x25A0},   // pictures
    {29, Kind::Character, 0x25CF},
    {30, Kind::Character, 0x25B2},
    {31, Kind::Character, 0x25BC},
    {36, Kind::Character, 0x00B7},   // the Persian full stop, a centred dot
    {37, Kind::Character, 0x2713},   // check mark
    {38, Kind::Character, 0x2717},   // cross mark
    {40, Kind::Character, 0x2610},   // empty box
    {41, Kind::Character, 0x2611},   // ticked box
    {42, Kind::Nothing, 0},          // line feed
    {43, Kind::Nothing, 0},          // alignment switches
    {44, Kind::Nothing, 0},
    {45, Kind::Nothing, 0},
};

// The code page: which glyph each code shows, taken from the shaper's own
// rows so that the fonts draw exactly what the encoder produces.
bool build_code_page(std::array<Glyph, kGlyphs>* page) {
  using namespace zel_posencoding;
  auto assign = [page](unsigned code, Kind kind, uint32_t character) {
    if (code >= kGlyphs || (*page)[code].kind != Kind::Unset) return;
    (*page)[code] = {kind, character};
  };
  for (const Fixed& fixed : kFixed) assign(fixed.code, fixed.kind, fixed.character);
  assign(kWordSpace, Kind::Blank, ' ');
  for (const LetterRow& row : kLetterRows) {
    const LetterForms* forms = nullptr;
    for (const LetterForms& candidate : kLetterForms) {
      if (candidate.byte == row.byte) forms = &candidate;
    }
    if (forms == nullptr) {
      fprintf(stderr, "make_font_tables: no glyph forms for the letter byte %02X\n", row.byte);
      return false;
    }
    const int count = row.joining == Joining::kDual ? 4 : 2;
    for (int form = 0; form < count; ++form) {
      assign(row.forms[form], Kind::Character, forms->forms[form]);
    }
  }
  for (unsigned digit = 0; digit < 10; ++digit) {
    assign(offset_code('0' + digit, kLatinDigitOffset), Kind::Character, '0' + digit);
    assign(offset_code('0' + digit, kPersianDigitOffset), Kind::Character, 0x06F0 + digit);
  }
  for (const OffsetRow& row : kLatinRows) {
    for (unsigned byte = row.first; byte <= row.last; ++byte) {
      assign(offset_code(byte, row.offset), Kind::Character, byte);
    }
  }
  assign(kOpenGlyph, Kind::Character, '(');
  assign(kCloseGlyph, Kind::Character, ')');
  for (const CharRow& row : kCharRows) {
    if (row.code == kNoGlyph || row.code >= kGlyphs) continue;
    if (row.byte >= 0x20 && row.byte < 0x7F) {
      assign(row.code, Kind::Character, row.byte);
      continue;
    }
    for (const HighByte& high : kHighBytes) {
      if (high.byte == row.byte) assign(row.code, Kind::Character, high.character);
    }
  }
  for (unsigned code = 0; code < kGlyphs; ++code) {
    if ((*page)[code].kind == Kind::Unset) {
      fprintf(stderr, "make_font_tables: code %u has no glyph\n", code);
      return false;
    }
  }
  return true;
}

struct FontLayout {
  const char* name;
  int bands;
  int cell_width;
  double pixel_size;       // em size in pixels, chosen for the digit width below
  int digit_width;         // width of the digit 0, checked
  int space_width;
  std::vector<int> blank_codes;   // codes drawn with width 0
};

const FontLayout kFonts[] = {
    {"printer", 4, 39, 23.0, 15, 8, {}},
    {"small", 3, 39, 19.0, 12, 6, {}},
    {"big", 7, 51, 37.0, 24, 8, {0, 28, 29, 30, 31, 37, 40, 41}},
};

struct Drawn {
  std::vector<uint8_t> widths;
  std::vector<uint8_t> bitmaps;
};

bool draw_font(FT_Face face, const FontLayout& layout, const std::array<Glyph, kGlyphs>& page,
               Drawn* drawn) {
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(layout.pixel_size * 64), 72, 72) != 0) {
    fprintf(stderr, "make_font_tables: cannot size the %s font\n", layout.name);
    return false;
  }
  const int height = layout.bands * 8;
  const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
  const int descender = static_cast<int>(-(face->size->metrics.descender >> 6));
  const int baseline = (height - ascender - descender) / 2 + ascender;
  const size_t cell = static_cast<size_t>(layout.bands) * layout.cell_width;
  drawn->widths.assign(kGlyphs, 0);
  drawn->bitmaps.assign(cell * kGlyphs, 0);

  for (int code = 0; code < kGlyphs; ++code) {
    const Glyph& glyph = page[code];
    bool blank = glyph.kind == Kind::Nothing;
    for (int listed : layout.blank_codes) blank = blank || listed == code;
    if (blank) continue;
    if (glyph.kind == Kind::Blank) {
      drawn->widths[code] = static_cast<uint8_t>(code == 1 ? layout.space_width : 1);
      continue;
    }
    const FT_UInt index = FT_Get_Char_Index(face, glyph.character);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0 ||
        face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
      fprintf(stderr, "make_font_tables: no glyph for U+%04X (code %d)\n", glyph.character,
              code);
      return false;
    }
    int width = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    if (width > layout.cell_width) width = layout.cell_width;
    drawn->widths[code] = static_cast<uint8_t>(width);

    const FT_Bitmap& bitmap = face->glyph->bitmap;
    uint8_t* out = &drawn->bitmaps[cell * code];
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const int y = baseline - face->glyph->bitmap_top + static_cast<int>(row);
      if (y < 0 || y >= height) continue;
      const unsigned char* bits = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const int x = face->glyph->bitmap_left + static_cast<int>(column);
        if (x < 0 || x >= width || ((bits[column / 8] >> (7 - column % 8)) & 1) == 0) continue;
        out[(y / 8) * layout.cell_width + x] |= static_cast<uint8_t>(1u << (y % 8));
      }
    }
  }
  const int digit =
      drawn->widths[zel_posencoding::offset_code('0', zel_posencoding::kLatinDigitOffset)];
  if (digit != layout.digit_width) {
    fprintf(stderr, "make_font_tables: the %s font's digit 0 is %d dots wide, not %d\n",
            layout.name, digit, layout.digit_width);
    return false;
  }
  return true;
}

void write_array(FILE* out, const std::string& name, const std::vector<uint8_t>& bytes) {
  fprintf(out, "const uint8_t %s[%zu] = {", name.c_str(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    fprintf(out, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
  }
  fprintf(out, "\n};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: make_font_tables FONT.ttf OUTPUT.cpp\n");
    return 2;
  }
  std::array<Glyph, kGlyphs> page{};
  if (!build_code_page(&page)) return 1;

  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 1;
  if (FT_New_Face(library, argv[1], 0, &face) != 0) {
    fprintf(stderr, "make_font_tables: cannot open %s\n", argv[1]);
    FT_Done_FreeType(library);
    return 1;
  }
  std::vector<Drawn> fonts(std::size(kFonts));
  bool ok = true;
  for (size_t i = 0; i < std::size(kFonts) && ok; ++i) {
    ok = draw_font(face, kFonts[i], page, &fonts[i]);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (!ok) return 1;

  const std::string temporary = std::string(argv[2]) + ".tmp";
  FILE* out = fopen(temporary.c_str(), "w");
  if (out == nullptr) return 1;
  fprintf(out, "// Generated by make_font_tables from the screen's TrueType font.\n");
  fprintf(out, "#include \"devices/font_tables.h\"\n\n");
  for (size_t i = 0; i < std::size(kFonts); ++i) {
    const std::string prefix = std::string("zel_font_") + kFonts[i].name;
    write_array(out, prefix + "_widths", fonts[i].widths);
    write_array(out, prefix + "_bitmaps", fonts[i].bitmaps);
  }
  const bool written = fclose(out) == 0;
  if (!written || std::rename(temporary.c_str(), argv[2]) != 0) {
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
