// Printed Aztec codes read back piece by piece with ZXingReader.
#include "support/aztec_codes.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/zel_test.h"

namespace {

// This many blank rows in a row end a piece; a smaller gap stays inside it.
constexpr int kBlankRun = 16;
constexpr int kQuiet = 16;  // white dots around a piece

// The text ZXingReader prints for the code of one piece; "" for none.
std::string read_piece(const PaperDot& dark, int width, int first, int end,
                       const std::string& path) {
  // The piece becomes a binary greyscale PGM whose size includes the border on both sides: 100
  // dots by 50 rows gives 132 by 82.
  std::ostringstream out;
  out << "P5\n" << width + 2 * kQuiet << " " << end - first + 2 * kQuiet << "\n255\n";
  const std::string white_row(static_cast<size_t>(width + 2 * kQuiet), '\xff');
  const std::string margin(kQuiet, '\xff');
  for (int i = 0; i < kQuiet; ++i) out << white_row;
  for (int y = first; y < end; ++y) {
    out << margin;
    for (int x = 0; x < width; ++x) out << (dark(x, y) ? '\0' : '\xff');
    out << margin;
  }
  for (int i = 0; i < kQuiet; ++i) out << white_row;
  zel_test_write_file(path, out.str());
  const std::string output = zel_test_command_output("ZXingReader -format Aztec '" + path + "'");
  const std::string mark = "Text:       \"";
  const size_t at = output.find(mark);
  if (at == std::string::npos) return "";
  // The closing quote is searched together with the line break, so a quote inside the text does
  // not cut it short.
  const size_t stop = output.find("\"\n", at + mark.size());
  return output.substr(at + mark.size(), stop - at - mark.size());
}

}  // namespace

bool zel_test_have_aztec_reader() {
  return std::system("command -v ZXingReader >/dev/null 2>&1") == 0;
}

std::vector<std::string> zel_test_read_aztec_codes(const PaperDot& dark, int width, int height,
                                                   const std::string& stem) {
  std::vector<std::string> texts;
  int pieces = 0;
  auto piece = [&](int first, int end) {
    // Pieces of eight rows or fewer are dropped, as are the empty ranges that leading or trailing
    // blank paper produces. They use up no file number.
    if (end <= first + 8) return;
    const std::string text =
        read_piece(dark, width, first, end, stem + std::to_string(pieces++) + ".pgm");
    if (!text.empty()) texts.push_back(text);
  };
  int first = 0;
  int blank = 0;
  for (int y = 0; y < height; ++y) {
    bool empty = true;
    for (int x = 0; x < width && empty; ++x) empty = !dark(x, y);
    blank = empty ? blank + 1 : 0;
    // Testing for equality closes a piece once per gap. With rows 40 to 55 blank this happens at y
    // = 55 and the piece ends before row 40; first then moves to 56 and further with each blank
    // row.
    if (blank == kBlankRun) piece(first, y - kBlankRun + 1);
    if (blank >= kBlankRun) first = y + 1;
  }
  // The last piece may reach the end of the paper without a full gap after it.
  piece(first, height);
  return texts;
}

std::vector<std::string> zel_test_read_aztec_codes_in_pbm(const std::string& path,
                                                          const std::string& stem) {
  const std::string pbm = zel_test_read_file(path);
  std::istringstream in(pbm);
  std::string magic;
  int width = 0;
  int height = 0;
  in >> magic >> width >> height;
  // One whitespace byte separates the height from the pixel data, which starts right behind it.
  in.get();
  if (magic != "P4" || width <= 0 || height <= 0 || !in) return {};
  // Rows are padded to whole bytes, so 10 dots take 2.
  const size_t row_bytes = static_cast<size_t>(width + 7) / 8;
  const std::string bits = pbm.substr(static_cast<size_t>(in.tellg()));
  if (bits.size() < row_bytes * static_cast<size_t>(height)) return {};
  const PaperDot dark = [&](int x, int y) {
    const auto byte = static_cast<uint8_t>(bits[static_cast<size_t>(y) * row_bytes + x / 8]);
    // The leftmost dot is the highest bit: x = 10 is in the row's second byte, shifted down by 5.
    return ((byte >> (7 - x % 8)) & 1) != 0;
  };
  return zel_test_read_aztec_codes(dark, width, height, stem);
}

// Error output is mixed into the result and the exit status is dropped, so a command that fails
// shows only in its text.
std::string zel_test_command_output(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "";
  std::string output;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  pclose(pipe);
  return output;
}
