/** @file
 * Bounded string helpers.
 *
 * Every string argument is a valid NUL-terminated byte string; no function here
 * checks a string pointer for null, except the optional `rest` of the prefix
 * tests. Capacities count the whole destination array, terminating NUL
 * included. The bounded copies and appends always terminate the destination
 * when they write to it and return the length of the text they tried to
 * produce, so a result at or above the capacity tells the caller the text was
 * cut. qe_strlcpy and qe_strlcat accept a source that overlaps the
 * destination; the format of qe_strlcatf and its string values must not.
 *
 * Case-insensitive comparison folds only the ASCII letters a to z onto A to Z;
 * every other byte, including all bytes above 0x7F, compares as it is. The
 * results therefore never depend on the process's locale.
 *
 * @par Thread safety
 * No function keeps state between calls: all may run on any number of threads
 * at once, each on its own destination.
 *
 * @par Undefined behaviour
 * A string argument that is not terminated, a destination with fewer writable
 * bytes than its `capacity` says, and a format whose conversions do not match
 * the values passed to qe_strlcatf. */
#ifndef QEUTIL_STRINGS_H
#define QEUTIL_STRINGS_H

#include <stddef.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** qe_strstart returns 1 if `text` begins with `prefix` and 0 otherwise. On a
 * match it stores in `*rest`, unless `rest` is null, the address of the first
 * byte of `text` after the prefix; on a mismatch `*rest` is left untouched. An
 * empty prefix matches every text and hands back `text` itself. */
QE_API int qe_strstart(const char *text, const char *prefix, const char **rest);

/** qe_stristart is qe_strstart with ASCII letters compared without regard to
 * case; `*rest` then points just past the matched part of `text`. */
QE_API int qe_stristart(const char *text, const char *prefix, const char **rest);

/** qe_stristr returns the address, within `haystack` itself, of the first
 * occurrence of `needle` with ASCII letters compared without regard to case, or
 * null if there is none. An empty needle is found at the start of any
 * haystack, an empty one included. Like strstr it hands back a pointer without
 * const, which the caller may write through only if `haystack` is writable. */
QE_API char *qe_stristr(const char *haystack, const char *needle);

/** qe_strlcpy copies `source` into `dest`, cut to `capacity` - 1 bytes, and
 * terminates it. A `capacity` of 0 writes nothing. It returns the full length
 * of `source`. The two may overlap in any way, `source` lying before or after
 * `dest`: the text copied is the one `source` held on entry. */
QE_API size_t qe_strlcpy(char *dest, const char *source, size_t capacity);

/** qe_strlcat appends `source` to the terminated string in `dest`, keeping the
 * whole within `capacity` bytes including the NUL. It returns the length `dest`
 * had on entry plus the length of `source`. The length of `dest` is measured to
 * its NUL even past `capacity`; when there is no room for even one more byte
 * nothing is written. As with qe_strlcpy, `source` may overlap `dest`, even be
 * the string in it: the text appended is the one `source` held on entry, so
 * qe_strlcat(buffer, buffer, capacity) doubles the string, as far as it fits. */
QE_API size_t qe_strlcat(char *dest, const char *source, size_t capacity);

/** qe_strlcatf appends the text that printf would make of `format` and the
 * values after it to the terminated string in `dest`, keeping the whole within
 * `capacity` bytes including the NUL, and returns the length `dest` had on
 * entry plus the length of the complete formatted text. Should the formatter
 * fail (an unconvertible wide character, or a text longer than INT_MAX), `dest`
 * keeps the string it had on entry and the result is SIZE_MAX, so that the
 * failure reads as a cut rather than as success. */
QE_API size_t qe_strlcatf(char *dest, size_t capacity, const char *format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((__format__(QE_PRINTF_FORMAT_, 3, 4)))
#endif
    ;

/** qe_d2str returns `value` in printf's `"%f"` notation (six digits after the
 * decimal point), cut to 15 characters, in a new 16-byte block from qe_malloc,
 * or null when memory is short. As with printf, the decimal point is the one
 * of the process's numeric locale. The caller releases it with qe_free. */
QE_API char *qe_d2str(double value);

QE_END_DECLS

#endif /* QEUTIL_STRINGS_H */
