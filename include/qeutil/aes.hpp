/** @file
 * AES (FIPS-197) for C++: qe::AesEcbEncryptor, qe::AesEcbDecryptor,
 * qe::AesCbcEncryptor and qe::AesCbcDecryptor, with 16-, 24- or 32-byte keys.
 *
 * @code
 * auto encryptor = qe::AesCbcEncryptor::create(key, iv);
 * std::vector<std::uint8_t> ciphertext(plaintext.size());
 * if (!encryptor || !encryptor->process(plaintext, ciphertext)) { ... }
 * auto decryptor = qe::AesCbcDecryptor::create(key, iv);
 * bool ok = decryptor && decryptor->process(ciphertext, ciphertext);  // in place
 * @endcode
 *
 * See qeutil/block_cipher.hpp for what the objects do, and qeutil/aes.h for
 * what the cipher is fit for. */
#ifndef QEUTIL_AES_HPP
#define QEUTIL_AES_HPP

#include <cstddef>
#include <cstdint>

#include "qeutil/aes.h"
#include "qeutil/block_cipher.hpp"
#include "qeutil/bytes.hpp"
#include "qeutil/opaque_context.hpp"

namespace qe {

/** kAesContextSize is the size of a QeAesContext, which qe_aes_size exports;
 * see qeutil/opaque_context.hpp for why it may be a constant. */
inline constexpr std::size_t kAesContextSize = 276;

namespace detail {

/// The library's AES behind qe::BlockCipher: a context set up for one key and
/// one direction.
class AesEngine {
 public:
  static constexpr std::size_t block_size = 16;

  bool set_key(ByteView key, bool decrypt) noexcept {
    Context::check_size(qe_aes_size);
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) return false;
    return qe_aes_init(context_.get(), key.data(), static_cast<int>(key.size() * 8), decrypt ? 1 : 0) == 0;
  }
  void crypt(std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv, bool decrypt) noexcept {
    qe_aes_crypt(context_.get(), dst, src, count, iv, decrypt ? 1 : 0);
  }
  void wipe() noexcept { context_.wipe(); }

 private:
  using Context = OpaqueContext<QeAesContext, kAesContextSize, 4>;
  Context context_;
};

}  // namespace detail

/** AesEcbEncryptor encrypts whole 16-byte blocks with AES in ECB mode. */
using AesEcbEncryptor = BlockCipher<detail::AesEngine, CipherMode::ecb, CipherDirection::encrypt>;
/** AesEcbDecryptor decrypts whole 16-byte blocks with AES in ECB mode. */
using AesEcbDecryptor = BlockCipher<detail::AesEngine, CipherMode::ecb, CipherDirection::decrypt>;
/** AesCbcEncryptor encrypts whole 16-byte blocks with AES in CBC mode. */
using AesCbcEncryptor = BlockCipher<detail::AesEngine, CipherMode::cbc, CipherDirection::encrypt>;
/** AesCbcDecryptor decrypts whole 16-byte blocks with AES in CBC mode. */
using AesCbcDecryptor = BlockCipher<detail::AesEngine, CipherMode::cbc, CipherDirection::decrypt>;

}  // namespace qe

#endif  // QEUTIL_AES_HPP
