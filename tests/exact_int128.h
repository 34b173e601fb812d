// 128-bit integers for the tests' exact reference arithmetic: the compiler's
// types where it has them, elsewhere (32-bit targets, or builds that force the
// library's two-word arithmetic) a plain model with four 32-bit limbs. The
// model shares no code with the library's two-word arithmetic, so that it can
// check it, and it favours obviousness over speed: schoolbook products and
// division by shifting and subtracting.
#ifndef QEUTIL_TESTS_EXACT_INT128_H
#define QEUTIL_TESTS_EXACT_INT128_H

#include <bit>
#include <concepts>
#include <cstdint>
#include <functional>

namespace qe_test {

// A number modulo 2^128, read as two's complement when Signed.
template <bool Signed>
class Limbs128 {
 public:
  Limbs128() = default;
  template <std::integral T>
  Limbs128(T v) {  // implicit, as between the built-in types
    const bool negative = std::signed_integral<T> && v < 0;
    auto u = static_cast<std::uint64_t>(v);
    for (std::uint32_t& limb : limbs_) {
      limb = static_cast<std::uint32_t>(u);
      u = (u >> 32) | (negative ? 0xFFFFFFFF00000000u : 0);
    }
  }
  template <bool OtherSigned>
  explicit Limbs128(const Limbs128<OtherSigned>& other) {
    for (int i = 0; i < 4; i++) limbs_[i] = other.limb(i);
  }

  template <std::integral T>
  explicit operator T() const {
    return static_cast<T>((std::uint64_t{limbs_[1]} << 32) | limbs_[0]);
  }
  explicit operator bool() const { return !is_zero(); }

  std::uint32_t limb(int i) const { return limbs_[i]; }

  bool is_negative() const { return Signed && (limbs_[3] >> 31) != 0; }

  friend Limbs128 operator+(const Limbs128& x, const Limbs128& y) {
    Limbs128 r;
    std::uint64_t carry = 0;
    for (int i = 0; i < 4; i++) {
      carry += std::uint64_t{x.limbs_[i]} + y.limbs_[i];
      r.limbs_[i] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    return r;
  }
  friend Limbs128 operator~(const Limbs128& x) {
    Limbs128 r;
    for (int i = 0; i < 4; i++) r.limbs_[i] = ~x.limbs_[i];
    return r;
  }
  friend Limbs128 operator-(const Limbs128& x) { return ~x + Limbs128(1); }
  friend Limbs128 operator-(const Limbs128& x, const Limbs128& y) { return x + -y; }
  friend Limbs128 operator*(const Limbs128& x, const Limbs128& y) {
    Limbs128 r(0);
    for (int i = 0; i < 4; i++) {
      std::uint64_t carry = 0;
      for (int j = 0; i + j < 4; j++) {
        carry += std::uint64_t{x.limbs_[i]} * y.limbs_[j] + r.limbs_[i + j];
        r.limbs_[i + j] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
      }
    }
    return r;
  }
  friend Limbs128 operator/(const Limbs128& x, const Limbs128& y) { return divide(x, y).quotient; }
  friend Limbs128 operator%(const Limbs128& x, const Limbs128& y) { return divide(x, y).remainder; }

  friend Limbs128 operator&(const Limbs128& x, const Limbs128& y) { return bitwise(x, y, std::bit_and<>()); }
  friend Limbs128 operator|(const Limbs128& x, const Limbs128& y) { return bitwise(x, y, std::bit_or<>()); }
  friend Limbs128 operator^(const Limbs128& x, const Limbs128& y) { return bitwise(x, y, std::bit_xor<>()); }

  friend Limbs128 operator<<(const Limbs128& x, int n) {
    Limbs128 r;
    const int words = n / 32, bits = n % 32;
    for (int i = 0; i < 4; i++) {
      const std::uint64_t pair = (std::uint64_t{x.limb_or(i - words, 0)} << 32) | x.limb_or(i - words - 1, 0);
      r.limbs_[i] = static_cast<std::uint32_t>(pair >> (32 - bits));
    }
    return r;
  }
  // Arithmetic for signed numbers: copies of the sign bit come in at the top.
  friend Limbs128 operator>>(const Limbs128& x, int n) {
    Limbs128 r;
    const int words = n / 32, bits = n % 32;
    const std::uint32_t fill = x.is_negative() ? 0xFFFFFFFF : 0;
    for (int i = 0; i < 4; i++) {
      const std::uint64_t pair = (std::uint64_t{x.limb_or(i + words + 1, fill)} << 32) | x.limb_or(i + words, fill);
      r.limbs_[i] = static_cast<std::uint32_t>(pair >> bits);
    }
    return r;
  }

  friend bool operator==(const Limbs128& x, const Limbs128& y) {
    for (int i = 0; i < 4; i++)
      if (x.limbs_[i] != y.limbs_[i]) return false;
    return true;
  }
  friend bool operator<(const Limbs128& x, const Limbs128& y) {
    if (x.is_negative() != y.is_negative()) return x.is_negative();
    for (int i = 3; i >= 0; i--)
      if (x.limbs_[i] != y.limbs_[i]) return x.limbs_[i] < y.limbs_[i];
    return false;
  }
  friend bool operator>(const Limbs128& x, const Limbs128& y) { return y < x; }
  friend bool operator<=(const Limbs128& x, const Limbs128& y) { return !(y < x); }
  friend bool operator>=(const Limbs128& x, const Limbs128& y) { return !(x < y); }

  Limbs128& operator+=(const Limbs128& y) { return *this = *this + y; }
  Limbs128& operator-=(const Limbs128& y) { return *this = *this - y; }
  Limbs128& operator*=(const Limbs128& y) { return *this = *this * y; }
  Limbs128& operator/=(const Limbs128& y) { return *this = *this / y; }
  Limbs128& operator%=(const Limbs128& y) { return *this = *this % y; }
  Limbs128& operator<<=(int n) { return *this = *this << n; }
  Limbs128& operator>>=(int n) { return *this = *this >> n; }
  Limbs128& operator++() { return *this += 1; }
  Limbs128 operator++(int) {
    const Limbs128 old = *this;
    *this += 1;
    return old;
  }

 private:
  struct Division {
    Limbs128 quotient, remainder;
  };

  bool is_zero() const { return (limbs_[0] | limbs_[1] | limbs_[2] | limbs_[3]) == 0; }

  template <typename Op>
  static Limbs128 bitwise(const Limbs128& x, const Limbs128& y, Op op) {
    Limbs128 r;
    for (int i = 0; i < 4; i++) r.limbs_[i] = static_cast<std::uint32_t>(op(x.limbs_[i], y.limbs_[i]));
    return r;
  }

  // The limb at index i, or `fill` beyond the four.
  std::uint32_t limb_or(int i, std::uint32_t fill) const { return i >= 0 && i < 4 ? limbs_[i] : fill; }

  int width() const {
    for (int i = 3; i >= 0; i--)
      if (limbs_[i] != 0) return 32 * i + 32 - std::countl_zero(limbs_[i]);
    return 0;
  }

  // Truncating division, the remainder taking the dividend's sign, as the
  // built-in types divide. The magnitudes are divided one quotient bit at a
  // time, from the highest that can be set.
  static Division divide(const Limbs128& x, const Limbs128& y) {
    const bool x_negative = x.is_negative(), y_negative = y.is_negative();
    Limbs128<false> r(x_negative ? -x : x), q(0);
    const Limbs128<false> d(y_negative ? -y : y);
    for (int shift = r.width() - d.width(); shift >= 0; shift--) {
      const Limbs128<false> multiple = d << shift;
      if (r >= multiple) {
        r = r - multiple;
        q = q | (Limbs128<false>(1) << shift);
      }
    }
    Limbs128 quotient(q), remainder(r);
    if (x_negative != y_negative) quotient = -quotient;
    if (x_negative) remainder = -remainder;
    return {quotient, remainder};
  }

  template <bool>
  friend class Limbs128;

  std::uint32_t limbs_[4];  // least significant first
};

#if defined(__SIZEOF_INT128__) && !defined(QEUTIL_PORTABLE_INT128)
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;
#else
using i128 = Limbs128<true>;
using u128 = Limbs128<false>;
#endif

}  // namespace qe_test

#endif  // QEUTIL_TESTS_EXACT_INT128_H
