// Reading printed Aztec codes back with an independent reader (ZXingReader,
// which finds one code a picture): the paper is cut at every run of 16 or
// more blank dot rows and each piece is read on its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

// True when dot (x, y) of the paper is black.
using PaperDot = std::function<bool(int x, int y)>;

bool zel_test_have_aztec_reader();
// The texts of the codes of a picture of width x height dots, in print
// order; the pieces are written as grey-scale pictures named from `stem`.
std::vector<std::string> zel_test_read_aztec_codes(const PaperDot& dark, int width, int height,
                                                   const std::string& stem);
// The same for a PBM file (as `zelctl paper FILE.pbm` writes it).
std::vector<std::string> zel_test_read_aztec_codes_in_pbm(const std::string& path,
                                                          const std::string& stem);
// Everything a shell command writes, standard error included.
std::string zel_test_command_output(const std::string& command);
