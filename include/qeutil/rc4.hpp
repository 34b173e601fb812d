/** @file
 * The RC4 stream cipher for C++: qe::Rc4.
 *
 * @code
 * auto rc4 = qe::Rc4::create(key);
 * if (!rc4 || !rc4->process(data, data)) { ... }  // in place; the same call decrypts
 * @endcode
 *
 * An object is made by create() or not at all. Each process() call continues
 * the one keystream, so data processed in pieces gives the same bytes as
 * processed whole. Objects are values: a copy continues the keystream on its
 * own from where the original stood. Each object clears its state when it is
 * destroyed. RC4 is broken (see qeutil/rc4.h); it stays here for the formats
 * that use it. One object is used by one thread at a time. */
#ifndef QEUTIL_RC4_HPP
#define QEUTIL_RC4_HPP

#include <cstddef>
#include <cstdint>
#include <optional>

#include "qeutil/bytes.hpp"
#include "qeutil/rc4.h"

namespace qe {

/** Rc4 encrypts and decrypts (the same operation) with one RC4 keystream. */
class Rc4 {
 public:
  /** Returns an object at the start of the keystream of `key`, or nothing for
   * an empty key. Only the first 256 key bytes take part, as in the C
   * function. */
  [[nodiscard]] static std::optional<Rc4> create(ByteView key) noexcept {
    if (key.empty()) return std::nullopt;
    Rc4 rc4;
    const std::size_t used = key.size() < kMostKeyBytes ? key.size() : kMostKeyBytes;
    if (qe_rc4_init(&rc4.context_, key.data(), static_cast<int>(used * 8)) != 0) return std::nullopt;
    return rc4;
  }

  /** Copies the object: the copy continues the keystream on its own. */
  Rc4(const Rc4&) noexcept = default;
  /** Replaces the object's state by that of `other`. */
  Rc4& operator=(const Rc4&) noexcept = default;

  /** Clears the keystream's state. */
  ~Rc4() { secure_wipe(context_); }

  /** XORs the next in.size() keystream bytes with `in` into the first
   * in.size() bytes of `out` and returns true. It returns false and writes
   * nothing when `out` is shorter than `in` or the two share bytes without
   * starting at the same one; `out` equal to `in` (in place) works. */
  [[nodiscard]] bool process(ByteView in, MutableByteView out) noexcept {
    if (out.size() < in.size() || detail::overlap_partially(in, out.subview(0, in.size()))) return false;
    std::uint8_t* at = out.data();
    detail::for_each_piece<int>(in, [&](const std::uint8_t* data, int size) {
      qe_rc4_crypt(&context_, at, data, size);
      at += size;
    });
    return true;
  }

  /** Writes the next out.size() keystream bytes themselves to `out`. */
  void keystream(MutableByteView out) noexcept {
    std::uint8_t* at = out.data();
    detail::for_each_piece<int>(ByteView(out), [&](const std::uint8_t*, int size) {
      qe_rc4_crypt(&context_, at, nullptr, size);
      at += size;
    });
  }

 private:
  static constexpr std::size_t kMostKeyBytes = 256;

  Rc4() noexcept = default;

  QeRc4Context context_{};
};

}  // namespace qe

#endif  // QEUTIL_RC4_HPP
