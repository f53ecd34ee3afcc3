// Wiping secrets (passwords, PINs) from memory when they go out of scope,
// with a wipe the compiler keeps.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>

class SecretWipe {
 public:
  SecretWipe(char* buffer, size_t size) : buffer_(buffer), size_(size) {}
  ~SecretWipe() { OPENSSL_cleanse(buffer_, size_); }
  SecretWipe(const SecretWipe&) = delete;
  SecretWipe& operator=(const SecretWipe&) = delete;

 private:
  char* buffer_;
  size_t size_;
};
