/* qeutil: SHA-1, SHA-224 and SHA-256. */
#ifndef QEUTIL_SHA_H
#define QEUTIL_SHA_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_SHA_H */
