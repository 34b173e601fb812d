/* qeutil: Rational numbers. */
#ifndef QEUTIL_FRACTION_H
#define QEUTIL_FRACTION_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_FRACTION_H */
