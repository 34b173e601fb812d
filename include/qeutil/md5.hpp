/** @file
 * MD5 (RFC 1321) for C++: qe::Md5 and qe::md5.
 *
 * @code
 * const auto digest = qe::md5("abc");            // std::array<std::uint8_t, 16>
 * qe::Md5 hash;
 * hash.update(first_part).update(second_part);
 * std::string text = qe::to_hex(hash.final());
 * @endcode
 *
 * A qe::Md5 holds its context in itself, without heap memory, and may be
 * copied to hash two continuations of one prefix. Nothing is shared: objects on
 * different threads are independent, one object is used by one thread at a
 * time. MD5 is broken for signatures and certificates; it stays here for the
 * formats that store it. */
#ifndef QEUTIL_MD5_HPP
#define QEUTIL_MD5_HPP

#include <array>
#include <cstddef>
#include <cstdint>

#include "qeutil/bytes.hpp"
#include "qeutil/md5.h"
#include "qeutil/opaque_context.hpp"

namespace qe {

/** kMd5ContextSize is the size of a QeMd5Context, which qe_md5_size exports;
 * see qeutil/opaque_context.hpp for why it may be a constant. */
inline constexpr std::size_t kMd5ContextSize = 88;

/** Md5 computes an MD5 digest incrementally. */
class Md5 {
 public:
  /** digest_size is the length of a digest in bytes. */
  static constexpr std::size_t digest_size = 16;
  /** Digest is an MD5 digest. */
  using Digest = std::array<std::uint8_t, digest_size>;

  /** Starts a digest of the empty message. */
  Md5() noexcept {
    Context::check_size(qe_md5_size);
    reset();
  }

  /** Starts again with the empty message. */
  void reset() noexcept { qe_md5_init(context_.get()); }

  /** Feeds `bytes`, of any length, and returns the object. */
  Md5& update(ByteView bytes) noexcept {
    detail::for_each_piece<int>(bytes, [this](const std::uint8_t* data, int size) {
      qe_md5_update(context_.get(), data, size);
    });
    return *this;
  }

  /** Returns the digest of everything fed since the start or the last reset
   * and starts again with the empty message. */
  [[nodiscard]] Digest final() noexcept {
    Digest digest;
    qe_md5_final(context_.get(), digest.data());
    reset();
    return digest;
  }

  /** Returns the digest of `bytes`, as one update and final of a new object. */
  [[nodiscard]] static Digest hash(ByteView bytes) noexcept {
    Digest digest;
    if (bytes.size() <= detail::max_length<int>()) {
      qe_md5_sum(digest.data(), bytes.data(), static_cast<int>(bytes.size()));
    } else {
      digest = Md5().update(bytes).final();
    }
    return digest;
  }

 private:
  using Context = detail::OpaqueContext<QeMd5Context, kMd5ContextSize, 8>;
  Context context_;
};

/** md5 returns the MD5 digest of `bytes`. */
[[nodiscard]] inline Md5::Digest md5(ByteView bytes) noexcept { return Md5::hash(bytes); }

}  // namespace qe

#endif  // QEUTIL_MD5_HPP
