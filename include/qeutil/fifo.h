/* qeutil: FIFO byte buffer. */
#ifndef QEUTIL_FIFO_H
#define QEUTIL_FIFO_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_FIFO_H */
