/** @file
 * DES (FIPS 46-3) and three-key triple DES (NIST SP 800-67) for C++:
 * qe::DesEcbEncryptor, qe::DesCbcDecryptor, qe::TripleDesCbcEncryptor and the
 * rest, with 8-byte blocks; DES takes an 8-byte key, triple DES 24 bytes (the
 * three keys one after the other).
 *
 * @code
 * auto decryptor = qe::TripleDesCbcDecryptor::create(key24, iv8);
 * if (!decryptor || !decryptor->process(ciphertext, plaintext)) { ... }
 * @endcode
 *
 * See qeutil/block_cipher.hpp for what the objects do, and qeutil/des.h for
 * how little the ciphers are fit for. */
#ifndef QEUTIL_DES_HPP
#define QEUTIL_DES_HPP

#include <cstddef>
#include <cstdint>

#include "qeutil/block_cipher.hpp"
#include "qeutil/bytes.hpp"
#include "qeutil/des.h"

namespace qe {

namespace detail {

/// The library's DES behind qe::BlockCipher: one key schedule (KeyBytes 8) or
/// three (KeyBytes 24), which serves both directions.
template <std::size_t KeyBytes>
class DesEngine {
 public:
  static constexpr std::size_t block_size = 8;

  bool set_key(ByteView key, bool /*decrypt*/) noexcept {
    if (key.size() != KeyBytes) return false;
    return qe_des_init(&context_, key.data(), static_cast<int>(KeyBytes * 8)) == 0;
  }
  void crypt(std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv, bool decrypt) const noexcept {
    qe_des_crypt(&context_, dst, src, count, iv, decrypt ? 1 : 0);
  }
  void wipe() noexcept { secure_wipe(context_); }

 private:
  QeDesContext context_{};
};

}  // namespace detail

/** DesEcbEncryptor encrypts whole 8-byte blocks with DES in ECB mode. */
using DesEcbEncryptor = BlockCipher<detail::DesEngine<8>, CipherMode::ecb, CipherDirection::encrypt>;
/** DesEcbDecryptor decrypts whole 8-byte blocks with DES in ECB mode. */
using DesEcbDecryptor = BlockCipher<detail::DesEngine<8>, CipherMode::ecb, CipherDirection::decrypt>;
/** DesCbcEncryptor encrypts whole 8-byte blocks with DES in CBC mode. */
using DesCbcEncryptor = BlockCipher<detail::DesEngine<8>, CipherMode::cbc, CipherDirection::encrypt>;
/** DesCbcDecryptor decrypts whole 8-byte blocks with DES in CBC mode. */
using DesCbcDecryptor = BlockCipher<detail::DesEngine<8>, CipherMode::cbc, CipherDirection::decrypt>;
/** TripleDesEcbEncryptor encrypts whole 8-byte blocks with triple DES in ECB mode. */
using TripleDesEcbEncryptor = BlockCipher<detail::DesEngine<24>, CipherMode::ecb, CipherDirection::encrypt>;
/** TripleDesEcbDecryptor decrypts whole 8-byte blocks with triple DES in ECB mode. */
using TripleDesEcbDecryptor = BlockCipher<detail::DesEngine<24>, CipherMode::ecb, CipherDirection::decrypt>;
/** TripleDesCbcEncryptor encrypts whole 8-byte blocks with triple DES in CBC mode. */
using TripleDesCbcEncryptor = BlockCipher<detail::DesEngine<24>, CipherMode::cbc, CipherDirection::encrypt>;
/** TripleDesCbcDecryptor decrypts whole 8-byte blocks with triple DES in CBC mode. */
using TripleDesCbcDecryptor = BlockCipher<detail::DesEngine<24>, CipherMode::cbc, CipherDirection::decrypt>;

}  // namespace qe

#endif  // QEUTIL_DES_HPP
