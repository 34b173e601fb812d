/* qeutil: Base64 encoding and decoding. */
#ifndef QEUTIL_BASE64_H
#define QEUTIL_BASE64_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_BASE64_H */
