/** @file
 * The frame of the C++ block ciphers: qe::BlockCipher in ECB or CBC mode for
 * one direction, of which qeutil/aes.hpp and qeutil/des.hpp name the
 * instances (qe::AesCbcEncryptor, qe::DesEcbDecryptor, ...).
 *
 * @code
 * auto encryptor = qe::AesCbcEncryptor::create(key, iv);  // empty for a refused key or vector
 * if (!encryptor || !encryptor->process(plaintext, ciphertext)) { ... }
 * @endcode
 *
 * An object is made by create() or not at all, so none is ever half set up.
 * Lengths are in bytes and must be whole blocks; the direction is part of the
 * type, and a CBC object keeps its chaining vector, so consecutive process()
 * calls continue one chain, until set_iv() starts the chain of the next
 * message with the same key. Objects are values: a copy continues on its own
 * from where the original stood. Each object clears its key schedule and
 * vector when it is destroyed.
 *
 * These ciphers are here to read and write the formats that use them: neither
 * mode authenticates the data, and their table look-ups depend on the key (see
 * qeutil/aes.h and qeutil/des.h). One object is used by one thread at a time. */
#ifndef QEUTIL_BLOCK_CIPHER_HPP
#define QEUTIL_BLOCK_CIPHER_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "qeutil/bytes.hpp"

namespace qe {

/** CipherMode is the way a block cipher chains blocks. */
enum class CipherMode {
  ecb,  ///< each block on its own (electronic codebook)
  cbc,  ///< each plaintext block XORed with the ciphertext block before (cipher block chaining)
};

/** CipherDirection is what a cipher object does. */
enum class CipherDirection {
  encrypt,  ///< plaintext to ciphertext
  decrypt,  ///< ciphertext to plaintext
};

/** BlockCipher encrypts or decrypts whole blocks with one key in one mode; use
 * it through the names in qeutil/aes.hpp and qeutil/des.hpp. `Engine` is the
 * library's cipher behind it. */
template <typename Engine, CipherMode Mode, CipherDirection Direction>
class BlockCipher {
 public:
  /** block_size is the cipher's block length in bytes. */
  static constexpr std::size_t block_size = Engine::block_size;

  /** Returns an ECB object for `key`, or nothing when the cipher refuses the
   * key's length. */
  [[nodiscard]] static std::optional<BlockCipher> create(ByteView key) noexcept
    requires(Mode == CipherMode::ecb)
  {
    BlockCipher cipher;
    if (!cipher.engine_.set_key(key, Direction == CipherDirection::decrypt)) return std::nullopt;
    return cipher;
  }

  /** Returns a CBC object for `key` that starts its chain from `iv`, or nothing
   * when the cipher refuses the key's length or `iv` is not one block long. */
  [[nodiscard]] static std::optional<BlockCipher> create(ByteView key, ByteView iv) noexcept
    requires(Mode == CipherMode::cbc)
  {
    BlockCipher cipher;
    if (!cipher.set_iv(iv) || !cipher.engine_.set_key(key, Direction == CipherDirection::decrypt)) {
      return std::nullopt;
    }
    return cipher;
  }

  /** Copies the object: the copy has the same key and, for CBC, continues
   * the chain from the same vector on its own. */
  BlockCipher(const BlockCipher&) noexcept = default;
  /** Replaces the object's key and vector by those of `other`. */
  BlockCipher& operator=(const BlockCipher&) noexcept = default;

  /** Clears the key schedule and the vector. */
  ~BlockCipher() {
    engine_.wipe();
    secure_wipe(iv_);
  }

  /** Encrypts or decrypts `in` into the first in.size() bytes of `out` and
   * returns true. It returns false and writes nothing when in.size() is not
   * a multiple of block_size, when `out` is shorter than `in`, or when the
   * two share bytes without starting at the same one; `out` equal to `in`
   * (in place) works. An empty `in` gives true at once. */
  [[nodiscard]] bool process(ByteView in, MutableByteView out) noexcept {
    if (in.size() % block_size != 0 || out.size() < in.size() ||
        detail::overlap_partially(in, out.subview(0, in.size()))) {
      return false;
    }
    std::uint8_t* at = out.data();
    std::uint8_t* vector = Mode == CipherMode::cbc ? iv_.data() : nullptr;
    // Counts are ints of blocks; longer inputs go in pieces, the vector
    // carrying the chain from one to the next.
    detail::for_each_piece<std::size_t>(in, kMostBlocks * block_size, [&](const std::uint8_t* data, std::size_t size) {
      engine_.crypt(at, data, static_cast<int>(size / block_size), vector, Direction == CipherDirection::decrypt);
      at += size;
    });
    return true;
  }

  /** Starts a new chain from `iv` with the same key, for the next message,
   * and returns true; returns false and changes nothing when `iv` is not one
   * block long. */
  [[nodiscard]] bool set_iv(ByteView iv) noexcept
    requires(Mode == CipherMode::cbc)
  {
    if (iv.size() != block_size) return false;
    for (std::size_t i = 0; i < block_size; i++) iv_[i] = iv.data()[i];
    return true;
  }

  /** Returns the chaining vector that the next block will use: the last
   * ciphertext block processed, or the initial vector before the first. */
  [[nodiscard]] std::span<const std::uint8_t, block_size> iv() const noexcept
    requires(Mode == CipherMode::cbc)
  {
    return iv_;
  }

 private:
  static constexpr std::size_t kMostBlocks = detail::max_length<int>() / block_size;

  BlockCipher() noexcept = default;

  Engine engine_;
  std::array<std::uint8_t, block_size> iv_{};
};

}  // namespace qe

#endif  // QEUTIL_BLOCK_CIPHER_HPP
