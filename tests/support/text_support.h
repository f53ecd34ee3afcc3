// Helpers for tests of text encodings: Windows-1256 texts written as UTF-8
// literals (so test sources stay UTF-8), glyph texts as lists of codes, and
// the log lines an action writes.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The UTF-8 text in Windows-1256, converted with iconv.
std::string zel_test_w1256(const std::string& utf8);

// The bytes of a NUL-terminated text as unsigned values.
std::vector<int> zel_test_codes(const char* text);

// A text made of the given byte values.
std::string zel_test_text(const std::vector<int>& codes);

// What the log writes to standard output while the action runs.
std::string zel_test_logged(const std::function<void()>& action);
