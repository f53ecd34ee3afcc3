// A second DES for the tests, from OpenSSL's default provider: single DES as
// triple DES under K K K, and two-key triple DES ECB, so that what the code
// under test enciphered is checked by code it does not share.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> openssl_ecb(const EVP_CIPHER* cipher, const std::vector<uint8_t>& key,
                                        const std::vector<uint8_t>& input, bool encipher) {
  std::vector<uint8_t> out(input.size() + 16);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int written = 0;
  int last = 0;
  EVP_CipherInit_ex(context, cipher, nullptr, key.data(), nullptr, encipher ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(context, 0);
  EVP_CipherUpdate(context, out.data(), &written, input.data(), static_cast<int>(input.size()));
  EVP_CipherFinal_ex(context, out.data() + written, &last);
  EVP_CIPHER_CTX_free(context);
  out.resize(static_cast<size_t>(written + last));
  return out;
}

// Single DES under key[0..7].
inline std::vector<uint8_t> check_des(const std::vector<uint8_t>& key,
                                      const std::vector<uint8_t>& input, bool encipher) {
  std::vector<uint8_t> triple;
  for (int i = 0; i < 3; ++i) triple.insert(triple.end(), key.begin(), key.begin() + 8);
  return openssl_ecb(EVP_des_ede3_ecb(), triple, input, encipher);
}

// Two-key triple DES under a 16-byte key.
inline std::vector<uint8_t> check_tdes(const std::vector<uint8_t>& key,
                                       const std::vector<uint8_t>& input, bool encipher) {
  return openssl_ecb(EVP_des_ede_ecb(), key, input, encipher);
}
