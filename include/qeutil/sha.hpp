/** @file
 * SHA-1, SHA-224 and SHA-256 (FIPS 180) for C++: qe::Sha1, qe::Sha224,
 * qe::Sha256 and the one-call forms qe::sha1, qe::sha224, qe::sha256.
 *
 * @code
 * const auto digest = qe::sha256(message);       // std::array<std::uint8_t, 32>
 * qe::Sha1 hash;
 * hash.update(header).update(body);
 * std::string text = qe::to_hex(hash.final());
 * @endcode
 *
 * Each object holds its context in itself, without heap memory, and may be
 * copied to hash two continuations of one prefix. Nothing is shared: objects on
 * different threads are independent, one object is used by one thread at a
 * time. SHA-1 is broken for signatures; it stays here for the formats that
 * store it. */
#ifndef QEUTIL_SHA_HPP
#define QEUTIL_SHA_HPP

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "qeutil/bytes.hpp"
#include "qeutil/opaque_context.hpp"
#include "qeutil/sha.h"

namespace qe {

/** kShaContextSize is the size of a QeShaContext, which qe_sha_size and
 * qe_sha1_size export; see qeutil/opaque_context.hpp for why it may be a
 * constant. */
inline constexpr std::size_t kShaContextSize = 120;

/** ShaHash computes a SHA digest of `DigestBits` bits (160, 224 or 256)
 * incrementally; use it through the names qe::Sha1, qe::Sha224 and qe::Sha256. */
template <int DigestBits>
  requires(DigestBits == 160 || DigestBits == 224 || DigestBits == 256)
class ShaHash {
 public:
  /** digest_size is the length of a digest in bytes. */
  static constexpr std::size_t digest_size = DigestBits / 8;
  /** Digest is a digest of this length. */
  using Digest = std::array<std::uint8_t, digest_size>;

  /** Starts a digest of the empty message. */
  ShaHash() noexcept { reset(); }

  /** Starts again with the empty message. */
  void reset() noexcept { initialise(context_); }

  /** Feeds `bytes`, of any length, and returns the object. */
  ShaHash& update(ByteView bytes) noexcept {
    feed(context_, bytes);
    return *this;
  }

  /** Returns the digest of everything fed since the start or the last reset
   * and starts again with the empty message. */
  [[nodiscard]] Digest final() noexcept {
    const Digest digest = finish(context_);
    reset();
    return digest;
  }

  /** Returns the digest of `bytes`, as one update and final of a new object. */
  [[nodiscard]] static Digest hash(ByteView bytes) noexcept {
    Context context;
    initialise(context);
    feed(context, bytes);
    return finish(context);
  }

 private:
  using Context = detail::OpaqueContext<QeShaContext, kShaContextSize, 8>;

  static void initialise(Context& context) noexcept {
    Context::check_size(qe_sha_size);
    [[maybe_unused]] const int refused = qe_sha_init(context.get(), DigestBits);
    assert(refused == 0);
  }
  static void feed(Context& context, ByteView bytes) noexcept {
    detail::for_each_piece<unsigned int>(bytes, [&context](const std::uint8_t* data, unsigned int size) {
      qe_sha_update(context.get(), data, size);
    });
  }
  static Digest finish(Context& context) noexcept {
    Digest digest;
    qe_sha_final(context.get(), digest.data());
    return digest;
  }

  Context context_;
};

/** Sha1 computes a SHA-1 digest (20 bytes) incrementally. */
using Sha1 = ShaHash<160>;
/** Sha224 computes a SHA-224 digest (28 bytes) incrementally. */
using Sha224 = ShaHash<224>;
/** Sha256 computes a SHA-256 digest (32 bytes) incrementally. */
using Sha256 = ShaHash<256>;

/** sha1 returns the SHA-1 digest of `bytes`. */
[[nodiscard]] inline Sha1::Digest sha1(ByteView bytes) noexcept { return Sha1::hash(bytes); }
/** sha224 returns the SHA-224 digest of `bytes`. */
[[nodiscard]] inline Sha224::Digest sha224(ByteView bytes) noexcept { return Sha224::hash(bytes); }
/** sha256 returns the SHA-256 digest of `bytes`. */
[[nodiscard]] inline Sha256::Digest sha256(ByteView bytes) noexcept { return Sha256::hash(bytes); }

}  // namespace qe

#endif  // QEUTIL_SHA_HPP
