/** @file
 * Error codes and build information.
 *
 * Failures are reported as negative integer codes. The library defines four
 * codes of its own; qe_strerror turns any code into a message.
 *
 * @par Thread safety
 * Nothing here keeps state: every function may run on any number of threads at
 * once, each on its own message buffer. */
#ifndef QEUTIL_ERROR_H
#define QEUTIL_ERROR_H

#include <stddef.h>
#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QE_ERROR_INVALID_DATA reports input that could not be processed: "Invalid
 * data found when processing input". */
#define QE_ERROR_INVALID_DATA (-22)

/** QE_ERROR_END_OF_FILE reports that the input ran out: "End of file". */
#define QE_ERROR_END_OF_FILE (-32)

/** QE_ERROR_NUMBER_EXPECTED reports a file name pattern without a number where
 * one was required: "Number syntax expected in filename". */
#define QE_ERROR_NUMBER_EXPECTED (-33)

/** QE_ERROR_NOT_IMPLEMENTED reports a feature that is missing: the characters
 * 'P', 'A', 'W', 'E' packed lowest byte first (0x45574150), negated, which is
 * -1163346256. */
#define QE_ERROR_NOT_IMPLEMENTED (-('P' | ('A' << 8) | ('W' << 16) | ('E' << 24)))

/** qe_strerror writes the message for `code` into `message_buf`, which holds
 * `message_size` bytes, and returns 0 if `code` is one of the four codes above
 * and -1 otherwise; any other code gets "Error number <code> occurred" with the
 * code in signed decimal. A message that does not fit is cut to
 * `message_size` - 1 bytes and terminated, without notice; a `message_size` of
 * 0 leaves the buffer untouched. `message_buf` must hold `message_size`
 * writable bytes; it stays the caller's. */
QE_API int qe_strerror(int32_t code, char *message_buf, size_t message_size);

/** qeutil_version returns the library's version as
 * major * 65536 + minor * 256 + micro: 3280641 for 50.15.1. */
QE_API uint32_t qeutil_version(void);

/** qeutil_configuration returns the options the library was configured with, as
 * a constant text that the caller must not modify or release; it stays valid
 * while the library is loaded. */
QE_API const char *qeutil_configuration(void);

/** qeutil_license returns the name of the library's licence, "MIT License", as a
 * constant text that the caller must not modify or release; it stays valid
 * while the library is loaded. */
QE_API const char *qeutil_license(void);

QE_END_DECLS

#endif /* QEUTIL_ERROR_H */
