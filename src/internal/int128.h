// Exact 128-bit integers for the few operations that time stamps and
// fractions need: the full product of two 64-bit numbers, sums, comparisons,
// and the quotient of a 128-bit number by a 64-bit one. The compiler's 128-bit
// type does the work where it has one; elsewhere (32-bit targets) two 64-bit
// words do. Defining QEUTIL_PORTABLE_INT128 selects the two words on every
// target, so that they can be tested where the native type exists.
#ifndef QEUTIL_INTERNAL_INT128_H
#define QEUTIL_INTERNAL_INT128_H

#include <bit>
#include <compare>
#include <cstdint>

#if defined(__SIZEOF_INT128__) && !defined(QEUTIL_PORTABLE_INT128)
#define QEUTIL_NATIVE_INT128 1
#endif

namespace qe::internal {

// A 128-bit number as two 64-bit words, the more significant first.
struct WordPair {
  std::uint64_t high;
  std::uint64_t low;
};

// The two-word arithmetic, compiled on every target so that the tests can
// compare it with the native type where that exists.
namespace two_words {

// The full product a * b, from four 32-bit partial products.
constexpr WordPair multiply(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32;
  const std::uint64_t b0 = b & 0xFFFFFFFF, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p10 = a1 * b0, p01 = a0 * b1, p11 = a1 * b1;
  // The middle column cannot wrap: p01 <= (2^32 - 1)^2 and the two other
  // terms are below 2^32 each, a sum of at most 2^64 - 1.
  const std::uint64_t middle = (p00 >> 32) + (p10 & 0xFFFFFFFF) + p01;
  return {p11 + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFF)};
}

// One 32-bit digit of a long division: the digit of (r * 2^32 + next) / d,
// where the partial remainder r is below the normalized divisor d. The
// estimate from d's upper half is at most two too large; the loop corrects it
// before the digit's product is taken, as in Knuth's algorithm D.
constexpr std::uint64_t quotient_digit(std::uint64_t r, std::uint64_t next, std::uint64_t d) {
  const std::uint64_t d1 = d >> 32, d0 = d & 0xFFFFFFFF;
  std::uint64_t q = r / d1, rest = r - q * d1;
  // A digit is below 2^32, so a larger estimate is too large on its face.
  while (q > 0xFFFFFFFF || q * d0 > ((rest << 32) | next)) {
    q--;
    rest += d1;
    if (rest > 0xFFFFFFFF) break;
  }
  return q;
}

// floor((high * 2^64 + low) / d) for high < d, which keeps the quotient below
// 2^64: two 32-bit digits after shifting d until its top bit is set.
constexpr std::uint64_t divide(std::uint64_t high, std::uint64_t low, std::uint64_t d) {
  const int shift = std::countl_zero(d);
  d <<= shift;
  const std::uint64_t u1 = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
  const std::uint64_t u0 = low << shift;
  const std::uint64_t q1 = quotient_digit(u1, u0 >> 32, d);
  // The partial remainder is below d, so the arithmetic modulo 2^64 is exact.
  const std::uint64_t r = ((u1 << 32) | (u0 >> 32)) - q1 * d;
  const std::uint64_t q0 = quotient_digit(r, u0 & 0xFFFFFFFF, d);
  return (q1 << 32) | q0;
}

// The full product of two signed numbers: the unsigned product of their
// two's complement images, whose upper word is then corrected for each
// negative factor (it counted as x + 2^64 instead of x).
constexpr WordPair multiply_signed(std::int64_t a, std::int64_t b) {
  const auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
  WordPair p = multiply(ua, ub);
  if (a < 0) p.high -= ub;
  if (b < 0) p.high -= ua;
  return p;
}

// x + y modulo 2^128.
constexpr WordPair add(WordPair x, WordPair y) {
  const std::uint64_t low = x.low + y.low;
  return {x.high + y.high + (low < x.low ? 1 : 0), low};
}

// x - y modulo 2^128.
constexpr WordPair subtract(WordPair x, WordPair y) {
  return {x.high - y.high - (x.low < y.low ? 1 : 0), x.low - y.low};
}

}  // namespace two_words

#ifdef QEUTIL_NATIVE_INT128
__extension__ typedef unsigned __int128 NativeUint128;
__extension__ typedef __int128 NativeInt128;
#endif

// A non-negative number below 2^128.
class Uint128 {
 public:
#ifdef QEUTIL_NATIVE_INT128
  constexpr Uint128(std::uint64_t v = 0) : v_(v) {}
#else
  constexpr Uint128(std::uint64_t v = 0) : high_(0), low_(v) {}
#endif

  static constexpr Uint128 product(std::uint64_t a, std::uint64_t b) {
#ifdef QEUTIL_NATIVE_INT128
    return Uint128(NativeUint128{a} * b, Raw{});
#else
    return Uint128(two_words::multiply(a, b));
#endif
  }

  // The sum, which the caller keeps below 2^128.
  constexpr Uint128 operator+(std::uint64_t addend) const {
#ifdef QEUTIL_NATIVE_INT128
    return Uint128(v_ + addend, Raw{});
#else
    return Uint128(two_words::add(words(), {0, addend}));
#endif
  }

  constexpr std::uint64_t high() const { return words().high; }
  constexpr std::uint64_t low() const { return words().low; }

  // floor(*this / divisor) for high() < divisor, the condition for the
  // quotient to fit in 64 bits.
  constexpr std::uint64_t quotient(std::uint64_t divisor) const {
#ifdef QEUTIL_NATIVE_INT128
    return static_cast<std::uint64_t>(v_ / divisor);
#else
    return two_words::divide(high_, low_, divisor);
#endif
  }

  friend constexpr bool operator==(const Uint128&, const Uint128&) = default;
  friend constexpr auto operator<=>(const Uint128&, const Uint128&) = default;

 private:
#ifdef QEUTIL_NATIVE_INT128
  // Tagged, so that no integer argument could pick it instead of the public one.
  struct Raw {};
  constexpr Uint128(NativeUint128 v, Raw) : v_(v) {}
  constexpr WordPair words() const {
    return {static_cast<std::uint64_t>(v_ >> 64), static_cast<std::uint64_t>(v_)};
  }
  NativeUint128 v_;
#else
  constexpr explicit Uint128(WordPair w) : high_(w.high), low_(w.low) {}
  constexpr WordPair words() const { return {high_, low_}; }
  // In this order the defaulted comparison orders by the upper word first.
  std::uint64_t high_;
  std::uint64_t low_;
#endif
};

// A signed number from -2^127 to 2^127 - 1, in two's complement.
class Int128 {
 public:
#ifdef QEUTIL_NATIVE_INT128
  constexpr Int128(std::int64_t v = 0) : v_(v) {}
#else
  constexpr Int128(std::int64_t v = 0) : high_(v < 0 ? -1 : 0), low_(static_cast<std::uint64_t>(v)) {}
#endif

  static constexpr Int128 product(std::int64_t a, std::int64_t b) {
#ifdef QEUTIL_NATIVE_INT128
    return Int128(NativeInt128{a} * b, Raw{});
#else
    return Int128(two_words::multiply_signed(a, b));
#endif
  }

  // Sums and differences, which the caller keeps within the range.
  friend constexpr Int128 operator+(Int128 x, Int128 y) {
#ifdef QEUTIL_NATIVE_INT128
    return Int128(x.v_ + y.v_, Raw{});
#else
    return Int128(two_words::add(x.words(), y.words()));
#endif
  }
  friend constexpr Int128 operator-(Int128 x, Int128 y) {
#ifdef QEUTIL_NATIVE_INT128
    return Int128(x.v_ - y.v_, Raw{});
#else
    return Int128(two_words::subtract(x.words(), y.words()));
#endif
  }

  constexpr bool negative() const { return static_cast<std::int64_t>(words().high) < 0; }

  // |*this| for a magnitude below 2^64: the lower word, negated for a
  // negative number, whose upper word then only carries the sign.
  constexpr std::uint64_t magnitude() const { return negative() ? 0 - words().low : words().low; }

  friend constexpr bool operator==(const Int128&, const Int128&) = default;
  friend constexpr auto operator<=>(const Int128&, const Int128&) = default;

 private:
#ifdef QEUTIL_NATIVE_INT128
  struct Raw {};
  constexpr Int128(NativeInt128 v, Raw) : v_(v) {}
  constexpr WordPair words() const {
    const auto u = static_cast<NativeUint128>(v_);
    return {static_cast<std::uint64_t>(u >> 64), static_cast<std::uint64_t>(u)};
  }
  NativeInt128 v_;
#else
  constexpr explicit Int128(WordPair w) : high_(static_cast<std::int64_t>(w.high)), low_(w.low) {}
  constexpr WordPair words() const { return {static_cast<std::uint64_t>(high_), low_}; }
  // A signed upper word before the unsigned lower one: the defaulted
  // comparison then orders two's complement numbers correctly.
  std::int64_t high_;
  std::uint64_t low_;
#endif
};

}  // namespace qe::internal

#endif  // QEUTIL_INTERNAL_INT128_H
