// The constants of SHA-1 and SHA-256, derived from their definitions in
// FIPS 180: the table code and the processor paths share them.
#ifndef QEUTIL_INTERNAL_SHA_CONSTANTS_H
#define QEUTIL_INTERNAL_SHA_CONSTANTS_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace qe::internal::sha {

template <std::size_t N>
constexpr std::array<std::uint64_t, N> first_primes() {
  std::array<std::uint64_t, N> primes{};
  std::size_t found = 0;
  for (std::uint64_t n = 2; found < N; n++) {
    bool prime = true;
    for (std::size_t i = 0; i < found && primes[i] * primes[i] <= n; i++) prime = prime && n % primes[i] != 0;
    if (prime) primes[found++] = n;
  }
  return primes;
}

inline constexpr auto kPrimes = first_primes<64>();

constexpr std::uint64_t integer_sqrt(std::uint64_t n) {
  std::uint64_t s = 0;
  while ((s + 1) * (s + 1) <= n) s++;
  return s;
}

// Unsigned 128-bit numbers as two 64-bit halves, enough for the exact roots
// below on targets without a 128-bit integer type.
struct Wide {
  std::uint64_t high;
  std::uint64_t low;
  friend constexpr bool operator==(const Wide&, const Wide&) = default;
};

constexpr Wide multiply(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLow32 = 0xFFFFFFFF;
  const std::uint64_t low_low = (a & kLow32) * (b & kLow32);
  const std::uint64_t low_high = (a & kLow32) * (b >> 32);
  const std::uint64_t high_low = (a >> 32) * (b & kLow32);
  const std::uint64_t high_high = (a >> 32) * (b >> 32);
  const std::uint64_t middle = (low_low >> 32) + (low_high & kLow32) + (high_low & kLow32);
  return {high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32), (middle << 32) | (low_low & kLow32)};
}

constexpr Wide add(Wide a, Wide b) {
  const std::uint64_t low = a.low + b.low;
  return {a.high + b.high + (low < a.low ? 1 : 0), low};
}

constexpr bool less(Wide a, Wide b) { return a.high < b.high || (a.high == b.high && a.low < b.low); }

// floor(2^64 * frac(sqrt(n))), exactly. With s = floor(sqrt(n)), the fraction y
// is the largest with (s * 2^64 + y)^2 <= n * 2^128, that is
// 2 s y 2^64 + y^2 <= (n - s^2) 2^128; both sides are compared after dividing
// by 2^64, the remainder of y^2 deciding a tie.
constexpr std::uint64_t sqrt_fraction(std::uint64_t n) {
  const std::uint64_t s = integer_sqrt(n);
  const Wide limit{n - s * s, 0};
  std::uint64_t y = 0;
  for (int bit = 63; bit >= 0; bit--) {
    const std::uint64_t t = y | (std::uint64_t{1} << bit);
    const Wide square = multiply(t, t);
    const Wide scaled = add(multiply(2 * s, t), Wide{0, square.high});
    if (less(scaled, limit) || (scaled == limit && square.low == 0)) y = t;
  }
  return y;
}

// floor(2^32 * frac(cbrt(n))), exactly: the low 32 bits of the largest x with
// x^3 <= n * 2^96. For n below 2^9, x stays below 2^41 and x^3 below 2^123.
constexpr std::uint32_t cbrt_fraction(std::uint64_t n) {
  const Wide limit{n << 32, 0};
  std::uint64_t x = 0;
  for (int bit = 40; bit >= 0; bit--) {
    const std::uint64_t t = x | (std::uint64_t{1} << bit);
    const Wide square = multiply(t, t);
    const Wide cube = add(multiply(square.low, t), Wide{square.high * t, 0});
    if (!less(limit, cube)) x = t;
  }
  return static_cast<std::uint32_t>(x);
}

// SHA-256's round constants: the first 32 bits of the fractional parts of the
// cube roots of the first 64 primes.
inline constexpr std::array<std::uint32_t, 64> kSha256RoundConstants = [] {
  std::array<std::uint32_t, 64> k{};
  for (std::size_t i = 0; i < 64; i++) k[i] = cbrt_fraction(kPrimes[i]);
  return k;
}();

// SHA-256 starts from the first 32 fraction bits of the square roots of the first
// eight primes, SHA-224 from the second 32 bits of those of the ninth to sixteenth.
inline constexpr std::array<std::uint32_t, 8> kSha256Initial = [] {
  std::array<std::uint32_t, 8> h{};
  for (std::size_t i = 0; i < 8; i++) h[i] = static_cast<std::uint32_t>(sqrt_fraction(kPrimes[i]) >> 32);
  return h;
}();

inline constexpr std::array<std::uint32_t, 8> kSha224Initial = [] {
  std::array<std::uint32_t, 8> h{};
  for (std::size_t i = 0; i < 8; i++) h[i] = static_cast<std::uint32_t>(sqrt_fraction(kPrimes[i + 8]));
  return h;
}();

// SHA-1's four step constants: floor(2^30 * sqrt(n)) for n = 2, 3, 5 and 10.
constexpr std::uint32_t sha1_constant(std::uint64_t n) {
  return static_cast<std::uint32_t>((integer_sqrt(n) << 30) | (sqrt_fraction(n) >> 34));
}

inline constexpr std::array<std::uint32_t, 4> kSha1StepConstants = {
    sha1_constant(2), sha1_constant(3), sha1_constant(5), sha1_constant(10)};

}  // namespace qe::internal::sha

#endif  // QEUTIL_INTERNAL_SHA_CONSTANTS_H
