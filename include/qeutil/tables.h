/** @file
 * Three constant 256-entry byte tables for the framework's libraries.
 *
 * Each table is initialised data, indexed by an unsigned byte, valid while the
 * library is loaded and never modified, so any number of threads may read it
 * at once. The library itself does not read them. */
#ifndef QEUTIL_TABLES_H
#define QEUTIL_TABLES_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** hk_sqrt_tab holds, at index i, 16 * sqrt(i) rounded up: the smallest r with
 * r * r >= 256 * i, for i = 0..254. Entry 255 holds 255, since the rule's 256
 * does not fit in a byte. */
QE_DATA extern const uint8_t hk_sqrt_tab[256];

/** hk_log2_tab holds, at index i, the position of the highest set bit of i
 * (floor(log2 i)) for i = 1..255; entry 0 holds 0. */
QE_DATA extern const uint8_t hk_log2_tab[256];

/** qe_reverse holds, at index i, i with the order of its eight bits reversed:
 * bit k of i is bit 7 - k of the entry. */
QE_DATA extern const uint8_t qe_reverse[256];

QE_END_DECLS

#endif /* QEUTIL_TABLES_H */
