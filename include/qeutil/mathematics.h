/* qeutil: Exact 64-bit arithmetic and rescaling between time bases. */
#ifndef QEUTIL_MATHEMATICS_H
#define QEUTIL_MATHEMATICS_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_MATHEMATICS_H */
