/* qeutil: Bounded string helpers. */
#ifndef QEUTIL_STRINGS_H
#define QEUTIL_STRINGS_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_STRINGS_H */
