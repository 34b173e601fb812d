/** @file
 * Floating-point values and the bit images that file formats store.
 *
 * Doubles and floats convert to and from their IEEE 754 binary64 and binary32
 * patterns held in signed integers, and doubles to and from the 80-bit
 * extended format held big-endian in a 10-byte record. Every finite double
 * and float converts exactly, both ways; a record can hold values that no
 * double holds, which qe_ext2dbl rounds. Zeros, infinities and NaNs are mapped
 * to fixed forms:
 *
 *   - a zero of either sign encodes as the all-zero pattern or record;
 *   - every NaN encodes as one pattern (fraction 1) or one record (7F FF FF
 *     and seven zero bytes), whatever its sign and payload;
 *   - every NaN pattern or record decodes to the positive quiet NaN with only
 *     the top fraction bit set (0x7FF8000000000000, 0x7FC00000).
 *
 * None of the functions fails, allocates or keeps state; all are reentrant.
 * The one conversion that rounds, qe_ext2dbl, rounds to nearest with ties to
 * even, a subnormal result twice (see there), and expects the default
 * floating-point environment. */
#ifndef QEUTIL_FLOAT_FORMAT_H
#define QEUTIL_FLOAT_FORMAT_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QeExtendedFloat is an IEEE 754 80-bit extended value with every byte in
 * big-endian order: 10 bytes, byte alignment, passed and returned by value.
 * Its value is m * 2^(E - 16446) for the biased exponent E and the significand
 * m, whose top bit is the explicit integer bit; E = 32767 marks infinities
 * (m = 0) and NaNs (m != 0). */
typedef struct QeExtendedFloat {
  /** Byte 0: the sign (bit 7, set for negative) and bits 14-8 of the 15-bit
   * biased exponent E (bias 16383); byte 1: bits 7-0 of E. */
  uint8_t sign_exponent[2];
  /** The 64-bit significand m, most significant byte first. */
  uint8_t significand[8];
} QeExtendedFloat;

/** qe_int2dbl returns the double whose binary64 encoding is `bits` (bit 63 the
 * sign, bits 62-52 the biased exponent, bits 51-0 the fraction). Zeros keep
 * their sign, subnormal and infinite patterns give their values, and every NaN
 * pattern gives the quiet NaN 0x7FF8000000000000, without the pattern's sign
 * or payload. */
QE_API double qe_int2dbl(int64_t bits);

/** qe_int2flt returns the float whose binary32 encoding is `bits` (bit 31 the
 * sign, bits 30-23 the biased exponent, bits 22-0 the fraction), with the same
 * rules as qe_int2dbl; every NaN pattern gives the quiet NaN 0x7FC00000. */
QE_API float qe_int2flt(int32_t bits);

/** qe_ext2dbl converts the extended value `record` to a double. The
 * significand is first rounded to 53 bits (ties to even) and then scaled by
 * 2^(E - 16446), so a result in the normal range is the double nearest to the
 * value, but one in the subnormal range is rounded a second time and may be
 * the other neighbour: the record 3B D1 8B FF FF FF FF FF FF FF lies just below
 * 17.5 * 2^-1074, nearest to 17 * 2^-1074, and gives 18 * 2^-1074. Values
 * beyond the range of double give an infinity, values below it a zero of
 * their sign. A zero significand gives +0.0 whatever the sign bit; under
 * exponent 32767 a zero significand gives an infinity of the record's sign and
 * any other the quiet NaN 0x7FF8000000000000. The integer bit is not checked:
 * a significand below 2^63 is evaluated by the same formula. */
QE_API double qe_ext2dbl(QeExtendedFloat record);

/** qe_dbl2int returns the binary64 encoding of `value`, except that both zeros
 * give 0 and every NaN gives 0x7FF0000000000001. */
QE_API int64_t qe_dbl2int(double value);

/** qe_flt2int returns the binary32 encoding of `value`, except that both zeros
 * give 0 and every NaN gives 0x7F800001. */
QE_API int32_t qe_flt2int(float value);

/** qe_dbl2ext returns `value` as an extended record, exactly: every finite
 * non-zero double, subnormals included, gets a normalised record (integer bit
 * set). Both zeros give ten zero bytes; infinities give exponent 32767 with a
 * zero significand and the sign of the value; every NaN gives 7F FF FF and
 * seven zero bytes. qe_ext2dbl of the record gives `value` back, except that
 * -0.0 comes back as +0.0 and a NaN as the quiet NaN. */
QE_API QeExtendedFloat qe_dbl2ext(double value);

QE_END_DECLS

#endif /* QEUTIL_FLOAT_FORMAT_H */
