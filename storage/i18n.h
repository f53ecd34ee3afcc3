// The language database: every user-visible text is looked up at the moment
// of use by its Finglish message key, in the current language.
#pragma once

#include <cstddef>

// Writes the current language's text of key into buffer (size bytes; callers
// use 256) and answers buffer, so the call can stand inside an argument list.
// A missing key or database gives "ERROR"; a null buffer answers null.
char* zel_i18n_gettext(const char* key, char* buffer, size_t size);
