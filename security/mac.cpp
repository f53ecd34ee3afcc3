// Message authentication codes of host packets, in software and over the
// PIN entry device.
#include "security/mac.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/debug.h"
#include "security/encrypt.h"
#include "security/hw_encrypt.h"
#include "security/keys.h"
#include "storage/config.h"
#include "storage/deployment.h"

namespace {

// Computes 8-byte message authentication codes for host packets. zel_enc_MAC and zel_enc_MACEx
// fill in the key type in force and end in zel_enc_MAC_under, which clears the result and takes
// the first path enabled: DUKPT, then the key device, then the software store. On the software
// path software_mac fetches key and ICV by key type, and zel_enc_generate_mac_for picks the
// algorithm, with the two channel manager types set apart by is_middleware. zel_enc_get_CBC_mac
// stands outside this flow: a CMAC whose key and chaining vector come straight from its caller.
bool is_middleware(int32_t key_type) {
  return key_type == ZEL_KEY_TYPE_CM_DEFAULT || key_type == ZEL_KEY_TYPE_CM_WORKING;
}

// A key of the software store by the key type: "default-keys" for the
// default types, "keymanagement" for the working ones, " cm" for the
// channel manager's. Its length, 0 when missing.
uint32_t stored_key(int32_t key_type, const char* name, uint8_t key[ZEL_KEY_SIZE]) {
  const bool defaults = key_type == ZEL_KEY_TYPE_DEFAULT || key_type == ZEL_KEY_TYPE_CM_DEFAULT;
  // The suffix is joined to the caller's name, so "mac key" is looked up as "mac key cm" for the
  // channel manager's types.
  const std::string full = std::string(name) + (is_middleware(key_type) ? " cm" : "");
  uint32_t length = 0;
  std::memset(key, 0, ZEL_KEY_SIZE);
  if (zel_config_get_binary(defaults ? "default-keys" : "keymanagement", full.c_str(), key,
                            ZEL_KEY_SIZE, &length) != ZEL_OK) {
    // Callers judge by the length alone, so a failed read has to report 0 whatever the call left
    // in it.
    length = 0;
  }
  return length;
}

// Doubles a block for the CMAC subkeys: one bit to the left, then Rb into the last byte if a bit
// fell out at the top. 80 00 00 00 00 00 00 01 shifts to a last byte of 02 and, with the carry,
// ends as 19.
void shift_left(const uint8_t in[ZEL_MAC_SIZE], uint8_t out[ZEL_MAC_SIZE]) {
  const bool carry = (in[0] & 0x80) != 0;
  for (size_t i = 0; i < ZEL_MAC_SIZE; ++i) {
    const uint8_t next = i + 1 < ZEL_MAC_SIZE ? in[i + 1] : 0;
    out[i] = static_cast<uint8_t>((in[i] << 1) | (next >> 7));
  }
  // Rb of a 64-bit block.
  if (carry) out[ZEL_MAC_SIZE - 1] ^= 0x1B;
}

// A set ksn_flag leaves the key to the device. Otherwise the key is read from the deployment data
// and handed over for this one call, and a missing key is turned into the refusal code. A null ksn
// counts as a serial of zeros.
ResultCode dukpt_mac(const uint8_t* data, uint16_t length, uint8_t mac[ZEL_MAC_SIZE],
                     const uint8_t* ksn, uint8_t ksn_flag, const uint8_t* icv) {
  uint8_t serial[ZEL_KSN_SIZE] = {};
  if (ksn != nullptr) std::memcpy(serial, ksn, sizeof serial);
  if (ksn_flag != 0) return zel_kms_generate_MAC_DUKPT(data, length, mac, serial, 1, icv);
  uint8_t key[ZEL_KEY_SIZE] = {};
  ResultCode result = zel_deployment_get_hex("keys", "dukpt-mac-key", key, sizeof key);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "No temporary DUKPT MAC key in the deployment data");
    result = ZEL_KMS_MAC_REFUSED;
  } else {
    result = zel_kms_generate_MAC_DUKPT_temp(key, serial, data, length, mac, 0, icv);
  }
  OPENSSL_cleanse(key, sizeof key);
  return result;
}

ResultCode software_mac(int32_t key_type, const uint8_t* data, uint16_t length,
                        uint8_t mac[ZEL_MAC_SIZE], const uint8_t* icv) {
  // Sized as a key, not as an ICV, because stored_key clears and may fill ZEL_KEY_SIZE bytes. A
  // caller's ICV takes the first 8.
  uint8_t stored_icv[ZEL_KEY_SIZE] = {};
  if (icv != nullptr) {
    std::memcpy(stored_icv, icv, ZEL_MAC_SIZE);
  } else {
    stored_key(key_type, "icv key", stored_icv);   // a missing ICV stays zeros
  }
  uint8_t key[ZEL_KEY_SIZE];
  const uint32_t key_length = stored_key(key_type, "mac key", key);
  ResultCode result = ZEL_KMS_MAC_REFUSED;
  // A MAC under a zero key would pass for a good one.
  if (key_length == 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "No MAC key of key type %d in the key store", key_type);
  } else {
    result = zel_enc_generate_mac_for(key_type, data, length, key,
                                      static_cast<uint8_t>(key_length), stored_icv, mac);
  }
  if (result != ZEL_OK) std::memset(mac, 0, ZEL_MAC_SIZE);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(stored_icv, sizeof stored_icv);
  return result;
}

}  // namespace

ResultCode zel_enc_MAC(const uint8_t* data, uint16_t length, uint8_t mac[ZEL_MAC_SIZE],
                       const uint8_t* ksn, uint8_t ksn_flag) {
  return zel_enc_MACEx(data, length, mac, ksn, ksn_flag, nullptr, 0);
}

ResultCode zel_enc_MACEx(const uint8_t* data, uint16_t length, uint8_t mac[ZEL_MAC_SIZE],
                         const uint8_t* ksn, uint8_t ksn_flag, const uint8_t* icv, uint8_t) {
  return zel_enc_MAC_under(g_enc_current_key_type.load(), data, length, mac, ksn, ksn_flag, icv);
}

// DUKPT is asked before the key device, so it wins when both are enabled. The MAC is cleared ahead
// of the data check: a refused call leaves zeros, not an older MAC. Null data is accepted with
// length 0.
ResultCode zel_enc_MAC_under(int32_t key_type, const uint8_t* data, uint16_t length,
                             uint8_t mac[ZEL_MAC_SIZE], const uint8_t* ksn, uint8_t ksn_flag,
                             const uint8_t* icv) {
  if (mac == nullptr) return ZEL_FAILURE;
  std::memset(mac, 0, ZEL_MAC_SIZE);
  if (data == nullptr && length > 0) return ZEL_FAILURE;
  if (zel_enc_dukpt_enabled()) return dukpt_mac(data, length, mac, ksn, ksn_flag, icv);
  if (zel_enc_kms_enabled()) {
    return zel_kms_generate_MAC(data, length, icv, mac, static_cast<uint16_t>(key_type));
  }
  return software_mac(key_type, data, length, mac, icv);
}

ResultCode zel_enc_generate_mac(const uint8_t* data, uint16_t length, const uint8_t* key,
                                uint8_t key_length, const uint8_t* icv,
                                uint8_t mac[ZEL_MAC_SIZE]) {
  return zel_enc_generate_mac_for(g_enc_current_key_type, data, length, key, key_length, icv, mac);
}

ResultCode zel_enc_generate_mac_for(int32_t key_type, const uint8_t* data, uint16_t length,
                                    const uint8_t* key, uint8_t key_length, const uint8_t* icv,
                                    uint8_t mac[ZEL_MAC_SIZE]) {
  if (is_middleware(key_type)) return zel_enc_cbc_mac_3des(key, key_length, data, length, mac);
  if (key_length == ZEL_KEY_SIZE) {
    return zel_hw_encrypt_mac_x9_19(key, key_length, icv, data, length, mac);
  }
  return zel_hw_encrypt_MAC(key, key_length, icv, data, length, mac);
}

ResultCode zel_enc_cbc_mac_3des(const uint8_t key[16], uint8_t, const uint8_t* data,
                                uint16_t length, uint8_t mac[ZEL_MAC_SIZE]) {
  uint8_t chain[ZEL_MAC_SIZE] = {};
  ResultCode result = ZEL_OK;
  // A short last block changes just the bytes it has, which equals padding with zeros. With 10
  // bytes the second round XORs 2 bytes and the other 6 keep the chain.
  for (size_t at = 0; at < length && result == ZEL_OK; at += ZEL_MAC_SIZE) {
    const size_t count = length - at < ZEL_MAC_SIZE ? length - at : ZEL_MAC_SIZE;
    for (size_t i = 0; i < count; ++i) chain[i] ^= data[at + i];
    result = zel_enc_tripleDES(ZEL_DES_ENCIPHER, key, key + ZEL_DES_BLOCK, key, ZEL_DES_BLOCK,
                               chain, ZEL_DES_BLOCK, chain);
  }
  if (result == ZEL_OK) {
    std::memcpy(mac, chain, sizeof chain);
  } else {
    std::memset(mac, 0, ZEL_MAC_SIZE);
  }
  OPENSSL_cleanse(chain, sizeof chain);
  return result;
}

void zel_enc_get_CBC_mac(const uint8_t* key, uint8_t key_length, const uint8_t* data,
                         uint16_t length, uint8_t in_out[ZEL_MAC_SIZE]) {
  const uint8_t zeros[ZEL_MAC_SIZE] = {};
  uint8_t l[ZEL_MAC_SIZE] = {};
  // Enciphering a zero block gives the value both subkeys grow from: k1 is its double, k2 the
  // double of k1.
  zel_enc_DES_CBC(ZEL_DES_ENCIPHER, key, key_length, zeros, sizeof zeros, l);
  uint8_t k1[ZEL_MAC_SIZE];
  uint8_t k2[ZEL_MAC_SIZE];
  shift_left(l, k1);
  shift_left(k1, k2);

  const bool whole = length > 0 && length % ZEL_MAC_SIZE == 0;
  // A message that fills its blocks keeps its length and takes k1; others get 0x80, zeros and k2.
  // So 8 bytes stay 8, 10 become 16, and an empty message becomes one block.
  const size_t padded = whole ? length : (length / ZEL_MAC_SIZE + 1) * ZEL_MAC_SIZE;
  std::vector<uint8_t> message(padded, 0);
  if (length > 0) std::memcpy(message.data(), data, length);
  if (!whole) message[length] = 0x80;
  const uint8_t* subkey = whole ? k1 : k2;
  for (size_t i = 0; i < ZEL_MAC_SIZE; ++i) message[padded - ZEL_MAC_SIZE + i] ^= subkey[i];

  // The padded message may pass the 16-bit length of the chaining step: it
  // is enciphered in place, in pieces that continue one chain.
  constexpr size_t kPiece = 32768;
  uint8_t chain[ZEL_MAC_SIZE];
  std::memcpy(chain, in_out, sizeof chain);
  // The piece size is a multiple of 8, so no block is split. 65535 bytes pad to 65536, which a
  // 16-bit length would carry as 0; here they go as two pieces of 32768.
  for (size_t at = 0; at < padded; at += kPiece) {
    const size_t count = padded - at < kPiece ? padded - at : kPiece;
    zel_hw_encrypt_DES_CBC_chain(ZEL_DES_ENCIPHER, key, message.data() + at,
                                 static_cast<uint16_t>(count), message.data() + at, chain);
  }
  // The last cipher block, left in the chain by the final piece, is the MAC.
  std::memcpy(in_out, chain, ZEL_MAC_SIZE);
  OPENSSL_cleanse(message.data(), message.size());
  OPENSSL_cleanse(chain, sizeof chain);
  OPENSSL_cleanse(l, sizeof l);
  OPENSSL_cleanse(k1, sizeof k1);
  OPENSSL_cleanse(k2, sizeof k2);
}
