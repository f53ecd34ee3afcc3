// The language database: every user-visible text is looked up by its message
// key (a Finglish phrase) in "i18n.db", table [all], one column per language.
// A missing key never fails: it yields the text "ERROR".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.h"

inline constexpr size_t ZEL_I18N_TEXT_SIZE = 256;

// Marks a language key that sits in a table rather than in a look-up call,
// so that the check of the shipped language data finds it too.
#define ZEL_TEXT_KEY(key) key

ResultCode zel_i18n_open();
ResultCode zel_i18n_close();
// Makes a language current and sets the default text alignment from it. Only
// a code of letters and digits naming an existing column is taken; anything
// else answers 2 and changes nothing.
ResultCode zel_i18n_set_current_language(const char* code);
// Writes the current language's text of the key into the buffer (cut to
// `size`) and answers the buffer, so the call can stand inside an argument
// list; null for a null buffer.
char* zel_i18n_gettext(const char* key, char* buffer, size_t size);
char* zel_i18n_gettext_in(const char* key, const char* code, char* buffer, size_t size);
// 2 (right) for "FA" and "AR", 1 (left) for any other code.
uint8_t zel_i18n_get_alignment_in(const char* code);

template <size_t N>
char* zel_i18n_gettext(const char* key, char (&buffer)[N]) {
  return zel_i18n_gettext(key, buffer, N);
}

// The current language's text of the key as a string (at most
// ZEL_I18N_TEXT_SIZE - 1 bytes).
inline std::string zel_i18n_text(const char* key) {
  char text[ZEL_I18N_TEXT_SIZE] = {};
  return zel_i18n_gettext(key, text);
}
