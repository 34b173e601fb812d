/* qeutil: Error codes and build information. */
#ifndef QEUTIL_ERROR_H
#define QEUTIL_ERROR_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_ERROR_H */
