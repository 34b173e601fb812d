/* qeutil: Logging. */
#ifndef QEUTIL_LOG_H
#define QEUTIL_LOG_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_LOG_H */
