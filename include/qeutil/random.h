/** @file
 * Random sources: a seed from the system, a lagged Fibonacci
 * generator and normally distributed pairs drawn from it.
 *
 * The generator's state is a caller-owned QeLaggedFibonacci record, seeded
 * with qe_lfg_init before any draw; qe_lfg_next and qe_bmg_get may then be
 * mixed freely on it and advance the same sequence. The same seed always
 * reproduces the same draws. The library keeps no generator state of its own:
 * records on different threads are independent, and one record is used by one
 * thread at a time, since every draw rewrites it. The sequence is not
 * cryptographically secure. */
#ifndef QEUTIL_RANDOM_H
#define QEUTIL_RANDOM_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QeLaggedFibonacci is the state of an additive lagged Fibonacci generator with
 * lags 24 and 55 over 32-bit words, x(n) = x(n - 24) + x(n - 55) mod 2^32. */
typedef struct QeLaggedFibonacci {
  /** The 64 most recent numbers: the one with draw index n lives in slot
   * n mod 64, so before draw n the slots hold x(n - 64) .. x(n - 1). */
  uint32_t ring[64];
  /** The draw index of the next number, 0 after seeding, modulo 2^32. */
  uint32_t counter;
} QeLaggedFibonacci;

/** hk_random_get_seed returns 32 bits from the system's random device,
 * "/dev/random" or, when that cannot be opened, "/dev/urandom", in the
 * machine's byte order. When neither opens or fewer than 4 bytes arrive, it
 * returns a 32-bit hash of a high-resolution clock, the process id, a count
 * of such calls and a stack address. Such values vary between calls and
 * processes, but they are neither secret nor unique: like any 32-bit values
 * drawn at random, they repeat by chance (about 5 repeats are to be expected
 * among 200,000 of them). Reentrant; any number of threads may call it at
 * once. */
QE_API uint32_t hk_random_get_seed(void);

/** qe_lfg_init seeds the record at `ctx` from `seed`: 14 chained MD5 digests of
 * the seed fill slots 8 to 63 and the counter starts at 0. Nothing the record
 * held before has any influence on later draws. */
QE_API void qe_lfg_init(QeLaggedFibonacci *ctx, uint32_t seed);

/** qe_lfg_next returns the next number of the seeded record at `ctx`, uniform
 * over 0 to 2^32 - 1, and stores it in the ring. */
static inline uint32_t qe_lfg_next(QeLaggedFibonacci *ctx) {
  const uint32_t n = ctx->counter;
  const uint32_t value = ctx->ring[(n - 24u) & 63u] + ctx->ring[(n - 55u) & 63u];
  ctx->ring[n & 63u] = value;
  ctx->counter = n + 1u;
  return value;
}

/** qe_bmg_get stores two independent samples of the standard normal
 * distribution in out[0] and out[1], drawn from the seeded record at `ctx` by
 * Marsaglia's polar method: each attempt takes two draws u1, u2, maps them to
 * x = u * (2 / 4294967295) - 1 and accepts when w = x1^2 + x2^2 is below 1,
 * giving x1 * f and x2 * f with f = sqrt(-2 ln(w) / w). Every product is
 * rounded to double before it is added; ln and sqrt are the platform's. The
 * counter advances by an even number, at least 2. */
QE_API void qe_bmg_get(QeLaggedFibonacci *ctx, double out[2]);

QE_END_DECLS

#endif /* QEUTIL_RANDOM_H */
