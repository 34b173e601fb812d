/** @file
 * Random numbers for C++: the lagged Fibonacci generator as a
 * std::uniform_random_bit_generator, normal pairs and the system seed.
 *
 * qe::LaggedFibonacci keeps its QeLaggedFibonacci record inside the object, so
 * it needs no allocation and copies like any value: a copy continues the same
 * sequence independently. Its numbers are those of qe_lfg_next on a record
 * seeded with the same seed, which makes it a drop-in source for
 * std::uniform_int_distribution and the rest of `<random>`:
 *
 * @code
 *   qe::LaggedFibonacci generator(qe::random_seed());
 *   std::uniform_int_distribution<int> die(1, 6);
 *   int roll = die(generator);
 *   std::array<double, 2> gauss = qe::normal_pair(generator);
 * @endcode
 *
 * The sequence is not cryptographically secure.
 *
 * @par Thread safety
 * A generator is used by one thread at a time, since every draw changes it;
 * distinct generators are independent. qe::random_seed may run on any number of
 * threads at once. */
#ifndef QEUTIL_RANDOM_HPP
#define QEUTIL_RANDOM_HPP

#include <array>
#include <cstdint>
#include <limits>

#include "qeutil/random.h"

namespace qe {

/** LaggedFibonacci is the additive lagged Fibonacci generator of qe_lfg_init and
 * qe_lfg_next, owning its record. */
class LaggedFibonacci {
 public:
  /** result_type is the type of one draw, uniform over its whole range. */
  using result_type = std::uint32_t;

  /** LaggedFibonacci(seed) is a generator seeded with `seed` (qe_lfg_init). */
  explicit LaggedFibonacci(std::uint32_t seed) noexcept { this->seed(seed); }

  /** seed(value) restarts the sequence from `value`, as a new generator would. */
  void seed(std::uint32_t value) noexcept { qe_lfg_init(&record_, value); }

  /** operator()() returns the next number (qe_lfg_next). */
  result_type operator()() noexcept { return qe_lfg_next(&record_); }

  /** discard(count) skips the next `count` numbers. */
  void discard(unsigned long long count) noexcept {
    for (; count > 0; --count) qe_lfg_next(&record_);
  }

  /** min() is the smallest number a draw gives, 0. */
  static constexpr result_type min() noexcept { return 0; }
  /** max() is the largest number a draw gives, 2^32 - 1. */
  static constexpr result_type max() noexcept { return std::numeric_limits<result_type>::max(); }

  /** record() gives the C record, for the C functions; draws through it advance
   * this generator. */
  [[nodiscard]] QeLaggedFibonacci* record() noexcept { return &record_; }
  /** record() gives the C record, read-only. */
  [[nodiscard]] const QeLaggedFibonacci* record() const noexcept { return &record_; }

 private:
  QeLaggedFibonacci record_{};  // slots 0 to 7 too, so that a copy reads no indeterminate value
};

/** normal_pair(generator) returns two independent samples of the standard normal
 * distribution drawn from `generator` by qe_bmg_get (Marsaglia's polar method);
 * the generator advances by an even number of draws, at least 2. */
[[nodiscard]] inline std::array<double, 2> normal_pair(LaggedFibonacci& generator) noexcept {
  std::array<double, 2> pair{};
  qe_bmg_get(generator.record(), pair.data());
  return pair;
}

/** random_seed() returns 32 bits from the system's random device
 * (hk_random_get_seed); when no device can be read they come from a clock and
 * the process instead, different between calls but not secret. */
[[nodiscard]] inline std::uint32_t random_seed() noexcept { return hk_random_get_seed(); }

}  // namespace qe

#endif  // QEUTIL_RANDOM_HPP
