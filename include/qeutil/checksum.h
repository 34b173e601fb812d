/* qeutil: Adler-32 and CRCs of widths 8 to 32. */
#ifndef QEUTIL_CHECKSUM_H
#define QEUTIL_CHECKSUM_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_CHECKSUM_H */
