/** @file
 * Adler-32 and CRCs of widths 8 to 32.
 *
 * Neither checksum applies a start value or a final inversion of its own: the
 * caller starts from the value its format prescribes (1 for Adler-32, often 0
 * or all ones for a CRC), passes each result into the next call, and
 * post-processes the last one. Feeding a buffer in pieces gives the same value
 * as feeding it whole.
 *
 * @par Thread safety
 * qe_adler32_update is pure. qe_crc only reads its context, so one built
 * context may serve any number of threads at once; the predefined contexts are
 * constant data, complete before the first call. qe_crc_init writes only the
 * caller's table, which nobody may read while it is being built.
 *
 * @par Undefined behaviour
 * A `data` buffer shorter than its `size`, a `table` smaller than the form its
 * `table_size` names, and a context for qe_crc that qe_crc_init did not build
 * (or that the caller changed afterwards). */
#ifndef QEUTIL_CHECKSUM_H
#define QEUTIL_CHECKSUM_H

#include <stddef.h>
#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** qe_adler32_update adds `size` bytes at `data` to the Adler-32 running value
 * `running` and returns the new running value. The low 16 bits of a running
 * value are the byte sum A, the high 16 bits the sum of sums B, each modulo
 * 65521; a new checksum starts from 1. Halves at or above 65521 are accepted
 * and taken modulo 65521. With a `size` of 0 the result is `running` itself. */
QE_API uint32_t qe_adler32_update(uint32_t running, const uint8_t *data, unsigned int size);

/** QeCrcTable is the word type of a CRC context: an array of 32-bit words that
 * qe_crc_init fills and qe_crc reads. A context has one of two forms:
 *
 * @code{.unparsed}
 *   byte-wise:    257 words (1028 bytes); words 0-255 hold the table T0 and
 *                 word 256 is 1.
 *   four-table:  1024 words (4096 bytes); words 0-255 hold T0, 256-511 T1,
 *                 512-767 T2, 768-1023 T3, so word 256 is T1[0], always 0.
 * @endcode
 *
 * T0[i] is the register after feeding byte i into a zero register, and Tk[i]
 * is T0[i] followed by k zero bytes. Word 256 alone tells qe_crc the form.
 *
 * The running value of a least-significant-bit-first CRC of width w is the
 * register itself in the low w bits. For a most-significant-bit-first CRC it
 * is the register shifted to the top of 32 bits and then byte-reversed: r in
 * the low byte for width 8, r with its two bytes exchanged in the low 16 bits
 * for width 16, r with all four bytes reversed for width 32. */
typedef uint32_t QeCrcTable;

/** QePredefinedCrc identifies one of the CRCs whose byte-wise contexts the
 * library keeps ready in its own storage (see qe_crc_get_table): one of the
 * QE_CRC*_ values below, 0 to QE_PREDEFINED_CRC_COUNT - 1. It is a plain
 * integer, so any int32_t value may be passed, and a value that names no CRC
 * is refused. */
typedef int32_t QePredefinedCrc;

/** QE_CRC8_MSB_07 is the 8-bit CRC of the ATM header error control
 * (ITU-T I.432.1): most significant bit first, polynomial 0x07. */
#define QE_CRC8_MSB_07 0
/** QE_CRC16_MSB_8005 is the ANSI CRC-16: most significant bit first,
 * polynomial 0x8005. */
#define QE_CRC16_MSB_8005 1
/** QE_CRC16_MSB_1021 is the CRC-16 of ITU-T V.41 (CCITT): most significant bit
 * first, polynomial 0x1021. */
#define QE_CRC16_MSB_1021 2
/** QE_CRC32_MSB_04C11DB7 is the CRC-32 of IEEE 802.3, unreflected: most
 * significant bit first, polynomial 0x04C11DB7. */
#define QE_CRC32_MSB_04C11DB7 3
/** QE_CRC32_LSB_EDB88320 is the CRC-32 of IEEE 802.3, reflected: least
 * significant bit first, polynomial 0xEDB88320. */
#define QE_CRC32_LSB_EDB88320 4
/** QE_PREDEFINED_CRC_COUNT is the number of predefined CRCs. */
#define QE_PREDEFINED_CRC_COUNT 5

/** qe_crc_init builds a CRC context in the caller's memory at `table`, whose
 * size in bytes `table_size` chooses the form: 1028 for byte-wise, 4096 for
 * four tables. `lsb_first` is non-zero for a least-significant-bit-first CRC,
 * whose `polynomial` is given reflected (0xEDB88320 for the CRC-32 of IEEE
 * 802.3); otherwise `polynomial` is in normal form without its x^width term
 * (0x04C11DB7). It returns 0, or -1 without writing anything when `width` is
 * outside 8 to 32, `polynomial` does not fit in `width` bits, or `table_size`
 * is neither 1028 nor 4096. */
QE_API int qe_crc_init(QeCrcTable *table, int lsb_first, int width, uint32_t polynomial,
                       int table_size);

/** qe_crc_get_table returns the byte-wise context of the predefined CRC
 * `predefined`, in the library's read-only storage; every call for one CRC
 * returns the same pointer, and any number of threads may use it at once. It
 * returns null for an identifier outside 0 to QE_PREDEFINED_CRC_COUNT - 1,
 * negative ones included. */
QE_API const QeCrcTable *qe_crc_get_table(QePredefinedCrc predefined);

/** qe_crc feeds `size` bytes at `data` into the running CRC value `running`
 * with the context `table` (from qe_crc_init or qe_crc_get_table) and returns
 * the new running value; with a `size` of 0 that is `running` itself. Every
 * 32-bit `running` is accepted, also one with bits set outside the register.
 * A context is only read, so threads may share it. The result is the same with
 * either form of context; a byte-wise context of the caller's is extended to
 * four tables on the stack (4 KiB) for buffers of 256 bytes or more. */
QE_API uint32_t qe_crc(const QeCrcTable *table, uint32_t running, const uint8_t *data,
                       size_t size);

QE_END_DECLS

#endif /* QEUTIL_CHECKSUM_H */
